// The room's PLAYERS section: the seat and spectator tables with their
// member rows (drag handle and drop target, slot, name and player menu,
// status, latency, kick), and the notes under them (link lobby, brought
// memory card, host spectating, BIOS agreement, swap result, drag hints).
#include "launcher/model.h"
#include "launcher/page_ops.h"
#include "launcher/pages/pages.h"
#include "launcher/pages/probe.h"
#include "launcher/pages/room/room_rules.h"
#include "launcher/pages/room/role_text.h"
#include "launcher/pages/theme_colors.h"
#include "launcher/pages/ui_clock.h"
#include "launcher/pages/widgets.h"
#include "launcher/shell/emoji.h"
#include "launcher/shell/fonts.h"
#include "online/netplay_ops.h"
#include "ui/imgui_compat.h"
#include <imgui_internal.h>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Draws the member tables of the room from a snapshot and sends the host's and player's actions on
// them to the provider. The section's entry point builds the seat tables, parks them with its
// other arguments in g_section, and clears that again at the end; the table drawer reads it, so it
// draws nothing outside that span. Each row lays a drop area under its cells and then fills six
// columns in order. Drags and kicks name a member by a slot number that runs across both tables,
// the table's base plus the row. The notes below are worked out anew in each frame.
constexpr float kRowH = 42, kPadX = 8, kPadY = 3;
constexpr float kHandleW = 28, kHandleLine = 14, kHandleStep = 4, kHandleThick = 1.5f;
// The button and its offset fill the row exactly: 4 above, 34 of button and 4 below make 42.
constexpr float kKickSide = 34, kKickTop = 4;
// The drag source and the drop target must use the same type string, or ImGui will not offer the
// payload to the row.
constexpr const char* kPayload = "NETPLAY_MEMBER_SLOT";

// What the section hands to the table and row drawers.
struct Section {
    // Null outside qui_room_players_draw, which is how the table drawer knows there is nothing to
    // draw.
    QuiModel* m;
    const QuiTheme* t;
    const VintrelNetplayOps* p;
    // Borrowed from an array on the stack of qui_room_players_draw, so it must not be used after
    // that function returns.
    const QuiSeatTable* tables;
    int table_count;
    bool is_host;
    float font_size;
};
// Carries the context to qui_seat_table_draw, whose parameters name only a table and a range of
// rows. Being one shared object, it serves one section at a time.
Section g_section{};

// Probes an item of a row under "<label>/<what>".
void probe_row(const char* label, const char* what) {
    // Leaves before the id is formatted, so rows cost nothing extra when probing is off.
    if (!qui_probe_enabled()) return;
    char id[96];
    snprintf(id, sizeof id, "%s/%s", label, what);
    qui_probe(id);
}

bool psx(const QuiModel* m) { return qui_p2_memcard_state(m) >= 0; }

// The host test comes first, so a host at the spectator table reads "Host" and not "Watching". The
// word is returned untranslated; callers pass it through qui_text.
const char* status_word(const QuiSeatTable& table, const VintrelNetplayMember& r) {
    if (r.host) return "Host";
    return table.spectator ? "Watching" : "Connected";
}

void drop_target(QuiModel* m, const VintrelNetplayOps* p, const QuiSeatTable& table, int row,
                 const QuiSeatTable* tables, int table_count, bool is_host) {
    // Spans the whole row so a member can be dropped on any column. Overlap is allowed because the
    // handle, menu and kick button are drawn over it later and must still take the mouse. The
    // height of 36 is the row's 42 less the padding above and below, so the row does not grow.
    ImGui::Selectable("##member_row_drop", false,
                      ImGuiSelectableFlags_SpanAllColumns | ImGuiSelectableFlags_AllowItemOverlap,
                      ImVec2(0, kRowH - 2 * kPadY));
    if (!ImGui::BeginDragDropTarget()) return;
    // With no flags given, ImGui returns the payload only once the mouse is released over the row,
    // so the move is asked for once per drop.
    if (const ImGuiPayload* payload = ImGui::AcceptDragDropPayload(kPayload))
        qui_member_drop_payload(m, p, tables, table_count, table, row, payload->Data, payload->DataSize, is_host);
    ImGui::EndDragDropTarget();
}

// Draws the grip for every row but makes it a drag source only where qui_member_draggable agrees;
// other rows get it in the border colour. The button has to stay the last item submitted, since
// both the hover test and the drag source refer to it.
void drag_handle(const QuiTheme* t, const VintrelNetplayOps* p, const QuiSeatTable& table, int row, float row_top,
                 const char* label, bool is_host) {
    const VintrelNetplayMember& r = table.rows[row];
    const bool draggable = qui_member_draggable(p, r, table.taken[row] != 0, is_host);
    ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, row_top));
    // The handle covers the cell's padding too; the row keeps its height.
    const ImVec2 content_max = ImGui::GetCurrentWindow()->DC.CursorMaxPos;
    ImGui::InvisibleButton("##member_drag_handle", ImVec2(kHandleW, kRowH));
    // The button starts in the upper padding and is 42 high. Left in the cell's extent, it would
    // get the lower padding added as well and stretch the row to 45.
    ImGui::GetCurrentWindow()->DC.CursorMaxPos = content_max;
    probe_row(label, "##member_drag_handle");
    const ImVec2 lo = ImGui::GetItemRectMin(), hi = ImGui::GetItemRectMax();
    const ImVec2 c((lo.x + hi.x) * 0.5f, (lo.y + hi.y) * 0.5f);
    const ImU32 color = qui_theme_u32(t, draggable ? QUI_COL_MUTED : QUI_COL_BORDER);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    // Three strokes around the centre, at offsets of -4, 0 and 4 px.
    for (int i = -1; i <= 1; i++)
        draw->AddLine(ImVec2(c.x - kHandleLine / 2, c.y + i * kHandleStep),
                      ImVec2(c.x + kHandleLine / 2, c.y + i * kHandleStep), color, kHandleThick);
    if (!draggable) return;
    if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    if (!ImGui::BeginDragDropSource()) return;
    // The slot runs across the tables: row 1 of a table whose base is 4 is slot 5. ImGui copies
    // the payload, so a local variable is enough.
    const int32_t slot = table.base + row;
    ImGui::SetDragDropPayload(kPayload, &slot, sizeof slot);
    char name[128];
    qui_text_emoji_safe(r.display_name, name, sizeof name);
    // From here to EndDragDropSource the items go into the preview that follows the mouse, not
    // into the table cell.
    ImGui::TextUnformatted(label);
    ImGui::SameLine(0, kHandleW);
    ImGui::TextUnformatted(name);
    ImGui::SameLine();
    qui_text_role(t, QUI_COL_SUCCESS, qui_text(status_word(table, r)));
    ImGui::EndDragDropSource();
}

void name_cell(QuiModel* m, const QuiTheme* t, const VintrelNetplayOps* p, const QuiSeatTable& table, int row,
               const char* label, bool is_host) {
    const VintrelNetplayMember& r = table.rows[row];
    qui_cursor_center_y(kRowH - 2 * kPadY, ImGui::GetTextLineHeight());
    // An empty place ends here, before the member record is read for a name or flag.
    if (!table.taken[row]) {
        qui_text_role(t, QUI_COL_MUTED, qui_text(table.spectator ? "Open seat" : "Open slot"));
        return;
    }
    qui_flag_text(t, r.country);
    char name[128];
    qui_text_emoji_safe(r.display_name, name, sizeof name);
    ImGui::TextUnformatted(name);
    probe_row(label, "name");
    // The menu gets the display name as the provider gave it, while the cell shows the emoji-safe
    // copy. The player's own row has no menu.
    if (!r.is_me) qui_player_menu(m, t, r.account, r.display_name, nullptr);
    // Combined slot 1 is P2. The card icon needs a player table, a PlayStation profile and a
    // provider that can pass on the offer.
    if (!table.spectator && table.base + row == 1 && psx(m) && p->offer_memcard) qui_p2_memcard_icon(m, t, p, &r, is_host);
}

void status_cell(const QuiTheme* t, const QuiSeatTable& table, int row, const char* label) {
    const VintrelNetplayMember& r = table.rows[row];
    qui_cursor_center_y(kRowH - 2 * kPadY, ImGui::GetTextLineHeight());
    if (!table.taken[row]) {
        qui_text_role(t, QUI_COL_MUTED, qui_text("Waiting"));
        return;
    }
    // A host who spectates is not counted as watching, so he keeps the success colour and does not
    // get the spectator tooltip.
    const bool watching = !r.host && table.spectator;
    qui_text_role(t, watching ? QUI_COL_MUTED : QUI_COL_SUCCESS, qui_text(status_word(table, r)));
    probe_row(label, "status");
    if (!ImGui::IsItemHovered()) return;
    if (watching) {
        ImGui::SetTooltip("%s", qui_text("Runs the match in sync. Its controllers do not reach the game."));
    } else if (!table.spectator && r.bios_known) {
        // Shown for seated players whose BIOS is known. The suffix depends on the dump alone: a
        // player on OpenBIOS without one reads "BIOS: OpenBIOS (no SCPH dump)".
        ImGui::SetTooltip(qui_text("BIOS: %s%s"), r.bios_openbios ? "OpenBIOS" : "SCPH-1001",
                          r.bios_retail_dump ? "" : qui_text(" (no SCPH dump)"));
    }
}

void latency_cell(const QuiTheme* t, const QuiSeatTable& table, int row) {
    const VintrelNetplayMember& r = table.rows[row];
    qui_cursor_center_y(kRowH - 2 * kPadY, ImGui::GetTextLineHeight());
    // A negative round trip means there is no figure to show. It gets the dash, as do empty places
    // and the player's own row; 0 is a real value and prints "0 ms".
    if (table.taken[row] && !r.is_me && r.round_trip >= 0) {
        ImGui::Text("%d ms", r.round_trip);
    } else {
        qui_text_role(t, QUI_COL_MUTED, "\xE2\x80\x94");
    }
}

// The boot, or an empty box with the reason it cannot kick.
void kick_cell(const QuiTheme* t, const VintrelNetplayOps* p, const QuiSeatTable& table, int row, float row_top,
               const char* label, bool is_host) {
    const VintrelNetplayMember& r = table.rows[row];
    const bool taken = table.taken[row] != 0;
    const float column_w = ImGui::GetContentRegionAvail().x;
    // Centres the square in the column: with 56 px free it starts 11 px in. The vertical position
    // comes from row_top, not from the cursor, which sits lower by the cell padding.
    ImGui::SetCursorScreenPos(
        ImVec2(ImGui::GetCursorScreenPos().x + (column_w - kKickSide) * 0.5f, row_top + kKickTop));
    char boot[16];
    qui_text_emoji_safe("\xF0\x9F\xA5\xBE", boot, sizeof boot);
    const ImVec2 boot_size = ImGui::CalcTextSize(boot);
    // The host cannot be kicked, himself included, and a provider without a kick call leaves the
    // box disabled on all rows.
    const bool kickable = is_host && taken && !r.host && p->kick;
    bool pressed = false;
    // The button has no visible label; the boot is painted over it afterwards. The dummy has the
    // same size, so the layout and the rectangle read below do not depend on the case.
    if (kickable) pressed = ImGui::Button("##kick", ImVec2(kKickSide, kKickSide));
    else ImGui::Dummy(ImVec2(kKickSide, kKickSide));
    probe_row(label, "##kick");
    const ImVec2 lo = ImGui::GetItemRectMin();
    const ImVec2 at(lo.x + (kKickSide - boot_size.x) * 0.5f, lo.y + (kKickSide - boot_size.y) * 0.5f);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    if (kickable) {
        draw->AddText(at, ImGui::GetColorU32(ImGuiCol_Text), boot);
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", qui_text("Kick player"));
        // Sends the combined slot, so a spectator is named by the base of that table plus the row.
        if (pressed) p->kick(p->user, table.base + row);
        return;
    }
    draw->AddRect(lo, ImGui::GetItemRectMax(), qui_theme_u32(t, QUI_COL_BORDER), ImGui::GetStyle().FrameRounding);
    // A colour glyph takes no tint, only the alpha: the disabled alpha carries it.
    draw->AddText(at, ImGui::GetColorU32(ImGuiCol_TextDisabled, ImGui::GetStyle().DisabledAlpha), boot);
    if (!ImGui::IsItemHovered()) return;
    // The first reason that applies is shown. The last one is left for a host looking at a taken
    // guest seat when the provider has no kick call.
    const char* why = !is_host ? "Only the host can kick"
                      : !taken  ? (table.spectator ? "Open seat" : "Open slot")
                      : r.host  ? "Cannot kick the host"
                                : "Kick unavailable";
    ImGui::SetTooltip("%s", qui_text(why));
}

// The host's place at the spectator table, when a taken spectator seat holds him.
bool host_spectating(const QuiRoomView& v) {
    for (int i = 0; i < v.spectator_capacity; i++)
        if (v.spectator_taken[i] && v.spectators[i].host) return true;
    return false;
}

// Shows one player table as two consoles by drawing it twice with different row ranges. Rows keep
// their index in the full table, so Console B starts at number 3, and the two table names keep
// their ImGui state apart.
void link_tables(const QuiTheme* t, const QuiRoomView& v) {
    qui_text_role(t, QUI_COL_ACCENT, qui_text("PSX-Link lobby"));
    ImGui::SameLine(0, 0);
    qui_text_role(t, QUI_COL_MUTED, qui_text(" \xE2\x80\x94 two linked consoles, 2 players each"));
    qui_seat_table_draw("lobby_players_a", qui_text("Console A \xE2\x80\x94 Players 1 & 2"), 0, 0, 2);
    ImGui::Spacing();
    // Rows stop at four seats or at the seat count if that is lower. With two seats or fewer
    // Console B has no rows and the loop below does not run, so the note about an empty console
    // appears.
    const int end = v.seat_count < 4 ? v.seat_count : 4;
    qui_seat_table_draw("lobby_players_b", qui_text("Console B \xE2\x80\x94 Players 3 & 4"), 0, 2, end);
    bool empty = true;
    for (int s = 2; s < end; s++) empty = empty && !v.seat_taken[s];
    if (empty)
        qui_text_role(t, QUI_COL_MUTED,
                qui_text("Console B is empty \xE2\x80\x94 the match will start as a standard 2-player race."));
}

void memcard_note(QuiModel* m, const QuiTheme* t, const VintrelNetplayOps* p, const QuiRoomView& v) {
    if (v.seat_count < 2 || !v.seat_taken[1] || !p->offer_memcard || !psx(m)) return;
    const VintrelNetplayMember& r = v.seats[1];
    const bool allowed = !p->guest_memcards_allowed || p->guest_memcards_allowed(p->user);
    // The same four conditions that make the icon on P2's row show the card as in: capable,
    // present, offered and allowed. Change them together, or the note and the icon will disagree.
    if (!r.memcard_capable || !r.memcard_present || !r.memcard_offered || !allowed) return;
    char name[128], line[256];
    qui_text_emoji_safe(r.display_name, name, sizeof name);
    snprintf(line, sizeof line, qui_text("P2 (%s) brings their memory card \xE2\x80\x94 it is slot 2 for everyone this match."),
             name);
    qui_text_role(t, QUI_COL_MUTED, line);
}

// Picks one line about the session's BIOS from the seated players; spectators are not looked at.
// Nothing is shown unless the host himself has a seat.
void bios_note(const QuiModel* m, const QuiTheme* t, const QuiRoomView& v) {
    if (!psx(m)) return;
    bool any = false, host_seated = false, all_dump = true, host_open = false;
    for (int s = 0; s < v.seat_count; s++) {
        if (!v.seat_taken[s]) continue;
        const VintrelNetplayMember& r = v.seats[s];
        any = true;
        // Stays true only while each seated player has a known BIOS and a retail dump; one unknown
        // BIOS is enough to clear it.
        all_dump = all_dump && r.bios_known && r.bios_retail_dump;
        if (r.host) {
            host_seated = true;
            // A host whose BIOS is not known is treated as having chosen OpenBIOS.
            host_open = r.bios_openbios || !r.bios_known;
        }
    }
    if (!any || !host_seated) return;
    const char* note = "\nNote: Save states are not cross compatible with SCPH1001 and OpenBIOS sessions";
    char line[320];
    // The host's choice is tested first, so it wins even when everybody has a dump. If the host is
    // on a known retail BIOS and one guest has no dump, the third line is shown, in the warning
    // colour.
    if (host_open)
        snprintf(line, sizeof line, "%s%s", qui_text("Host has selected OpenBIOS for this session."), qui_text(note));
    else if (all_dump)
        snprintf(line, sizeof line, "%s%s", qui_text("All users agree on proprietary BIOS SCPH1001.bin for this session."),
                 qui_text(note));
    else
        snprintf(line, sizeof line, "%s%s",
                 qui_text("1 or more users lacks proprietary BIOS, using OpenBIOS for this session instead."),
                 qui_text(note));
    qui_text_role(t, host_open || all_dump ? QUI_COL_SUCCESS : QUI_COL_WARNING, line);
}

void swap_notes(const QuiTheme* t, const VintrelNetplayOps* p) {
    // The code is 1 while the other player has yet to answer and -1 after a refusal, which stays
    // on screen until OK is pressed. A 2 is cleared at once with no line, and 0 shows nothing.
    const int result = p->swap_result ? p->swap_result(p->user) : 0;
    if (result == 1) {
        qui_text_role(t, QUI_COL_MUTED, qui_text("Waiting for the other player to accept the seat swap\xE2\x80\xA6"));
    } else if (result == -1) {
        qui_text_role(t, QUI_COL_WARNING, qui_text("That player kept their seat."));
        ImGui::SameLine();
        if (ImGui::SmallButton(qui_text("OK##swapres")) && p->clear_swap_result) p->clear_swap_result(p->user);
        qui_probe("OK##swapres");
    } else if (result == 2 && p->clear_swap_result) {
        p->clear_swap_result(p->user);
    }
    const uint64_t now = qui_ui_clock_ms(), until = qui_swap_decline_until();
    if (now < until) {
        char line[96];
        // Whole seconds plus one, so the countdown does not reach 0 while requests are still
        // declined: 4200 ms left reads 5 and 300 ms reads 1. The test above keeps the unsigned
        // subtraction from wrapping.
        snprintf(line, sizeof line, qui_text("Declining seat requests for another %d s."), (int)((until - now) / 1000) + 1);
        qui_text_role(t, QUI_COL_MUTED, line);
    }
}

}  // namespace

void qui_room_players_draw(QuiModel* m, const QuiTheme* t, const VintrelNetplayOps* p, const QuiRoomView* v) {
    if (!m || !p || !v) return;
    QuiSeatTable tables[2];
    const int count = qui_room_tables(*v, tables);
    // Must be set before the first table is drawn and cleared at the end. There is no return in
    // between, and a new one would leave g_section pointing at the local tables.
    g_section = {m, t, p, tables, count, v->is_host != 0, ImGui::GetFontSize()};

    qui_text_role(t, QUI_COL_LINK, qui_text("PLAYERS"));
    ImGui::SameLine(0, 0);
    char line[96];
    snprintf(line, sizeof line, qui_text("  %d / %d seated"), v->taken_count, v->seat_count);
    qui_text_role(t, QUI_COL_MUTED, line);
    if (m->net.status[0]) {
        qui_text_role_wrapped(t, QUI_COL_WARNING, m->net.status);
        // The line's words are in its probe, so a test outside the program can read them.
        if (qui_probe_enabled()) qui_probe((std::string("room/line:") + m->net.status).c_str());
    }
    ImGui::Spacing();

    if (v->link_lobby) link_tables(t, *v);
    else qui_seat_table_draw("lobby_players", v->spectator_capacity > 0 ? qui_text("Players") : nullptr, 0, 0,
                             v->seat_count);
    memcard_note(m, t, p, *v);
    if (v->spectator_capacity > 0) {
        ImGui::Spacing();
        // Index 1 is the spectator table. If qui_room_tables returned just one table, the range
        // check in the drawer would skip this call.
        qui_seat_table_draw("lobby_spectators", qui_text("Spectators"), 1, 0, v->spectator_capacity);
        if (host_spectating(*v))
            qui_text_role_wrapped(t, QUI_COL_MUTED,
                    qui_text(v->is_host ? "You are hosting from the spectator table: you keep save states and the "
                                          "host controls; your controller is not in the game."
                                        : "The host is spectating and still runs the match."));
    }
    bios_note(m, t, *v);
    swap_notes(t, p);
    if (v->is_host && (p->move_member || p->kick)) {
        ImGui::Spacing();
        qui_text_role(t, QUI_COL_MUTED,
                qui_text(v->spectator_capacity > 0
                             ? "Drag a row to move a player; drag between the tables to move somebody in or out of "
                               "play."
                             : "Drag a row to move a player to another seat."));
    }
    // The tables array is about to go out of scope, so the pointers to it are dropped here.
    g_section = Section{};
}

// Draws the rows from first_row up to but not including end_row, cut to the table's size. It works
// only while g_section is filled; otherwise it returns without drawing.
void qui_seat_table_draw(const char* name, const char* caption, int table_index, int first_row, int end_row) {
    const Section& s = g_section;
    if (!s.m || table_index < 0 || table_index >= s.table_count) return;
    const QuiSeatTable& table = s.tables[table_index];
    if (caption) qui_text_role(s.t, QUI_COL_MUTED, caption);
    // The row code subtracts kPadY to find the row's top, so the padding in force has to be this
    // one. The pop stands outside the table's block because BeginTable can return false.
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(kPadX, kPadY));
    // The six columns match the six TableNextColumn calls made for a row; adding a column means
    // changing both. EndTable is called only when BeginTable returned true.
    if (ImGui::BeginTable(name, 6, ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerH)) {
        ImGui::TableSetupColumn("##move", ImGuiTableColumnFlags_WidthFixed, 32);
        ImGui::TableSetupColumn(qui_text("Slot"), ImGuiTableColumnFlags_WidthFixed, 40);
        ImGui::TableSetupColumn(qui_text(table.spectator ? "Spectator" : "Player"), ImGuiTableColumnFlags_WidthStretch);
        ImGui::TableSetupColumn(qui_text("Status"), ImGuiTableColumnFlags_WidthFixed, 100);
        ImGui::TableSetupColumn(qui_text("Latency"), ImGuiTableColumnFlags_WidthFixed, 72);
        ImGui::TableSetupColumn(qui_text("Kick"), ImGuiTableColumnFlags_WidthFixed, 56);
        qui_table_header_row();
        const int end = end_row < table.count ? end_row : table.count;
        for (int row = first_row < 0 ? 0 : first_row; row < end; row++)
            qui_member_row_draw(s.m, s.t, s.p, &table, row, s.tables, s.table_count, s.is_host, s.font_size);
        ImGui::EndTable();
    }
    ImGui::PopStyleVar();
}

// Fills one row, from the drop area to the kick box. An index outside the table or a null argument
// draws nothing, not even an empty row.
void qui_member_row_draw(QuiModel* m, const QuiTheme* t, const VintrelNetplayOps* p, const QuiSeatTable* table,
                         int row, const QuiSeatTable* tables, int table_count, bool is_host, float font_size) {
    if (!m || !p || !table || row < 0 || row >= table->count) return;
    char label[16];
    // People count from 1, so row 0 gets number 1 after the table's prefix. The label also names
    // the row's probes.
    snprintf(label, sizeof label, "%s%d", table->prefix, row + 1);
    ImGui::TableNextRow(ImGuiTableRowFlags_None, kRowH);
    ImGui::TableNextColumn();
    // Rows reuse ids such as "##kick" and "##member_drag_handle"; the row number on the id stack
    // keeps them apart. It stays pushed across all six cells and is popped at the end.
    ImGui::PushID(row);
    // The cursor starts below the cell's upper padding, so taking kPadY off gives the true top of
    // the row. The handle and the kick box are both placed from it.
    const float row_top = ImGui::GetCursorScreenPos().y - kPadY;
    const float cell_x = ImGui::GetCursorScreenPos().x;
    // Submitted before the cells so that they lie on top of it. It moves the cursor to the next
    // line, which is why the cursor is put back before the handle is drawn.
    drop_target(m, p, *table, row, tables, table_count, is_host);
    probe_row(label, "##member_row_drop");
    ImGui::SetCursorScreenPos(ImVec2(cell_x, row_top));
    drag_handle(t, p, *table, row, row_top, label, is_host);

    ImGui::TableNextColumn();
    qui_cursor_center_y(kRowH - 2 * kPadY, ImGui::GetTextLineHeight());
    ImGui::TextUnformatted(label);
    ImGui::TableNextColumn();
    name_cell(m, t, p, *table, row, label, is_host);
    ImGui::TableNextColumn();
    status_cell(t, *table, row, label);
    ImGui::TableNextColumn();
    latency_cell(t, *table, row);
    ImGui::TableNextColumn();
    kick_cell(t, p, *table, row, row_top, label, is_host);
    ImGui::PopID();
}
