// The read-only, Play and prepare-online slots of the Mods page provider,
// and the table itself.
#include <cstring>
#include <string>
#include "mods/api.h"
#include "mods/catalog.h"
#include "mods/commit.h"
#include "mods/page.h"
#include "mods/page_fit.h"
#include "mods/resolve.h"
#include "mods/romid.h"

namespace {

// N comes from the array itself, so the limit follows the field's declared size. A text of 130
// bytes in a 128-byte field keeps 127 and the terminator; an empty text leaves just the
// terminator.
template <size_t N> void put(char (&field)[N], const std::string& text) {
    size_t n = text.size() < N - 1 ? text.size() : N - 1;
    memcpy(field, text.data(), n);
    field[n] = 0;
}

// Zeroes the whole record, padding included, so fields that a slot does not fill read as 0 or "".
// The slots call it after their argument checks, so a refused call leaves the caller's row as it
// was.
template <typename Row> Row* clear(Row* row) {
    memset(row, 0, sizeof *row);
    return row;
}

bool in_range(int index, size_t count) { return index >= 0 && (size_t)index < count; }

// Being switched on is not enough: the feature's files must pass as well. No issue list is wanted
// here, hence the null.
bool feature_on(ModCatalog& c, const ModPackage& pkg, const ModFeature& f) {
    return mod_feature_effective_enabled(c, pkg, f) && mod_feature_resources_ok(c, pkg, f, false, nullptr);
}

// A null feature matches an issue of any feature in the package.
bool has_issue(const ModCatalog& c, const std::string& package, const std::string* feature) {
    for (const ModIssue& i : c.working_plan.issues)
        if (i.package == package && (!feature || i.feature == *feature)) return true;
    return false;
}

// The pointers refer into pkg.options and keep the manifest's order. Count and row slots both go
// through this list, so an index means the same option in each.
std::vector<const ModOption*> feature_options(const ModPackage& pkg, const std::string& feature) {
    std::vector<const ModOption*> out;
    for (const ModOption& o : pkg.options)
        if (o.feature == feature) out.push_back(&o);
    return out;
}

std::vector<const ModExternalRom*> feature_resources(const ModPackage& pkg, const std::string& feature) {
    std::vector<const ModExternalRom*> out;
    for (const ModExternalRom& r : pkg.external_roms)
        if (r.feature == feature) out.push_back(&r);
    return out;
}

// The pointers refer into the working plan, so they must not be kept across an edit, which
// resolves the plan anew. A null id gives an empty list, and so a count of 0.
std::vector<const ModIssue*> pair_issues(const char* package, const char* feature) {
    std::vector<const ModIssue*> out;
    if (!package || !feature) return out;
    for (const ModIssue& i : mod_catalog_get().working_plan.issues)
        if (i.package == package && i.feature == feature) out.push_back(&i);
    return out;
}

// A package the page cannot address shows why in its status, never as on.
void misfit_status(const ModPackage& pkg, int32_t* enabled, char (&status)[256]) {
    std::string misfit = mod_page_misfit(pkg);
    if (misfit.empty()) return;
    *enabled = 0;
    put(status, misfit);
}

// Counts the same list that mod_page_package_row indexes.
int mod_page_package_count(void*) { return (int)mod_selected_packages(mod_catalog_get()).size(); }

int mod_page_package_row(void*, int index, ModPackageRow* row) {
    ModCatalog& c = mod_catalog_get();
    std::vector<const ModPackage*> pkgs = mod_selected_packages(c);
    if (!row || !in_range(index, pkgs.size())) return 0;
    const ModPackage& p = *pkgs[(size_t)index];
    clear(row);
    put(row->id, p.id);
    put(row->version, p.version);
    put(row->name, p.name);
    put(row->author, p.author);
    put(row->description, p.description);
    put(row->license, p.license);
    // One running feature is enough to show the package as enabled.
    for (const ModFeature& f : p.features)
        if (feature_on(c, p, f)) row->enabled = 1;
    row->needs_attention = has_issue(c, p.id, nullptr) ? 1 : 0;
    // An issue outranks the enabled state, so a package that is on but has a problem reads "Needs
    // attention".
    put(row->status, row->needs_attention ? "Needs attention" : row->enabled ? "Enabled" : "Installed");
    // Has to come after enabled and status are written, because it overrides both for a package
    // that does not fit.
    misfit_status(p, &row->enabled, row->status);
    // Counts the options of all the package's features together, although they are read and edited
    // per feature.
    row->option_count = (int32_t)p.options.size();
    // Fixed at 1, since whether a removal can go ahead is decided per version.
    row->removable = 1;
    return 1;
}

// Options belong to features, so the two package-level option slots report no row for any index.
int mod_page_no_package_option(void*, const ModPackageRow*, int, ModOptionRow*) { return 0; }
int mod_page_no_package_choice(void*, const ModPackageRow*, const ModOptionRow*, int, ModChoiceRow*) { return 0; }

int mod_page_version_count(void*, const char* package) {
    ModCatalog& c = mod_catalog_get();
    // A null id is treated like an unknown package and gives 0.
    auto it = package ? c.installed.find(package) : c.installed.end();
    return it == c.installed.end() ? 0 : (int)it->second.size();
}

int mod_page_version_row(void*, const char* package, int index, ModVersionRow* row) {
    ModCatalog& c = mod_catalog_get();
    auto it = package ? c.installed.find(package) : c.installed.end();
    if (!row || it == c.installed.end() || !in_range(index, it->second.size())) return 0;
    auto version = std::next(it->second.begin(), index);
    const ModPackage* used = mod_selected_package(c, package);
    clear(row);
    put(row->version, version->first);
    // The selected package is compared by address, not by version text, so it has to be the very
    // entry of the installed table.
    row->selected = used == &version->second ? 1 : 0;
    bool busy = false;
    // Features are looked at only for the version in use; any other version is reported as
    // removable.
    for (const ModFeature& f : version->second.features)
        if (row->selected && mod_feature_effective_enabled(c, version->second, f)) busy = true;
    row->removable = busy ? 0 : 1;
    return 1;
}

int mod_page_package_option(void*, const ModPackageRow*, const ModOptionRow*, const char*) {
    mod_catalog_get().last_error = "Package-level options are not used; edit the feature.";
    return 0;
}

int mod_page_play(void*, const char* image_path) {
    ModCatalog& c = mod_catalog_get();
    // On failure last_error is left as mod_play_commit wrote it, so the launcher can show the
    // reason.
    if (!mod_play_commit(image_path, &c.last_error)) return 0;
    c.last_error.clear();
    return 1;
}

const char* mod_page_last_error(void*) { return mod_catalog_last_error(); }

int mod_page_feature_count(void*) { return (int)mod_selected_features(mod_catalog_get()).size(); }

// Describes one selected feature; the index runs over the same list that mod_page_feature_count
// counts.
int mod_page_feature_row(void*, int index, ModFeatureRow* row) {
    ModCatalog& c = mod_catalog_get();
    auto features = mod_selected_features(c);
    if (!row || !in_range(index, features.size())) return 0;
    const ModPackage& p = *features[(size_t)index].first;
    const ModFeature& f = *features[(size_t)index].second;
    clear(row);
    put(row->feature_id, f.id);
    put(row->package_id, p.id);
    put(row->version, p.version);
    put(row->package_name, p.name);
    put(row->feature_name, f.name);
    put(row->author, p.author);
    put(row->description, f.description);
    put(row->group, f.group);
    row->enabled = feature_on(c, p, f) ? 1 : 0;
    row->option_count = (int32_t)feature_options(p, f.id).size();
    // Only issues naming this very feature count here, while the package row reacts to those of
    // any of its features.
    row->needs_attention = has_issue(c, p.id, &f.id) ? 1 : 0;
    row->camera_controls = f.camera_controls ? 1 : 0;
    row->maturity = f.experimental ? 1 : 0;
    // The status is chosen by rank: an issue first, then an enabled feature that needs this one,
    // then plain "Enabled", and "Disabled" when none applies.
    std::string status = "Disabled";
    if (row->needs_attention) {
        status = "Needs attention";
    } else if (mod_feature_effective_enabled(c, p, f)) {
        status = "Enabled";
        // Requirements are stored as "package/feature", so the own reference is built in that form
        // and compared as text. For feature hud of package base it is "base/hud"; if an enabled
        // feature named Map requires it, the status becomes "Required by Map". The first such
        // feature ends the search.
        const std::string ref = p.id + "/" + f.id;
        for (const auto& [op, of] : features) {
            bool requires_me = false;
            for (const std::string& r : of->requires_) requires_me |= r == ref;
            if (requires_me && mod_feature_effective_enabled(c, *op, *of)) {
                status = "Required by " + of->name;
                break;
            }
        }
    }
    put(row->status, status);
    // Comes last for the same reason as in the package row.
    misfit_status(p, &row->enabled, row->status);
    return 1;
}

int mod_page_option_row(void*, const char* package, const char* feature, int index, ModOptionRow* row) {
    const ModPackage* pkg;
    const ModFeature* f = mod_selected_feature(mod_catalog_get(), package, feature, &pkg);
    if (!f || !row) return 0;
    auto options = feature_options(*pkg, f->id);
    // The index counts this feature's options only, not those of the whole package.
    if (!in_range(index, options.size())) return 0;
    const ModOption& o = *options[(size_t)index];
    clear(row);
    put(row->id, o.id);
    put(row->label, o.label);
    put(row->description, o.description);
    put(row->group, o.group);
    // The value in effect now, which may differ from the manifest default in the next field.
    put(row->value, mod_option_effective_value(mod_catalog_get(), *pkg, *f, o));
    put(row->default_value, o.default_);
    row->type = (int32_t)o.type;
    row->min = o.min;
    row->max = o.max;
    row->step = o.step;
    row->choice_count = (int32_t)o.choices.size();
    return 1;
}

int mod_page_option_choice(void*, const char* package, const char* feature, const char* option, int index,
                           ModChoiceRow* row) {
    const ModPackage* pkg;
    const ModFeature* f = mod_selected_feature(mod_catalog_get(), package, feature, &pkg);
    // pkg is read only when the feature was found, so the test of f has to come first.
    const ModOption* o = f && option ? mod_package_find_option(*pkg, f->id, option) : nullptr;
    if (!o || !row || !in_range(index, o->choices.size())) return 0;
    clear(row);
    put(row->value, o->choices[(size_t)index].value);
    put(row->label, o->choices[(size_t)index].label);
    return 1;
}

int mod_page_issue_count(void*, const char* package, const char* feature) {
    return (int)pair_issues(package, feature).size();
}

// Lists the issues of one package and feature pair, in the order of the working plan.
int mod_page_issue_row(void*, const char* package, const char* feature, int index, ModIssueRow* row) {
    auto issues = pair_issues(package, feature);
    if (!row || !in_range(index, issues.size())) return 0;
    const ModIssue& i = *issues[(size_t)index];
    clear(row);
    // Each issue of the plan is reported as an error; no lower severity is produced.
    row->severity = 2;
    put(row->key, i.key);
    put(row->message, i.message);
    put(row->other_package, i.other_package);
    put(row->other_feature, i.other_feature);
    return 1;
}

int mod_page_prepare_online(void*, const char* image_path) {
    ModCatalog& c = mod_catalog_get();
    // Online play is refused only when an HD pack is bound and its key is set. The check comes
    // before anything is recorded or cleared, so a refusal changes nothing but the message.
    if (c.hd_pack_bound && !c.hd_pack_key.empty()) {
        c.last_error = "Restart without the HD pack before starting online play.";
        return 0;
    }
    if (!mod_image_matches_target(c, image_path)) return 0;
    // A room's match runs the room's mods, but the player's own choice is
    // kept for the next start as a single-player PLAY keeps it.
    mod_selection_record(c);
    // Follows the record above: the player's selection has to be kept before the commit is
    // cleared.
    mod_commit_clear(c, true);
    c.last_error.clear();
    return 1;
}

// An unknown feature gives 0, the same as one without owner ROMs.
int mod_page_resource_count(void*, const char* package, const char* feature) {
    const ModPackage* pkg;
    const ModFeature* f = mod_selected_feature(mod_catalog_get(), package, feature, &pkg);
    return f ? (int)feature_resources(*pkg, f->id).size() : 0;
}

int mod_page_resource_row(void*, const char* package, const char* feature, int index, ModResourceRow* row) {
    ModCatalog& c = mod_catalog_get();
    const ModPackage* pkg;
    const ModFeature* f = mod_selected_feature(mod_catalog_get(), package, feature, &pkg);
    if (!f || !row) return 0;
    auto resources = feature_resources(*pkg, f->id);
    if (!in_range(index, resources.size())) return 0;
    const ModExternalRom& r = *resources[(size_t)index];
    clear(row);
    put(row->id, r.id);
    put(row->label, r.label);
    put(row->description, r.description);
    const auto& chosen = mod_package_state_entry(c, *pkg).resources;
    auto path = chosen.find(r.id);
    // Without a chosen file the path stays empty from the clear, and the status below tells how
    // the slot stands.
    if (path != chosen.end()) put(row->path, path->second);
    // The last argument is false here and true when a file has just been set in
    // mod_page_set_resource_file.
    ModRomCheck check = mod_rom_slot_verify(c, *pkg, r, false);
    put(row->status, check.status);
    row->verified = check.ok ? 1 : 0;
    row->required = r.required ? 1 : 0;
    // The format picks the dialog filter. "raw" and any other format end in the last branch, which
    // lists all files.
    if (r.format == "n64") {
        put(row->pattern, "*.z64,*.v64,*.n64");
        put(row->pattern_label, "Nintendo 64 ROM images");
    } else if (r.format == "nes") {
        put(row->pattern, "*.nes");
        put(row->pattern_label, "Nintendo Entertainment System ROM images");
    } else {
        put(row->pattern, "*.*");
        put(row->pattern_label, "ROM images");
    }
    return 1;
}

// The initialisers are positional, so entry n must match slot n of ModPageOps. The compiler
// rejects a swap of differing signatures, but slots 8 and 10 share one, and trading them would
// make choosing a version remove it. The last three entries are null: this table offers no
// broken-package rows and no release build.
const ModPageOps kModPageOps = {
    nullptr,
    mod_page_package_count,
    mod_page_package_row,
    mod_page_no_package_option,
    mod_page_no_package_choice,
    mod_page_version_count,
    mod_page_version_row,
    mod_page_install,
    mod_page_remove_version,
    mod_page_set_package_enabled,
    mod_page_select_version,
    mod_page_package_option,
    mod_page_play,
    mod_page_last_error,
    mod_page_feature_count,
    mod_page_feature_row,
    mod_page_option_row,
    mod_page_option_choice,
    mod_page_set_feature_enabled,
    mod_page_set_option,
    mod_page_issue_count,
    mod_page_issue_row,
    ".nesmod",
    "Corvane mod package (.nesmod)",
    mod_page_prepare_online,
    mod_page_resource_count,
    mod_page_resource_row,
    mod_page_set_resource_file,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace

// Null until the catalog is open, so callers have to test the result. The table is static and
// constant, and is not to be freed.
const ModPageOps* mod_catalog_page_ops() { return mod_catalog_get().is_open ? &kModPageOps : nullptr; }
