// Joining a row of the lobby table: at once, or through the "Join Lobby"
// password modal for a locked room; and what a joined room leaves in the
// model.
#include "launcher/model.h"
#include "launcher/page_ops.h"
#include "launcher/pages/pages.h"
#include "launcher/pages/probe.h"
#include "launcher/pages/lobby/room_entry.h"
#include "launcher/pages/theme_colors.h"
#include "launcher/pages/widgets.h"
#include "online/netplay_ops.h"
#include "ui/imgui_compat.h"
#include <cstdio>
#include <cstring>

namespace {

// Takes a character array and not a pointer, so a message held only as a const char* does not
// compile here.
template <size_t N>
void set_status(QuiModel* m, const char (&text)[N]) {
    snprintf(m->net.status, sizeof m->net.status, "%s", qui_text(text));
}

// The selected row, cleared first; false when the provider has none.
bool selected_row(QuiModel* m, VintrelNetplayRoom* row) {
    // Zeroed first, so a field the provider does not fill reads as 0 or empty and not as leftover
    // stack data.
    memset(row, 0, sizeof *row);
    const VintrelNetplayOps* ops = m->desc.netplay;
    if (!ops || !ops->room_at || m->net.selected_room < 0) return false;
    if (!ops->room_at(ops->user, m->net.selected_room, row)) return false;
    // The id is used as a string from here on, so it is ended within its array whatever the
    // provider wrote.
    row->id[sizeof row->id - 1] = 0;
    return true;
}

// Joins the row with the password: false when no local endpoint could be
// had (status then says so); the answer goes to from's handler.
bool join_row(QuiModel* m, const VintrelNetplayRoom& row, const char* password, int from) {
    char endpoint[64];
    if (qui_guest_endpoint(endpoint, sizeof endpoint) != 0) {
        set_status(m, "No free UDP port near 7778. Try again.");
        return false;
    }
    // The row's seats travel with the join, because the answer may come frames later, when the
    // list or the selection can have changed.
    qui_join_begin(m, from, row.id, password, endpoint, row.seats);
    return true;
}

}  // namespace

void qui_joined_room(QuiModel* m, const char* room_id, int row_seats) {
    QuiNetplayUi& n = m->net;
    if (strncmp(room_id, "lan:", 4) == 0) {
        n.in_lan_room = 1;
        snprintf(n.lan_room_address, sizeof n.lan_room_address, "%.95s", room_id + 4);
    } else {
        n.in_lan_room = 0;
        n.lan_room_address[0] = 0;
    }
    // A count below 2 means the row did not give a usable one, as with a direct join, which passes
    // 0.
    n.room_seats = row_seats >= 2 ? row_seats : m->online_seats;
}

// An open room is asked for at once, while a locked one only opens the password dialog, and
// nothing is sent until its Join button. A join already waiting makes the call do nothing, so the
// two cannot overlap.
void qui_lobby_join_selected(QuiModel* m) {
    if (!m || qui_join_waiting(m)) return;
    QuiNetplayUi& n = m->net;
    if (n.selected_room < 0) {
        set_status(m, "Select a lobby from the server list.");
        return;
    }
    VintrelNetplayRoom row;
    // The row is fetched again at the click, since the selected index may no longer have a room
    // behind it.
    if (!selected_row(m, &row)) {
        set_status(m, "Selected lobby is no longer available.");
        return;
    }
    if (row.password) {
        // Cleared so that a password typed for another room, or in the Join Direct dialog that
        // shares this field, is not offered here.
        n.join_password[0] = 0;
        n.join_password_open = 1;
        return;
    }
    const VintrelNetplayOps* ops = m->desc.netplay;
    // ops needs no null test, because selected_row returns true only when it is set.
    if (!ops->join_room) return;
    // The result can be dropped: on failure join_row has already put the reason in the status.
    join_row(m, row, "", QUI_JOIN_ROW);
}

void qui_join_row_answer(QuiModel* m, const QuiJoinWait& w, int rc) {
    if (rc == 0)
        qui_joined_room(m, w.room_id, w.seats);
    else if (rc == -3)
        set_status(m, "No LAN/Direct IP lobby at that address. If the host is online, join from the server list.");
    else
        set_status(m, "Could not join lobby.");
}

// Fetches the selected row anew, so the password goes to the room selected now, not to a copy from
// when the dialog opened. It returns true only when the room was entered on the first ask; a
// waiting join gives false.
bool qui_join_password_submit(QuiModel* m) {
    QuiNetplayUi& n = m->net;
    const VintrelNetplayOps* ops = m->desc.netplay;
    if (qui_join_waiting(m)) return false;
    VintrelNetplayRoom row;
    if (!selected_row(m, &row)) {
        set_status(m, "Selected lobby is no longer available.");
        return false;
    }
    if (!ops->join_room) return false;
    // join_row returning true means only that the provider was asked. Success shows in the open
    // flag, which qui_join_password_answer clears.
    return join_row(m, row, n.join_password, QUI_JOIN_PASSWORD) && !n.join_password_open;
}

void qui_join_password_answer(QuiModel* m, const QuiJoinWait& w, int rc) {
    QuiNetplayUi& n = m->net;
    if (rc == -2) set_status(m, "Incorrect password.");
    else if (rc == -3) set_status(m, "No LAN/Direct IP lobby at that address.");
    else if (rc != 0) set_status(m, "Could not join lobby.");
    // After a refusal the dialog stays open with its message and the typed password, ready for a
    // correction.
    if (rc != 0) return;
    qui_joined_room(m, w.room_id, w.seats);
    n.join_password_open = 0;
    n.status[0] = 0;
}

void qui_join_password_dialog(QuiModel* m, const QuiTheme* t) {
    if (!m || !m->net.join_password_open) return;
    QuiNetplayUi& n = m->net;
    if (!ImGui::IsPopupOpen("Join Lobby")) ImGui::OpenPopup("Join Lobby");
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    if (!ImGui::BeginPopupModal("Join Lobby", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
    ImGui::SetNextItemWidth(320);
    // Aims at the next widget, so it must come just before the password field. Done on each frame,
    // it would keep pulling the focus back from the buttons.
    if (ImGui::IsWindowAppearing()) ImGui::SetKeyboardFocusHere();
    ImGui::InputText(qui_text("Password"), n.join_password, sizeof n.join_password, ImGuiInputTextFlags_Password);
    qui_probe("join.password");
    qui_join_status_draw(m, t, 320);
    ImGui::Spacing();
    if (ImGui::Button(qui_text("Cancel"), ImVec2(120, 0)) || qui_dialog_escape()) {
        // Drops a waiting join first, so its answer cannot enter the room once the dialog is gone.
        qui_join_wait_cancel(m);
        n.join_password_open = 0;
    }
    qui_probe("join.cancel");
    ImGui::SameLine();
    // Cancel stays outside the disabled part, so a join that is waiting can still be given up.
    ImGui::BeginDisabled(qui_join_waiting(m));
    if (ImGui::Button(qui_text("Join"), ImVec2(120, 0))) qui_join_password_submit(m);
    ImGui::EndDisabled();
    qui_probe("join.join");
    // Comes after both buttons, so a cancel or an immediate success closes the popup in the same
    // frame.
    if (!n.join_password_open) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}
