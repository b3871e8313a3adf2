// The launcher window, one frame at a time: backdrop, the forced room page,
// the header (brand, title, page buttons), the body of the current page,
// the footer and every page-independent dialog, in that order.
//
// Sections: backdrop; header; body; modals; the frame.
#include "launcher/jobs.h"
#include "launcher/model.h"
#include "launcher/page_actions.h"
#include "launcher/page_ops.h"
#include "launcher/pages/nav_keys.h"
#include "launcher/pages/frame_rules.h"
#include "launcher/pages/pages.h"
#include "launcher/pages/probe.h"
#include "launcher/pages/lobby/room_entry.h"
#include "launcher/pages/theme_colors.h"
#include "launcher/pages/widgets.h"
#include "launcher/profiles.h"
#include "launcher/sections.h"
#include "launcher/setting_ops.h"
#include "launcher/shell/emoji.h"
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Builds the whole launcher window from QuiModel on every frame and keeps no page state of its
// own. qui_launcher_draw sets the theme, paints the backdrop, opens a transparent window over the
// viewport and then runs header, body, footer and dialogs top to bottom, each reading m->page or
// the request flags. The header's two halves share header_right_start, so the title stops where
// the controls begin. Confirmations are data: a Modal names a flag in the model, its texts and its
// handlers, and modal_draw turns that into a popup.
constexpr float kHeaderButtonW = 110, kHeaderButtonH = 34, kHeaderGap = 6, kHeaderTop = 6;
constexpr float kNameButtonW = 170;
// The footer height is both reserved when the body is sized and passed to qui_footer_draw, so the
// two cannot drift apart.
constexpr float kFooterHeight = 92, kBodyMin = 80;
constexpr float kModalWrap = 460;

// [SECTION] Header

// A header button at (x, y) in window coordinates; true when clicked.
bool header_button(const char* label, float x, float y, float width = kHeaderButtonW) {
    // The untranslated label goes to the probe, so the probe name does not change with the
    // language.
    ImGui::SetCursorPos(ImVec2(x, y));
    const bool clicked = ImGui::Button(qui_text(label), ImVec2(width, kHeaderButtonH));
    qui_probe(label);
    return clicked;
}

// The player-name button: its label is outside text, so it is drawn over an
// unlabelled button instead of being one.
void player_name_button(QuiModel* m, float x, float y) {
    char label[96];
    qui_player_name_label(m, label, sizeof label);
    ImGui::SetCursorPos(ImVec2(x, y));
    // As a button label, a name containing "##" would be cut there and would also change the
    // item's ID. The fixed ID avoids both.
    if (ImGui::Button("##player_name", ImVec2(kNameButtonW, kHeaderButtonH))) qui_player_name_dialog_open(m);
    qui_probe("##player_name");
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    const ImVec2 size = ImGui::CalcTextSize(label);
    const ImGuiStyle& style = ImGui::GetStyle();
    // Centred while it fits, otherwise starting at the left padding. For a button from 100 to 270
    // with 8 px padding, a 60 px text starts at 155; a 200 px text would start at 85 and is moved
    // to 108.
    const ImVec2 at(std::max(a.x + style.FramePadding.x, (a.x + b.x - size.x) * 0.5f), (a.y + b.y - size.y) * 0.5f);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    // A name too long for the button is cut at the padding instead of running over its neighbour.
    draw->PushClipRect(ImVec2(a.x + style.FramePadding.x, a.y), ImVec2(b.x - style.FramePadding.x, b.y), true);
    draw->AddText(at, ImGui::GetColorU32(ImGuiCol_Text), label);
    draw->PopClipRect();
}

// The count of the home page's header buttons after Settings.
int home_extra_buttons(const QuiModel* m) {
    // Must use the same three conditions as header_right, or the row would start too far left or
    // right for the buttons it draws.
    const bool credits = m->credits_text && m->credits_text[0];
    return (int)(m->desc.mods_ops != nullptr) + (int)(m->desc.assist_naming != 0) + (int)credits;
}

// Where the header's right-hand controls begin on this page (window
// coordinates), right being the content region's right edge.
float header_right_start(QuiModel* m, float right) {
    // Used by header_left to limit the title and by header_right to place the home buttons and the
    // room line. A change to a page's controls has to be made here as well.
    switch (m->page) {
    case QUI_PAGE_HOME: {
        const int n = home_extra_buttons(m);
        // Settings is the + 1. With all three extras: 4 * 110 + 3 * 6 = 458 px.
        return right - ((n + 1) * kHeaderButtonW + n * kHeaderGap);
    }
    case QUI_PAGE_ROOM: {
        char line[192];
        qui_room_mods_line(m, line, sizeof line);
        return right - ImGui::CalcTextSize(line).x;
    }
    default: break;
    }
    const bool name = m->desc.lobby != 0 && (m->page == QUI_PAGE_LOBBIES || m->page == QUI_PAGE_NETPLAY_MODE);
    // With the name button, 110 + 170 + 6 = 286 px; without it, only the 110 px of Back.
    return right - kHeaderButtonW - (name ? kNameButtonW + kHeaderGap : 0);
}

// A line of the title group cut with "…" to the width left of the header's
// controls.
void header_line(const char* text, float width) {
    // The cut text is held in a local string, which has to outlive the call that draws it.
    const std::string shown = qui_text_fit_end(text, width);
    ImGui::TextUnformatted(shown.c_str());
}

// Brand mark and title group, kept left of the header's controls; returns
// the bottom of the left side (window coordinates).
float header_left(QuiModel* m, const QuiTheme* t, const ImVec2& start) {
    const float font = ImGui::GetFontSize();
    // The height of the two text lines, the title at 1.55 times the font. With a 16 px font and 4
    // px spacing: 24.8 + 4 + 16 = 44.8. The mark is centred against it.
    const float lines = 1.55f * font + ImGui::GetStyle().ItemSpacing.y + font;
    float x = start.x, bottom = start.y;
    const QuiTexture& mark = m->brand_mark;
    if (mark.id && mark.width > 0) {
        float w = 44, h = 33;
        if (m->profile && m->profile->brand_picture && mark.height > 0) {
            h = 32;
            // Keeps the picture's proportions at 32 px high, up to a width of 130: 200 x 50 gives
            // 128, while 400 x 50 would give 256 and is held at 130. The height test above
            // prevents a division by zero.
            w = std::min(130.0f, 32.0f * mark.width / mark.height);
        }
        ImGui::SetCursorPos(ImVec2(x, start.y + (lines - h) * 0.5f));
        qui_image_fit(mark, w, h);
        bottom = std::max(bottom, ImGui::GetCursorPosY());
        x += w + 12;
    }
    // The group ends a gap short of the controls on the right, so neither
    // line runs under them in a narrow window.
    const float room = std::max(1.0f, header_right_start(m, ImGui::GetWindowContentRegionMax().x) - kHeaderGap - x);
    ImGui::SetCursorPos(ImVec2(x, start.y));
    ImGui::BeginGroup();
    char title[256];
    qui_text_emoji_safe(qui_text(m->title), title, sizeof title);
    // Set before the title is fitted and drawn, and put back to 1 below; the scale belongs to the
    // window and would otherwise enlarge everything drawn after it.
    ImGui::SetWindowFontScale(1.55f);
    header_line(title, room);
    qui_probe("##title");
    ImGui::SetWindowFontScale(1.0f);
    // A wordmark picture takes the place of the console name; with neither, the title stands
    // alone.
    if (m->wordmark.id && m->wordmark.width > 0) {
        ImGui::Dummy(ImVec2(0, 2));
        qui_image_fit(m->wordmark, 240, 20);
    } else if (m->desc.console_name && m->desc.console_name[0]) {
        ImGui::PushStyleColor(ImGuiCol_Text, qui_theme_vec4(t, QUI_COL_MUTED));
        header_line(qui_text(m->desc.console_name), room);
        qui_probe("##subtitle");
        ImGui::PopStyleColor();
    }
    ImGui::EndGroup();
    // The taller of mark and text decides where the rule goes.
    return std::max(bottom, ImGui::GetCursorPosY());
}

// The page's buttons (or the room's mods line) at the right of the header.
void header_right(QuiModel* m, const QuiTheme* t, float header_top) {
    const float right = ImGui::GetWindowContentRegionMax().x;
    const float y = header_top + kHeaderTop;
    const bool netplay = m->desc.lobby != 0;
    switch (m->page) {
    case QUI_PAGE_HOME: {
        const bool mods = m->desc.mods_ops != nullptr;
        const bool assist = m->desc.assist_naming != 0;
        const bool credits = m->credits_text && m->credits_text[0];
        // Starts at the shared left edge and moves 110 + 6 = 116 px per button, so absent buttons
        // leave no hole.
        float x = header_right_start(m, right);
        auto next = [&](const char* label, int page) {
            if (header_button(label, x, y)) qui_page_set(m, page);
            x += kHeaderButtonW + kHeaderGap;
        };
        next("Settings", QUI_PAGE_SETTINGS);
        if (mods) next("Mods", QUI_PAGE_MODS);
        if (assist) next("Assist Tools", QUI_PAGE_ASSIST_TOOLS);
        if (credits) next("Credits", QUI_PAGE_CREDITS);
        return;
    }
    case QUI_PAGE_ROOM: {
        char line[192];
        qui_room_mods_line(m, line, sizeof line);
        const ImVec2 size = ImGui::CalcTextSize(line);
        // The same line is measured here and in header_right_start, which makes the text end at
        // the right edge; vertically it is centred on the height of a header button.
        ImGui::SetCursorPos(ImVec2(header_right_start(m, right), y + (kHeaderButtonH - size.y) * 0.5f));
        ImGui::PushStyleColor(ImGuiCol_Text, qui_theme_vec4(t, QUI_COL_LINK));
        ImGui::TextUnformatted(line);
        ImGui::PopStyleColor();
        qui_probe("##room_mods");
        return;
    }
    default: break;
    }
    // These two pages are the ones for which header_right_start reserves the name button's width;
    // the conditions have to match.
    if (netplay && (m->page == QUI_PAGE_LOBBIES || m->page == QUI_PAGE_NETPLAY_MODE))
        player_name_button(m, right - kHeaderButtonW - kNameButtonW - kHeaderGap, y);
    if (header_button("< Back", right - kHeaderButtonW, y)) {
        // Back from the lobby list or sign-in goes up one step to the mode choice; from the other
        // pages that show this button it goes home.
        const bool to_mode = m->page == QUI_PAGE_LOBBIES || m->page == QUI_PAGE_SIGN_IN;
        qui_page_set(m, to_mode ? QUI_PAGE_NETPLAY_MODE : QUI_PAGE_HOME);
    }
}

// The 2-px rule under the header with its glow, between its spacers.
void header_rule(const QuiTheme* t) {
    ImGui::Dummy(ImVec2(0, 8));
    const ImVec2 a = ImGui::GetCursorScreenPos();
    const float w = ImGui::GetContentRegionAvail().x;
    const ImU32 link = qui_theme_u32(t, QUI_COL_LINK);
    const ImU32 left = qui_color_alpha(link, 0.9f), right = qui_color_alpha(link, 0.15f);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    // The glow covers only the left half, where the rule is brightest, and is drawn first so that
    // the rule lies on top.
    qui_soft_shadow(draw, a, ImVec2(a.x + w * 0.5f, a.y + 2), 0, link, 0.5f, 3);
    draw->AddRectFilledMultiColor(a, ImVec2(a.x + w, a.y + 2), left, right, right, left);
    // Draw-list shapes take no layout space, so this item moves the cursor past the rule.
    ImGui::Dummy(ImVec2(w, 2));
    ImGui::Dummy(ImVec2(0, 12));
}

// [SECTION] Body

void credits_page(QuiModel* m, const QuiTheme* t) {
    ImGui::BeginChild("credits_page");
    qui_section_header("CREDITS");
    ImGui::PushStyleColor(ImGuiCol_Text, qui_theme_vec4(t, QUI_COL_TEXT));
    // Zero wraps at the right edge of the content region, so the credits follow the window's
    // width.
    ImGui::PushTextWrapPos(0);
    const bool have = m->credits_text && m->credits_text[0];
    // Drawn unformatted, so percent signs in the supplied text are harmless.
    ImGui::TextUnformatted(have ? m->credits_text : qui_text("Credits have not been supplied for this title."));
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
    ImGui::EndChild();
}

void page_body(QuiModel* m, const QuiTheme* t, float window_width) {
    switch (m->page) {
    case QUI_PAGE_HOME: qui_home_draw(m, t, window_width); break;
    case QUI_PAGE_SETTINGS: qui_settings_draw(m, t); break;
    case QUI_PAGE_CONTROLLER:
        // The controller page comes from the section table; if no such section is found, the body
        // stays empty.
        if (const QuiSection* s = qui_section_find(m, QUI_PAGE_CONTROLLER, "controller_config")) s->draw(m, t);
        break;
    case QUI_PAGE_LOBBIES: qui_netplay_lobbies(m, t); break;
    case QUI_PAGE_MODS: qui_mods_page(m, t); break;
    case QUI_PAGE_ASSIST_TOOLS: qui_assist_tools_page(m, t); break;
    case QUI_PAGE_CREDITS: credits_page(m, t); break;
    case QUI_PAGE_ROOM: qui_lobby_room(m, t); break;
    case QUI_PAGE_NETPLAY_MODE: qui_netplay_mode_page(m, t); break;
    case QUI_PAGE_SIGN_IN: qui_signin_page(m, t); break;
    default: break;
    }
}

// [SECTION] Modals

struct ModalLine {
    int color;  // theme role
    const char* text;
};
// The label is a text key: modal_draw translates it for display but compares and probes the
// untranslated form.
struct ModalButton {
    const char* label;
    ImVec2 size;
    void (*press)(QuiModel*);
};
// A confirmation modal of the frame: its request flag, texts and buttons.
struct Modal {
    const char* title;
    // A pointer to a member, so one constant table entry can name its flag in whatever model is
    // passed in.
    bool QuiModel::*flag;
    bool close_when_cleared;  // closes on the first frame its flag is found cleared
    // Unused entries are left null and skipped when drawing, so a modal may have one to three
    // lines. Both buttons, however, are drawn without such a test and must be filled in.
    ModalLine lines[3];
    ModalButton buttons[2];
};

// With close_when_cleared set, a press does not close this modal directly; it goes away once
// ask_fmv_optimize is found false.
const Modal kFmvOptimize = {
    "Optimize FMV Playback?", &QuiModel::ask_fmv_optimize, true,
    {{QUI_COL_TEXT,
      "This will rebuild an instrumented binary, run the intro FMV in PGO training mode (video window open "
      "\xE2\x80\x94 do not close or interact with it), then rebuild the game with those profiles. Existing "
      "generated C is reused; the setup wizard is not run."},
     {QUI_COL_WARNING,
      "Expect several minutes. Keep this launcher open until training finishes, then the optimized binary "
      "relaunches."},
     {QUI_COL_MUTED, "Each peer may run this independently for rollback netplay. Digests must still match."}},
    {{"Start training", ImVec2(160, 32), qui_fmv_optimize_start},
     {"Cancel", ImVec2(100, 32), qui_fmv_optimize_cancel}}};

const Modal kFmvTiming = {
    "Apply FMV Timing Opt?", &QuiModel::ask_fmv_timing, true,
    {{QUI_COL_TEXT,
      "This regenerates game C from game.toml (including load_charge_batch for VLC leaves), then rebuilds. It "
      "does not disable load-delay and does not run PGO training."},
     {QUI_COL_WARNING,
      "Expect a few minutes for generate + rebuild. The launcher will relaunch the new binary when done."},
     {QUI_COL_MUTED, "Both peers need the same load_charge_batch setting for matching rollback digests."}},
    {{"Generate & rebuild", ImVec2(180, 32), qui_fmv_timing_start},
     {"Cancel", ImVec2(100, 32), qui_fmv_timing_cancel}}};

// With close_when_cleared unset, either button closes the modal at once. The handlers must also
// clear the flag, or modal_draw would open it again on the next frame.
const Modal kSkipLauncher = {
    "Skip the launcher on boot?", &QuiModel::ask_skip_launcher, false,
    {{QUI_COL_TEXT,
      "The launcher will no longer appear - the game boots straight in. Set \"SkipLauncher = 0\" in config.ini "
      "to bring it back."}},
    {{"Cancel", ImVec2(120, 0), qui_skip_launcher_cancel},
     {"Skip on Boot", ImVec2(140, 0), qui_skip_launcher_confirm}}};

const Modal kRestoreDefaults = {
    "Restore default settings?", &QuiModel::ask_restore_defaults, false,
    {{QUI_COL_TEXT,
      "This resets display, audio, controller, and launcher choices. Your selected ROM, SRAM, and save states "
      "are not changed."}},
    {{"Cancel", ImVec2(120, 0), qui_restore_defaults_cancel},
     {"Restore Defaults", ImVec2(150, 0), qui_restore_defaults}}};

void centre_next_window(ImGuiCond cond) {
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    // The 0.5 pivot puts the window's middle, not its corner, at the viewport's centre.
    ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f), cond,
                            ImVec2(0.5f, 0.5f));
}

void modal_draw(QuiModel* m, const QuiTheme* t, const Modal& d) {
    const char* title = qui_text(d.title);
    // The flag may stay set for many frames; the open test keeps it from requesting the popup
    // again each time.
    if (m->*d.flag && !ImGui::IsPopupOpen(title)) ImGui::OpenPopup(title);
    qui_dialog_fit_next(title);
    if (!ImGui::BeginPopupModal(title, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
    if (d.close_when_cleared && !(m->*d.flag)) {
        ImGui::CloseCurrentPopup();
        // BeginPopupModal has returned true, so this early exit must end the popup too.
        ImGui::EndPopup();
        return;
    }
    // The wrap position is window-relative, hence the cursor's x added to the wrap width.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + qui_dialog_wrap(kModalWrap));
    for (const ModalLine& line : d.lines) {
        if (!line.text) continue;
        ImGui::PushStyleColor(ImGuiCol_Text, qui_theme_vec4(t, line.color));
        ImGui::TextUnformatted(qui_text(line.text));
        ImGui::PopStyleColor();
    }
    ImGui::PopTextWrapPos();
    for (int i = 0; i < 2; i++) {
        const ModalButton& b = d.buttons[i];
        if (i) ImGui::SameLine();
        // Compared before translation, so Escape finds the Cancel button in any language and in
        // either position.
        const bool cancel = strcmp(b.label, "Cancel") == 0;
        // Escape runs the same handler as a click on Cancel, so the request is dropped the same
        // way by both.
        const bool pressed = ImGui::Button(qui_text(b.label), b.size) || (cancel && qui_dialog_escape());
        char probe_id[96];
        snprintf(probe_id, sizeof probe_id, "%s/%s", d.title, b.label);
        qui_probe(probe_id);
        if (!pressed) continue;
        b.press(m);
        // The loop carries on after a press, so the remaining button is still drawn and EndPopup
        // is reached.
        if (!d.close_when_cleared) ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

// The built-in file browser's modal while it serves a request outside the
// first-run wizard.
void builtin_picker_modal(QuiModel* m, const QuiTheme* t) {
    const char* id = "##builtin_picker_modal";
    const bool open = qui_builtin_picker_modal_open();
    if (open && !ImGui::IsPopupOpen(id)) ImGui::OpenPopup(id);
    // Repeated every frame, so the browser stays centred as its height changes; the zero height
    // below lets it fit its content.
    centre_next_window(ImGuiCond_Always);
    ImGui::SetNextWindowSize(ImVec2(720, 0));
    if (!ImGui::BeginPopupModal(id, nullptr, ImGuiWindowFlags_NoMove)) return;
    // The popup can outlive the request by a frame: once the browser reports it is no longer open,
    // the popup is closed here instead of drawn.
    if (open) qui_file_browser(m, t, true);
    else ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}

// Runs after the body and footer, so a modal_draw flag raised while they were drawn opens its
// popup in the same frame. It runs for every page, so a dialog survives a page change.
void dialogs_draw(QuiModel* m, const QuiTheme* t) {
    qui_first_run_setup(m, t);
    qui_bios_switch_dialog(m, t);
    qui_bios_not_ready_dialog(m, t);
    modal_draw(m, t, kFmvOptimize);
    modal_draw(m, t, kFmvTiming);
    builtin_picker_modal(m, t);
    modal_draw(m, t, kSkipLauncher);
    qui_player_name_dialog(m, t);
    qui_network_settings_dialog(m, t);
    qui_host_dialog(m, t);
    qui_join_wait_step(m);
    qui_join_password_dialog(m, t);
    qui_join_direct_dialog(m, t);
    qui_automatch_dialogs(m, t);
    qui_moderation_dialog(m, t);
    qui_report_dialog(m, t);
    modal_draw(m, t, kRestoreDefaults);
}

}  // namespace

// [SECTION] Backdrop

void qui_backdrop_draw(const ImVec2& pos, const ImVec2& size) {
    // Takes the theme from the shared setting, not a parameter, so qui_pages_theme_set must have
    // run before.
    const QuiTheme* t = qui_pages_theme();
    ImDrawList* back = ImGui::GetBackgroundDrawList();
    const ImU32 bg = qui_theme_u32(t, QUI_COL_BG), low = qui_theme_u32(t, QUI_COL_BG_LOW);
    // The gradient turns at 42% of the height: in a 1000 px area it goes from bg to low over the
    // first 420 px and back to bg over the other 580.
    const float x1 = pos.x + size.x, mid = pos.y + size.y * 0.42f, y1 = pos.y + size.y;
    back->AddRectFilledMultiColor(pos, ImVec2(x1, mid), bg, bg, low, low);
    back->AddRectFilledMultiColor(ImVec2(pos.x, mid), ImVec2(x1, y1), low, low, bg, bg);
    const ImU32 accent = qui_theme_u32(t, QUI_COL_ACCENT);
    const ImU32 band = qui_color_alpha(accent, 0.1f), clear = qui_color_alpha(accent, 0.0f);
    // The accent fades out over the top 90 px, or over the whole height if that is less.
    back->AddRectFilledMultiColor(pos, ImVec2(x1, pos.y + std::min(90.0f, size.y)), band, band, clear, clear);
    if (!t->scanlines) return;
    ImDrawList* front = ImGui::GetForegroundDrawList();
    const ImU32 line = qui_theme_u32(t, QUI_COL_SCANLINE);
    // One line in every three pixels, on the foreground list, so the lines also cover windows and
    // dialogs.
    for (float y = pos.y; y < y1; y += 3) front->AddRectFilled(ImVec2(pos.x, y), ImVec2(x1, y + 1), line);
}

// [SECTION] The frame

void qui_launcher_draw(QuiModel* m, const QuiTheme* t, float width, float) {
    // Comes first because the backdrop below reads the theme back through qui_pages_theme.
    qui_pages_theme_set(t);
    qui_nav_frame_begin();
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(vp->Pos);
    ImGui::SetNextWindowSize(vp->Size);
    qui_backdrop_draw(vp->Pos, vp->Size);
    // Transparent, because the backdrop is on the background list behind this window and would be
    // hidden. Begin paints the window's background, so the colour can be popped right after it.
    ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(0, 0, 0, 0));
    ImGui::Begin("##launcher", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoBringToFrontOnFocus);
    ImGui::PopStyleColor();
    qui_nav_tab_stops_begin();

    // May change the page, so it precedes the navigation step and the header, which both read
    // m->page.
    qui_room_page_follow(m);
    qui_nav_page_follow(m->page);

    // The header's controls are reached from the page, never focused first.
    const ImVec2 start = ImGui::GetCursorPos();
    ImGui::PushItemFlag(ImGuiItemFlags_NoNavDefaultFocus, true);
    const float left_bottom = header_left(m, t, start);
    header_right(m, t, start.y);
    ImGui::PopItemFlag();
    // header_right leaves the cursor at its last control; this returns it to the left edge, below
    // the title group.
    ImGui::SetCursorPos(ImVec2(start.x, left_bottom));
    header_rule(t);

    // With 500 px left the body gets 500 - 92 = 408. With 150 px the result would be 58, so it is
    // raised to 80 and the footer moves down.
    const float body_h = std::max(kBodyMin, ImGui::GetContentRegionAvail().y - kFooterHeight);
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    // Flattened: arrows and Enter reach the page's controls without entering each frame.
    ImGui::BeginChild("body", ImVec2(0, body_h), false, ImGuiWindowFlags_NavFlattened);
    ImGui::PopStyleColor();
    page_body(m, t, width);
    // Needed even when BeginChild reports the child as not visible, so its result is not tested.
    ImGui::EndChild();
    qui_probe("body");

    qui_footer_draw(m, t, kFooterHeight);
    // Still inside the launcher window: popups are identified relative to the current window, so
    // opening and drawing them must happen in the same one.
    dialogs_draw(m, t);
    qui_nav_tab_stops_end();
    ImGui::End();
}
