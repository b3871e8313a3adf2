// Online play of the game: the session flag the enhancements consult to
// refuse local changes, the session width, the command-line option bitmask,
// the settings this instance would play with, the qualification of the
// enabled mod features, and the simulation-profile session keys "timing",
// "vw", "bk1" and "sheet" with their restore at the session's end.
#pragma once
#include <cstddef>
#include <cstdint>

struct Bk1Settings;

bool bk1_net_session_active();
int bk1_net_width(int width);
void bk1_cli_note_option(const char* name);
uint32_t bk1_cli_option_mask();

// Live settings, with every group not given on the command line taken from
// the Mods selection while the catalog is ready.
Bk1Settings* bk1_net_effective_settings(Bk1Settings* out);
// True when every enabled mod feature may be played online.
bool bk1_net_qualify_features();
// Saves what a session changes, once per session.
void bk1_net_snapshot();

// Registers the four keys over the netplay side's defaults (run once by the
// game's static initialiser).
void bk1_net_register_profiles();

// Key operations: offer (current), describe, apply (nonzero = accepted).
void bk1_net_timing_current(char* buffer, size_t capacity);
int bk1_net_timing_apply(const char* value);
void bk1_net_vw_current(char* buffer, size_t capacity);
void bk1_net_vw_describe(char* buffer, size_t capacity);
int bk1_net_vw_apply(const char* value);
void bk1_net_profile_current(char* buffer, size_t capacity);
void bk1_net_profile_describe(char* buffer, size_t capacity);
int bk1_net_profile_apply(const char* value);
void bk1_net_sheet_describe(char* buffer, size_t capacity);
int bk1_net_sheet_apply(const char* value);
// End of a session (notify of "timing", "vw" and "bk1").
void bk1_net_profile_restore();

// Test seams: online flag, applying flag and session width (256..864, even);
// and a full reset (flags, width 256, no snapshot, empty bitmask).
void bk1_net_set_session_for_test(bool online, bool applying, int width);
void bk1_net_reset_for_test();
