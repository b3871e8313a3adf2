// BIOS and game file requests, the BIOS row of the SYSTEM section and the
// two dialogs about retail BIOS images the build does not carry yet.
#include "launcher/model.h"
#include "launcher/jobs.h"
#include "launcher/page_actions.h"
#include "launcher/page_ops.h"
#include "launcher/pages/pages.h"
#include "launcher/pages/pickers/picker.h"
#include "launcher/pages/probe.h"
#include "launcher/pages/widgets.h"
#include "launcher/shell/game_select.h"
#include "launcher/shell/theme.h"
#include "ui/imgui_compat.h"
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace {

ImVec4 col(const QuiTheme* t, int i) { return ImVec4(t->colors[i][0], t->colors[i][1], t->colors[i][2], t->colors[i][3]); }

// Missing and empty nouns both become null, so callers need a single test before falling back to
// "BIOS".
const char* bios_noun(const QuiModel* m) {
    return m->desc.bios_noun && m->desc.bios_noun[0] ? m->desc.bios_noun : nullptr;
}

// Accepts null, so the result of getenv can be passed in directly.
bool regular_file(const char* path) {
    std::error_code ec;
    return path && path[0] && std::filesystem::is_regular_file(path, ec);
}

// Null entries are skipped and a null array gives an empty list, which the browser's filter treats
// as "accept everything". The strings are copied, so the request does not depend on the caller's
// array.
std::vector<std::string> pattern_list(const char* const* patterns, int count) {
    std::vector<std::string> out;
    for (int i = 0; patterns && i < count; i++)
        if (patterns[i]) out.push_back(patterns[i]);
    return out;
}

bool has_prepare_job(const QuiModel* m) { return m->desc.jobs.prepare || m->desc.jobs.prepare_progress; }

// "Generate & rebuild…", enabled with a chosen game and a prepare job; its
// tooltip says what is missing.
bool generate_button(QuiModel* m) {
    bool game = m->has_game && m->game_path[0];
    bool enabled = game && has_prepare_job(m);
    ImGui::BeginDisabled(!enabled);
    bool pressed = ImGui::Button(qui_text("Generate & rebuild\xE2\x80\xA6"), ImVec2(200, 32));
    ImGui::EndDisabled();
    qui_probe("Generate & rebuild");
    // ImGui reports a disabled item as not hovered unless this flag is given, and the tooltip is
    // needed exactly when the button is disabled.
    if (!enabled && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
        // A missing prepare job is reported before a missing game, since choosing a disc would not
        // help without the job.
        const char* why = !has_prepare_job(m)
                              ? "Generate is unavailable (project/SDK not found).\nLaunch from Plumo Launcher, or run "
                                "the game from its source tree (src/current)."
                          : game ? "Generate is unavailable."
                                 : "Select a disc image first";
        ImGui::SetTooltip("%s", qui_text(why));
    }
    return pressed && enabled;
}

// The texts and actions in which the two dialogs differ. The static descriptions leave path null;
// each caller must set it on a copy before bios_dialog, which reads path[0] without a null check.
struct BiosDialog {
    const char* title;
    // Wrap width, measured from the cursor's position at the start of the text.
    float wrap;
    const char* intro;
    float intro_space;      // space below the intro
    const char* selection;  // "Selected:", "Current selection:"
    // Shown instead of selection and the path when path is empty, because an empty path stands for
    // OpenBIOS.
    const char* selection_openbios;
    const char* path;
    void (*generate)(QuiModel*);
    void (*use_openbios)(QuiModel*);
    void (*cancel)(QuiModel*);
};

// The switch dialog's OpenBIOS action: it ends the pending switch and then chooses the empty path,
// the same value the Clear button passes.
void use_openbios_from_switch(QuiModel* m) {
    qui_bios_switch_close(m);
    qui_bios_choose(m, "");
}

// A modal shown while its flag is set, centred when it opens.
void bios_dialog(QuiModel* m, const QuiTheme* t, bool* flag, const BiosDialog& d) {
    // ImGui finds the popup by this string, so the open test, OpenPopup and BeginPopupModal must
    // all use the same translated title.
    const char* id = qui_text(d.title);
    bool open = ImGui::IsPopupOpen(id);
    if (*flag && !open) ImGui::OpenPopup(id);
    // If the flag was cleared elsewhere while the popup is still open, drawing goes on so that the
    // popup can be closed below.
    if (!*flag && !open) return;
    // Centres only in the frame the popup appears; the pivot of 0.5, 0.5 puts the window's middle,
    // not its corner, on that point.
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    // EndPopup may be called only after a successful begin, so this return must skip it.
    if (!ImGui::BeginPopupModal(id, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
    if (*flag) {
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + d.wrap);
        ImGui::TextUnformatted(qui_text(d.intro));
        if (d.intro_space > 0) ImGui::Dummy(ImVec2(0, d.intro_space));
        if (d.path[0]) {
            ImGui::TextColored(col(t, QUI_COL_MUTED), "%s", qui_text(d.selection));
            ImGui::SameLine();
            // Paths go through "%s" because a percent sign in a file name would otherwise be read
            // as a format.
            ImGui::TextWrapped("%s", d.path);
        } else {
            ImGui::TextColored(col(t, QUI_COL_MUTED), "%s", qui_text(d.selection_openbios));
        }
        if (m->bios_status[0]) {
            ImGui::Dummy(ImVec2(0, 6));
            ImGui::TextColored(col(t, QUI_COL_WARNING), "%s", m->bios_status);
        }
        ImGui::PopTextWrapPos();
        ImGui::Dummy(ImVec2(0, 12));
        if (generate_button(m)) d.generate(m);
        ImGui::SameLine();
        if (ImGui::Button(qui_text("Use OpenBIOS"), ImVec2(130, 32))) d.use_openbios(m);
        qui_probe("Use OpenBIOS");
        ImGui::SameLine();
        if (ImGui::Button(qui_text("Cancel"), ImVec2(100, 32)) || qui_dialog_escape()) d.cancel(m);
        qui_probe("Cancel");
    }
    // The flag is read again because a button's action above may have cleared it; the popup then
    // closes in the same frame. CloseCurrentPopup acts on the popup being drawn, so it has to come
    // before EndPopup.
    if (!*flag) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}

}  // namespace

// Only starts the choice; the result arrives later through on_done. A null path means the user
// cancelled, and the present BIOS is kept.
void qui_bios_file_pick(QuiModel* m, const char* title, bool inline_browser) {
    if (!m) return;
    QuiPickerRequest r;
    r.kind = 0;
    r.title = title && title[0] ? title : "Select BIOS file";
    // The console's own patterns are used when it has any, with its label or "BIOS image" as the
    // description; otherwise the .bin and .rom defaults apply.
    if (m->desc.bios_patterns && m->desc.bios_pattern_count > 0) {
        r.patterns = pattern_list(m->desc.bios_patterns, m->desc.bios_pattern_count);
        r.filter_description = m->desc.bios_label && m->desc.bios_label[0] ? m->desc.bios_label : "BIOS image";
    } else {
        r.patterns = {"*.bin", "*.rom"};
        r.filter_description = "BIOS image (.bin .rom)";
    }
    // Empty when no BIOS is chosen, in which case the built-in browser's start folder falls back
    // to the game, the environment and so on.
    r.start_path = m->block.bios_path;
    r.inline_browser = inline_browser;
    // The callback holds the bare model pointer, so the model must outlive the open picker.
    r.on_done = [m](const char* path) {
        if (path) qui_bios_choose(m, path);
    };
    qui_picker_run(m, &r);
}

// Overwrites the whole request, including on_done, so a caller must set its callback after this
// call. A null m is allowed and just skips the current game as start path.
void qui_game_pick_request(QuiPickerRequest* out, QuiModel* m, const char* title, const char* const* patterns,
                           int count, const char* filter_label, bool inline_browser) {
    if (!out) return;
    *out = QuiPickerRequest{};
    out->kind = 0;
    out->title = title && title[0] ? title : "Select game file";
    out->patterns = pattern_list(patterns, count);
    out->filter_description = filter_label ? filter_label : "";
    // The hint counts only when the model has no existing game file, and only if it names an
    // existing file itself. With neither, start_path stays empty.
    const char* hint = getenv("VINTREL_DISC_HINT");
    if (m && regular_file(m->game_path)) out->start_path = m->game_path;
    else if (regular_file(hint)) out->start_path = hint;
    out->inline_browser = inline_browser;
}

void qui_game_file_pick(QuiModel* m, const char* title, const char* const* patterns, int count,
                        const char* filter_label, bool inline_browser) {
    QuiPickerRequest r;
    qui_game_pick_request(&r, m, title, patterns, count, filter_label, inline_browser);
    r.on_done = [m](const char* path) {
        if (path) qui_game_select(m, path);
    };
    qui_picker_run(m, &r);
}

// Lays out the label, the path and a 120-wide button at the right edge, then the status line, and
// a Clear button if a file is chosen.
void qui_bios_row(QuiModel* m, const QuiTheme* t) {
    const char* noun = bios_noun(m);
    const bool chosen = m->block.bios_path[0] != 0;
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(col(t, QUI_COL_MUTED), "%s", qui_text("BIOS"));
    ImGui::SameLine(0, t->metrics[QUI_MET_GAP_X]);
    const float x0 = ImGui::GetCursorPosX();
    const float avail = ImGui::GetContentRegionAvail().x;
    // A chosen path wins over the automatic result. Only the fixed phrases are translated below; a
    // path is shown as it is.
    const char* shown = chosen ? m->block.bios_path : m->bios_usable ? "Found automatically" : "Not selected";
    char fitted[QUI_PATH + 8];
    // The text gets what the button and one gap leave over, but at least 50: with 400 available
    // and a gap of 10 that is 270.
    qui_text_fit_left(chosen ? shown : qui_text(shown), std::max(50.0f, avail - 120 - t->metrics[QUI_MET_GAP_Y]),
                      fitted, sizeof fitted);
    ImGui::TextColored(col(t, chosen ? QUI_COL_TEXT : QUI_COL_MUTED), "%s", fitted);
    qui_probe("bios_path");
    // The button's right edge meets the end of the row. In a row narrower than 120 the offset
    // stops at 0, so the button does not slide left over the label.
    ImGui::SameLine(x0 + std::max(0.0f, avail - 120));
    if (ImGui::Button(qui_text("Select BIOS..."), ImVec2(120, 34))) {
        char title[128];
        if (noun) snprintf(title, sizeof title, qui_text("Select %s"), noun);
        // title is filled only when there is a noun; otherwise null is passed and the picker uses
        // "Select BIOS file".
        qui_bios_file_pick(m, noun ? title : nullptr, false);
    }
    qui_probe("Select BIOS...");

    char status[300];
    // A message already held by the model takes precedence over the composed "OK" or "required"
    // text.
    if (m->bios_status[0]) snprintf(status, sizeof status, "%s", m->bios_status);
    else snprintf(status, sizeof status, "%s %s", noun ? noun : "BIOS", qui_text(m->bios_usable ? "OK" : "required"));
    // Colour is decided apart from the text: a rejected file shows in the warning colour even
    // while a usable BIOS exists.
    bool good = m->bios_usable && !m->bios_rejected;
    ImGui::PushTextWrapPos(0);
    ImGui::TextColored(col(t, good ? QUI_COL_SUCCESS : QUI_COL_WARNING), "%s", status);
    ImGui::PopTextWrapPos();
    qui_probe("bios_status");

    if (chosen) {
        if (ImGui::Button(qui_text("Clear"), ImVec2(0, 34))) qui_bios_choose(m, "");
        qui_probe("Clear");
        if (ImGui::IsItemHovered())
            ImGui::SetTooltip(qui_text("Forget this file and look for %s automatically (beside the game, then in bios/)."),
                              noun ? noun : "BIOS");
    }
}

// The path shown is the pending one, not the BIOS in use. The fixed texts are static, so the path
// is put into a fresh copy each frame.
void qui_bios_switch_dialog(QuiModel* m, const QuiTheme* t) {
    static const BiosDialog d = {
        "Switch BIOS?", 420,
        "This retail BIOS is not compiled into the current build yet. Generate & rebuild will emit its BIOS C and "
        "rebuild the game binary with your current disc and toolchain. OpenBIOS switches never need this \xE2\x80\x94 "
        "use Use OpenBIOS instead.",
        8, "Selected:", "Selected: OpenBIOS", nullptr, qui_bios_switch_generate, use_openbios_from_switch,
        qui_bios_switch_close};
    BiosDialog now = d;
    now.path = m->bios_pending_path;
    bios_dialog(m, t, &m->bios_switch_dialog, now);
}

// Unlike the switch dialog, this one shows the BIOS already selected, and its buttons have their
// own set of actions.
void qui_bios_not_ready_dialog(QuiModel* m, const QuiTheme* t) {
    static const BiosDialog d = {
        "BIOS not ready to Play", 440,
        "The selected retail BIOS is not compiled into this build. Generate & rebuild with it (same disc and "
        "toolchain), switch to OpenBIOS to Play without rebuilding, or cancel and keep the current selection.",
        0, "Current selection:", "Current selection: OpenBIOS", nullptr, qui_bios_dialog_generate,
        qui_bios_dialog_use_openbios, qui_bios_dialog_close};
    BiosDialog now = d;
    now.path = m->block.bios_path;
    bios_dialog(m, t, &m->bios_not_ready_dialog, now);
}
