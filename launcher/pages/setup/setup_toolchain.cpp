// The wizard's toolchain screen: install or update the portable build
// toolchain by download or from a zip, or keep the installed one.
#include "launcher/actions.h"
#include "launcher/model.h"
#include "launcher/page_ops.h"
#include "launcher/pages/pickers/picker.h"
#include "launcher/pages/probe.h"
#include "launcher/pages/setup/setup_rules.h"
#include "launcher/pages/setup/setup_screens.h"
#include "launcher/pages/theme_colors.h"
#include "launcher/pages/widgets.h"
#include "launcher/setting_ops.h"
#include "launcher/media_paths.h"
#include "platform/text_copy.h"
#include <cstdio>

namespace {

// Shown in place of a version that is empty.
const char kDash[] = "\xE2\x80\x94";

// Opens a picker at the current zip and stores the choice in the model, where the zip row reads it
// on a later draw. The callback captures the model pointer by value, because the request itself is
// a local.
void zip_request(QuiModel* m) {
    QuiPickerRequest r;
    r.kind = 0;
    r.title = "Select cmake-clang-v1 toolchain zip";
    r.patterns = {"*.zip"};
    r.filter_description = "Toolchain zip archives";
    r.start_path = m->toolchain_zip;
    r.inline_browser = true;
    r.on_done = [m](const char* path) {
        // Cancelling keeps both the earlier zip and the error on display.
        if (!path) return;
        plat_copy_text(m->toolchain_zip, sizeof m->toolchain_zip, path);
        // The error may concern the previous zip, so a new choice removes it.
        m->error[0] = 0;
    };
    qui_picker_run(m, &r);
}

// The zip row: where to get one, the chosen zip and its Browse button.
void zip_block(QuiModel* m, const QuiTheme* t) {
    const QuiHostJobs& j = m->desc.jobs;
    const ImVec4 muted = qui_theme_vec4(t, QUI_COL_MUTED);
    ImGui::TextUnformatted(qui_text("Toolchain zip"));
    char line[256];
    // The name falls back to a general phrase, so the format always gets a string to print.
    snprintf(
        line, sizeof line, qui_text("Select a cmake-clang-v1 zip from the releases of %s:"),
        j.toolchain_repo_name && *j.toolchain_repo_name ? j.toolchain_repo_name : qui_text("the toolchain repository"));
    qui_setup_wrapped(muted, line);
    qui_setup_link(qui_text("Releases page##tc_releases"), j.toolchain_releases_url);
    qui_probe("tc_releases");

    // "OK" means only that a path has been chosen; the zip is not opened or checked here.
    const bool chosen = m->toolchain_zip[0] != 0;
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(qui_theme_vec4(t, chosen ? QUI_COL_SUCCESS : QUI_COL_WARNING), "%s",
                       qui_text(chosen ? "OK" : "Needed"));
    ImGui::SameLine();
    char fitted[QUI_PATH + 8];
    qui_text_fit_left(chosen ? m->toolchain_zip : qui_text("(none selected)"), 320, fitted, sizeof fitted);
    ImGui::TextColored(chosen ? qui_theme_vec4(t, QUI_COL_TEXT) : muted, "%s", fitted);
    qui_probe("tc_zip_path");
    ImGui::SameLine();
    // Covers just the Browse button. The pop below must stay paired with it, or the padding would
    // leak into the widgets that follow.
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(12, 6));
    if (ImGui::Button(qui_text("Browse zip\xE2\x80\xA6##tc"), ImVec2(128, 32))) zip_request(m);
    ImGui::PopStyleVar();
    qui_probe("Browse zip##tc");
}

}  // namespace

// Draws the toolchain step for a first installation or for an update, and passes the user's
// decision on. The checkbox chooses between download and zip, the readiness test enables the main
// button, and that button starts the installation. m is used without a null check.
void qui_setup_toolchain_screen(QuiModel* m, const QuiTheme* t) {
    const QuiHostJobs& j = m->desc.jobs;
    // An update needs an installed toolchain, a newer one and no earlier skip. This one flag
    // selects the wording, the colour of the version line and the Skip button, so they always
    // agree.
    const bool update = m->toolchain_present && m->toolchain_update && !m->toolchain_update_skipped;
    const ImVec4 muted = qui_theme_vec4(t, QUI_COL_MUTED);
    char line[512];

    ImGui::TextColored(qui_theme_vec4(t, QUI_COL_ACCENT), "%s", qui_text(update ? "Toolchain update" : "Build tools"));
    qui_probe("tc_heading");
    // Both texts take the game title as their single argument. The result is cut to the size of
    // line if it is longer.
    snprintf(
        line, sizeof line,
        qui_text(update ? "%s found a newer portable cmake/clang pack. Update now (recommended), keep your current "
                          "install for this session, or install from an offline zip."
                        : "%s builds game sources on your machine. Install the portable cmake/clang pack "
                          "(cmake-clang-v1), or provide a matching zip for offline setup."),
        qui_setup_title(m));
    qui_setup_wrapped(muted, line);
    ImGui::Dummy(ImVec2(0, 12));

    ImGui::TextUnformatted(qui_text("1. Portable toolchain"));
    qui_setup_wrapped(
        muted, qui_text("Automatic download pulls the latest cmake-clang-v1 release and caches it for reuse across "
                        "titles (no per-game version pin). Uncheck to browse a local zip instead (for offline "
                        "machines, grab a release asset from the repo below)."));
    // On a first installation with neither version known the line is left out. If one is known,
    // the other is shown as a dash.
    if (update || m->toolchain_installed[0] || m->toolchain_latest[0]) {
        ImGui::TextColored(qui_theme_vec4(t, update ? QUI_COL_WARNING : QUI_COL_SUCCESS),
                           qui_text("Installed: %s   Latest: %s"),
                           m->toolchain_installed[0] ? m->toolchain_installed : kDash,
                           m->toolchain_latest[0] ? m->toolchain_latest : kDash);
        qui_probe("tc_versions");
    }
    ImGui::TextColored(muted, "%s", qui_text("Source / manual download:"));
    // SameLine is called only when a link follows; otherwise the checkbox below would be pulled up
    // onto this line.
    if (j.toolchain_repo_url && *j.toolchain_repo_url) {
        ImGui::SameLine();
        qui_setup_link(j.toolchain_repo_name, j.toolchain_repo_url);
        qui_probe("tc_repo");
    }

    // The checkbox edits a local copy, which is written back only on the frame of a click. Turning
    // the download on also drops the error, while turning it off leaves it.
    bool automatic = m->toolchain_auto_download;
    if (ImGui::Checkbox(qui_text(update ? "Download toolchain update##tc" : "Download latest portable toolchain##tc"),
                        &automatic)) {
        m->toolchain_auto_download = automatic;
        if (automatic) m->error[0] = 0;
    }
    qui_probe("tc_auto");
    // Reads the field after the checkbox has stored it, so the zip row appears or goes in the same
    // frame as the click.
    if (!m->toolchain_auto_download) zip_block(m, t);

    if (m->status[0]) qui_setup_wrapped(qui_theme_vec4(t, QUI_COL_SUCCESS), m->status);
    if (m->error[0]) qui_setup_wrapped(qui_theme_vec4(t, QUI_COL_WARNING), m->error);
    ImGui::Dummy(ImVec2(0, 14));

    // Evaluated after the checkbox, so a changed choice enables or disables the button at once.
    const bool ready = qui_toolchain_step_ready(m);
    ImGui::BeginDisabled(!ready);
    const bool next = ImGui::Button(qui_text(update ? "Update##tc_next" : "Next##tc_next"), ImVec2(140, 34));
    ImGui::EndDisabled();
    qui_probe("tc_next");
    if (!ready && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("%s", qui_text("Enable automatic download or select a toolchain zip"));
    // A disabled button never reports a press, so the installation starts only when the step was
    // ready.
    if (next) qui_toolchain_install_start(m);
    // Skipping makes sense only when there is an installed toolchain to keep, which update
    // guarantees. The button does not depend on ready, so it works without a download or a zip
    // selected.
    if (update) {
        ImGui::SameLine();
        if (ImGui::Button(qui_text("Skip for now##tc_skip"), ImVec2(140, 34))) qui_toolchain_keep(m);
        qui_probe("tc_skip");
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", qui_text("Keep the installed toolchain for this session."));
    }
}
