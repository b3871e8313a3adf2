// The footer strip of the lobby room: Leave Lobby, the room's Settings (or
// Room Info) and Mods buttons, and the host's PLAY or the guest's wait.
#include "launcher/model.h"
#include "launcher/page_ops.h"
#include "launcher/pages/frame_rules.h"
#include "launcher/pages/pages.h"
#include "launcher/pages/probe.h"
#include "launcher/pages/room/room_rules.h"
#include "launcher/pages/room/role_text.h"
#include "launcher/pages/theme_colors.h"
#include "launcher/pages/widgets.h"
#include "online/netplay_ops.h"
#include "ui/imgui_compat.h"

namespace {

// Draws the footer as buttons placed at fixed screen offsets from the caller's corner, and turns
// presses into state that other code acts on. The settings button opens no dialog itself: it
// raises lobby_settings_open in m->net, and the room page's modal opens from that flag. Leaving
// clears the room's flags, tells the provider and switches the page, after which the draw stops
// for that frame. The right end shows the host a start button and a guest a line of text, chosen
// from a fresh room snapshot.
constexpr float kLeaveW = 150, kSettingsX = 160, kModsX = 300, kButtonW = 130, kPlayW = 210;

void at(float x, float y) { ImGui::SetCursorScreenPos(ImVec2(x, y)); }

bool leave_button(float height) {
    // Fixed colours instead of theme roles, so the button is red with white text in whatever theme
    // is active. The pop count below must match these four pushes.
    ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0.72f, 0.2f, 0.24f, 1));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImVec4(0.84f, 0.28f, 0.32f, 1));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, ImVec4(0.58f, 0.14f, 0.18f, 1));
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1, 1, 1, 1));
    const bool pressed = ImGui::Button(qui_text("Leave Lobby"), ImVec2(kLeaveW, height));
    ImGui::PopStyleColor(4);
    return pressed;
}

// Closes both dialogs by their flags before the provider is told, so neither is still marked open
// when a later room is entered. A null provider skips the call, but the page still changes.
void leave(QuiModel* m, const VintrelNetplayOps* p) {
    QuiNetplayUi& n = m->net;
    n.in_lan_room = 0;
    n.lobby_settings_open = 0;
    n.lobby_mods_open = 0;
    n.room_seats = 0;
    n.status[0] = 0;  // what the room said stays with the room
    if (p && p->leave_room) p->leave_room(p->user);
    qui_page_set(m, QUI_PAGE_LOBBIES);
    n.lobby_connect_requested = 0;
}

void play_or_wait(QuiModel* m, const QuiTheme* t, const VintrelNetplayOps* p, float x, float y, float h) {
    QuiRoomView view;
    qui_room_snapshot(m, p, &view);
    if (!view.is_host) {
        const char* text = qui_text("Waiting for the host to start\xE2\x80\xA6");
        at(x, y + (h - ImGui::GetTextLineHeight()) * 0.5f);
        qui_text_role(t, QUI_COL_MUTED, text);
        qui_probe("room/waiting");
        return;
    }
    // Two taken places are needed, with nobody counted as not ready. With one player and one not
    // ready, the tooltip below asks for another player first.
    const bool enabled = view.taken_count >= 2 && view.not_ready_count == 0;
    at(x, y);
    if (qui_hero_button("##lobby_play", "PLAY", ImVec2(kPlayW, h), enabled, true)) qui_room_start(m, p);
    qui_probe("##lobby_play");
    if (!enabled && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("%s", qui_text(view.taken_count < 2 ? "Waiting for another player to join"
                                                               : "Waiting for every player to install this lobby's mods"));
}

}  // namespace

void qui_room_footer_draw(QuiModel* m, const QuiTheme* t, float x, float y, float h, float w) {
    if (!m) return;
    const VintrelNetplayOps* p = m->desc.netplay;
    // Without a provider or its is_host call this is false, and the buttons take their guest
    // wording.
    const bool host = p && p->is_host && p->is_host(p->user);
    at(x, y);
    if (leave_button(h)) {
        leave(m, p);
        return;
    }
    qui_probe("Leave Lobby");

    at(x + kSettingsX, y);
    if (ImGui::Button(qui_text(host ? "Settings##room" : "Room Info"), ImVec2(kButtonW, h))) {
        qui_room_settings_loaded = false;
        m->net.lobby_settings_open = 1;
    }
    qui_probe("room/settings");
    if (ImGui::IsItemHoveredDelayed())
        ImGui::SetTooltip("%s", qui_text(host ? "Room address, match settings, and the mod plan"
                                              : "Room address and the settings the host chose"));
    // Offsets are fixed, so without mods_ops the space from 300 to 430 stays empty and nothing
    // shifts.
    if (m->desc.mods_ops) {
        at(x + kModsX, y);
        if (ImGui::Button(qui_text(host ? "Mods##room" : "View Mods"), ImVec2(kButtonW, h))) m->net.lobby_mods_open = 1;
        qui_probe("room/mods");
        if (ImGui::IsItemHovered())
            ImGui::SetTooltip("%s", qui_text(host ? "Pick the mods everyone in this lobby will run"
                                                  : "See the mods the host has enabled for this lobby"));
    }
    // Right-aligned: with x = 0 and w = 1000 the block starts at 790.
    if (p) play_or_wait(m, t, p, x + w - kPlayW, y, h);
}
