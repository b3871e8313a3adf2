// The NES bridge: fills the launcher's platform descriptor for this game's
// host, converts the host's settings record to the launcher's settings block
// and back, checks the disk-system BIOS for the launcher, and runs one
// launcher visit. Built into the host library (it needs the host's records);
// the launcher library itself knows nothing of the NES.
#pragma once
#include <cstdint>

struct CycSettings;
struct GameModule;
struct ModPageOps;
struct QuiBiosRequest;
struct QuiBiosVerdict;
struct QuiHostDesc;
struct QuiSettingsBlock;

// 0 play (the image path may point at the chosen image), 1 quit, 2 failed.
int cyc_launcher_run(CycSettings* settings, const char* settings_path, const GameModule* module,
                     const char** image_path, int disk_program, const QuiBiosRequest* bios, const ModPageOps* mods);
// The launcher's image check: 1 for a cartridge or disk image this host
// reads, else 0 with the reason in message (when given).
int cyc_launcher_image_check(const char* path, char* message, int message_size);
// Remembers a refusal (at most 95 characters) for the next visit.
void cyc_launcher_note_refusal(const char* text);

// Host record <-> launcher block. The row map lists the host shortcut index
// of each shortcut row; the four game-button rows follow them.
void cyc_launcher_write_settings(const CycSettings* s, QuiSettingsBlock* block, const int* row_map, int row_count);
void cyc_launcher_read_settings(const QuiSettingsBlock* block, CycSettings* s, const int* row_map, int row_count);
// Fills the row map (index 0 only for a disk image, then 1..6); returns its length.
int cyc_launcher_row_map(int disk_image, int map[7]);

// 1 when the name is a known console (its fields are then set), else 0.
int cyc_launcher_platform_describe(const char* console, QuiHostDesc* desc);
bool cyc_launcher_is_nes(const char* name);
bool cyc_launcher_is_snes(const char* name);
bool cyc_launcher_is_psx(const char* name);
bool cyc_launcher_is_genesis(const char* name);
bool cyc_launcher_is_gb(const char* name);
bool cyc_launcher_is_gbc(const char* name);
bool cyc_launcher_is_nds(const char* name);

// The launcher's BIOS check with the request as context: 1 when it filled
// the verdict, 0 for a null request.
int cyc_launcher_bios_check(const QuiBiosRequest* request, const char* chosen, const char* game,
                            QuiBiosVerdict* verdict);

// The descriptor and the settings block of the last visit (tests).
const QuiHostDesc* cyc_launcher_descriptor();
const QuiSettingsBlock* cyc_launcher_block();
