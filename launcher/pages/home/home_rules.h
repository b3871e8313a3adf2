// This folder owns the home page (page 0) and its sections: the game
// section, the player cards with their pak combo, the saves block, the
// memory card slots and the pak cards.
//
// What the home page decides apart from drawing: the cover art's height
// and the room kept below it, the game section's status and button texts,
// the player cards' titles, pictures and pad-kind choices, and the seat
// this player holds in an online session.
#pragma once
#include <cstddef>

struct QuiModel;
struct QuiPadKind;
struct QuiTexture;

// Below this window width the home page stacks its sections.
constexpr float QUI_HOME_WIDE_MIN = 820;
// Width of the game column in the wide layouts.
constexpr float QUI_HOME_GAME_COLUMN = 400;

// The media noun, "ROM" when the host gives none.
const char* qui_home_media_noun(const QuiModel* m);
// The host names a BIOS and it is missing.
bool qui_home_bios_missing(const QuiModel* m);
// The host keeps a battery save, or a password save.
bool qui_home_has_battery_save(const QuiModel* m);
bool qui_home_has_password_save(const QuiModel* m);

// Height the game section keeps for everything below the cover art.
float qui_cover_reserve(const QuiModel* m);
// The art's height for the section's remaining height: clamped to 248..368.
float qui_cover_height(float remaining, float reserve);

// What the game's status line says, and so how it is drawn: a fault (no
// image, not a valid one) with a cross, a verified image with a check, and
// an image this build lists no digest for as plain information.
enum QuiGameStatus { QUI_GAME_STATUS_FAULT, QUI_GAME_STATUS_VERIFIED, QUI_GAME_STATUS_UNLISTED };
// "%s verified" / "%s not recognized" / "Not a valid %s image" /
// "No %s loaded"; returns its kind.
QuiGameStatus qui_game_status_text(const QuiModel* m, char* out, size_t size);
// The disc number the Browse button names: the current disc's number when
// the host has two or more discs and it is at least 1, else 0.
int qui_browse_disc_number(const QuiModel* m);
// "Browse For %s", "Browse For %s %d", with " / SBI" when the host takes
// subchannel files.
void qui_browse_label(const QuiModel* m, char* out, size_t size);
// The game picker's title: "Select %s %d" or "Select %s%s".
void qui_browse_title(const QuiModel* m, char* out, size_t size);
// The file filters the pickers use: the host's, else the profile's.
int qui_game_patterns(const QuiModel* m, const char* const** patterns, const char** label);

// This player's seat (from 0) in the online session: the launch record's
// local slot, else the seat of the room member named like the player, else 0.
int qui_netplay_local_seat(const QuiModel* m);
// "PLAYER %d", or for seat 0 while netplay is offered "PLAYER %d / NETPLAY".
void qui_player_card_title(const QuiModel* m, int seat, char* out, size_t size);
// The seat's pad kind: 0 for seats above 1, which have none.
int qui_player_pad_kind(const QuiModel* m, int seat);
// The picture a player card shows (possibly not loaded).
const QuiTexture* qui_player_picture(const QuiModel* m, int seat);
// The pad-kind buttons: the profile's list (at most 8), else Analog and D-Pad.
int qui_pad_mode_choices(const QuiModel* m, const QuiPadKind** choices);
// The profile lists no pad kinds and the seat plays on the keyboard:
// Analog cannot be chosen.
bool qui_pad_mode_keyboard_only(const QuiModel* m, int seat);
