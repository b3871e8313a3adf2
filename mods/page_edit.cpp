// The editing operations of the Mods page: install, remove and choose
// versions, switch packages and features (keeping requirements and exclusive
// groups consistent), set options and owner-ROM files. Each re-resolves the
// selection; nothing reaches state.toml before Play.
#include <set>
#include <string>
#include "mods/api.h"
#include "mods/catalog.h"
#include "mods/page.h"
#include "mods/resolve.h"
#include "mods/romid.h"
#include "mods/store.h"

namespace fs = std::filesystem;

namespace {

// Used whenever mod_feature_needs_restart reports that a feature cannot change while the game
// runs.
const char* const kRestart = "Change this mod in the launcher, then restart the game.";

using States = std::map<std::string, ModPackageState>;

// The common end of an accepted edit. The plan was built from the old states, so it is resolved
// again, and the message of an earlier refusal is cleared.
int succeed(ModCatalog& c) {
    mod_catalog_reresolve(c);
    c.last_error.clear();
    return 1;
}

// Returns 0 so that callers can return the call itself. It sets the message and undoes nothing;
// edits that have already stored something go through mod_page_state_restore.
int refuse(ModCatalog& c, const std::string& message) {
    c.last_error = message;
    return 0;
}

// The message is copied: it may live in the plan the restore replaces.
int mod_page_state_restore(ModCatalog& c, const States& snapshot, std::string message) {
    // The plan follows the states, so putting the snapshot back needs another resolve. The message
    // is set last, after that resolve has run.
    c.states = snapshot;
    mod_catalog_reresolve(c);
    return refuse(c, message);
}

bool needs_restart(const std::string& package, const std::string& feature) {
    return mod_feature_needs_restart(package.c_str(), feature.c_str()) != 0;
}

// One common group is enough, and a feature with no groups shares with nobody.
bool shares_group(const std::set<std::string>& groups, const ModFeature& f) {
    for (const std::string& g : mod_feature_groups(f))
        if (groups.count(g)) return true;
    return false;
}

// Looks at all selected features, not just the one being edited: a single requirement anywhere
// sends each switch down the path that follows requirements.
bool any_requires(const ModCatalog& c) {
    for (const auto& [pkg, f] : mod_selected_features(c))
        if (!f->requires_.empty()) return true;
    return false;
}

// Why a feature cannot be switched on, or "" when its files pass.
std::string resources_refusal(ModCatalog& c, const ModPackage& pkg, const ModFeature& f) {
    std::vector<ModIssue> issues;
    if (mod_feature_resources_ok(c, pkg, f, true, &issues)) return "";
    // Only the first issue reaches the player; the fixed text covers a failure that reported none.
    return issues.empty() ? "Select and verify this feature's required owner ROM." : issues.front().message;
}

// Changes the state without resolving, so the caller has to finish with succeed. An explicit "off"
// is marked stored just as an "on" is.
void store(ModCatalog& c, const ModPackage& pkg, const std::string& feature, bool on) {
    ModFeatureState& state = mod_feature_state_entry(c, pkg, feature);
    state.enabled = on;
    state.stored = true;
}

// Switches one feature without looking at requirements. Each refusal comes before the first store,
// so a 0 from here leaves the states as they were. Switching off skips the file and group checks.
int mod_page_feature_switch(ModCatalog& c, const ModPackage& pkg, const ModFeature& f, bool on) {
    if (needs_restart(pkg.id, f.id)) return refuse(c, kRestart);
    if (on) {
        std::string why = resources_refusal(c, pkg, f);
        if (!why.empty()) return refuse(c, why);
        std::set<std::string> groups = mod_feature_groups(f);
        auto features = mod_selected_features(c);
        // Two passes, so that a rival needing a restart is found before another is switched off.
        // With rivals A and B where only B needs a restart, a single pass would have stored A as
        // off and then refused.
        for (const auto& [op, of] : features)
            if (of != &f && shares_group(groups, *of) && needs_restart(op->id, of->id)) return refuse(c, kRestart);
        for (const auto& [op, of] : features)
            if (of != &f && shares_group(groups, *of)) store(c, *op, of->id, false);
    }
    // Runs for both directions, after the rivals are off, so one resolve covers the whole change.
    store(c, pkg, f.id, on);
    return succeed(c);
}

int switch_on_with_requirements(ModCatalog& c, const ModPackage& pkg, const ModFeature& f) {
    // Each switch below stores and resolves on its own, so a failure halfway needs this copy to
    // take back the features already switched.
    const States snapshot = c.states;
    ModFeatureKey key{pkg.id, f.id};
    std::set<ModFeatureKey> in_progress, visited;
    std::vector<ModFeatureKey> closure;
    std::vector<ModIssue> issues;
    if (!mod_resolve_deps(c, key, key, &in_progress, &visited, &closure, &issues))
        return mod_page_state_restore(c, snapshot, issues.empty() ? "" : issues.front().message);
    for (const ModFeatureKey& k : closure) {
        const ModPackage* p;
        const ModFeature* kf = mod_selected_feature(c, k.first.c_str(), k.second.c_str(), &p);
        if (!kf) return mod_page_state_restore(c, snapshot, "");
        // Requirements that are already on are left alone. The requested feature is switched even
        // then, so its files and groups are checked each time.
        if (k != key && mod_feature_effective_enabled(c, *p, *kf)) continue;
        if (!mod_page_feature_switch(c, *p, *kf, true)) return mod_page_state_restore(c, snapshot, c.last_error);
    }
    // Switching one member of the closure can turn off another that shares its group. The single
    // switches do not notice this, so the resolved plan has the last word.
    if (!c.working_plan.ok) return mod_page_state_restore(c, snapshot, c.working_plan.issues.front().message);
    // No succeed is needed, as each mod_page_feature_switch has already resolved the plan and
    // cleared the message.
    return 1;
}

// Switches off the feature and each enabled feature that needs it, directly or through others, in
// one store and one resolve.
int switch_off_with_dependents(ModCatalog& c, const ModPackage& pkg, const ModFeature& f) {
    std::set<ModFeatureKey> off{{pkg.id, f.id}};
    auto features = mod_selected_features(c);
    // Repeats until a pass adds nothing, because a dependent may come before the feature it needs.
    // If C requires B and B requires A, in the order C, B, A, the first pass adds B, the second
    // adds C and the third ends the loop. The set only grows, so a cycle of requirements ends too.
    for (bool grew = true; grew;) {
        grew = false;
        for (const auto& [op, of] : features) {
            if (off.count({op->id, of->id}) || !mod_feature_effective_enabled(c, *op, *of)) continue;
            for (const std::string& ref : of->requires_) {
                std::vector<std::string> parts = mod_ref_split(ref, 2);
                // mod_ref_split returns an empty vector for a malformed reference, so the size is
                // tested before the parts are read.
                if (parts.size() == 2 && off.count({parts[0], parts[1]})) {
                    off.insert({op->id, of->id});
                    grew = true;
                    break;
                }
            }
        }
    }
    for (const ModFeatureKey& k : off)
        if (needs_restart(k.first, k.second)) return refuse(c, kRestart);  // nothing changed yet
    for (const auto& [op, of] : features)
        if (off.count({op->id, of->id})) store(c, *op, of->id, false);
    return succeed(c);
}

// Without any requirement in the selection, a switch affects the feature and its group rivals
// only, so no snapshot or closure is needed.
int set_feature(ModCatalog& c, const ModPackage& pkg, const ModFeature& f, bool on) {
    if (!any_requires(c)) return mod_page_feature_switch(c, pkg, f, on);
    return on ? switch_on_with_requirements(c, pkg, f) : switch_off_with_dependents(c, pkg, f);
}

}  // namespace

int mod_page_install(void*, const char* archive) {
    ModCatalog& c = mod_catalog_get();
    if (!archive) return 0;
    std::string id, version;
    // The scan has to follow the install, so that the catalog knows the new version before it is
    // selected. Both calls receive last_error for their message, so there is no refuse here.
    if (!mod_pkg_install(c.mods_root, archive, &id, &version, &c.last_error) || !mod_scan_packages(c, &c.last_error))
        return 0;
    // Installing a version also selects it. The map creates an entry for a package that had none.
    c.states[id].version = version;
    mod_catalog_drop_stale_features(c, id);
    return succeed(c);
}

int mod_page_remove_version(void*, const char* package, const char* version) {
    ModCatalog& c = mod_catalog_get();
    if (!package || !version) return 0;
    auto installed = c.installed.find(package);
    // Only a pair the scan found names a folder inside the package tree.
    if (installed == c.installed.end() || !installed->second.count(version))
        return refuse(c, "Cannot remove package version.");
    // Only the selected version is guarded; other installed versions can go while features are on.
    const ModPackage* used = mod_selected_package(c, package);
    if (used && used->version == version)
        for (const ModFeature& f : used->features)
            if (mod_feature_effective_enabled(c, *used, f))
                return refuse(c, "Disable this package's features before removing it.");
    fs::path folder = c.mods_root / "packages" / package / version;
    std::error_code ec;
    // symlink_status does not follow links, so a link in place of the version folder is refused
    // instead of its target being emptied. A removal count of 0 means nothing was deleted and is a
    // failure too.
    if (!fs::is_directory(fs::symlink_status(folder, ec)) || ec || fs::remove_all(folder, ec) == 0 || ec)
        return refuse(c, "Cannot remove package version.");
    if (!mod_scan_packages(c, &c.last_error)) return 0;
    return succeed(c);
}

int mod_page_select_version(void*, const char* package, const char* version) {
    ModCatalog& c = mod_catalog_get();
    if (!package || !version) return 0;
    auto installed = c.installed.find(package);
    // Checked before the state is touched, since states[package] would otherwise create an entry
    // for an unknown package.
    if (installed == c.installed.end() || !installed->second.count(version))
        return refuse(c, "Unknown package version.");
    c.states[package].version = version;
    return succeed(c);
}

int mod_page_set_feature_enabled(void*, const char* package, const char* feature, int on) {
    ModCatalog& c = mod_catalog_get();
    const ModPackage* pkg;
    const ModFeature* f = mod_selected_feature(c, package, feature, &pkg);
    return f ? set_feature(c, *pkg, *f, on != 0) : 0;
}

int mod_page_set_package_enabled(void*, const char* package, int on) {
    ModCatalog& c = mod_catalog_get();
    const ModPackage* pkg = package ? mod_selected_package(c, package) : nullptr;
    if (!pkg) return 0;
    if (any_requires(c)) {
        // set_feature undoes its own failure, but not the features switched before it. This outer
        // copy takes the whole package back to where it started.
        const States snapshot = c.states;
        for (const ModFeature& f : pkg->features)
            if (!set_feature(c, *pkg, f, on != 0)) return mod_page_state_restore(c, snapshot, c.last_error);
        // Each set_feature has already resolved the plan and cleared the message.
        return 1;
    }
    if (on)
        for (const ModFeature& f : pkg->features) {
            // All features are checked before the first is stored, so one missing file leaves the
            // whole package unchanged.
            std::string why = resources_refusal(c, *pkg, f);
            if (!why.empty()) return refuse(c, why);
        }
    for (const ModFeature& f : pkg->features) store(c, *pkg, f.id, on != 0);
    return succeed(c);
}

int mod_page_set_option(void*, const char* package, const char* feature, const char* option, const char* value) {
    ModCatalog& c = mod_catalog_get();
    const ModPackage* pkg;
    const ModFeature* f = mod_selected_feature(c, package, feature, &pkg);
    if (!f || !option || !value) return 0;
    if (needs_restart(pkg->id, f->id)) return refuse(c, kRestart);
    const ModOption* o = mod_package_find_option(*pkg, f->id, option);
    if (!o) return 0;
    // On failure the rule writes the option's label and the reason straight into last_error.
    if (!mod_option_validate(*o, value, &c.last_error)) return 0;
    // Only the value is written here; the enabled and stored flags are not set, so an option can
    // be edited while its feature is off.
    mod_feature_state_entry(c, *pkg, f->id).values[o->id] = value;
    return succeed(c);
}

int mod_page_set_resource_file(void*, const char* package, const char* feature, const char* resource,
                               const char* path) {
    ModCatalog& c = mod_catalog_get();
    const ModPackage* pkg;
    const ModFeature* f = mod_selected_feature(c, package, feature, &pkg);
    if (!f || !resource || !path) return 0;
    const ModExternalRom* rom = nullptr;
    for (const ModExternalRom& r : pkg->external_roms)
        if (r.feature == f->id && r.id == resource) rom = &r;
    if (!rom) return 0;
    // The path is kept per package under the ROM's id, not per feature. It is stored before the
    // check and stays after a failed one, so the row can show the chosen file beside its status.
    mod_package_state_entry(c, *pkg).resources[rom->id] = path;
    // Dropped before the verify and the resolve below, because the entries date from before the
    // path changed.
    c.rom_checks.clear();
    // An empty path for an optional ROM just clears the choice. For a required ROM it still goes
    // through the check, so the player gets a reason.
    if (*path || rom->required) {
        ModRomCheck check = mod_rom_slot_verify(c, *pkg, *rom, true);
        mod_catalog_reresolve(c);
        if (!check.ok) return refuse(c, rom->label + ": " + check.status);
        c.last_error.clear();
        return 1;
    }
    return succeed(c);
}
