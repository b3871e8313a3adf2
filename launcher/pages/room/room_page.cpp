// Page 7, the lobby room: the provider's upkeep each frame, the seats and
// the side panel with the room chat side by side (or stacked on narrow
// pages), and the room's modals: Lobby Settings, the seat-swap question
// and Lobby Mods.
#include "launcher/model.h"
#include "launcher/page_ops.h"
#include "launcher/pages/frame_rules.h"
#include "launcher/pages/pages.h"
#include "launcher/pages/probe.h"
#include "launcher/pages/room/room_rules.h"
#include "launcher/pages/room/role_text.h"
#include "launcher/pages/theme_colors.h"
#include "launcher/pages/ui_clock.h"
#include "launcher/pages/widgets.h"
#include "launcher/shell/emoji.h"
#include "online/netplay_ops.h"
#include "ui/imgui_compat.h"
#include <cstdio>
#include <cstring>

namespace {

// Runs one frame of the room: provider upkeep first, then the launch poll, then drawing if the
// player is still in the room. The seats, the settings and the mods dialog work from a single
// snapshot taken after the upkeep, so they agree on who hosts. The modals are driven by outside
// state, an open flag in m->net or a pending request at the provider, and the ImGui popup is made
// to follow it. The seat-swap question also shares a decline deadline with the notes under the
// player list.
constexpr float kWideMin = 920, kSideW = 380, kSideGap = 20, kStackGap = 12, kStackSideH = 320;
constexpr float kSettingsW = 520, kSettingsGap = 14;
constexpr float kCloseW = 120, kSwapW = 120, kKeepW = 140;

void side_panel(QuiModel* m, const QuiTheme* t, const VintrelNetplayOps* p) {
    // The chat panel needs all three calls; if one is null, a short notice takes its place.
    if (!p->send_chat || !p->chat_count || !p->chat_at) {
        qui_text_role(t, QUI_COL_LINK, qui_text("CHAT"));
        qui_text_role_wrapped(t, QUI_COL_MUTED, qui_text("This build does not have lobby chat."));
        return;
    }
    QuiNetplayUi& n = m->net;
    const QuiChatOps chat = {p->user, p->send_chat, p->chat_count, p->chat_at};
    qui_chat_panel(m, t, chat, "lobby_chat", "CHAT", "Say hello \xE2\x80\x94 everyone in the room sees this.",
                   "Message the lobby\xE2\x80\xA6", "Chat is not available in this room.", n.room_chat_edit,
                   sizeof n.room_chat_edit, &n.room_chat_seen, &n.room_chat_refocus);
}

// The seats beside the side panel from 920 px on, above it below that. A
// stacked seat area takes the height its content had in the last frame.
void areas(QuiModel* m, const QuiTheme* t, const VintrelNetplayOps* p, const QuiRoomView& view) {
    // Zero makes the first stacked frame's child fill the remaining height, as ImGui does for a
    // zero size. Later frames use the measured value.
    static float stacked_h = 0;
    const float width = ImGui::GetContentRegionAvail().x;
    // At a width of 1000 the seats get 600, then come the gap of 20 and the side panel of 380.
    const bool wide = width >= kWideMin;
    // Flattened, as the side panel: arrows reach the rows without entering each frame.
    ImGui::BeginChild("lobby_seats", ImVec2(wide ? width - (kSideW + kSideGap) : width, wide ? 0 : stacked_h), false,
                      ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NavFlattened);
    qui_room_players_draw(m, t, p, &view);
    // Must be read before EndChild, while the cursor is still the child's. The spacing after the
    // last item is taken off and the bottom padding added: a cursor at 300 with spacing 4 and
    // padding 8 gives 304.
    const float content_h = ImGui::GetCursorPosY() - ImGui::GetStyle().ItemSpacing.y + ImGui::GetStyle().WindowPadding.y;
    ImGui::EndChild();
    qui_probe("lobby_seats");
    // Kept at 1 or more, because a height of 0 would mean "fill the rest" to ImGui and push the
    // side panel down.
    if (!wide) stacked_h = content_h > 1 ? content_h : 1;
    if (wide) ImGui::SameLine(0, kSideGap);
    else ImGui::SetCursorScreenPos(ImVec2(ImGui::GetItemRectMin().x, ImGui::GetItemRectMax().y + kStackGap));
    ImGui::BeginChild("lobby_side", ImVec2(wide ? kSideW : width, wide ? 0 : kStackSideH), false,
                      ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NavFlattened);
    side_panel(m, t, p);
    ImGui::EndChild();
    qui_probe("lobby_side");
}

void settings_modal(QuiModel* m, const QuiTheme* t, const VintrelNetplayOps* p, const QuiRoomView& view) {
    QuiNetplayUi& n = m->net;
    const char* title = qui_text("Lobby Settings");
    if (!n.lobby_settings_open) return;
    // The flag decides and the popup follows: while the flag is set, a closed popup is opened
    // again here.
    if (!ImGui::IsPopupOpen(title)) ImGui::OpenPopup(title);
    ImGui::SetNextWindowSizeConstraints(ImVec2(kSettingsW, 0), ImVec2(kSettingsW, FLT_MAX));
    bool open = true;
    if (!ImGui::BeginPopupModal(title, &open, ImGuiWindowFlags_AlwaysAutoResize)) {
        // The title bar's close button ends up here, with the popup already closed. Without
        // clearing the flag, the next frame would reopen it.
        if (!open) n.lobby_settings_open = 0;
        return;
    }
    qui_room_address_draw(m, t, p);
    ImGui::Dummy(ImVec2(0, kSettingsGap));
    qui_match_settings_draw(m, t, p, view.is_host != 0);
    ImGui::Spacing();
    if (ImGui::Button(qui_text("Close"), ImVec2(kCloseW, 0)) || qui_dialog_escape()) open = false;
    qui_probe("settings/Close");
    if (!open) {
        n.lobby_settings_open = 0;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

// A swap request from another member: declined at once inside the window
// "Keep my seat" opened, else asked in a modal.
void swap_modal(const QuiTheme* t, const VintrelNetplayOps* p) {
    const char* title = qui_text("Swap seats?");
    char name[64] = "";
    int seat = -1;
    const bool pending = p->swap_request_pending && p->swap_request_pending(p->user, name, sizeof name, &seat);
    // Ends the string whatever the provider wrote into the buffer.
    name[sizeof name - 1] = 0;
    if (pending && qui_ui_clock_ms() < qui_swap_decline_until()) {
        if (p->answer_swap) p->answer_swap(p->user, 0);
        return;
    }
    if (pending && !ImGui::IsPopupOpen(title)) ImGui::OpenPopup(title);
    if (!ImGui::BeginPopupModal(title, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
    // The request went away while the question was on screen, so the popup closes without an
    // answer.
    if (!pending) {
        ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
        return;
    }
    char shown[128], line[256];
    qui_text_emoji_safe(name[0] ? name : qui_text("Another player"), shown, sizeof shown);
    snprintf(line, sizeof line, qui_text("%s wants to swap seats with you."), shown);
    ImGui::TextUnformatted(line);
    if (seat >= 0) {
        // Seats share one numbering, with spectators after the players. If the first spectator
        // slot is 4, seat 5 reads as S2 and seat 1 as P2. A base of 0 means no spectator range,
        // and a seat left at -1 skips the line.
        const int base = p->spectator_slot ? p->spectator_slot(p->user, 0) : 0;
        if (base >= 1 && seat >= base)
            snprintf(line, sizeof line,
                     qui_text("They are watching from S%d; you would move there and they would take your seat."),
                     seat - base + 1);
        else
            snprintf(line, sizeof line, qui_text("They are in P%d; you would move there."), seat + 1);
        qui_text_role(t, QUI_COL_MUTED, line);
    }
    ImGui::Spacing();
    if (ImGui::Button(qui_text("Swap"), ImVec2(kSwapW, 0))) {
        if (p->answer_swap) p->answer_swap(p->user, 1);
        ImGui::CloseCurrentPopup();
    }
    qui_probe("swap/Swap");
    ImGui::SameLine();
    if (ImGui::Button(qui_text("Keep my seat"), ImVec2(kKeepW, 0))) {
        if (p->answer_swap) p->answer_swap(p->user, 0);
        // Starts the period in which further requests are refused at the top of this function; the
        // player list shows the seconds left.
        qui_swap_decline_until_set(qui_ui_clock_ms() + QUI_SWAP_DECLINE_MS);
        ImGui::CloseCurrentPopup();
    }
    qui_probe("swap/Keep my seat");
    ImGui::EndPopup();
}

}  // namespace

void qui_lobby_room(QuiModel* m, const QuiTheme* t) {
    const VintrelNetplayOps* p = m ? m->desc.netplay : nullptr;
    if (!p || !m->desc.lobby) return;
    qui_netplay_view_combo(m);
    if (p->pump) p->pump(p->user);
    qui_netplay_error_poll(m, p);
    qui_lobby_status_upkeep(m, p);
    qui_room_lines_upkeep(m, p);
    const int card = qui_p2_memcard_state(m);
    // Repeated in each frame, so a card enabled or removed on the dashboard is reported without a
    // click. The -1 stands where the icon's click passes on or off.
    if (p->offer_memcard && card >= 0) p->offer_memcard(p->user, card, -1);
    // Polled before the room check, so a launch is handled even in a frame where the player no
    // longer counts as in the room.
    if (p->poll_launch && p->poll_launch(p->user)) qui_room_launch(m);
    if (!qui_in_room(m)) {
        qui_text_role(t, QUI_COL_MUTED, qui_text("Leaving lobby\xE2\x80\xA6"));
        return;
    }
    QuiRoomView view;
    qui_room_snapshot(m, p, &view);
    areas(m, t, p, view);
    // Called outside the two child windows, so the popup is opened and begun under the page's own
    // ids.
    settings_modal(m, t, p, view);
    swap_modal(t, p);
    qui_lobby_mods_dialog(m, t, p, view.is_host != 0);
}
