// The wizard's setup screen: the BIOS, the game (or every disc of a set),
// the optional prepare job, and the buttons that go back, rebuild or
// continue to the launcher.
#include "launcher/actions.h"
#include "launcher/disc_sets.h"
#include "launcher/model.h"
#include "launcher/page_actions.h"
#include "launcher/page_ops.h"
#include "launcher/pages/pages.h"
#include "launcher/pages/pickers/picker.h"
#include "launcher/pages/probe.h"
#include "launcher/pages/setup/setup_rules.h"
#include "launcher/pages/setup/setup_screens.h"
#include "launcher/pages/theme_colors.h"
#include "launcher/pages/widgets.h"
#include "launcher/profiles.h"
#include "launcher/setting_ops.h"
#include "launcher/shell/game_select.h"
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <string>

namespace {

// What the screen is drawn for.
struct Setup {
    // As returned by qui_console_kind: 1 PlayStation, 2 Game Boy Advance, 3 Super Nintendo, 0 for
    // others.
    int kind;             // console kind
    // g and p are never both true, because qui_setup_screen offers the prepare step only when
    // generate is unavailable.
    bool g, r, p, b;      // generate available, rebuild needed, prepare offered, BIOS needed
    // Both strings are borrowed from the model or are literals, and neither is empty, since the
    // functions that supply them fall back to a default.
    const char* title;
    const char* noun;
};

const char kDiscAdvice[] =
    "PlayStation games here accept a .cue with its .bin tracks, a compressed .chd dump, or an official re-release "
    ".car image. The number of tracks matters: multitrack discs usually come as Redump-formatted dumps, which you can "
    "make from your own disc with a disc-dumping tool. A single-track .bin or .iso cannot be converted to multitrack.";

// "OK" in the success colour or "Needed" in the warning colour, then the
// path cut to width (or the placeholder, muted).
void path_row(const QuiTheme* t, bool ok, const char* path, const char* placeholder, float width,
              const char* probe_id) {
    // Lowers the text to the baseline of a framed widget, so that it lines up with the button the
    // caller puts on the same row.
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(qui_theme_vec4(t, ok ? QUI_COL_SUCCESS : QUI_COL_WARNING), "%s", qui_text(ok ? "OK" : "Needed"));
    ImGui::SameLine();
    // Independent of ok: a chosen path can still read "Needed", and a row without a path can read
    // "OK", as when OpenBIOS is in use.
    const bool chosen = path && *path;
    char fitted[QUI_PATH + 8];
    qui_text_fit_left(chosen ? path : qui_text(placeholder), width, fitted, sizeof fitted);
    ImGui::TextColored(qui_theme_vec4(t, chosen ? QUI_COL_TEXT : QUI_COL_MUTED), "%s", fitted);
    qui_probe(probe_id);
}

// The padding is pushed for this one button and popped before returning, so later widgets keep the
// theme's value.
bool padded_button(const char* label, const ImVec2& size) {
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(12, 6));
    const bool pressed = ImGui::Button(label, size);
    ImGui::PopStyleVar();
    return pressed;
}

// Draws the BIOS step, which the screen calls only when the host needs a BIOS. The kind selects
// the wording, and kind 1 also gets a button that returns to OpenBIOS. Whether the row reads "OK"
// comes from m->bios_usable and not from the presence of a path.
void bios_block(QuiModel* m, const QuiTheme* t, const Setup& s) {
    const ImVec4 muted = qui_theme_vec4(t, QUI_COL_MUTED);
    // These start uninitialised, so every branch below has to set all four.
    const char *heading, *request, *placeholder, *help;
    if (s.kind == 2) {
        heading = "1. GBA BIOS (required)";
        request = "Select GBA BIOS (gba_bios.bin)";
        placeholder = "(none selected)";
        help = "Browse for your gba_bios.bin dump (16 KB, identified by its SHA-1, dumped from your own Game Boy "
               "Advance); setup packages do not ship a redistributable GBA BIOS.";
    } else if (s.kind == 1) {
        heading = "1. PlayStation BIOS (optional)";
        request = "Select PlayStation BIOS (SCPH1001.BIN)";
        placeholder = "OpenBIOS";
        help = "Optional \xE2\x80\x94 OpenBIOS is used unless you browse for a retail dump (exactly 512 KB).";
    } else {
        heading = "1. BIOS";
        request = "Select BIOS file";
        placeholder = "(none selected)";
        help = "Browse for a BIOS image required by this console.";
    }
    ImGui::TextUnformatted(qui_text(heading));
    qui_setup_wrapped(muted, qui_text(help));
    path_row(t, m->bios_usable, m->block.bios_path, placeholder, 300, "setup_bios_path");
    ImGui::SameLine();
    if (padded_button(qui_text("Browse BIOS##setup"), ImVec2(120, 32))) qui_bios_file_pick(m, request, true);
    qui_probe("Browse BIOS##setup");
    if (s.kind == 1) {
        ImGui::SameLine();
        const bool chosen = m->block.bios_path[0] != 0;
        // Without a BIOS path OpenBIOS is already in use and there is nothing to switch. The
        // button is then disabled, and its tooltip needs AllowWhenDisabled to appear at all.
        ImGui::BeginDisabled(!chosen);
        const bool use = ImGui::Button(qui_text("Use OpenBIOS##setup"), ImVec2(128, 32));
        ImGui::EndDisabled();
        qui_probe("Use OpenBIOS##setup");
        if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
            ImGui::SetTooltip("%s", qui_text(chosen ? "Switch to bundled OpenBIOS (no rebuild)."
                                                    : "OpenBIOS is already selected."));
        if (use) qui_bios_choose(m, "");
    }
    if (m->bios_status[0]) {
        // A retail BIOS or a needed rebuild turns the status into a warning; otherwise it is drawn
        // muted.
        qui_setup_wrapped(m->bios_retail || m->bios_needs_rebuild ? qui_theme_vec4(t, QUI_COL_WARNING) : muted,
                          m->bios_status);
        qui_probe("setup_bios_status");
    }
    ImGui::Dummy(ImVec2(0, 12));
}

// Depends on the profile's media kind and not on the console kind taken from the name, so the two
// can differ. Without a profile it is false.
bool disc_profile(const QuiModel* m) { return m->profile && m->profile->media_kind == 1; }

// Draws the game step in one of two forms: the disc list for a set of several discs, or a single
// path row with a Browse button. step is the number shown in the heading, already as text.
void game_block(QuiModel* m, const QuiTheme* t, const Setup& s, const char* step) {
    const ImVec4 muted = qui_theme_vec4(t, QUI_COL_MUTED);
    char line[512];
    // A set is finished inside this branch, so the single path row, the disc section and the track
    // warning below are for one image only.
    if (qui_disc_count(m) > 1) {
        snprintf(line, sizeof line, qui_text("%s. Disc images (%d)"), step, qui_disc_count(m));
        ImGui::TextUnformatted(line);
        // The count of 6 passed to qui_setup_discs must follow this list when an entry is added or
        // removed.
        static const char* const kPatterns[] = {"*.cue", "*.bin", "*.img", "*.iso", "*.car", "*.chd"};
        const std::string help = std::string(kDiscAdvice) + " Always point Generate at the .cue when one exists.";
        qui_setup_discs(m, t, kPatterns, 6, "Disc image (.cue .bin .img .iso .car .chd)", help.c_str());
        return;
    }
    snprintf(line, sizeof line, qui_text("%s. %s image"), step, s.noun);
    ImGui::TextUnformatted(line);
    if (s.kind == 1) {
        qui_setup_wrapped(muted, qui_text(kDiscAdvice));
        qui_setup_link(qui_text("Disc-dumping tool project page##disc_tool"), m->desc.jobs.disc_tool_url);
    } else {
        const char* hint = s.kind == 2   ? "Select your verified Game Boy Advance ROM (.gba)."
                           : s.kind == 3 ? "Select your Super Nintendo ROM (.sfc / .smc)."
                                         : "Select your game ROM file.";
        qui_setup_wrapped(muted, qui_text(hint));
    }
    const bool chosen = m->has_game && m->game_path[0];
    // A size of "--" counts as not ready even though a path is set. The size is compared only when
    // a game is chosen, and for a disc profile the verdicts 0 and 3 also keep the row at "Needed".
    bool needed = !chosen || strcmp(m->game_size, "--") == 0;
    if (disc_profile(m) && (m->disc_check.verdict == 0 || m->disc_check.verdict == 3)) needed = true;
    path_row(t, !needed, chosen ? m->game_path : "", "(none selected)", 360, "setup_game_path");
    ImGui::SameLine();
    char label[96], title[160];
    snprintf(label, sizeof label, qui_text("Browse %s##setup"), s.noun);
    // Both formats take the noun as their one argument. Only kind 1 names disc extensions in the
    // picker's title.
    snprintf(title, sizeof title, qui_text(s.kind == 1 ? "Select %s (.cue/.bin/.car/.chd)" : "Select %s"), s.noun);
    if (ImGui::Button(label, ImVec2(128, 32))) {
        // The host's game patterns when it lists any, else the profile's.
        const char* const* patterns = m->desc.image_patterns;
        // Patterns, count and filter label are replaced together, so a list never appears under
        // the other source's label. With no usable host list and no profile, the host's values go
        // to the picker as they are.
        int count = m->desc.image_pattern_count;
        const char* filter = m->desc.image_label;
        if ((!patterns || count <= 0) && m->profile) {
            patterns = m->profile->image_patterns;
            count = m->profile->image_pattern_count;
            filter = m->profile->image_label;
        }
        qui_game_file_pick(m, title, patterns, count, filter, true);
    }
    qui_probe("Browse game##setup");
    if (disc_profile(m)) qui_disc_section(m, t, ImGui::GetContentRegionAvail().x);
    if (s.kind == 1 && chosen) {
        const char* dot = strrchr(m->game_path, '.');
        const char* slash = strrchr(m->game_path, '/');
        // The last dot must come after the last slash to belong to the file name. "/roms/Game.BIN"
        // gives ".BIN", which matches because case is ignored, and the warning shows the suffix as
        // it is written in the path.
        if (dot && (!slash || dot > slash) && (strcasecmp(dot, ".bin") == 0 || strcasecmp(dot, ".img") == 0)) {
            snprintf(line, sizeof line,
                     qui_text("You picked a track image (%s). Prefer the matching .cue in the same folder so "
                              "multitrack discs are handled correctly."),
                     dot);
            qui_setup_wrapped(qui_theme_vec4(t, QUI_COL_WARNING), line);
            qui_probe("setup_track_warning");
        }
    }
}

// Asks for the source file of a prepare job and starts the job from the picker's callback. It is
// used when the job does not take the selected game, and kind decides which file types are listed.
void prepare_request(QuiModel* m, int kind) {
    QuiPickerRequest r;
    r.kind = 0;
    if (kind == 1) {
        r.title = "Select disc (.cue/.bin/.car)";
        r.patterns = {"*.cue", "*.bin", "*.car"};
        r.filter_description = "PlayStation disc (.cue/.bin/.car)";
    } else {
        r.title = "Select raw disc dump to convert";
        r.patterns = {"*.cue", "*.iso", "*.bin", "*.img", "*.car", "*.chd", "*.*"};
        r.filter_description = "Disc dump";
    }
    // The current game path is the starting point, though the file picked here does not replace it
    // in this function.
    r.start_path = m->game_path;
    r.inline_browser = true;
    // The lambda keeps its own copy of the model pointer, since the request is a local. A null
    // path starts no job.
    r.on_done = [m](const char* path) {
        if (path) qui_disc_prepare_start(m, path);
    };
    qui_picker_run(m, &r);
}

// Draws the optional job step. The host's title, help and button label take precedence over the
// built-in texts when they are not empty. The button then either opens a picker or starts at once
// with the selected game, depending on prepare_uses_game.
void prepare_block(QuiModel* m, const QuiTheme* t, const Setup& s, int step) {
    const QuiHostJobs& j = m->desc.jobs;
    ImGui::Dummy(ImVec2(0, 12));
    char line[256];
    if (j.step_title && *j.step_title) snprintf(line, sizeof line, "%d. %s", step, j.step_title);
    else
        snprintf(line, sizeof line, "%d. %s", step,
                 qui_text(s.kind == 1 ? "Generate from disc" : "Convert raw dump (optional)"));
    ImGui::TextUnformatted(line);
    if (j.step_help && *j.step_help) qui_setup_wrapped(qui_theme_vec4(t, QUI_COL_TEXT), j.step_help);
    else
        qui_setup_wrapped(qui_theme_vec4(t, QUI_COL_MUTED),
                qui_text(s.kind == 1 ? "Uses the selected disc image (.cue + track .bin files, or a single-file "
                                       ".bin/.car) with the local SDK, then verifies digests against the game "
                                       "identity. Always point Generate at the .cue when one exists."
                                     : "If your disc image is a raw dump that this game cannot boot directly, "
                                       "convert it here. Output is written next to the game."));
    // The host's own label comes first, then the rebuild wording when the job chains a build and a
    // rebuild exists, and last the wording for the console kind.
    const char* label = j.button_label && *j.button_label ? j.button_label
                        : j.chain_build && j.rebuild     ? "Generate & rebuild\xE2\x80\xA6"
                        : s.kind == 1                    ? "Prepare disc\xE2\x80\xA6"
                                                         : "Convert raw dump\xE2\x80\xA6";
    char id[160];
    snprintf(id, sizeof id, "%s##setup_prepare", qui_text(label));
    // Here the picker supplies the source, so the button needs no selected game and is never
    // disabled.
    if (!j.prepare_uses_game) {
        if (ImGui::Button(id, ImVec2(240, 32))) prepare_request(m, s.kind);
        qui_probe("setup_prepare");
        return;
    }
    // Requires a chosen game whose size is known, as the game row does. The disc verdict is not
    // part of this test.
    const bool ready = m->has_game && m->game_path[0] && strcmp(m->game_size, "--") != 0;
    ImGui::BeginDisabled(!ready);
    const bool pressed = ImGui::Button(id, ImVec2(240, 32));
    ImGui::EndDisabled();
    qui_probe("setup_prepare");
    // IsItemHovered refers to the item drawn last, so this has to stay next to the button and
    // ahead of any other widget.
    if (!ready && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip(qui_text("Select a verified %s first"), s.noun);
    if (pressed) qui_disc_prepare_start(m, m->game_path);
}

// Clearing the skipped flag lets the toolchain screen offer a pending update again. The messages
// are cleared because both screens draw the same status and error fields.
void back_to_toolchain(QuiModel* m) {
    m->wizard_step = 0;
    m->toolchain_step_done = false;
    m->toolchain_update_skipped = false;
    m->status[0] = 0;
    m->error[0] = 0;
}

// Draws the bottom row. After the optional Back button exactly one of three endings applies: the
// rebuild pair, the automatic finish without a button, or the confirm button. The early returns
// keep them apart.
void buttons(QuiModel* m, const QuiTheme* t, const Setup& s) {
    if (m->desc.jobs.toolchain_required) {
        if (ImGui::Button(qui_text("Back"), ImVec2(100, 34))) back_to_toolchain(m);
        qui_probe("setup_back");
        ImGui::SameLine();
    }
    // With a rebuild pending and no prepare step there is no continue button: the user either
    // rebuilds or returns to OpenBIOS. If the prepare step is offered, control goes on to the
    // endings below.
    if (s.r && !s.p) {
        // A null reason means that generating is allowed; any other value disables the button and
        // becomes its tooltip.
        const char* reason = qui_generate_block_reason(m);
        ImGui::BeginDisabled(reason != nullptr);
        const bool generate = ImGui::Button(qui_text("Generate & rebuild"), ImVec2(220, 34));
        ImGui::EndDisabled();
        qui_probe("setup_generate");
        if (reason && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
            ImGui::SetTooltip("%s", qui_text(reason));
        ImGui::SameLine();
        const bool openbios = ImGui::Button(qui_text("Use OpenBIOS"), ImVec2(130, 34));
        qui_probe("setup_openbios");
        if (ImGui::IsItemHovered())
            ImGui::SetTooltip("%s", qui_text("Play now with the bundled OpenBIOS (no rebuild)."));
        // The presses are acted on after both buttons are drawn, so the whole pair reflects one
        // state of the model.
        if (generate) qui_generate_start(m);
        if (openbios) qui_bios_choose(m, "");
        return;
    }
    if (m->desc.jobs.continue_automatically) {
        // Tested on each frame that gets here, so the wizard finishes without a click once it can
        // continue. An m->action of 3 holds the call back.
        if (qui_setup_can_continue(m) && m->action != 3) qui_setup_finish(m);
        return;
    }
    char label[96];
    if (s.g && s.b) snprintf(label, sizeof label, qui_text("Confirm BIOS and %s"), s.noun);
    else if (s.g) snprintf(label, sizeof label, qui_text("Confirm %s"), s.noun);
    else snprintf(label, sizeof label, "%s", qui_text("Continue to launcher"));
    const bool ready = qui_setup_can_continue(m);
    ImGui::BeginDisabled(!ready);
    const bool pressed = ImGui::Button(label, ImVec2(220, 34));
    ImGui::EndDisabled();
    qui_probe("setup_continue");
    if (!ready && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
        // The button's state comes from qui_setup_can_continue and the reason from a separate
        // function, which may find none. No tooltip is drawn then.
        const std::string why = qui_setup_continue_block(m);
        if (!why.empty()) ImGui::SetTooltip("%s", why.c_str());
    }
    if (pressed) qui_setup_finish(m);
}

}  // namespace

// Collects the state into a Setup on each frame and draws the steps from top to bottom, ending
// with the buttons. The flags are read before any widget runs, so a BIOS change made in this frame
// reaches the heading and the choice of buttons on the next one. m must not be null.
void qui_setup_screen(QuiModel* m, const QuiTheme* t) {
    const QuiHostJobs& j = m->desc.jobs;
    Setup s;
    s.kind = qui_console_kind(m->desc.console_name);
    s.g = qui_generate_available(m);
    s.r = qui_bios_needs_rebuild(m);
    const bool prepare = j.prepare || j.prepare_progress;
    // Either of the host's two prepare entries is enough to offer the step, but an available
    // generate hides it.
    s.p = prepare && !s.g;
    s.b = m->desc.needs_bios != 0;
    s.title = qui_setup_title(m);
    s.noun = qui_setup_noun(m);

    const QuiSetupHeading h = qui_setup_heading(s.kind, s.g, s.r, s.b, s.title, s.noun);
    ImGui::TextColored(qui_theme_vec4(t, QUI_COL_ACCENT), "%s", qui_text(h.heading.c_str()));
    qui_probe("setup_heading");
    qui_setup_wrapped(qui_theme_vec4(t, QUI_COL_MUTED), qui_text(h.text.c_str()));
    ImGui::Dummy(ImVec2(0, 10));

    if (s.b) bios_block(m, t, s);
    // The BIOS step takes number 1 when it is drawn, which makes the game 2 and the job 3. Without
    // it they are 1 and 2.
    game_block(m, t, s, s.b ? "2" : "1");
    if (s.p) prepare_block(m, t, s, s.b ? 3 : 2);

    // Read after the steps, so a message from the disc search appears in the same frame.
    if (m->status[0]) qui_setup_wrapped(qui_theme_vec4(t, QUI_COL_SUCCESS), m->status);
    if (m->error[0]) qui_setup_wrapped(qui_theme_vec4(t, QUI_COL_WARNING), m->error);
    ImGui::Dummy(ImVec2(0, 14));
    buttons(m, t, s);
}
