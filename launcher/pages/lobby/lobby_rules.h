// This folder owns the lobby list (page 3) and the ways into a room: the
// Host Lobby, Join Lobby and Join Direct dialogs, automatch, the chat panel
// and services the online pages share, the moderation list, this machine's
// addresses and ports, and the Network Settings dialog.
//
// The lobby list page's decisions that need no drawing: how the page splits
// its area between the lobby list, the PLAYERS ONLINE column and the server
// chat, and the text of a room's Lobby cell.
#pragma once
#include <cstddef>

struct VintrelNetplayRoom;

constexpr float QUI_LOBBY_COLUMN_MIN_W = 880;  // narrower pages drop the PLAYERS ONLINE column
constexpr float QUI_LOBBY_COLUMN_W = 300;
constexpr float QUI_LOBBY_COLUMN_GAP = 20;
constexpr float QUI_LOBBY_CHAT_H = 230;
constexpr float QUI_LOBBY_CHAT_MIN_PAGE_H = 430;  // the chat takes its share only above this height

struct QuiLobbyAreas {
    bool online_column;
    bool server_chat;
    float list_width;
    float list_height;  // 0: the list takes the remaining height
    float chat_gap;     // G: the visible gap above the server chat
};

// width, height: the page's available area. online: not in LAN mode.
// presence: both presence operations exist; chat: the three server-chat
// operations exist; item_spacing_y: the theme's vertical item spacing.
QuiLobbyAreas qui_lobby_areas(float width, float height, bool online, bool presence, bool chat, bool connected,
                              float item_spacing_y);

// "%s%s" of the room name ("Unnamed lobby" when empty) and its link and
// password marks, cut to fit size (96 bytes: 95 characters).
void qui_lobby_room_label(const VintrelNetplayRoom& room, char* out, size_t size);
