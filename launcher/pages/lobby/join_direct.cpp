// The "Join Direct" modal: joining a LAN or Direct IP host by address and
// port.
#include "launcher/model.h"
#include "launcher/page_ops.h"
#include "launcher/pages/pages.h"
#include "launcher/pages/probe.h"
#include "launcher/pages/lobby/room_entry.h"
#include "launcher/pages/theme_colors.h"
#include "launcher/pages/widgets.h"
#include "online/netplay_ops.h"
#include "ui/imgui_compat.h"
#include <algorithm>
#include <arpa/inet.h>
#include <cstdio>
#include <cstring>

namespace {

const char* const kHelp =
    "Join a LAN/Direct IP lobby by IP (or pick a LAN row from the lobby list after Refresh \xE2\x80\x94 hosts "
    "announce via UDP broadcast). The host must pick LAN / Direct IP on the NETPLAY page before hosting and keep the "
    "waiting room open. Use their LAN IP on the same network, or their Public IP with UDP port-forwarded to the host PC. Online "
    "lobbies: join them from the server list.";

void set_status(QuiModel* m, const char* text) {
    snprintf(m->net.status, sizeof m->net.status, "%s", qui_text(text));
}

// Checks only that there is an address and a valid port. The form of the address is left to
// qui_join_direct_submit, which can say what is wrong with it, where a disabled button could not.
bool can_join(const QuiNetplayUi& n) { return n.direct_host_ip[0] && qui_port_text_valid(n.direct_port); }

constexpr float kTextWidth = 440;

}  // namespace

// Starts the join and returns true only if it already succeeded on the first ask. False covers a
// refusal as well as a host that has not answered yet; in the latter case the result comes later
// through qui_join_direct_answer.
bool qui_join_direct_submit(QuiModel* m) {
    QuiNetplayUi& n = m->net;
    const VintrelNetplayOps* ops = m->desc.netplay;
    if (!can_join(n) || !m->desc.lobby || !ops || !ops->join_room || qui_join_waiting(m)) return false;
    // Only an address is dialed: a name would wait on a name server, and
    // a mistyped address must not read as a host that did not answer.
    in_addr address{};
    // inet_pton returns 1 only for a full dotted address, so "192.168.1" and "myhost" both stop
    // here. The parsed value is not used; the text itself goes into the room id.
    if (inet_pton(AF_INET, n.direct_host_ip, &address) != 1) {
        set_status(m, "That is not an IP address. Enter four numbers from 0 to 255 separated by dots, like "
                      "192.168.1.20.");
        return false;
    }
    char room_id[96];
    snprintf(room_id, sizeof room_id, "lan:%s:%s", n.direct_host_ip, n.direct_port);
    char endpoint[64];
    if (qui_guest_endpoint(endpoint, sizeof endpoint) != 0) {
        set_status(m, "No free UDP port near 7778. Try again.");
        return false;
    }
    // The seat count is not known from an address, so 0 is passed and qui_joined_room falls back
    // to online_seats.
    qui_join_begin(m, QUI_JOIN_DIRECT, room_id, n.join_password, endpoint, 0);
    // qui_join_begin may call qui_join_direct_answer before it returns, and that clears the flag
    // on success.
    return !n.join_direct_open;
}

// Called once for each finished join, either from within the submit or from a later
// qui_join_wait_step. A refusal only sets the status, so the dialog and its fields stay for
// another try; success records the room, then clears the status and closes the dialog.
void qui_join_direct_answer(QuiModel* m, const QuiJoinWait& w, int rc) {
    QuiNetplayUi& n = m->net;
    if (rc == -2) {
        set_status(m, "Incorrect password.");
    } else if (rc == -3) {
        set_status(m,
                   "No response from that IP:port. Check the host is in the LAN waiting room, UDP is forwarded, and "
                   "the firewall allows the game port.");
    } else if (rc != 0) {
        set_status(m, "Could not join (lobby full, already started, or game/version mismatch).");
    }
    if (rc != 0) return;
    qui_joined_room(m, w.room_id, 0);
    n.status[0] = 0;
    n.join_direct_open = 0;
}

void qui_join_direct_dialog(QuiModel* m, const QuiTheme* t) {
    if (!m || !m->net.join_direct_open) return;
    QuiNetplayUi& n = m->net;
    if (!ImGui::IsPopupOpen("Join Direct")) ImGui::OpenPopup("Join Direct");
    qui_dialog_fit_next("Join Direct");
    if (!ImGui::BeginPopupModal("Join Direct", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
    // The width that qui_dialog_wrap gives back, not kTextWidth, is used for the help text, the
    // fields and the status.
    const float text_w = qui_dialog_wrap(kTextWidth);
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + text_w);
    ImGui::TextUnformatted(qui_text(kHelp));
    ImGui::PopTextWrapPos();
    ImGui::Spacing();
    // The fields give way to their labels in a narrow window.
    const float field_w = std::min(280.0f, text_w - 160.0f);
    ImGui::SetNextItemWidth(field_w);
    ImGui::InputText(qui_text("Host IP"), n.direct_host_ip, sizeof n.direct_host_ip);
    qui_probe("direct.host_ip");
    // At a text width of 440 the fields are 280 wide and this one 160; at 300 they shrink to 140,
    // and the port must not be wider than that.
    ImGui::SetNextItemWidth(std::min(160.0f, field_w));
    qui_digits_input(qui_text("Port"), n.direct_port, sizeof n.direct_port);
    qui_probe("direct.port");
    ImGui::SetNextItemWidth(field_w);
    ImGui::InputText(qui_text("Password (optional)"), n.join_password, sizeof n.join_password,
                     ImGuiInputTextFlags_Password);
    qui_probe("direct.password");
    ImGui::Spacing();
    qui_join_status_draw(m, t, text_w);
    if (ImGui::Button(qui_text("Cancel"), ImVec2(120, 0)) || qui_dialog_escape()) {
        // Ends a pending join before the dialog goes, so that a late answer cannot put the player
        // in a room after Cancel. It does nothing when no join is waiting.
        qui_join_wait_cancel(m);
        n.join_direct_open = 0;
    }
    qui_probe("direct.cancel");
    ImGui::SameLine();
    // Worked out after the fields and Cancel, so it reflects this frame's edits. While a join
    // waits the button is off, which keeps a second one from starting.
    const bool enabled = can_join(n) && !qui_join_waiting(m);
    ImGui::BeginDisabled(!enabled);
    const bool join = ImGui::Button(qui_text("Join Direct"), ImVec2(140, 0));
    ImGui::EndDisabled();
    qui_probe("direct.join");
    if (join && enabled) qui_join_direct_submit(m);
    // Covers Cancel and also a host that accepted at once in the submit above; both have cleared
    // the flag by now.
    if (!n.join_direct_open) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}
