// The footer strip under the page body: the page's left-hand control, the
// online actions of the lobby list, the room's own footer, and the actions
// that end the launcher (PLAY / RESUME, QUIT GAME) or lead online (NETPLAY).
#include "launcher/actions.h"
#include "launcher/model.h"
#include "launcher/page_actions.h"
#include "launcher/page_ops.h"
#include "launcher/pages/nav_keys.h"
#include "launcher/pages/frame_rules.h"
#include "launcher/pages/pages.h"
#include "launcher/pages/probe.h"
#include "launcher/pages/theme_colors.h"
#include "launcher/pages/widgets.h"
#include "launcher/setting_ops.h"
#include "launcher/shell/game_select.h"
#include "launcher/shell/page_loop.h"
#include <SDL2/SDL.h>
#include <imgui_internal.h>
#include <cstdio>

namespace {

// Draws the strip that closes each launcher frame, reading its whole state from QuiModel.
// qui_footer_draw measures the strip into a Strip, then picks by page: the room and the lobby list
// draw their own row and return, while the other pages add at most one left-hand control and end
// in play_row. Items are placed at absolute screen positions, so the widths below must agree with
// each other. A click sets model fields such as action or net, or calls a shared page function.
constexpr float kRowH = 46, kRule = 1.5f;
// PLAY and the button on its left take 210 + 12 + 170 = 392 px from the right edge; play_row_left
// does that sum.
constexpr float kPlayW = 210, kSecondaryW = 170, kSecondaryGap = 12;
// The X values are offsets from the strip's left edge and leave 10 px between buttons: 190 + 10 =
// 200, then 200 + 170 + 10 = 380. Widening one button means moving those after it. The left group
// ends at 380 + 120 = 500.
constexpr float kHostW = 190, kNetworkX = 200, kNetworkW = 170, kRefreshX = 380, kRefreshW = 120;
constexpr float kAutomatchW = 190;
// Below this width the lobby list's actions fold into a popup.
constexpr float kOnlineRowMin = 708;

// Footer geometry in screen coordinates.
struct Strip {
    float left, top, width, row_top;
    float right() const { return left + width; }
};

// Screen coordinates, unlike the window-relative SetCursorPos that the header uses.
void at(float x, float y) { ImGui::SetCursorScreenPos(ImVec2(x, y)); }

// Gives keyboard focus to the last item (its window takes the focus too).
void focus_last_item() {
    // Works on whatever item was submitted last, so it must directly follow the button it is meant
    // for.
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    ImGui::FocusWindow(window);
    ImGui::SetFocusID(ImGui::GetItemID(), window);
    ImGuiContext& g = *GImGui;
    // SetFocusID may hide the focus frame when the last input was not navigation. These two flags
    // therefore come after it: the frame shows, and a resting mouse pointer does not compete with
    // it.
    g.NavDisableHighlight = false;
    g.NavDisableMouseHover = true;
}

// Backspace, or a pad's Start or right face button, while nothing else
// takes input.
bool focus_shortcut() {
    // Without this test, Backspace typed in a text field would move the focus to the footer.
    if (ImGui::GetIO().WantTextInput || ImGui::IsAnyItemActive()) return false;
    if (ImGui::IsPopupOpen(nullptr, ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel)) return false;
    // The false turns key repeat off, so holding Backspace counts once.
    return ImGui::IsNamedKeyPressed(ImGuiKey_Backspace, false) ||
           qui_pad_pressed_this_frame(SDL_CONTROLLER_BUTTON_START) ||
           qui_pad_pressed_this_frame(SDL_CONTROLLER_BUTTON_B);
}

void tooltip_when_hovered(const char* text) {
    // A disabled item reports no hover by default, and the disabled automatch entry needs its
    // tooltip too. The "%s" keeps a percent sign in the text from being read as a format.
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", text);
}

void refresh_lobbies(QuiModel* m) {
    // Both Refresh controls come here, so the popup and the full row drop the selected room alike.
    qui_lobby_connect(m);
    m->net.selected_room = -1;
}

// ---- Lobby list actions ----

void online_row(QuiModel* m, const QuiTheme* t, const Strip& s) {
    const VintrelNetplayOps* provider = m->desc.netplay;
    // One view serves the label, the enabled state, the tooltip and the toggle, so they agree
    // within a frame.
    const QuiAutomatchView am = qui_automatch_view(provider);
    char label[80];
    qui_automatch_label(am, label, sizeof label);
    const char* refresh_tip = qui_text("Reload server lobbies and rescan LAN/Direct IP");
    // Direct mode puts Join Direct in the place of the automatch button, in both layouts.
    const bool direct = m->net.mode == 1;

    // At exactly 708 px the full row still fits: the right-hand button starts at 708 - 190 = 518,
    // which is 18 px past the end of Refresh at 500.
    if (s.width < kOnlineRowMin) {
        at(s.left, s.row_top);
        if (ImGui::Button(qui_text("Actions##np_footer"), ImVec2(160, kRowH))) ImGui::OpenPopup("##netplay_footer_menu");
        qui_probe("Actions##np_footer");
        // EndPopup may be called only when BeginPopup returned true, so a closed menu leaves here.
        if (!ImGui::BeginPopup("##netplay_footer_menu")) return;
        ImGui::BeginChild("##np_footer_scroll", ImVec2(220, 168));
        if (ImGui::Selectable(qui_text("Host Lobby"))) qui_host_dialog_open(m);
        qui_probe("menu/Host Lobby");
        if (ImGui::Selectable(qui_text("Network Settings"))) qui_network_settings_open(m);
        qui_probe("menu/Network Settings");
        if (ImGui::Selectable(qui_text("Refresh"))) refresh_lobbies(m);
        qui_probe("menu/Refresh");
        tooltip_when_hovered(refresh_tip);
        if (direct) {
            if (ImGui::Selectable(qui_text("Join Direct"))) {
                m->net.join_direct_open = 1;
                ImGui::CloseCurrentPopup();
            }
            qui_probe("menu/Join Direct");
        } else {
            const bool enabled = qui_automatch_enabled(am);
            // The label is filled in at run time; the pushed ID keeps this entry apart from the
            // fixed ones above.
            ImGui::PushID("automatch");
            if (ImGui::Selectable(label, false, enabled ? 0 : ImGuiSelectableFlags_Disabled))
                qui_automatch_toggle(am.queued, provider, m);
            ImGui::PopID();
            qui_probe("menu/automatch");
            tooltip_when_hovered(qui_automatch_tooltip(am));
        }
        ImGui::EndChild();
        ImGui::EndPopup();
        return;
    }

    at(s.left, s.row_top);
    if (qui_hero_button("##np_host", "Host Lobby", ImVec2(kHostW, kRowH), true, false)) qui_host_dialog_open(m);
    qui_probe("##np_host");
    at(s.left + kNetworkX, s.row_top);
    if (ImGui::Button(qui_text("Network Settings"), ImVec2(kNetworkW, kRowH))) qui_network_settings_open(m);
    qui_probe("Network Settings");
    at(s.left + kRefreshX, s.row_top);
    if (ImGui::Button(qui_text("Refresh"), ImVec2(kRefreshW, kRowH))) refresh_lobbies(m);
    qui_probe("Refresh");
    tooltip_when_hovered(refresh_tip);

    const float x = s.right() - kAutomatchW;
    at(x, s.row_top);
    if (direct) {
        if (ImGui::Button(qui_text("Join Direct"), ImVec2(kAutomatchW, kRowH))) m->net.join_direct_open = 1;
        qui_probe("Join Direct");
        return;
    }
    // The ID stays fixed while the visible label changes, so the button remains the same item to
    // ImGui.
    if (qui_hero_button("##np_automatch", label, ImVec2(kAutomatchW, kRowH), qui_automatch_enabled(am), false))
        qui_automatch_toggle(am.queued, provider, m);
    qui_probe("##np_automatch");
    tooltip_when_hovered(qui_automatch_tooltip(am));
    if (!am.queued) return;
    char waiting[48];
    // The translated text is itself the format, so each translation must keep exactly one %d.
    snprintf(waiting, sizeof waiting, qui_text("%d waiting"), am.pool);
    const float w = ImGui::CalcTextSize(waiting).x;
    // Centred under the button: a 60 px text starts (190 - 60) / 2 = 65 px in from its left edge.
    at(x + (kAutomatchW - w) * 0.5f, s.row_top + kRowH + 2);
    ImGui::PushStyleColor(ImGuiCol_Text, qui_theme_vec4(t, QUI_COL_MUTED));
    ImGui::TextUnformatted(waiting);
    ImGui::PopStyleColor();
    qui_probe("##np_waiting");
}

// ---- Play ----

void play_pressed(QuiModel* m) {
    // The checks run in order, BIOS, ROM patch, mods, and the first that fails ends the attempt.
    // Only when all pass does action become 1. RESUME takes this same path.
    if (qui_play_needs_bios_dialog(m)) {
        qui_bios_dialog_open(m);
        return;
    }
    if (!qui_patch_prepare(m)) {
        // The Mods page's ROM PATCH section shows why.
        if (m->desc.rom_patch_choice && m->block.rom_patch_enabled) qui_page_set(m, QUI_PAGE_MODS);
        return;
    }
    // A refused mod commit leaves its text in the mods status line, which
    // the Mods page shows.
    if (qui_mods_commit_for_play(m)) m->action = 1;
    else qui_page_set(m, QUI_PAGE_MODS);
}

// The button left of PLAY: QUIT GAME in a game, NETPLAY on the first pages
// of a host with rooms, else none.
const char* secondary_button(const QuiModel* m) {
    // The in-game test comes first, so NETPLAY is not offered during a game.
    if (m->desc.in_game) return "QUIT GAME";
    // Relies on the order of the page enum: a page inserted before QUI_PAGE_CONTROLLER would get
    // the button too.
    if (m->desc.lobby && m->page <= QUI_PAGE_CONTROLLER) return "NETPLAY";
    return nullptr;
}

// Where the play row's leftmost button starts.
float play_row_left(const QuiModel* m, const Strip& s) {
    const float play_x = s.right() - kPlayW;
    return secondary_button(m) ? play_x - kSecondaryGap - kSecondaryW : play_x;
}

void play_row(QuiModel* m, const Strip& s) {
    const bool in_game = m->desc.in_game != 0;
    // Read once, then given to a single button: the secondary one if it exists, otherwise PLAY.
    bool want_focus = focus_shortcut();
    const float secondary_x = play_row_left(m, s);
    const char* secondary = secondary_button(m);
    if (secondary) {
        at(secondary_x, s.row_top);
        if (ImGui::Button(qui_text(secondary), ImVec2(kSecondaryW, kRowH))) {
            if (in_game) m->action = 2;
            else qui_page_set(m, QUI_PAGE_NETPLAY_MODE);
        }
        qui_probe(secondary);
        if (want_focus) focus_last_item();
        want_focus = false;
    }
    if (m->page == QUI_PAGE_NETPLAY_MODE) return;

    // A missing BIOS that the dialog can deal with keeps PLAY enabled, because play_pressed is
    // what opens that dialog.
    const bool enabled = qui_play_ready(m) || qui_play_needs_bios_dialog(m);
    at(s.right() - kPlayW, s.row_top);
    const bool clicked = qui_hero_button("##play", in_game ? "RESUME" : "PLAY", ImVec2(kPlayW, kRowH), enabled, true);
    qui_probe("##play");
    // Applies to the last item, so it has to stay next to the PLAY button.
    ImGui::SetItemDefaultFocus();
    if (enabled) {
        qui_nav_default_focus_show();
        if (m->page == QUI_PAGE_HOME) qui_nav_default_focus_claim();
    }
    if (want_focus) focus_last_item();
    if (clicked) play_pressed(m);
    if (enabled) return;
    // The blocked button gives no click of its own, so the hover and the raw mouse button are
    // tested instead.
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
        char reason[192];
        qui_play_block_reason(m, reason, sizeof reason);
        ImGui::SetTooltip("%s", reason);
        // Hosts that build their game send a click on the blocked PLAY to
        // the first-run setup.
        if (m->desc.job_gate && ImGui::IsMouseClicked(ImGuiMouseButton_Left)) m->wizard_open = true;
    }
}

}  // namespace

void qui_footer_draw(QuiModel* m, const QuiTheme* t, float height) {
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    Strip s;
    s.left = origin.x;
    s.top = origin.y;
    s.width = ImGui::GetContentRegionAvail().x;
    // Centres the row in the space below the rule. With a height of 92: 1.5 + (92 - 1.5 - 46) / 2
    // = 23.75 px below the top.
    s.row_top = s.top + kRule + (height - kRule - kRowH) * 0.5f;

    const ImU32 from = qui_color_alpha(qui_theme_u32(t, QUI_COL_BORDER), 0.2f);
    const ImU32 to = qui_color_alpha(qui_theme_u32(t, QUI_COL_LINK), 0.7f);
    ImGui::GetWindowDrawList()->AddRectFilledMultiColor(origin, ImVec2(s.right(), s.top + kRule), from, to, to,
                                                       from);

    switch (m->page) {
    case QUI_PAGE_ROOM: qui_room_footer_draw(m, t, s.left, s.row_top, kRowH, s.width); return;
    case QUI_PAGE_LOBBIES: online_row(m, t, s); return;
    case QUI_PAGE_HOME: {
        // Left of the buttons only: in a narrow window the label gives way
        // (its words in a tooltip), so that no click on them reaches the box.
        const float frame_h = ImGui::GetFrameHeight();
        const char* label = qui_text("Skip launcher on boot");
        // The space left of the buttons, less one gap. With a secondary button and a 640 px strip:
        // 640 - 392 - 12 = 236.
        const float room = play_row_left(m, s) - kSecondaryGap - s.left;
        const bool labelled =
            frame_h + ImGui::GetStyle().ItemInnerSpacing.x + ImGui::CalcTextSize(label).x <= room;
        // When not even the bare box fits, it is left out. With a secondary button, a 440 px strip
        // leaves 36 px for the box, and a 420 px strip only 16.
        if (!labelled && frame_h > room) break;
        at(s.left, s.row_top + (kRowH - frame_h) * 0.5f);
        // The checkbox flips this copy only; the stored value is left to qui_skip_launcher_toggle,
        // and the box shows it again on the next frame.
        bool skip = m->block.skip_launcher != 0;
        if (ImGui::Checkbox(labelled ? label : "##skip_launcher", &skip)) qui_skip_launcher_toggle(m);
        if (!labelled && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", label);
        qui_probe("Skip launcher on boot");
        break;
    }
    case QUI_PAGE_SETTINGS:
        if (!qui_has_default_settings(m)) break;
        at(s.left, s.row_top + 6);
        if (ImGui::Button(qui_text("Restore Defaults"), ImVec2(150, 34))) qui_restore_defaults_ask(m);
        qui_probe("Restore Defaults");
        break;
    default: break;
    }
    play_row(m, s);
}
