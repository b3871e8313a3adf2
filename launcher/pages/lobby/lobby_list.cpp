// Page 3, "LOBBIES": the provider's upkeep each frame (connect, pump, errors,
// launches, the status line), the lobby table, the PLAYERS ONLINE column and
// the server chat under them.
#include "launcher/actions.h"
#include "launcher/model.h"
#include "launcher/page_ops.h"
#include "launcher/pages/lobby/lobby_rules.h"
#include "launcher/pages/pages.h"
#include "launcher/pages/probe.h"
#include "launcher/pages/lobby/room_entry.h"
#include "launcher/pages/theme_colors.h"
#include "launcher/pages/widgets.h"
#include "launcher/shell/emoji.h"
#include "launcher/shell/fonts.h"
#include "online/netplay_ops.h"
#include "ui/imgui_compat.h"
#include <cstdio>
#include <cstring>

namespace {

// Room rows are 32 high with 3 of padding above and below, which leaves 26 for the text that is
// centred in them. lobby_table pushes the same padding that room_row subtracts, so both have to
// use these constants.
constexpr float kRoomRowH = 32, kRoomPadX = 14, kRoomPadY = 3;
// The button starts 4 below the row's top edge and is 24 high, leaving 4 under it: 4 + 24 + 4 =
// 32. A change to kRoomRowH needs a new kJoinTop to stay centred.
constexpr float kJoinW = 64, kJoinH = 24, kJoinTop = 4;
constexpr float kPlayerRowH = 26, kPlayerPadX = 8, kPlayerPadY = 3;

// The network settings file and the address list are read once per process.
bool g_network_loaded = false;

// The text is drawn unformatted, so a percent sign in a player name or status line is shown as it
// is. The push and pop keep the colour to this one item.
void colored(const QuiTheme* t, int role, const char* text) {
    ImGui::PushStyleColor(ImGuiCol_Text, qui_theme_vec4(t, role));
    ImGui::TextUnformatted(text);
    ImGui::PopStyleColor();
}

// Adds the row number to the name, so the third row's button is "Join/2". The check comes first to
// spare the formatting on every row when probes are off.
void probe_row(const char* what, int row) {
    if (!qui_probe_enabled()) return;
    char id[64];
    snprintf(id, sizeof id, "%s/%d", what, row);
    qui_probe(id);
}

// Needs both status 2 and a non-empty handle. A provider without either operation counts as not
// signed in, which lets the player name dialog open by itself.
bool signed_in(const VintrelNetplayOps* ops) {
    if (!ops->account_status || ops->account_status(ops->user) != 2 || !ops->account_handle) return false;
    const char* handle = ops->account_handle(ops->user);
    return handle && handle[0];
}

// Clears the status line, so a message about an earlier attempt does not stay beside the new
// choice. Callers select before they join; the other way round would wipe whatever text the join
// had written.
void room_select(QuiModel* m, int row) {
    m->net.selected_room = row;
    m->net.status[0] = 0;
}

// The row's cells, from the Lobby text on (the cursor is placed for it);
// row_top is the row's top edge on the screen.
void room_cells(QuiModel* m, const QuiTheme* t, const VintrelNetplayRoom& room, int row, float row_top) {
    const float line_h = ImGui::GetTextLineHeight();
    qui_flag_text(t, room.host_country);
    char label[96], shown[192];
    qui_lobby_room_label(room, label, sizeof label);
    qui_text_emoji_safe(label, shown, sizeof shown);
    ImGui::TextUnformatted(shown);

    char text[32];
    ImGui::TableNextColumn();
    // Every cell centres its text in the same 26 of inner height, so the columns share one
    // baseline. With a text line of 16 the cursor moves down by 5.
    qui_cursor_center_y(kRoomRowH - 2 * kRoomPadY, line_h);
    ImGui::Text("%d/%d", room.players, room.seats);
    ImGui::TableNextColumn();
    qui_cursor_center_y(kRoomRowH - 2 * kRoomPadY, line_h);
    // A room that allows spectators but has no places for them reads "No", the same as one that
    // forbids them.
    if (room.allow_spectators && room.max_spectators > 0) {
        ImGui::Text("%d/%d", room.spectator_count, room.max_spectators);
    } else {
        colored(t, QUI_COL_MUTED, qui_text("No"));
    }
    ImGui::TableNextColumn();
    qui_cursor_center_y(kRoomRowH - 2 * kRoomPadY, line_h);
    // A negative latency means there is no figure and shows a dash; 0 is a real figure and reads
    // "0 ms".
    if (room.latency >= 0) {
        snprintf(text, sizeof text, "%d ms", room.latency);
        ImGui::TextUnformatted(text);
    } else {
        colored(t, QUI_COL_MUTED, "\xE2\x80\x94");
    }
    probe_row("latency", row);

    ImGui::TableNextColumn();
    const float column_w = ImGui::GetContentRegionAvail().x;
    // Places the button from row_top and not from the cell's cursor, so its height in the row does
    // not depend on the text centring. In a column 80 wide it starts (80 - 64) / 2 = 8 in from the
    // left.
    ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x + (column_w - kJoinW) * 0.5f, row_top + kJoinTop));
    // The vertical frame padding is worked out from the font so the label fits the fixed button
    // height: a 16 font gets (24 - 16) / 2 = 4 above and below. The horizontal padding stays the
    // theme's.
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding,
                        ImVec2(ImGui::GetStyle().FramePadding.x, (kJoinH - ImGui::GetFontSize()) * 0.5f));
    ImGui::BeginDisabled(!qui_netplay_allowed(m));
    // Each row's button has the same label, and ImGui builds its ids from labels, so the row
    // number is needed to tell them apart.
    ImGui::PushID(row);
    const bool join = ImGui::Button(qui_text("Join"), ImVec2(kJoinW, kJoinH));
    ImGui::PopID();
    ImGui::EndDisabled();
    ImGui::PopStyleVar();
    probe_row("Join", row);
    // Acts only after the id, disabled state and style are popped, so the join runs with the ImGui
    // stacks balanced.
    if (join) {
        room_select(m, row);
        qui_lobby_join_selected(m);
    }
}

// Lays one Selectable across the whole row and then draws the cells over it. Overlap is allowed on
// the Selectable so that the Join button on top of it can still take its own clicks.
void room_row(QuiModel* m, const QuiTheme* t, const VintrelNetplayRoom& room, int row) {
    ImGui::TableNextRow(ImGuiTableRowFlags_None, kRoomRowH);
    ImGui::TableNextColumn();
    ImGui::PushID(row);
    // The cursor stands one cell padding below the row's edge, so the edge is 3 higher. It has to
    // be read before the Selectable moves the cursor.
    const float row_top = ImGui::GetCursorScreenPos().y - kRoomPadY;
    const float inner_h = kRoomRowH - 2 * kRoomPadY;
    // The label is hidden and serves only as an id. The height is the inner 26, which with the
    // padding on both sides fills the 32 of the row without stretching it.
    const bool clicked = ImGui::Selectable("##lobby_row", row == m->net.selected_room,
                                           ImGuiSelectableFlags_SpanAllColumns | ImGuiSelectableFlags_AllowItemOverlap |
                                               ImGuiSelectableFlags_AllowDoubleClick,
                                           ImVec2(0, inner_h));
    // Enter, Space or the pad's A on the focused row join it, as a double click does.
    const bool by_key = clicked && GImGui->NavActivateId != 0 && GImGui->NavActivateId == ImGui::GetItemID();
    ImGui::PopID();
    probe_row("##lobby_row", row);
    // A single mouse click only selects. The join needs the second click of a double click, or an
    // activation from the keyboard or pad.
    if (clicked) {
        room_select(m, row);
        if (by_key || ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) qui_lobby_join_selected(m);
    }
    // The Selectable has moved the cursor below itself. Going back to the top of the cell puts the
    // flag and name over the highlight instead of in a line under it.
    ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, row_top + kRoomPadY));
    qui_cursor_center_y(inner_h, ImGui::GetTextLineHeight());
    room_cells(m, t, room, row, row_top);
}

void lobby_table(QuiModel* m, const QuiTheme* t, const VintrelNetplayOps* ops, int count) {
    // Has to stay in force for the whole table, since room_row finds a row's top edge by
    // subtracting this vertical padding.
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(kRoomPadX, kRoomPadY));
    if (ImGui::BeginTable("netplay_lobby_table", 5, ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerH)) {
        ImGui::TableSetupColumn(qui_text("Lobby"), ImGuiTableColumnFlags_WidthStretch);
        ImGui::TableSetupColumn(qui_text("Players"), ImGuiTableColumnFlags_WidthFixed, 64);
        ImGui::TableSetupColumn(qui_text("Spectators"), ImGuiTableColumnFlags_WidthFixed, 82);
        ImGui::TableSetupColumn(qui_text("Latency"), ImGuiTableColumnFlags_WidthFixed, 64);
        ImGui::TableSetupColumn(qui_text("Join"), ImGuiTableColumnFlags_WidthFixed, 80);
        qui_table_header_row();
        for (int i = 0; i < count; i++) {
            // Zeroed for each row, so a field the provider does not fill reads as empty or 0 and
            // not as the previous room's.
            VintrelNetplayRoom room;
            memset(&room, 0, sizeof room);
            // A refused row is skipped but keeps its number. selected_room therefore holds the
            // provider's index, not the position on the screen.
            if (!ops->room_at || !ops->room_at(ops->user, i, &room)) continue;
            room_row(m, t, room, i);
        }
        if (count <= 0) {
            // Online, a closed lobby connection lists nothing: no empty server.
            const bool closed = m->net.mode != 1 && ops->is_connected && !ops->is_connected(ops->user) &&
                                !(ops->is_connecting && ops->is_connecting(ops->user));
            // The English sentence is kept in a variable because it is used twice: translated for
            // the screen and untranslated as the probe's name.
            const char* empty = closed ? "Not connected to the lobby server - press Refresh to connect again."
                                       : "No lobbies yet - host one.";
            ImGui::TableNextRow(ImGuiTableRowFlags_None, kRoomRowH);
            ImGui::TableNextColumn();
            qui_cursor_center_y(kRoomRowH - 2 * kRoomPadY, ImGui::GetTextLineHeight());
            ImGui::TextUnformatted(qui_text(empty));
            qui_probe(empty);
            for (int c = 1; c < 5; c++) ImGui::TableNextColumn();
        }
        ImGui::EndTable();
    }
    ImGui::PopStyleVar();
}

// Draws the status line, the rejoin button and the table in one child window. A list_height of 0
// is passed straight to ImGui, which then gives the child the remaining height.
void lobby_list(QuiModel* m, const QuiTheme* t, const VintrelNetplayOps* ops, const QuiLobbyAreas& a) {
    // The page's frames are flattened: arrows reach the rows directly.
    ImGui::BeginChild("netplay_lobbies", ImVec2(a.list_width, a.list_height), false,
                      ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NavFlattened);
    colored(t, QUI_COL_LINK, qui_text("LOBBIES"));
    // What a join waits for reads as news, a failure as a warning.
    if (m->net.status[0]) colored(t, qui_join_waiting(m) ? QUI_COL_MUTED : QUI_COL_WARNING, m->net.status);
    if (qui_rejoin_offered(m)) {
        const bool again = ImGui::Button(qui_text("Join Again"), ImVec2(140, 0));
        qui_probe("Join Again");
        // qui_rejoin empties the status line, and the offer depends on that text, so the button is
        // gone on the next frame unless the same text comes back.
        if (again) qui_rejoin(m);
    }
    ImGui::Spacing();
    qui_blocks_sync(m);
    // The scope is set before the rooms are listed, and on every frame, so a change of mode
    // already applies to the list drawn in this frame.
    if (ops->set_room_scope) ops->set_room_scope(ops->user, m->net.mode == 1 ? 1 : 2);
    const int count = ops->list_rooms ? ops->list_rooms(ops->user) : 0;
    lobby_table(m, t, ops, count);
    ImGui::EndChild();
    qui_probe("netplay_lobbies");
}

// The player's own row is only marked "(you)". Other rows also get the player menu, and an
// "(ignored)" mark when that account is muted.
void player_row(QuiModel* m, const QuiTheme* t, const VintrelNetplayOnlinePlayer& p, int row) {
    ImGui::TableNextRow(ImGuiTableRowFlags_None, kPlayerRowH);
    ImGui::TableNextColumn();
    const float line_h = ImGui::GetTextLineHeight();
    qui_cursor_center_y(kPlayerRowH - 2 * kPlayerPadY, line_h);
    qui_flag_text(t, p.country);
    char name[128];
    qui_text_emoji_safe(p.display_name[0] ? p.display_name : qui_text("Player"), name, sizeof name);
    if (p.is_me) {
        colored(t, QUI_COL_LINK, name);
        ImGui::SameLine(0, 4);
        colored(t, QUI_COL_MUTED, qui_text("(you)"));
    } else {
        ImGui::TextUnformatted(name);
        probe_row("online/name", row);
        // The menu is built once per row, so the row number keeps the ids of different players'
        // menus apart.
        ImGui::PushID(row);
        qui_player_menu(m, t, p.account, p.display_name, nullptr);
        ImGui::PopID();
        if (qui_moderation_is_muted(p.account)) {
            ImGui::SameLine(0, 4);
            colored(t, QUI_COL_MUTED, qui_text("(ignored)"));
        }
    }
    ImGui::TableNextColumn();
    qui_cursor_center_y(kPlayerRowH - 2 * kPlayerPadY, line_h);
    // Hosting is tested first: a host who is also in a room reads "Hosting", not "In lobby".
    if (p.hosting || p.in_room) {
        if (p.hosting) colored(t, QUI_COL_SUCCESS, qui_text("Hosting"));
        else colored(t, QUI_COL_TEXT, qui_text("In lobby"));
        // IsItemHovered refers to the last item drawn, so this has to follow the state text
        // directly.
        if (p.room_name[0] && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", p.room_name);
    } else {
        colored(t, QUI_COL_MUTED, qui_text("Browsing"));
    }
}

}  // namespace

// Shows the provider's count and then a row for each player it can read. The count includes
// blocked players, whose rows are left out: with five online and one of them blocked, the heading
// says 5 above four rows.
void qui_players_online_panel(QuiModel* m, const QuiTheme* t, const VintrelNetplayOps* ops) {
    if (!m || !ops) return;
    const int count = ops->online_player_count ? ops->online_player_count(ops->user) : 0;
    colored(t, QUI_COL_LINK, qui_text("PLAYERS ONLINE"));
    ImGui::SameLine();
    char number[16];
    snprintf(number, sizeof number, "%d", count);
    colored(t, QUI_COL_MUTED, number);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", qui_text("Players on the lobby server for this game."));
    ImGui::Spacing();
    // Leaves before the style is pushed, so there is nothing to pop on this path.
    if (count <= 0) {
        colored(t, QUI_COL_MUTED, qui_text("Nobody else is online for this game."));
        return;
    }
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(kPlayerPadX, kPlayerPadY));
    if (ImGui::BeginTable("netplay_online_table", 2, ImGuiTableFlags_RowBg)) {
        ImGui::TableSetupColumn(qui_text("Player"), ImGuiTableColumnFlags_WidthStretch);
        ImGui::TableSetupColumn(qui_text("Where"), ImGuiTableColumnFlags_WidthFixed, 72);
        for (int i = 0; i < count; i++) {
            VintrelNetplayOnlinePlayer p;
            memset(&p, 0, sizeof p);
            if (!ops->online_player_at || !ops->online_player_at(ops->user, i, &p)) continue;
            // The is_me test comes first, so the player's own row stays even if the block list
            // holds that account.
            if (!p.is_me && qui_moderation_is_blocked(p.account)) continue;
            player_row(m, t, p, i);
        }
        ImGui::EndTable();
    }
    ImGui::PopStyleVar();
}

// Runs once per frame, in two halves. First the provider is brought up to date and its news goes
// into the status line, the dialogs and the launch; then the page is split and drawn from that
// state. The drawing code reads the status line, so upkeep placed after it would show a frame
// late.
void qui_netplay_lobbies(QuiModel* m, const QuiTheme* t) {
    const VintrelNetplayOps* ops = m ? m->desc.netplay : nullptr;
    if (!ops || !m->desc.lobby) return;
    QuiNetplayUi& n = m->net;
    void* u = ops->user;
    qui_netplay_view_combo(m);
    if (!g_network_loaded) {
        g_network_loaded = true;
        // The address refresh reads preferred_ip and then overwrites it, so a choice that the
        // settings bring in has to be there first.
        qui_netplay_settings_load(m);
        qui_local_addresses_refresh(m);
    }
    // Asks for a name once, when there is neither an account handle nor a stored name. The flag is
    // set as the dialog opens, so closing it without a name does not bring it back on the next
    // frame.
    if (!signed_in(ops) && !m->block.player_name[0] && !n.name_dialog_open && !n.name_dialog_auto_shown) {
        n.name_dialog_auto_shown = 1;
        qui_player_name_dialog_open(m);
    }
    // qui_lobby_connect sets this flag, so the connection is requested once and not on every
    // frame. The selection goes to -1, no row, because an old index may mean another room in the
    // new list.
    if (!n.lobby_connect_requested) {
        qui_lobby_connect(m);
        n.selected_room = -1;
    }
    // The pump goes first so the polls after it see this frame's events. Errors come before the
    // status upkeep, which replaces only connection texts and so leaves an error message standing.
    if (ops->pump) ops->pump(u);
    qui_netplay_error_poll(m, ops);
    if (ops->poll_launch && ops->poll_launch(u)) qui_room_launch(m);
    qui_lobby_status_upkeep(m, ops);
    qui_room_lines_upkeep(m, ops);

    const ImVec2 avail = ImGui::GetContentRegionAvail();
    const bool online = n.mode != 1;
    // Missing provider operations reach the split as plain flags: the players column needs both
    // presence operations, and the chat needs all three of its own as well as an open connection.
    const QuiLobbyAreas a = qui_lobby_areas(
        avail.x, avail.y, online, ops->online_player_count && ops->online_player_at,
        ops->send_server_chat && ops->server_chat_count && ops->server_chat_at,
        ops->is_connected && ops->is_connected(u), ImGui::GetStyle().ItemSpacing.y);
    lobby_list(m, t, ops, a);
    if (a.online_column) {
        ImGui::SameLine(0, QUI_LOBBY_COLUMN_GAP);
        // Beside a list of fixed height the column matches it. When list_height is 0 it takes the
        // page height measured before the list was drawn.
        ImGui::BeginChild("netplay_online", ImVec2(QUI_LOBBY_COLUMN_W, a.list_height > 0 ? a.list_height : avail.y),
                          false, ImGuiWindowFlags_NavFlattened);
        qui_players_online_panel(m, t, ops);
        ImGui::EndChild();
        qui_probe("netplay_online");
    }
    if (!a.server_chat) return;
    // ImGui puts its item spacing both above and below the dummy, so two spacings are taken off.
    // With a spacing of 4 and a gap of 10 the dummy is 2 high: 4 + 2 + 4 = 10. The gap is at least
    // two spacings, so this never goes negative.
    ImGui::Dummy(ImVec2(0, a.chat_gap - 2 * ImGui::GetStyle().ItemSpacing.y));
    ImGui::BeginChild("netplay_server_chat", ImVec2(0, QUI_LOBBY_CHAT_H), false, ImGuiWindowFlags_NavFlattened);
    // server_chat is true only if all three operations exist, so none of these pointers is null
    // here.
    const QuiChatOps chat = {u, ops->send_server_chat, ops->server_chat_count, ops->server_chat_at};
    qui_chat_panel(m, t, chat, "server_chat", "SERVER CHAT",
                   "Everyone online for this game sees this \xE2\x80\x94 no history, only what is said while you are "
                   "here.",
                   "Message everyone playing this game\xE2\x80\xA6", "Server chat is not available right now.",
                   n.server_chat_edit, sizeof n.server_chat_edit, &n.server_chat_seen, &n.server_chat_refocus);
    ImGui::EndChild();
    qui_probe("netplay_server_chat");
}
