// What the launcher frame and its footer decide from the model and the
// providers, apart from drawing: whether the player is in a room and the
// page that follows from it, the header's texts (player-name button, the
// room's mods line), the reason a disabled PLAY gives, and the automatch
// button's state, label and tooltip.
#pragma once
#include <cstddef>

struct QuiModel;
struct VintrelNetplayOps;

// The room settings were read from the provider; cleared whenever the
// lobby room page is entered or left, so the Lobby Settings dialog reads
// the room's settings again.
extern bool qui_room_settings_loaded;

// In a room: the provider's in_room, or in_lan_room when that slot is
// missing; never without netplay offered or without a provider.
bool qui_in_room(const QuiModel* m);
// Forces the lobby room page while in a room and leaves it (to the lobby
// list, clearing the room's dialogs) when the room is gone.
void qui_room_page_follow(QuiModel* m);

// The header's player-name label: the signed-in handle, else the settings
// block's name, else "Set player name"; emoji-safe, at most 96 bytes.
void qui_player_name_label(const QuiModel* m, char* out, size_t size);
// The room header's mods line: "Mods: vanilla match", "Mods: %s",
// "Mods: %s +%d more" over the enabled, listed features; "LOBBY" without a
// Mods page provider; when the host gave the provider no mod runtime the
// room shares no mods and the line names this computer's own ("Mods on
// this computer: %s", "Mods: none on this computer"). At most 191
// characters.
void qui_room_mods_line(const QuiModel* m, char* out, size_t size);

// The first reason that applies while PLAY is disabled.
void qui_play_block_reason(const QuiModel* m, char* out, size_t size);

struct QuiAutomatchView {
    bool has_slot;   // the provider has an availability slot
    bool available;  // ... and it reports automatch
    bool queued;
    bool offer;      // a match offer waits for an answer
    int queued_secs;
    int pool;
};
QuiAutomatchView qui_automatch_view(const VintrelNetplayOps* provider);
// The button is enabled when automatch is available and no offer waits.
bool qui_automatch_enabled(const QuiAutomatchView& v);
// "⚡ Queued m:ss" or "⚡ Automatch", emoji-safe, at most 80 bytes.
void qui_automatch_label(const QuiAutomatchView& v, char* out, size_t size);
const char* qui_automatch_tooltip(const QuiAutomatchView& v);
