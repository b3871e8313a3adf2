// The home page's game section: cover art, the verification status (or the
// disc block of disc consoles), region and file, the Browse button with the
// built-in browser when the desktop picker cannot run, the missing-BIOS
// note, the model's error, the MSU-1 patch offer and the saves block.
#include "launcher/model.h"
#include "launcher/page_actions.h"
#include "launcher/page_ops.h"
#include "launcher/pages/home/home_rules.h"
#include "launcher/pages/pages.h"
#include "launcher/pages/pickers/picker.h"
#include "launcher/pages/probe.h"
#include "launcher/pages/theme_colors.h"
#include "launcher/pages/widgets.h"
#include "launcher/profiles.h"
#include "launcher/shell/game_select.h"
#include "launcher/shell/pickers.h"
#include "ui/imgui_compat.h"
#include <algorithm>
#include <cstdio>

namespace {

// Draws the game section from top to bottom on every call and keeps no state of its own.
// qui_game_section measures the free height, opens the child window and passes the height to
// section_body, which sizes the cover art first and then adds the blocks the model calls for. What
// appears is decided by the model and the home page's rules; clicks go out through the picker,
// game-select and MSU-1 calls. A qui_probe call comes after the item it names, so the two have to
// stay in that order.
void spacer(float height) { ImGui::Dummy(ImVec2(0, height)); }

// A model without a profile counts as not using discs.
bool disc_media(const QuiModel* m) { return m->profile && m->profile->media_kind == 1; }

void text_in(const QuiTheme* t, int role, const char* text) {
    ImGui::PushStyleColor(ImGuiCol_Text, qui_theme_vec4(t, role));
    // Drawn without format parsing, so a percent sign in a message or name appears as it is.
    ImGui::TextUnformatted(text);
    ImGui::PopStyleColor();
}

void wrapped_in(const QuiTheme* t, int role, const char* text) {
    ImGui::PushStyleColor(ImGuiCol_Text, qui_theme_vec4(t, role));
    // Position 0 wraps at the right edge of the window or table column, where text_in would run on
    // in one line.
    ImGui::PushTextWrapPos(0);
    ImGui::TextUnformatted(text);
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
}

// A file that is no image, said once: the cross and the reason the check
// gave, wrapped.
bool invalid_with_reason(const QuiModel* m) { return m->has_game && m->game_invalid && m->error[0]; }

void reason_line(const QuiModel* m, const QuiTheme* t) {
    qui_status_mark(false, t);
    ImGui::SameLine(0, 6);
    wrapped_in(t, QUI_COL_WARNING, m->error);
    qui_probe(m->error);
}

// The status text centred as one line: after a check or a cross, or alone
// and muted when it only informs (an image this build lists no digest for).
void status_line(const QuiModel* m, const QuiTheme* t) {
    // The reason takes the place of the status text. section_body leaves out its own copy of the
    // error under the same test, so the two conditions must change together.
    if (invalid_with_reason(m)) {
        reason_line(m, t);
        return;
    }
    char text[160];
    const QuiGameStatus status = qui_game_status_text(m, text, sizeof text);
    const bool marked = status != QUI_GAME_STATUS_UNLISTED;
    // The mark is counted as one font size wide plus 6 pixels, the same gap SameLine leaves below;
    // if the two differ, the line sits off centre.
    const float mark = marked ? ImGui::GetFontSize() + 6 : 0;
    const float total = mark + ImGui::CalcTextSize(text).x;
    // With 300 pixels free and a total of 100, the cursor moves right by 100. A line wider than
    // the space gives a negative offset, which is raised to 0 so the text starts at the left edge.
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (ImGui::GetContentRegionAvail().x - total) * 0.5f));
    if (marked) {
        qui_status_mark(status == QUI_GAME_STATUS_VERIFIED, t);
        ImGui::SameLine(0, 6);
    }
    const int role = status == QUI_GAME_STATUS_VERIFIED ? QUI_COL_SUCCESS
                     : marked                           ? QUI_COL_WARNING
                                                        : QUI_COL_MUTED;
    text_in(t, role, text);
    qui_probe(text);
}

void meta_row(const QuiTheme* t, const char* key, const char* value) {
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    // The key is translated here, so callers pass the untranslated word; the value is drawn as
    // given.
    text_in(t, QUI_COL_MUTED, qui_text(key));
    ImGui::TableNextColumn();
    ImGui::TextUnformatted(value);
}

void meta_table(const QuiModel* m, const QuiTheme* t) {
    // ImGui wants EndTable only after a BeginTable that returned true, hence the early return.
    if (!ImGui::BeginTable("meta", 2)) return;
    ImGui::TableSetupColumn("key", ImGuiTableColumnFlags_WidthFixed, 76);
    ImGui::TableSetupColumn("value", ImGuiTableColumnFlags_WidthStretch);
    const bool disc = disc_media(m);
    // The region row needs a label and a console without discs; the file row is drawn even when
    // the name is empty.
    if (!disc && m->desc.region_label && m->desc.region_label[0]) meta_row(t, "Region", m->desc.region_label);
    meta_row(t, "File", m->game_file_name);
    ImGui::EndTable();
}

// The game picker: the desktop dialog, else the built-in browser.
void browse_buttons(QuiModel* m, const QuiTheme* t) {
    const char* const* patterns = nullptr;
    const char* filter_label = nullptr;
    // Both pickers below share these filters. With none configured the count is 0 and the pointers
    // stay null.
    const int count = qui_game_patterns(m, &patterns, &filter_label);
    const float width = ImGui::GetContentRegionAvail().x;
    char label[128], title[128];
    qui_browse_label(m, label, sizeof label);
    if (ImGui::Button(label, ImVec2(width, 34))) {
        qui_browse_title(m, title, sizeof title);
        qui_game_file_pick(m, title, patterns, count, filter_label, false);
    }
    qui_probe("Browse");

    // Read after the Browse button is handled, so a failure flagged by then brings up the built-in
    // browser in the same frame.
    const bool failed = qui_picker_native_failed;
    if (!failed && qui_desktop_picker_available()) return;
    wrapped_in(t, QUI_COL_MUTED,
               qui_text(failed ? "The desktop file picker could not run."
                               : "No desktop file picker (zenity/kdialog) found."));
    const char* noun = qui_home_media_noun(m);
    snprintf(label, sizeof label, "%s %s%s", qui_text("Browse For"), noun, qui_text(" (built-in)"));
    if (ImGui::Button(label, ImVec2(width, 28))) {
        snprintf(title, sizeof title, qui_text("Select %s"), noun);
        QuiPickerRequest r;
        qui_game_pick_request(&r, m, title, patterns, count, filter_label, false);
        // The callback holds the model's pointer, not a copy, so the model must outlive the open
        // picker. A null path leaves the current game as it is.
        r.on_done = [m](const char* path) {
            if (path) qui_game_select(m, path);
        };
        qui_file_pick(m, &r);
    }
    qui_probe(label);
}

void bios_note(const QuiModel* m, const QuiTheme* t) {
    spacer(10);
    char text[160];
    // The noun must not be null here; section_body makes sure of it by calling this only when
    // qui_home_bios_missing holds, which requires a non-empty one.
    snprintf(text, sizeof text, "%s %s", m->desc.bios_noun, qui_text("required"));
    wrapped_in(t, QUI_COL_WARNING, text);
    if (m->bios_status[0]) wrapped_in(t, QUI_COL_MUTED, m->bios_status);
    wrapped_in(t, QUI_COL_MUTED, qui_text("Select it in Settings > System."));
}

void msu1_offer(QuiModel* m, const QuiTheme* t) {
    ImGui::PushStyleColor(ImGuiCol_ChildBg, qui_theme_vec4(t, QUI_COL_FRAME));
    ImGui::PushStyleColor(ImGuiCol_Border, qui_theme_vec4(t, QUI_COL_WARNING));
    ImGui::BeginChildGrow("msu1_patch_block");
    // Popped as soon as the block is open, so its background and border colours do not reach child
    // windows nested inside it.
    ImGui::PopStyleColor(2);
    text_in(t, QUI_COL_WARNING, qui_text("MSU-1 patch available"));
    const char* help = m->desc.msu1_note && m->desc.msu1_note[0]
                           ? m->desc.msu1_note
                           : qui_text("An MSU-1 patch exists for this game. Patch a copy beside your ROM (the original "
                                      "is never modified)?");
    wrapped_in(t, QUI_COL_MUTED, help);
    spacer(8);
    const float width = ImGui::GetContentRegionAvail().x;
    if (ImGui::Button(qui_text("Patch ROM"), ImVec2(width, 32))) qui_msu1_patch_write(m);
    qui_probe("Patch ROM");
    spacer(t->metrics[QUI_MET_SPACER]);
    if (ImGui::Button(qui_text("Skip (Play Unpatched)"), ImVec2(width, 32))) qui_msu1_offer_dismiss(m);
    qui_probe("Skip (Play Unpatched)");
    ImGui::EndChildGrow("msu1_patch_block");
}

void section_body(QuiModel* m, const QuiTheme* t, float remaining) {
    // A console without discs or extra blocks reserves 198, so a remaining height of 500 gives art
    // 302 high. Any block added below needs its share in qui_cover_reserve, or the content
    // outgrows the section sooner.
    const float art = qui_cover_height(remaining, qui_cover_reserve(m));
    qui_cover_art(m->cover_art, art, ImGui::GetContentRegionAvail().x);
    qui_probe("cover_art");
    spacer(10);

    if (disc_media(m)) qui_disc_section(m, t, ImGui::GetContentRegionAvail().x);
    else status_line(m, t);

    spacer(10);
    meta_table(m, t);
    spacer(12);
    browse_buttons(m, t);

    if (qui_home_bios_missing(m)) bios_note(m, t);
    // Left out only when status_line has already shown this error. Disc consoles do not go through
    // status_line, so theirs is drawn here even for an invalid image.
    if (m->error[0] && !(invalid_with_reason(m) && !disc_media(m))) wrapped_in(t, QUI_COL_WARNING, m->error);
    if (m->msu1_offer_visible) msu1_offer(m, t);
    // One save of either kind is enough for the separator and the block; without any, neither the
    // line nor its spacing appears.
    if (qui_home_has_battery_save(m) || qui_home_has_password_save(m)) {
        spacer(8);
        ImGui::PushStyleColor(ImGuiCol_Separator, qui_theme_vec4(t, QUI_COL_BORDER));
        ImGui::Separator();
        ImGui::PopStyleColor();
        spacer(6);
        qui_saves_section(m, t);
    }
}

}  // namespace

void qui_game_section(QuiModel* m, const QuiTheme* t, bool full_height) {
    if (!m) return;
    if (!t) t = qui_pages_theme();
    // The room below the section's top, inside its padding: the sized child
    // has it; a child that grows to its content takes it from its parent.
    const float remaining = ImGui::GetContentRegionAvail().y - 2 * ImGui::GetStyle().WindowPadding.y;
    if (full_height) {
        // Size 0 by 0 takes all the space left in the parent, and taller content scrolls inside.
        // NavFlattened lets keyboard and gamepad focus cross the child's border.
        ImGui::BeginChild("game", ImVec2(0, 0), true, ImGuiWindowFlags_NavFlattened);
        section_body(m, t, remaining);
        ImGui::EndChild();
    } else {
        ImGui::BeginChildGrow("game");
        section_body(m, t, remaining);
        ImGui::EndChildGrow("game");
    }
    // Comes after the child has ended, so the probe refers to the whole section and not to the
    // last widget in it.
    qui_probe("game");
}
