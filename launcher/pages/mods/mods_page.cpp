// The Mods page: the ROM patch box, the banner of packages that could not
// be loaded, and the switch between the Features and Installed packages
// views.
#include "launcher/model.h"
#include "launcher/pages/mods/mods_draw.h"
#include "launcher/pages/mods/mods_rules.h"
#include "launcher/pages/pages.h"
#include "launcher/pages/probe.h"
#include "launcher/pages/theme_colors.h"
#include "mods/page.h"
#include "ui/imgui_compat.h"
#include <cstring>

namespace {

// Draws the page from top to bottom. The ROM patch box needs only the model, while everything
// below it needs the provider's operation table, so the page ends after the box when there is
// none. The load-error banner comes next and draws nothing if either of its callbacks is absent or
// the count is not positive. Last, mods_view in the model picks the view, 0 for Features and 1 for
// Installed packages.
void load_error_banner(const ModPageOps* ops, const QuiTheme* t) {
    if (!ops->broken_count || !ops->broken_row) return;
    const int n = ops->broken_count(ops->context);
    if (n <= 0) return;
    const std::string title = qui_mods_banner_title(n);
    const bool open = qui_mods_header("##mod_load_errors", title.c_str(), false);
    qui_probe(title.c_str());
    if (open) {
        qui_mods_text(t, QUI_COL_MUTED,
                      "These are not installed. Fix the manifest and restart, or run: psxmod validate <path>", true);
        ModIssueRow row;
        for (int i = 0; i < n; i++) {
            // One row serves all packages, so it is cleared before each call; otherwise a field
            // the provider leaves unset would show the previous package's text.
            memset(&row, 0, sizeof row);
            if (!ops->broken_row(ops->context, i, &row)) continue;
            ImGui::PushID(i);
            qui_mods_text(t, QUI_COL_WARNING, row.message, true);
            if (row.key[0]) qui_mods_text(t, QUI_COL_TEXT, row.key, true);
            ImGui::Spacing();
            ImGui::PopID();
        }
    }
    ImGui::Separator();
    ImGui::Spacing();
}

}  // namespace

void qui_mods_page(QuiModel* m, const QuiTheme* t) {
    if (!m) return;
    const ModPageOps* ops = qui_mods_ops(m);
    if (m->rom_patch_offered) {
        qui_rom_patch_section(m, t);
        if (ops) ImGui::Dummy(ImVec2(0, 8));
    }
    if (!ops) return;
    load_error_banner(ops, t);
    if (!qui_mods_has_features(ops)) {
        // Overwrites a stored 0, so the Features view is not drawn for a provider that lacks any
        // of its callbacks.
        m->mods_view = 1;
    } else {
        if (ImGui::RadioButton("Features", m->mods_view == 0)) m->mods_view = 0;
        qui_probe("Features");
        ImGui::SameLine();
        if (ImGui::RadioButton("Installed packages", m->mods_view == 1)) m->mods_view = 1;
        qui_probe("Installed packages");
        ImGui::Spacing();
    }
    // Read after the radio buttons, so a click changes the view in the same frame.
    if (m->mods_view == 0) qui_mods_features_view(m, t);
    else qui_mods_packages_view(m, t);
}
