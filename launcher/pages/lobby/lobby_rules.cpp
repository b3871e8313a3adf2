// The lobby list page's area split and Lobby cell text.
#include "launcher/pages/lobby/lobby_rules.h"
#include "launcher/page_ops.h"
#include "online/netplay_records.h"
#include <algorithm>
#include <cstdio>

// Settles the column first, since it narrows the list: a page 1200 wide leaves it 1200 - 300 - 20
// = 880. The chat fixes the list's height only on pages above 430; at 700 with a gap of 10 that is
// 700 - 230 - 10 - 2 = 458.
QuiLobbyAreas qui_lobby_areas(float width, float height, bool online, bool presence, bool chat, bool connected,
                              float item_spacing_y) {
    QuiLobbyAreas a{};
    a.online_column = online && presence && width >= QUI_LOBBY_COLUMN_MIN_W;
    a.list_width = a.online_column ? width - QUI_LOBBY_COLUMN_W - QUI_LOBBY_COLUMN_GAP : width;
    a.server_chat = online && chat && connected;
    a.chat_gap = std::max(10.0f, 2 * item_spacing_y);
    if (a.server_chat && height > QUI_LOBBY_CHAT_MIN_PAGE_H) a.list_height = height - QUI_LOBBY_CHAT_H - a.chat_gap - 2;
    return a;
}

void qui_lobby_room_label(const VintrelNetplayRoom& room, char* out, size_t size) {
    const bool link = room.link_kind != 0, locked = room.password != 0;
    // The marks come after the name, so an overlong name pushes them out first.
    const char* suffix = link && locked ? "  [PSX-Link] [locked]" : link ? "  [PSX-Link]" : locked ? "  [locked]" : "";
    snprintf(out, size, "%s%s", room.name[0] ? room.name : qui_text("Unnamed lobby"), suffix);
}
