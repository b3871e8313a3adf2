// The "Host Lobby" modal: lobby name, type and size, spectators, the
// advertised address and port, the password, and Create Lobby.
#include "launcher/actions.h"
#include "launcher/model.h"
#include "launcher/page_ops.h"
#include "launcher/pages/pages.h"
#include "launcher/pages/probe.h"
#include "launcher/pages/lobby/room_entry.h"
#include "launcher/pages/theme_colors.h"
#include "launcher/pages/widgets.h"
#include "online/netplay_ops.h"
#include "ui/imgui_compat.h"
#include <cfloat>
#include <cstdio>
#include <cstring>

namespace {

// The text goes in as an argument to "%s", so a percent sign in it is drawn and not read as a
// format.
void muted(const QuiTheme* t, const char* text) {
    ImGui::TextColored(qui_theme_vec4(t, QUI_COL_MUTED), "%s", qui_text(text));
}

// host_name_error is filled by qui_host_create when the provider's filter refuses the name. It
// stays under the field until the name is edited, so the refusal and the text it is about are seen
// together.
void name_row(QuiNetplayUi& n, const QuiTheme* t) {
    muted(t, "Lobby name");
    ImGui::SetNextItemWidth(430);
    ImGui::InputText("##host_lobby_name", n.host_room_name, sizeof n.host_room_name);
    qui_probe("##host_lobby_name");
    // This asks about the last submitted item, which must still be the name field; a widget placed
    // in between would take over the answer.
    if (ImGui::IsItemEdited()) {
        n.host_name_error[0] = 0;
    } else if (n.host_name_error[0]) {
        ImGui::PushStyleColor(ImGuiCol_Text, qui_theme_vec4(t, QUI_COL_WARNING));
        // The wrap position is an x coordinate in the window, not a width, so the field's 430 px
        // are added to the cursor's x.
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 430);
        ImGui::TextUnformatted(n.host_name_error);
        ImGui::PopTextWrapPos();
        ImGui::PopStyleColor();
    }
    ImGui::Spacing();
}

// The link lobby choice; true when it is shown. *link: a link lobby.
bool lobby_type_row(QuiNetplayUi& n, const QuiTheme* t, const VintrelNetplayOps* ops, bool* link) {
    *link = false;
    // Leaving here does not touch host_seats, so the choice made in Max Players stands when the
    // provider offers no link lobbies.
    if (!ops || !ops->link_available || !ops->link_available(ops->user)) return false;
    void* u = ops->user;
    static const char* const kKinds[] = {"Standard \xE2\x80\x94 1 console, 2 players",
                                         "PSX-Link \xE2\x80\x94 2 consoles, 4 players"};
    // Any answer other than 1 counts as 0, which keeps kind a valid index into kKinds.
    int kind = ops->link_kind && ops->link_kind(u) == 1 ? 1 : 0;
    muted(t, "Lobby Type");
    ImGui::SetNextItemWidth(220);
    if (qui_combo_begin("##host_lobby_kind", qui_text(kKinds[kind]))) {
        for (int i = 0; i < 2; i++) {
            const bool chosen = ImGui::Selectable(qui_text(kKinds[i]), i == kind);
            qui_probe(i ? "##host_lobby_kind/1" : "##host_lobby_kind/0");
            if (chosen && ops->set_link_kind) {
                ops->set_link_kind(u, i);
                // The kind is read back from the provider and not taken from i, so a choice it did
                // not take is not shown as made and does not set the seats below.
                kind = ops->link_kind && ops->link_kind(u) == 1 ? 1 : 0;
            }
        }
        ImGui::EndCombo();
    }
    qui_probe("##host_lobby_kind");
    *link = kind == 1;
    if (*link) muted(t, "P1/P2 on console A, P3/P4 on console B");
    // Written on each frame the row is drawn, so the lobby type decides the seats and not an
    // earlier Max Players choice. max_players_row runs next and clamps the number to what the game
    // allows.
    n.host_seats = *link ? 4 : 2;
    ImGui::Spacing();
    return true;
}

// Draws the seat choices from 2 up to the game's limit: with max_players 5 the list is 2, 3, 4, 5.
// The combo is locked when 2 is the only choice, or when the lobby type row is shown and has
// already set host_seats.
void max_players_row(QuiModel* m, const QuiTheme* t, bool type_shown, bool link) {
    QuiNetplayUi& n = m->net;
    const int choices = qui_host_seat_choices(m);
    const bool locked = choices <= 2 || type_shown;
    // Clamped before drawing, because host_seats may hold a number from outside this list; the
    // preview and the marked row then agree with it.
    n.host_seats = qui_host_seats_clamp(m, n.host_seats);
    muted(t, "Max Players");
    ImGui::BeginDisabled(locked);
    ImGui::SetNextItemWidth(140);
    char preview[16];
    snprintf(preview, sizeof preview, "%d", n.host_seats);
    if (qui_combo_begin("##host_max_players", preview)) {
        for (int seats = 2; seats <= choices; seats++) {
            char label[16];
            snprintf(label, sizeof label, "%d", seats);
            const bool current = seats == n.host_seats;
            if (ImGui::Selectable(label, current)) n.host_seats = seats;
            char probe_id[32];
            snprintf(probe_id, sizeof probe_id, "##host_max_players/%d", seats);
            qui_probe(probe_id);
            if (current) ImGui::SetItemDefaultFocus();
        }
        ImGui::EndCombo();
    }
    qui_probe("##host_max_players");
    ImGui::EndDisabled();
    if (locked) {
        ImGui::SameLine();
        // link is tested first because a link lobby also has type_shown set; the other order would
        // show it the one-console text.
        muted(t, link         ? "(set by lobby type)"
                 : type_shown ? "(one console seats 2)"
                              : "(this game is 2-player)");
    }
}

// The preference is kept by the provider: it is read on each draw and written only when the box is
// clicked. The row needs both the getter and the setter, and is left out for LAN-only hosting.
void spectators_row(QuiNetplayUi& n, const QuiTheme* t, const VintrelNetplayOps* ops) {
    if (!ops || !ops->spectate_pref || !ops->set_spectate_pref || n.host_lan_only) return;
    ImGui::Spacing();
    bool allow = ops->spectate_pref(ops->user) != 0;
    if (ImGui::Checkbox(qui_text("Allow Spectators"), &allow)) ops->set_spectate_pref(ops->user, allow ? 1 : 0);
    qui_probe("Allow Spectators");
    ImGui::SameLine();
    // Here the result of qui_text is itself the format, so whatever text it returns must keep
    // exactly one %d for the 4.
    ImGui::TextColored(qui_theme_vec4(t, QUI_COL_MUTED), qui_text("up to %d, on top of the players"), 4);
}

// With fewer than two known addresses there is nothing to choose, so advertised_ip is shown
// read-only, including a placeholder such as "Detecting...". With two or more, a combo lists them
// as "adapter (address)", or the address alone when the adapter has no name.
void address_cell(QuiModel* m) {
    QuiNetplayUi& n = m->net;
    ImGui::SetNextItemWidth(-1);
    if (n.local_address_count < 2) {
        ImGui::InputText("##host_ip", n.advertised_ip, sizeof n.advertised_ip, ImGuiInputTextFlags_ReadOnly);
        qui_probe("##host_ip");
        return;
    }
    auto label = [](const VintrelNetplayAddressRow& row, char* out, size_t size) {
        if (row.adapter[0]) snprintf(out, size, "%s (%s)", row.adapter, row.address);
        else snprintf(out, size, "%s", row.address);
    };
    int shown = 0;
    for (int i = 0; i < n.local_address_count; i++)
        if (!strcmp(n.local_addresses[i].address, n.advertised_ip)) shown = i;
    char preview[136];
    label(n.local_addresses[shown], preview, sizeof preview);
    if (qui_combo_begin("##host_ip", preview)) {
        for (int i = 0; i < n.local_address_count; i++) {
            char item[136];
            label(n.local_addresses[i], item, sizeof item);
            // The index goes into the ID because two rows can have the same label, and ImGui would
            // then treat them as one item.
            ImGui::PushID(i);
            const bool chosen = ImGui::Selectable(item, i == shown);
            char probe_id[24];
            snprintf(probe_id, sizeof probe_id, "##host_ip/%d", i);
            qui_probe(probe_id);
            if (chosen) {
                // Both fields take the new address before the save, so the settings are written
                // from a model that already holds the choice.
                snprintf(n.advertised_ip, sizeof n.advertised_ip, "%s", n.local_addresses[i].address);
                snprintf(n.preferred_ip, sizeof n.preferred_ip, "%s", n.local_addresses[i].address);
                qui_netplay_settings_save(m);
            }
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    qui_probe("##host_ip");
}

void connection_table(QuiModel* m, const QuiTheme* t) {
    ImGui::Spacing();
    // EndTable may only be called when BeginTable returned true, hence the early return.
    if (!ImGui::BeginTable("##host_lan_conn", 2, ImGuiTableFlags_SizingFixedFit)) return;
    ImGui::TableSetupColumn("ip", ImGuiTableColumnFlags_WidthFixed, 300);
    ImGui::TableSetupColumn("port", ImGuiTableColumnFlags_WidthFixed, 120);
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    muted(t, "Advertised IP Address");
    ImGui::TableNextColumn();
    muted(t, "Port");
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    address_cell(m);
    ImGui::TableNextColumn();
    ImGui::SetNextItemWidth(-1);
    qui_digits_input("##host_port", m->net.preferred_port, sizeof m->net.preferred_port);
    qui_probe("##host_port");
    // Saves once when the field is left after a change, not on each keystroke. The text may still
    // be empty or out of range then; qui_host_can_create is what keeps such a port from being
    // hosted.
    if (ImGui::IsItemDeactivatedAfterEdit()) qui_netplay_settings_save(m);
    ImGui::EndTable();
}

// Neither button closes the popup itself. Cancel, or Escape, clears host_dialog_open, and so does
// a successful qui_host_create; qui_host_dialog looks at the flag after this row and closes the
// popup.
void buttons_row(QuiModel* m) {
    QuiNetplayUi& n = m->net;
    if (ImGui::Button(qui_text("Cancel"), ImVec2(120, 0)) || qui_dialog_escape()) {
        qui_host_error_clear();
        n.host_dialog_open = 0;
    }
    qui_probe("host.cancel");
    ImGui::SameLine();
    // Taken once, so the greyed look of the button and the test before qui_host_create rest on the
    // same answer.
    const bool enabled = qui_host_can_create(m);
    ImGui::BeginDisabled(!enabled);
    const bool create = ImGui::Button(qui_text("Create Lobby"), ImVec2(150, 0));
    ImGui::EndDisabled();
    qui_probe("host.create");
    // A disabled item does not report hovering without this flag. The tooltip explains only that
    // netplay is not ready; a bad port or address disables the button without one.
    if (!qui_netplay_allowed(m) && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("%s", qui_netplay_not_ready_text(m, "Mount the supported .cue dump for netplay."));
    if (create && enabled) qui_host_create(m);
}

}  // namespace

// host_dialog_open is the state that counts, and the ImGui popup is made to follow it. The rows
// run in a needed order: the lobby type sets host_seats before Max Players clamps and shows it,
// and the buttons come last because they can clear the flag.
void qui_host_dialog(QuiModel* m, const QuiTheme* t) {
    if (!m) return;
    QuiNetplayUi& n = m->net;
    if (!n.host_dialog_open) {
        qui_host_error_clear();
        return;
    }
    // Opened only when not yet open, since this runs on each frame while the flag is set. Both
    // calls use the same ID stack level, which the popup's ID depends on.
    if (!ImGui::IsPopupOpen("Host Lobby")) ImGui::OpenPopup("Host Lobby");
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    // 520 px wide, as tall as its content.
    ImGui::SetNextWindowSizeConstraints(ImVec2(520, 0), ImVec2(520, FLT_MAX));
    // EndPopup belongs only to a true result, so a popup that is not drawn leaves at once.
    if (!ImGui::BeginPopupModal("Host Lobby", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
    const VintrelNetplayOps* ops = m->desc.netplay;
    name_row(n, t);
    bool link = false;
    const bool type_shown = lobby_type_row(n, t, ops, &link);
    max_players_row(m, t, type_shown, link);
    spectators_row(n, t, ops);
    connection_table(m, t);
    ImGui::Spacing();
    muted(t, "Password (optional)");
    ImGui::SetNextItemWidth(430);
    ImGui::InputText("##host_password", n.host_password, sizeof n.host_password, ImGuiInputTextFlags_Password);
    qui_probe("##host_password");
    ImGui::Spacing();
    buttons_row(m);
    // Read after the buttons, so an error from a Create Lobby click shows in the same frame.
    if (qui_host_error()[0]) ImGui::TextColored(qui_theme_vec4(t, QUI_COL_WARNING), "%s", qui_host_error());
    // CloseCurrentPopup acts on the popup being drawn, so it must come before EndPopup.
    if (!n.host_dialog_open) {
        qui_host_error_clear();
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}
