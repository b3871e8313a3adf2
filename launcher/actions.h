// Launcher actions the pages call: readiness queries for PLAY and the BIOS
// rows, and the password record of hosts that keep one.
#pragma once

struct QuiModel;

// The path PLAY hands to the host: the prepared patched image, else the game.
const char* qui_play_path(const QuiModel* m);
bool qui_play_ready(const QuiModel* m);
bool qui_play_needs_bios_dialog(const QuiModel* m);
bool qui_bios_needed(const QuiModel* m);
bool qui_bios_missing(const QuiModel* m);
bool qui_has_default_settings(const QuiModel* m);
// Controller ports with pak slots, 0..4.
int qui_port_count(const QuiModel* m);

// Password record "BKXPASS": magic, version 1, 12 digits 1..8, check byte.
void qui_password_load(QuiModel* m);
void qui_password_save(QuiModel* m, const char* text);
// Check byte of 12 digits: start at 90, then (x * 33) ^ digit per digit.
unsigned char qui_password_check(const unsigned char digits[12]);

// Buttons of a player's pad: the profile's count, or that of player 1 or 2's
// pad kind when the profile lists kinds; 12 without a profile; 0..24.
int qui_player_button_count(const QuiModel* m, int player);
bool qui_multitap_available(const QuiModel* m);
bool qui_multitap_on(const QuiModel* m);
bool qui_multitap_analog_available(const QuiModel* m);
bool qui_multitap_analog_on(const QuiModel* m);
bool qui_netplay_allowed(const QuiModel* m);
// 15-bit used-block mask of memory card 0 or 1 (previews 0x25 and 0x09).
int qui_memcard_block_mask(const QuiModel* m, int card);
bool qui_setup_can_continue(const QuiModel* m);
bool qui_toolchain_step_ready(const QuiModel* m);
bool qui_config_player_has_pad(const QuiModel* m);
