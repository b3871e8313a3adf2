// Game choice, identity checks, the patched-ROM cache and the BIOS choice:
// what the launcher knows about the chosen image and BIOS, kept in the model.
#pragma once

struct QuiModel;

// Chooses a game file (null or empty clears the choice): file name, size
// text, the CRC-32 / SHA-256 / SHA-1 match flags, disc sync, MSU-1 offer
// and a BIOS re-check. A ".sbi" path is paired with the chosen disc instead.
void qui_game_select(QuiModel* m, const char* path);
// The same for a visit's first game: an image this process chose already
// (a return after a match) keeps the bytes chosen then; the player's own
// choice of a file reads it again.
void qui_game_select_kept(QuiModel* m, const char* path);
// True when at least one identity check is enabled and all enabled matched.
bool qui_game_verified(const QuiModel* m);
char* qui_game_path(QuiModel* m);
void qui_disc_select(QuiModel* m, int index);
void qui_disc_path_set(QuiModel* m, int index, const char* path);

void qui_rom_patch_set(QuiModel* m, const char* path);
void qui_rom_patch_toggle(QuiModel* m);
void qui_msu1_offer_dismiss(QuiModel* m);
// On PLAY: applies the enabled patch and publishes the image into the
// patched-ROM cache. False keeps the launcher open; the reason is in the
// model's patch status text.
bool qui_patch_prepare(QuiModel* m);

void qui_bios_check(QuiModel* m);
void qui_bios_choose(QuiModel* m, const char* path);
void qui_bios_path_set(QuiModel* m, const char* path);
