// The Mods page's Installed packages view: the package list with its
// search, and the selected package's texts, versions, removal and (for a
// provider that works per package) its switch and options.
#include "launcher/model.h"
#include "launcher/mods_filters.h"
#include "launcher/pages/mods/mods_draw.h"
#include "launcher/pages/mods/mods_options.h"
#include "launcher/pages/mods/mods_rules.h"
#include "launcher/pages/pages.h"
#include "launcher/pages/probe.h"
#include "launcher/pages/theme_colors.h"
#include "launcher/pages/widgets.h"
#include "mods/page.h"
#include "ui/imgui_compat.h"
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace {

// Draws the packages view: the searchable list on the left and the selected package's details on
// the right, joined by m->mods_package_sel. Both halves read packages through row_read, which
// clears the buffer, asks the provider and turns down packages that are not to be shown.
// package_list runs first and repairs the selection that package_detail then reads. For a provider
// without features the details also hold the package's own switch and options. Changes go to the
// provider at once, and a refusal is reported through qui_mods_fail_status.
bool row_read(const ModPageOps* ops, int index, ModPackageRow* row) {
    memset(row, 0, sizeof *row);
    return ops->package_row(ops->context, index, row) && qui_mod_package_shown(ops, row->id);
}

void package_list(QuiModel* m, const QuiTheme* t, const ModPageOps* ops, bool package_mode) {
    // Flattened, as the detail: arrows reach the rows without entering the frame.
    ImGui::BeginChild("##mod_list", ImVec2(300, 0), true, ImGuiWindowFlags_NavFlattened);
    const int n = ops->package_count(ops->context);
    auto row = std::make_unique<ModPackageRow>();
    int first_shown = -1, drawn = 0;
    bool selection_shown = false;
    for (int j = 0; j < n; j++) {
        if (!row_read(ops, j, row.get())) continue;
        if (first_shown < 0) first_shown = j;
        // Noted before the search filter, so a selected package that the search hides remains
        // selected and its details stay on the right.
        if (j == m->mods_package_sel) selection_shown = true;
        if (!qui_mod_package_matches(m->mods_search, row.get())) continue;
        // The provider's index serves as id, selection and probe name, so rows skipped by the
        // search do not shift the others.
        ImGui::PushID(j);
        const std::string label = qui_mod_package_label(*row, package_mode);
        if (qui_mods_selectable("##package", label.c_str(), j == m->mods_package_sel, 52)) m->mods_package_sel = j;
        qui_probe(("mod_package:" + std::to_string(j)).c_str());
        if (row->needs_attention) qui_mods_text(t, QUI_COL_WARNING, row->status);
        ImGui::PopID();
        drawn++;
    }
    if (drawn == 0) {
        qui_mods_text(t, QUI_COL_MUTED, "No matching packages.");
        qui_probe("No matching packages.");
    }
    // Moves the selection only when its package is not shown at all. The rows are already drawn,
    // so the highlight follows in the next frame, while the details use the new index right away.
    if (!selection_shown && first_shown >= 0) m->mods_package_sel = first_shown;
    ImGui::EndChild();
}

void version_combo(QuiModel* m, const ModPageOps* ops, const ModPackageRow& row) {
    if (!ops->version_count || !ops->version_row || !ops->select_version) return;
    const int n = ops->version_count(ops->context, row.id);
    // With a single version there is nothing to choose, so no list is drawn; package_detail makes
    // the same test before it places the list on the line.
    if (n <= 1) return;
    ImGui::SetNextItemWidth(170);
    if (qui_combo_begin("##mod_version", row.version)) {
        ModVersionRow v;
        for (int i = 0; i < n; i++) {
            memset(&v, 0, sizeof v);
            if (!ops->version_row(ops->context, row.id, i, &v)) continue;
            ImGui::PushID(i);
            // The provider is asked only when an entry is picked. The closed list shows
            // row.version, which is read again in the next frame, so a refused pick leaves the old
            // version on show.
            if (qui_mods_selectable("##version", v.version, v.selected != 0, 0) &&
                !ops->select_version(ops->context, row.id, v.version))
                qui_mods_fail_status(m);
            qui_probe(("mod_version:" + std::string(v.version)).c_str());
            if (v.selected) ImGui::SetItemDefaultFocus();
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    qui_probe("##mod_version");
    qui_mods_tooltip("Select an installed version (rollback)");
}

// Has to be called in every frame while the dialog is open, not just on the click that opens it;
// it returns at once when the dialog is closed.
void remove_popup(QuiModel* m, const ModPageOps* ops, const ModPackageRow& row) {
    if (!ImGui::BeginPopupModal("Remove mod package?", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
    char text[256];
    snprintf(text, sizeof text, "Remove %s %s from this installation?", row.name, row.version);
    // The dialog sizes itself to its content, so without a wrap position a long package name would
    // stretch it sideways.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 420);
    ImGui::TextUnformatted(text);
    ImGui::PopTextWrapPos();
    if (ImGui::Button("Cancel", ImVec2(110, 0)) || qui_dialog_escape()) ImGui::CloseCurrentPopup();
    qui_probe("Remove mod package?/Cancel");
    ImGui::SameLine();
    if (ImGui::Button("Remove", ImVec2(110, 0))) {
        // Removes only the version named in the question. A provider without the callback is
        // reported like a failed removal.
        if (ops->remove_version && ops->remove_version(ops->context, row.id, row.version)) {
            if (m->mods_package_sel > 0) m->mods_package_sel--;
        } else {
            qui_mods_fail_status(m);
        }
        ImGui::CloseCurrentPopup();
    }
    qui_probe("Remove mod package?/Remove");
    ImGui::EndPopup();
}

void package_options(QuiModel* m, const QuiTheme* t, const ModPageOps* ops, const ModPackageRow& row) {
    if (!ops->package_option_row) return;
    auto option = std::make_unique<ModOptionRow>();
    auto probe = std::make_unique<ModPackageRow>();
    std::string group;
    for (int i = 0; i < row.option_count; i++) {
        memset(option.get(), 0, sizeof *option);
        if (!ops->package_option_row(ops->context, &row, i, option.get())) continue;
        // The search also narrows the options. A copy of the package row gets the option's label
        // as its name, and its description and group as its description, so the package matcher
        // can judge it.
        if (m->mods_search[0]) {
            *probe = row;
            snprintf(probe->name, sizeof probe->name, "%s", option->label);
            const std::string about = std::string(option->description) + " " + option->group;
            snprintf(probe->description, sizeof probe->description, "%s", about.c_str());
            if (!qui_mod_package_matches(m->mods_search, probe.get())) continue;
        }
        // Stands after the search filter, so a group whose options are all filtered out gets no
        // heading. Options without a group at the start get none either; "General" appears only
        // when they follow a named group.
        if (group != option->group) {
            group = option->group;
            qui_mods_group_heading(t, group.empty() ? "General" : group.c_str());
        }
        ImGui::PushID(option->id);
        char value[128];
        snprintf(value, sizeof value, "%s", option->value);
        // Refers to row and the reused option buffer directly, so this reader must not be kept
        // beyond the current pass of the loop.
        QuiChoiceRead read = [&](int j, ModChoiceRow* choice) {
            return ops->package_option_choice &&
                   ops->package_option_choice(ops->context, &row, option.get(), j, choice) != 0;
        };
        const bool changed = qui_mod_option_edit(option.get(), read, value, sizeof value);
        qui_mods_tooltip(option->description, 420.0f);
        if (changed && (!ops->set_package_option || !ops->set_package_option(ops->context, &row, option.get(), value)))
            qui_mods_fail_status(m);
        ImGui::PopID();
    }
}

// Reads the package again by index, after the list has handled clicks and repaired the selection,
// so a newly picked package appears in the same frame.
void package_detail(QuiModel* m, const QuiTheme* t, const ModPageOps* ops, bool package_mode) {
    ImGui::BeginChild("##mod_package_detail", ImVec2(0, 0), true, ImGuiWindowFlags_NavFlattened);
    auto row = std::make_unique<ModPackageRow>();
    const int n = ops->package_count(ops->context);
    // The index is checked against the count before the read, since the list leaves it alone when
    // no package is shown, for example when the count is 0.
    if (m->mods_package_sel < 0 || m->mods_package_sel >= n || !row_read(ops, m->mods_package_sel, row.get())) {
        qui_mods_text(t, QUI_COL_MUTED, "Install or select a package to configure it.");
        qui_probe("Install or select a package to configure it.");
        ImGui::EndChild();
        return;
    }
    qui_mods_text(t, QUI_COL_LINK, row->name);
    qui_probe("mod_package_name");
    ImGui::SameLine();
    qui_mods_text(t, QUI_COL_MUTED, row->version);
    if (row->author[0]) qui_mod_author_line(row->author, row->author_links, row->author_link_count, t);
    if (row->description[0]) qui_mods_text(t, QUI_COL_TEXT, row->description, true);
    if (row->source_address[0]) qui_mods_source_line(t, row->source_label, row->source_address);
    if (row->license[0]) {
        char line[96];
        snprintf(line, sizeof line, "License: %s", row->license);
        qui_mods_text(t, QUI_COL_MUTED, line);
    }
    ImGui::Spacing();
    // The switch, the version list and the Remove button share one line, but each may be absent;
    // this tells the next one whether something already stands before it.
    bool line_used = false;
    if (package_mode) {
        bool on = row->enabled != 0;
        if (ImGui::Checkbox("Enabled", &on) &&
            (!ops->set_package_enabled || !ops->set_package_enabled(ops->context, row->id, on ? 1 : 0)))
            qui_mods_fail_status(m);
        qui_probe("Enabled");
        line_used = true;
    }
    // Repeats version_combo's own conditions, because SameLine must not be called when no list
    // follows.
    if (ops->version_count && ops->version_row && ops->select_version &&
        ops->version_count(ops->context, row->id) > 1) {
        if (line_used) ImGui::SameLine();
        version_combo(m, ops, *row);
        line_used = true;
    }
    if (row->removable) {
        if (line_used) ImGui::SameLine();
        // OpenPopup and remove_popup must run under the same id stack, as the dialog is found by
        // its name within it; wrapping only one of them in a PushID would keep it from opening.
        if (ImGui::Button("Remove")) ImGui::OpenPopup("Remove mod package?");
        qui_probe("Remove");
        remove_popup(m, ops, *row);
    }
    ImGui::Separator();
    if (package_mode) package_options(m, t, ops, *row);
    ImGui::EndChild();
}

}  // namespace

void qui_mods_packages_view(QuiModel* m, const QuiTheme* t) {
    const ModPageOps* ops = qui_mods_ops(m);
    if (!ops || !ops->package_count || !ops->package_row) return;
    // A provider without features works per package, which turns on the switch and the options and
    // also affects the list labels.
    const bool package_mode = !qui_mods_has_features(ops);
    qui_mods_install_button(m);
    ImGui::SameLine();
    ImGui::SetNextItemWidth(300);
    // Uses the same search text as the Features view, so a search typed there still applies here.
    ImGui::InputTextWithHint("##mod_search", "Search mods and options...", m->mods_search, sizeof m->mods_search);
    qui_probe("##mod_search");
    if (m->mods_status[0]) {
        ImGui::SameLine();
        qui_mods_text(t, QUI_COL_WARNING, m->mods_status);
        qui_probe("mods_status");
    }
    ImGui::Spacing();
    package_list(m, t, ops, package_mode);
    ImGui::SameLine();
    package_detail(m, t, ops, package_mode);
}
