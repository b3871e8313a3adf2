// The Mods page's Features view: the grouped feature list with its
// switches, and the selected feature's texts, camera note, files,
// validation verdicts and options; and the bulk switch.
#include "launcher/model.h"
#include "launcher/mods_filters.h"
#include "launcher/page_actions.h"
#include "launcher/pages/outside_text.h"
#include "launcher/pages/mods/mods_draw.h"
#include "launcher/pages/mods/mods_rules.h"
#include "launcher/pages/pages.h"
#include "launcher/pages/probe.h"
#include "launcher/pages/theme_colors.h"
#include "mods/page.h"
#include "ui/imgui_compat.h"
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Draws the Features view: bulk buttons and a search field on top, the feature list on the left
// and the selected feature's details on the right. In each frame build_list reads the rows from
// the provider, filters and sorts them and repairs the selection; feature_list draws the result,
// and feature_detail reads the selected row again by its index. Both halves work from
// m->mods_feature_sel, so build_list has to run before them. Changes go straight to the provider's
// callbacks, and a refusal is reported through qui_mods_fail_status.
struct Tier {
    const char* badge;
    int color;
    const char* title;
    const char* description;
};
// Maps maturity 1 to the EXP entry and 2 to the DEV entry. Any other value gives null, which
// callers take as "draw no badge". The table is static, so the returned pointer stays valid after
// the call.
const Tier* tier_of(const ModFeatureRow& row) {
    static const Tier kTiers[] = {
        {"EXP", QUI_COL_WARNING, "EXPERIMENTAL",
         "Works, but has not been validated on this game. Expect rough edges, and turn it off if something looks "
         "wrong."},
        {"DEV", QUI_COL_LINK, "DEVELOPER",
         "A work-in-progress instrument rather than a player feature. Released builds do not include it -- you are "
         "seeing it because this is a local build."},
    };
    return row.maturity == 1 ? &kTiers[0] : row.maturity == 2 ? &kTiers[1] : nullptr;
}

// One list line. The index is the provider's, not the position in the sorted list, so the
// selection and the probe names keep their meaning under sorting and searching.
struct ListEntry {
    int index;
    std::unique_ptr<ModFeatureRow> row;
};

// The feature rows in list order and whether any is visible; repairs the
// selection as the list requires.
std::vector<ListEntry> build_list(QuiModel* m, const ModPageOps* ops, bool* any_visible) {
    std::vector<ListEntry> list;
    const int n = ops->feature_count(ops->context);
    // Features may have gone since the last frame, so the stored index is pulled back into range:
    // with 5 features a selection of 7 becomes 4, and with none it becomes 0.
    if (n <= 0) m->mods_feature_sel = 0;
    else if (m->mods_feature_sel >= n) m->mods_feature_sel = n - 1;
    int first_visible = -1;
    bool selection_visible = false;
    for (int j = 0; j < n; j++) {
        auto row = std::make_unique<ModFeatureRow>();
        // A row that cannot be read or may not be shown counts neither as visible nor as a
        // possible selection.
        if (!ops->feature_row(ops->context, j, row.get()) || !qui_mod_feature_shown(ops, row.get())) continue;
        if (first_visible < 0) first_visible = j;
        // Checked before the search filter, so a selected feature that the search hides stays
        // selected and its details stay open.
        if (j == m->mods_feature_sel) selection_visible = true;
        if (qui_mod_feature_matches(m->mods_search, row.get())) list.push_back({j, std::move(row)});
    }
    // feature_list puts only neighbouring rows of equal group under one header, so this order must
    // keep a group's rows together. Rows that compare equal stay in the provider's order.
    std::stable_sort(list.begin(), list.end(),
                     [](const ListEntry& a, const ListEntry& b) { return qui_mod_feature_less(*a.row, *b.row); });
    // The selection moves only when its own feature is not shown at all: to the top of the sorted
    // matches, or to the first shown feature when the search matches nothing.
    if (!selection_visible && first_visible >= 0) m->mods_feature_sel = list.empty() ? first_visible : list[0].index;
    *any_visible = first_visible >= 0;
    return list;
}

// Draws one line: switch, attention mark, maturity badge and selectable name. The row was read
// before drawing began, so a click on the switch changes what the line shows from the next frame
// on.
void feature_row(QuiModel* m, const QuiTheme* t, const ModPageOps* ops, const ListEntry& e) {
    const ModFeatureRow& row = *e.row;
    // Keyed by package and feature, so an install or a search never hands
    // one row's state to another.
    qui_push_text_id(row.package_id);
    qui_push_text_id(row.feature_id);
    bool on = row.enabled != 0;
    // The provider is called only on a click. The checkbox works on a local copy, so after a
    // refusal the next frame shows the provider's state again.
    if (ImGui::Checkbox("##enabled", &on) &&
        !ops->set_feature_enabled(ops->context, row.package_id, row.feature_id, on ? 1 : 0))
        qui_mods_fail_status(m);
    qui_probe(("mod_enabled:" + std::to_string(e.index)).c_str());
    if (row.enabled && qui_probe_enabled()) qui_probe(("mod_on:" + std::to_string(e.index)).c_str());  // for tests
    const std::string tip = std::string(row.enabled ? "Disable" : "Enable") + " " + row.feature_name;
    qui_mods_tooltip(tip.c_str());
    // The mark has room for one character only; the reason, which is the row's status, is in its
    // tooltip.
    if (row.needs_attention) {
        ImGui::SameLine();
        qui_mods_text(t, QUI_COL_WARNING, "!");
        qui_mods_tooltip(row.status);
    }
    if (const Tier* tier = tier_of(row)) {
        ImGui::SameLine();
        qui_mods_text(t, tier->color, tier->badge);
        const std::string badge_tip = std::string(tier->title) + "\n" + tier->description;
        qui_mods_tooltip(badge_tip.c_str());
    }
    ImGui::SameLine();
    const std::string label = qui_mod_feature_label(row);
    // The details are drawn after the list, so a click here already shows the new feature in the
    // same frame.
    if (qui_mods_selectable("##feature", label.c_str(), e.index == m->mods_feature_sel, 44))
        m->mods_feature_sel = e.index;
    qui_probe(("mod_feature:" + std::to_string(e.index)).c_str());
    // Two pops for the two ids pushed at the top, package and feature.
    ImGui::PopID();
    ImGui::PopID();
}

void feature_list(QuiModel* m, const QuiTheme* t, const ModPageOps* ops, const std::vector<ListEntry>& list,
                  bool any_visible) {
    // Flattened, as the detail: arrows reach the rows without entering the frame.
    ImGui::BeginChild("##mod_feature_list", ImVec2(330, 0), true, ImGuiWindowFlags_NavFlattened);
    // Passed to the headers as force_open, so a match is not hidden inside a folded group while a
    // search text is present.
    const bool searching = m->mods_search[0] != 0;
    // Walks the sorted list in runs of equal group. With groups A, A, B the first pass covers
    // entries 0 to 1 and sets i to 2, and the second covers entry 2.
    for (size_t i = 0; i < list.size();) {
        size_t end = i + 1;
        while (end < list.size() && strcmp(list[end].row->group, list[i].row->group) == 0) end++;
        const char* group = list[i].row->group;
        const char* title = group[0] ? group : "General";
        qui_push_text_id(group);  // a fold stays with its group when the list above it changes
        const bool open = qui_mods_header("##group", title, searching);
        qui_probe(("mod_group:" + std::string(title)).c_str());
        ImGui::PopID();
        if (open)
            for (size_t k = i; k < end; k++) feature_row(m, t, ops, list[k]);
        i = end;
    }
    if (list.empty()) {
        // Tells an unsuccessful search apart from a provider with nothing to show; any_visible is
        // counted before the search is applied.
        const char* empty = any_visible ? "No matching features." : "No mod features installed.";
        qui_mods_text(t, QUI_COL_MUTED, empty);
        qui_probe(empty);
    }
    ImGui::EndChild();
}

// The button that leads to the bindings is drawn only for an enabled feature; a disabled one gets
// a hint to enable it first.
void camera_block(QuiModel* m, const QuiTheme* t, const ModFeatureRow& row) {
    ImGui::Separator();
    ImGui::Spacing();
    qui_mods_text(t, QUI_COL_ACCENT, "3D camera controls");
    if (row.enabled) {
        qui_mods_text(t, QUI_COL_TEXT,
                      "This mod adds live camera input. Review the current right-stick and keyboard bindings before "
                      "playing.",
                      true);
        if (ImGui::Button("Review Camera Bindings")) qui_controller_config_open(m, 0);
        qui_probe("Review Camera Bindings");
    } else {
        qui_mods_text(t, QUI_COL_TEXT, "Enable this feature to expose its camera bindings on the Controller page.",
                      true);
    }
    ImGui::Spacing();
}

// Returns the part after the last slash or backslash, as a pointer into path itself:
// "mods/pack\song.bin" gives "song.bin". Without a separator it returns the whole path, and after
// a trailing separator an empty text.
const char* file_name_of(const char* path) {
    const char* name = path;
    for (const char* p = path; *p; p++)
        if (*p == '/' || *p == '\\') name = p + 1;
    return name;
}

void resource_request(QuiModel* m, const ModPageOps* ops, const ModFeatureRow& row, const ModResourceRow& res) {
    QuiModResourceTarget target{m, ops, row.package_id, row.feature_id, res.id, res.label};
    // The callback holds its own copy of target instead of references to row and res, whose
    // buffers are reused for the next resource and freed when the details are drawn.
    auto done = [target](const char* path) { qui_mod_resource_done(target, path); };
    // The kind decides between the folder picker and the file picker; only the file picker takes
    // patterns. Both answer through qui_mod_resource_done.
    if (qui_mod_resource_folder(res.kind))
        qui_picker_request_folder(m, res.label, done);
    else
        qui_picker_request(m, res.label, qui_mod_patterns_split(res.pattern),
                           res.pattern_label[0] ? res.pattern_label : nullptr, done);
}

void resource_item(QuiModel* m, const QuiTheme* t, const ModPageOps* ops, const ModFeatureRow& row,
                   const ModResourceRow& res) {
    if (res.required) {
        ImGui::TextUnformatted(res.label);
    } else {
        const std::string label = std::string(res.label) + " (optional)";
        ImGui::TextUnformatted(label.c_str());
    }
    if (res.description[0]) qui_mods_text(t, QUI_COL_TEXT, res.description, true);
    const bool chosen = res.path[0] != 0;
    // Verified wins over everything else. Unverified, a required or already chosen file is a
    // warning, while an optional file nobody has chosen stays muted.
    const int color = res.verified ? QUI_COL_LINK : (res.required || chosen) ? QUI_COL_WARNING : QUI_COL_MUTED;
    qui_mods_text(t, color, res.status[0] ? res.status : "Not selected");
    if (chosen) {
        // Only the last part of the path is drawn, to keep the line short; the tooltip holds the
        // full path.
        qui_mods_text(t, QUI_COL_MUTED, file_name_of(res.path));
        qui_mods_tooltip(res.path);
    }
    const bool folder = qui_mod_resource_folder(res.kind);
    const char* button = folder ? (chosen ? "Change folder" : "Select folder") : (chosen ? "Change file" : "Select file");
    if (ImGui::Button(button)) resource_request(m, ops, row, res);
    qui_probe((std::string("resource:") + res.id + "/" + button).c_str());
    // Only an optional file that has been chosen can be cleared; a required one can only be
    // changed for another.
    if (!res.required && chosen) {
        ImGui::SameLine();
        if (ImGui::Button("Clear selection")) {
            if (ops->set_resource_file(ops->context, row.package_id, row.feature_id, res.id, ""))
                qui_mods_status(m, "%s selection cleared. Changes apply on PLAY.", res.label);
            else
                qui_mods_fail_status(m);
        }
        qui_probe((std::string("resource:") + res.id + "/Clear selection").c_str());
    }
    ImGui::Spacing();
}

void files_block(QuiModel* m, const QuiTheme* t, const ModPageOps* ops, const ModFeatureRow& row) {
    // A provider may leave out the resource callbacks; the Files section then does not appear, and
    // the code below may call all three without checking.
    if (!ops->resource_count || !ops->resource_row || !ops->set_resource_file) return;
    const int n = ops->resource_count(ops->context, row.package_id, row.feature_id);
    if (n <= 0) return;
    ImGui::Spacing();
    ImGui::Separator();
    ImGui::Spacing();
    qui_mods_text(t, QUI_COL_ACCENT, "Files");
    auto res = std::make_unique<ModResourceRow>();
    for (int j = 0; j < n; j++) {
        // One buffer serves all resources, so it is zeroed before each read; a field the provider
        // leaves unset would otherwise show the previous resource's text.
        memset(res.get(), 0, sizeof *res);
        if (!ops->resource_row(ops->context, row.package_id, row.feature_id, j, res.get())) continue;
        // The buttons of different resources carry the same labels, so the resource id keeps their
        // widget ids apart.
        ImGui::PushID(res->id);
        resource_item(m, t, ops, row, *res);
        ImGui::PopID();
    }
}

void feature_options(QuiModel* m, const QuiTheme* t, const ModPageOps* ops, const ModFeatureRow& row) {
    if (row.option_count <= 0) return;
    ImGui::Spacing();
    ImGui::Separator();
    auto option = std::make_unique<ModOptionRow>();
    std::string group;
    for (int j = 0; j < row.option_count; j++) {
        memset(option.get(), 0, sizeof *option);
        if (!ops->option_row(ops->context, row.package_id, row.feature_id, j, option.get())) continue;
        // A heading is drawn where the group changes, starting from an empty name. Groups "",
        // Video, "" give no heading, then "Video", then "Configuration".
        if (group != option->group) {
            group = option->group;
            qui_mods_group_heading(t, group.empty() ? "Configuration" : group.c_str());
        }
        qui_mod_option_widget(m, &row, option.get());
    }
}

// Reads the selected row from the provider again instead of taking it from the list, so it also
// works when the search has filtered that feature out, and it shows a switch changed in the list a
// moment earlier.
void feature_detail(QuiModel* m, const QuiTheme* t, const ModPageOps* ops, bool any_visible) {
    ImGui::BeginChild("##mod_feature_detail", ImVec2(0, 0), true, ImGuiWindowFlags_NavFlattened);
    auto row = std::make_unique<ModFeatureRow>();
    if (!any_visible || !ops->feature_row(ops->context, m->mods_feature_sel, row.get()) ||
        !qui_mod_feature_shown(ops, row.get())) {
        qui_mods_text(t, QUI_COL_MUTED, "Install or select a feature to configure it.");
        qui_probe("Install or select a feature to configure it.");
        // EndChild has to follow BeginChild on this early way out too, or the window stack is left
        // unbalanced.
        ImGui::EndChild();
        return;
    }
    const Tier* tier = tier_of(*row);
    qui_mods_text(t, QUI_COL_LINK, row->feature_name);
    qui_probe("mod_feature_name");
    if (tier) {
        ImGui::SameLine();
        qui_mods_text(t, tier->color, tier->title);
    }
    if (row->group[0]) {
        ImGui::SameLine();
        qui_mods_text(t, QUI_COL_MUTED, row->group);
    }
    // The package id stands in for a missing name, and the space is added only when a version
    // follows: "From Pack 1.2", or just "From Pack".
    const std::string from = std::string("From ") + (row->package_name[0] ? row->package_name : row->package_id) +
                             (row->version[0] ? " " : "") + row->version;
    qui_mods_text(t, QUI_COL_MUTED, from.c_str());
    if (row->author[0]) qui_mod_author_line(row->author, row->author_links, row->author_link_count, t);
    if (row->source_address[0]) qui_mods_source_line(t, row->source_label, row->source_address);
    if (tier) {
        qui_mods_text(t, tier->color, tier->description, true);
        ImGui::Spacing();
    }
    if (row->description[0]) qui_mods_text(t, QUI_COL_TEXT, row->description, true);
    ImGui::Spacing();
    if (row->camera_controls) camera_block(m, t, *row);
    files_block(m, t, ops, *row);
    qui_mod_validation_block(m, t, row.get());
    feature_options(m, t, ops, *row);
    ImGui::EndChild();
}

}  // namespace

// The bulk buttons come before build_list, so their effect shows in the list of the same frame. A
// failure in a row or in the details sets the status after its line was drawn, so it appears one
// frame later.
void qui_mods_features_view(QuiModel* m, const QuiTheme* t) {
    const ModPageOps* ops = qui_mods_ops(m);
    if (!qui_mods_has_features(ops)) return;
    qui_mods_install_button(m);
    ImGui::SameLine();
    if (ImGui::Button("Enable all")) qui_mods_enable_all(m, true);
    qui_probe("Enable all");
    qui_mods_tooltip("Enable every installed mod feature");
    ImGui::SameLine();
    if (ImGui::Button("Disable all")) qui_mods_enable_all(m, false);
    qui_probe("Disable all");
    qui_mods_tooltip("Disable every installed mod feature");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(300);
    ImGui::InputTextWithHint("##mod_search", "Search features, groups, packages...", m->mods_search,
                             sizeof m->mods_search);
    qui_probe("##mod_search");
    if (m->mods_status[0]) {
        qui_mods_text(t, QUI_COL_WARNING, m->mods_status, true);
        qui_probe("mods_status");
    }
    ImGui::Spacing();
    bool any_visible = false;
    const std::vector<ListEntry> list = build_list(m, ops, &any_visible);
    feature_list(m, t, ops, list, any_visible);
    ImGui::SameLine();
    feature_detail(m, t, ops, any_visible);
}

void qui_mod_validation_block(QuiModel* m, const QuiTheme* t, const ModFeatureRow* row) {
    const ModPageOps* ops = qui_mods_ops(m);
    if (!row) return;
    // The status needs nothing from the provider, so it is drawn before the provider and its issue
    // callbacks are checked.
    if (row->status[0]) {
        ImGui::Spacing();
        qui_mods_text(t, row->needs_attention ? QUI_COL_WARNING : QUI_COL_MUTED, row->status);
    }
    if (!ops || !ops->issue_count || !ops->issue_row) return;
    const int n = ops->issue_count(ops->context, row->package_id, row->feature_id);
    if (n <= 0) return;
    ImGui::Spacing();
    qui_mods_text(t, QUI_COL_ACCENT, "Validation");
    ImGui::Separator();
    auto issue = std::make_unique<ModIssueRow>();
    for (int i = 0; i < n; i++) {
        memset(issue.get(), 0, sizeof *issue);
        if (!ops->issue_row(ops->context, row->package_id, row->feature_id, i, issue.get())) continue;
        // Issues have no id of their own here, so their index keeps their widgets apart.
        ImGui::PushID(i);
        // Only severity 2 is coloured as a warning; every other value is muted.
        qui_mods_text(t, issue->severity == 2 ? QUI_COL_WARNING : QUI_COL_MUTED, issue->message, true);
        qui_probe("mod_issue");
        if (issue->key[0]) {
            const std::string key = std::string("Resource: ") + issue->key;
            qui_mods_text(t, QUI_COL_MUTED, key.c_str());
        }
        if (issue->other_feature[0]) {
            // The package part is optional: "Also involved: pack / feature" with it, "Also
            // involved: feature" without it.
            const std::string also = std::string("Also involved: ") + issue->other_package +
                                     (issue->other_package[0] ? " / " : "") + issue->other_feature;
            qui_mods_text(t, QUI_COL_MUTED, also.c_str());
        }
        ImGui::PopID();
    }
}

// Takes the picker's answer. A null path leaves both the file and the status untouched; a missing
// callback is reported in the same way as a file the provider refuses.
void qui_mod_resource_done(const QuiModResourceTarget& target, const char* path) {
    if (!path || !target.model) return;
    const ModPageOps* ops = target.ops;
    if (ops && ops->set_resource_file &&
        ops->set_resource_file(ops->context, target.package.c_str(), target.feature.c_str(), target.resource.c_str(),
                               path))
        qui_mods_status(target.model, "%s verified. Changes apply on PLAY.", target.label.c_str());
    else
        qui_mods_fail_status(target.model);
}

// Switches all features or none. It first reads every row, then changes those that differ, and
// undoes its changes at the first refusal. True also covers the case where nothing needed
// changing.
bool qui_mods_enable_all(QuiModel* m, bool on) {
    const ModPageOps* ops = qui_mods_ops(m);
    if (!ops || !ops->feature_count || !ops->feature_row || !ops->set_feature_enabled) return false;
    const int n = ops->feature_count(ops->context);
    // The old states are all copied before the first change, since the undo needs them. A count of
    // zero or less gives an empty list, and both loops are skipped.
    std::vector<ModFeatureRow> snapshot(n > 0 ? (size_t)n : 0);
    for (int j = 0; j < n; j++) {
        memset(&snapshot[(size_t)j], 0, sizeof(ModFeatureRow));
        if (!ops->feature_row(ops->context, j, &snapshot[(size_t)j])) {
            qui_mods_fail_status(m);
            return false;
        }
    }
    // Points into snapshot, which therefore must not grow or shrink from here on.
    std::vector<const ModFeatureRow*> changed;
    for (const ModFeatureRow& row : snapshot) {
        // Restricted features and those already in the wanted state are skipped, so the undo
        // touches only what this call has changed.
        if (qui_mod_feature_restricted(ops, &row) || (row.enabled != 0) == on) continue;
        if (ops->set_feature_enabled(ops->context, row.package_id, row.feature_id, on ? 1 : 0)) {
            changed.push_back(&row);
            continue;
        }
        const char* error = ops->last_error ? ops->last_error(ops->context) : nullptr;
        // Copied before the undo, because the calls below go to the same provider and could
        // replace its last error.
        const std::string kept = error ? error : "";
        // Undoes the changes newest first, with the enabled values from the snapshot. If A and B
        // were switched and C is refused, B is set back and then A.
        for (auto it = changed.rbegin(); it != changed.rend(); ++it)
            ops->set_feature_enabled(ops->context, (*it)->package_id, (*it)->feature_id, (*it)->enabled);
        if (kept.empty()) qui_mods_fail_status(m);
        else qui_mods_status(m, "%s", kept.c_str());
        return false;
    }
    qui_mods_status(m, "%s", on ? "All mod features enabled. Changes apply on PLAY."
                                : "All mod features disabled. Changes apply on PLAY.");
    return true;
}
