// Neighbouring services the command-line host and the game glue call, under
// their final names. Modules that are not built yet have stand-in bodies in
// host/pending_*.cpp (each reports "not available"); the others are defined
// by their owners and come in through the headers included here.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include "engine/present.h"
#include "engine/runner.h"
#include "engine/state.h"
#include "host/files.h"
#include "machine/ppu.h"

// --- Hook sites and isolated mod calls (engine/hooks.h, engine/modapi.h) ---
#include "engine/hooks.h"
#include "engine/modapi.h"

// --- RAM views, capture and miss logs ----------------------------------------
int cyc_view_count();
void cyc_view_list_write(FILE* f);
void cyc_capture_enable();
long cyc_capture_log_write(const char* path, const char* program_name);
uint64_t cyc_capture_ram_instructions();
bool cyc_miss_log_enable();                 // allocates the counters; false: out of memory
bool cyc_miss_log_write(const char* path);  // false: cannot be written

// --- Diagnostics session log -------------------------------------------------
#include "host/diag/diag.h"

// --- Replay recorder ---------------------------------------------------------
#include "host/replay/replay.h"

// --- Mod catalog (mods/api.h) -----------------------------------------------
#include "mods/api.h"

// --- Online play (NES side) and the lobby ------------------------------------
#include "launcher/model.h"  // the launch record and the launcher's descriptor
#include "host/netplay.h"
// The session configuration under the name the host glue uses.
using NesNetplayConfig = NesNetSessionConfig;
int nes_lobby_selftest_mode();
// Registers the game once (the ROM is hashed on every call); the provider table or null.
const VintrelNetplayOps* nes_lobby_identity(const char* title, const char* image_path);
int nes_lobby_selftest(int pass, NesNetplayConfig* out);
void nes_lobby_selftest_report(int pass);
// Fills the session configuration from a valid launch record; false otherwise.
bool nes_lobby_session_config(const QuiLobbyLaunchRecord* record, NesNetplayConfig* out);
// After a match: the descriptor (or null) and the reason (or null).
void nes_lobby_return_after_match(QuiHostDesc* desc, const char* reason);
void nes_lobby_shutdown();
// Probes for tests: the last return reason and how often it came.
const char* nes_lobby_last_return_reason();
int nes_lobby_return_count();

// --- Launcher ----------------------------------------------------------------
struct CycSettings;
struct GameModule;
// The disk-system BIOS request: one record for the window host, the launcher
// bridge and the BIOS choice (launcher/model.h, QuiBiosRequest).
struct QuiBiosRequest;
using CycBiosRequest = QuiBiosRequest;
#include "launcher/nes_bridge.h"
// Launcher library helpers: one SHA-1 compression step on five state words,
// and the launcher's themes, whose default the runtime menu reads.
void qui_sha1_block(uint32_t state[5], const uint8_t block[64]);
#include "launcher/shell/theme.h"

// --- Window host -------------------------------------------------------------
void cyc_window_parse_option(const char* name, const char* value);
int cyc_window_prepare(const char** image_path, const char* fds_bios, int8_t hle_axes[2],
                       const char** bios_path);
void cyc_window_set_rom_path(const char* path);
void cyc_window_set_frame_dump(const char* path, int period);
int cyc_window_run(const char* title, int scale);
void cyc_window_set_forced_launcher(bool on);
bool cyc_error_box(const char* title, const char* text);

// --- Input and Zapper scripts, cheats ----------------------------------------
struct CycPadState {
    uint8_t base[4];
    uint8_t override_bytes[4];
    uint8_t override_set[4];
    uint8_t ext_set[4];
    uint32_t ext[4];
};
bool cyc_input_script_load(const char* path);
bool cyc_input_script_loaded();
void cyc_input_script_apply(long frame, CycPadState* pads);
void cyc_input_script_free();
bool cyc_zapper_script_load(const char* path);
void cyc_zapper_script_skip_before(long frame);
bool cyc_zapper_script_next(long frame, int* x, int* y, int* trigger);
void cyc_zapper_script_free();
bool cyc_cheat_scheduled();
void cyc_cheat_frame(long frame);
void cyc_cheat_fast_forward(long frame);

// --- AccuracyCoin drivers ----------------------------------------------------
#include "host/acccoin.h"

// --- Disk host and disk system -----------------------------------------------
bool fds_is_loaded();
bool cyc_disk_command_add(long frame, const char* action, const char* side);
int cyc_disk_side_parse(const char* text);
bool cyc_disk_commands_pending();
void cyc_disk_commands_run(long frame);
void cyc_disk_commands_skip_before(long frame);
bool cyc_disk_save(int reason);
void cyc_disk_autosave_tick(long frame);
long cyc_disk_state_frame();
int cyc_disk_state_save(uint8_t* buffer, int capacity);
bool cyc_disk_state_load(const uint8_t* bytes, int length, int apply);
