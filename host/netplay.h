// NES side of online play: the session configuration record, the start of a
// session, the capability and boot exchange, the frame gate with its input
// rows, and the rollback host operations over the machine state blob.
#pragma once
#include <cstddef>
#include <cstdint>

struct NesNetSessionConfig {
    int32_t enabled;
    int32_t slot;
    int32_t slots;
    uint32_t occupied;
    int32_t spectator;
    int32_t spectator_slot;
    int32_t input_player;
    int32_t delay;
    int32_t prediction;
    int32_t rollback;
    uint32_t session_id;
    char bind[64];
    char peer[64];
    int32_t transport;  // 0 default, 1 ICE (not carried), 2 LAN
    uint32_t force_turn;
    int32_t relay;
    char session_config[512];
};
static_assert(sizeof(NesNetSessionConfig) == 696, "session configuration is 696 bytes");
// The session configuration under the name the host glue uses.
using NesNetplayConfig = NesNetSessionConfig;

// Configuration.
void nes_netplay_config_defaults(NesNetSessionConfig* cfg);
void nes_netplay_config_from_env(NesNetSessionConfig* cfg);
void nes_netplay_configure(NesNetSessionConfig* out);
void nes_netplay_set_launch_config(const NesNetSessionConfig* cfg);
bool nes_netplay_has_launch_config();
bool nes_netplay_is_guest();
bool nes_netplay_active();
int nes_netplay_local_slot();
int nes_netplay_input_player();
void nes_netplay_set_input_player(int port);
void nes_netplay_set_spectators_unqualified(int flag);
void nes_netplay_set_profile_seats(int count);
const char* nes_netplay_refusal_reason();
int nes_netplay_begin(const NesNetSessionConfig* cfg, const char* rom_path);
int nes_netplay_start(const NesNetSessionConfig* cfg);

// Capability and boot exchange.
struct NesNetCaps {
    uint8_t bytes[96];
};
int nes_netplay_admit();
int nes_netplay_wait_boot();
int nes_netplay_boot_step();
void nes_netplay_host_caps(NesNetCaps* out);
int nes_netplay_caps_check(const uint8_t* record, size_t size);
int nes_netplay_check_boot_blob(const uint8_t* blob, size_t size);
// Malloc'd save-data blob (caller frees), or null when a region cannot be read.
uint8_t* nes_netplay_sram_blob(size_t* size);
int nes_netplay_sram_apply(const uint8_t* blob, size_t size);

// Frame gate and input rows.
int nes_netplay_frame(uint8_t pad, uint32_t game_bits);
int nes_netplay_frame_pad(uint32_t pad);
int nes_netplay_pump();
void nes_netplay_apply_rows(uint8_t pads[2]);
bool nes_netplay_tick_is_replay();
void nes_netplay_frame_done();
bool nes_netplay_should_exit();
int nes_netplay_exit_reason(const char** text);
void nes_netplay_request_drain();
void nes_netplay_stop();
// At the end of a match: a digest disagreement with a peer that no
// correction closed is a desync; it becomes the refusal reason (the run
// ends non-zero, or returns to the lobby with it). True when so.
bool nes_netplay_judge_end();

// Scripted test input: parses a script text; false (with a line number in
// *bad_line) when invalid. Rows of a tick come from nes_netplay_script_row.
bool nes_netplay_script_parse(const char* text, int* bad_line);
bool nes_netplay_script_load(const char* path);
void nes_netplay_script_clear();
uint16_t nes_netplay_script_row(uint32_t tick);
// The controller byte NES_NET_TEST_PAD's formula gives at tick t.
uint8_t nes_netplay_test_pad_byte(int n, int start, uint32_t t);

// Session keys "input", "timing" and "vw".
void nes_netplay_register_session_hooks();

// Rollback host operations.
struct NesRbBinding {
    struct QnetSession** session;
    uint32_t* local_seat;
    int32_t* seats;
    int32_t* delay;
    int32_t* prediction;
    uint32_t occupied;
    uint32_t force_turn;
    int (*tick_hook)(uint32_t tick, const uint16_t* rows, int count, int replay);
    void (*resim_hook)(int begin);
    const char* (*describe)(const char* reason);
};
void nes_netplay_rb_bind(const NesRbBinding* binding);
void nes_netplay_set_identity(uint32_t build, uint32_t rom);
void nes_netplay_set_modset(const char* text, int (*check)(const char*, char*, int),
                            int (*adopt)(const char*, char*, int));
int nes_netplay_rb_start();
void nes_netplay_rb_stop();
int nes_netplay_rb_tick();
int nes_netplay_draining();
int nes_netplay_drained();
void nes_netplay_drain();
uint32_t nes_netplay_sim_tick();
int nes_netplay_last_fork(uint32_t* tick, const char** partition);
int nes_netplay_last_fork_digests(uint32_t* local, uint32_t* peer);
void nes_netplay_after_frame();
void nes_netplay_timing_report();
void nes_netplay_report();
// The host operations handed to the engine and the two knobs read at its
// start (snapshot depth 16..240 else 40; inject bits 1..1023 else 144).
const struct QnetRbHostOps* nes_netplay_rb_host_ops();
int32_t nes_netplay_rb_snap_depth();
uint16_t nes_netplay_rb_inject_bits();
