// The Play commit: the selection resolved and frozen into the committed plan.
#include "mods/commit.h"
#include <cstdio>
#include <set>
#include "mods/api.h"
#include "mods/catalog.h"
#include "mods/hdpack.h"
#include "mods/plugins.h"
#include "mods/resolve.h"
#include "mods/romid.h"
#include "mods/state.h"
#include "mods/text.h"
#include "platform/log_text.h"

// Turns the current selection into the committed plan whose plugins are started with the game. A
// Play commit empties the previous commit, checks the image, resolves again, verifies the owner
// ROMs, prepares the HD pack, records the selection and only then copies the plan and sets
// is_committed. A step that fails puts its reason in last_error, and after the clearing step it
// leaves no committed plan behind. While the catalog is not open, both commits succeed without
// doing anything and no plugin is started.
bool mod_image_matches_target(ModCatalog& catalog, const char* image_path) {
    if (!image_path || !*image_path) return true;
    std::string identity;
    if (!mod_rom_identity(image_path, &identity, &catalog.last_error)) return false;
    if (identity == catalog.target_crc32) return true;
    catalog.last_error = "The selected ROM does not match this mod catalog target.";
    return false;
}

void mod_commit_clear(ModCatalog& catalog, bool hd_pack) {
    catalog.committed_plan = ModPlan{};
    catalog.committed_paths.clear();
    catalog.is_committed = false;
    if (hd_pack) {
        // The prepared view points into this object's own text and bytes, so a copy of the view
        // must not be used after this.
        catalog.hd_pack_prepared = ModHdPackPrepared{};
        catalog.hd_pack_key.clear();
    }
}

bool mod_commit_plugins(ModCatalog& catalog, const ModPlan& plan, std::string* error) {
    // Paths are gathered locally and moved into the catalog at the end, so a failure halfway
    // leaves committed_paths unchanged.
    std::map<std::string, std::string> paths;
    std::set<std::pair<std::string, std::string>> seen;
    for (const ModPlanPlugin& plugin : plan.plugins) {
        // A feature may contribute several plugins; its ROMs are checked once.
        if (!seen.insert({plugin.package, plugin.feature}).second) continue;
        const ModPackage* pkg = mod_selected_package(catalog, plugin.package);
        if (!pkg) return mod_fail(error, "Committed plugin package is unavailable.");
        const ModFeature* feature = mod_package_find_feature(*pkg, plugin.feature);
        if (!feature || !mod_feature_effective_enabled(catalog, *pkg, *feature))
            return mod_fail(error, "Committed plugin feature is unavailable.");
        for (const ModExternalRom& rom : pkg->external_roms) {
            // An optional ROM without a selection is skipped, while a required one must pass.
            if (rom.feature != feature->id || !(rom.required || mod_resource_has_selection(catalog, *pkg, rom))) continue;
            ModRomCheck check = mod_rom_slot_verify(catalog, *pkg, rom, true);
            if (!check.ok) return mod_fail(error, rom.label + ": " + check.status);
            // Indexing creates an empty path when none is recorded, which the next line reports.
            const std::string& path = mod_package_state_entry(catalog, *pkg).resources[rom.id];
            if (path.empty()) return mod_fail(error, rom.label + ": Not selected");
            paths.emplace(mod_resource_key(pkg->id, feature->id, rom.id), path);
        }
    }
    catalog.committed_paths = std::move(paths);
    return true;
}

namespace {

// The key of the HD pack a plan would commit, empty when none.
std::string planned_hd_pack_key(ModCatalog& catalog) {
    // Resolves into a local plan, so working_plan is not touched by the comparison.
    ModPlan plan = mod_resolve(catalog);
    std::string key;
    for (const ModPlanPlugin& p : plan.plugins) {
        if (p.id != kModHdPackPlugin) continue;
        const ModPackage* pkg = mod_selected_package(catalog, p.package);
        // Must be built from the same parts as hd_pack_key in mod_hdpack_prepare, or an unchanged
        // pack would look changed.
        key = mod_resource_key(p.package, pkg ? pkg->version : "", p.feature);
    }
    return key;
}

bool play_commit(ModCatalog& c, const char* image_path) {
    // This check comes before the clearing, so a refused pack change leaves the earlier commit in
    // place.
    if (c.hd_pack_bound && planned_hd_pack_key(c) != c.hd_pack_key) {
        c.last_error = "Change the HD pack in the launcher, then restart the game.";
        return false;
    }
    mod_commit_clear(c, !c.hd_pack_bound);
    if (!mod_image_matches_target(c, image_path)) return false;
    // Checks cached before this Play are dropped first, so neither the resolve nor
    // mod_commit_plugins can reuse them.
    c.rom_checks.clear();
    mod_catalog_reresolve(c);
    if (!c.working_plan.ok) {
        for (const ModIssue& i : c.working_plan.issues) {
            // Package texts reach the terminal only escaped.
            std::string line = i.package + "/" + i.feature + ": " + i.message + " (" + i.key + ")";
            fprintf(stderr, "[Mods] %s\n", plat_log_string(line).c_str());
        }
        c.last_error = "Resolve the highlighted mod conflicts before Play.";
        return false;
    }
    if (!mod_commit_plugins(c, c.working_plan, &c.last_error)) return false;
    // A bound pack was kept by the clearing above and is not prepared again.
    if (!c.hd_pack_bound &&
        !mod_hdpack_prepare(c, c.working_plan, image_path ? image_path : "", &c.last_error)) {
        // mod_commit_plugins has already filled the paths; they are emptied again to match the
        // empty plan.
        c.committed_paths.clear();
        return false;
    }
    // Comes after the last step that can fail, so a refused Play does not write its selection
    // here.
    mod_selection_record(c);
    c.committed_plan = c.working_plan;
    c.is_committed = true;
    c.last_error.clear();
    return true;
}

}  // namespace

void mod_selection_record(ModCatalog& catalog) {
    // The selection plays even when it cannot be recorded (a read-only
    // install): the next start shows what state.toml still holds.
    std::string unrecorded;
    if (!mod_state_write(catalog, &unrecorded))
        fprintf(stderr, "[Mods] %s; playing without recording the selection\n", plat_log_string(unrecorded).c_str());
}

bool mod_play_commit(const char* image_path, std::string* error) {
    ModCatalog& c = mod_catalog_get();
    // A catalog that is not open does not hold up the game.
    if (!c.is_open) return true;
    if (play_commit(c, image_path)) return true;
    mod_copy_message(error, c.last_error);
    return false;
}

int mod_catalog_commit(const char* image_path) { return mod_play_commit(image_path, nullptr) ? 1 : 0; }

int mod_catalog_commit_empty(const char* image_path) {
    ModCatalog& c = mod_catalog_get();
    if (!c.is_open) return 1;  // nothing was opened, so nothing to empty
    // A mismatch returns before the clearing, so an earlier commit survives it.
    if (!mod_image_matches_target(c, image_path)) return 0;
    // The HD pack fields stay; only the plan, paths and commit flag are emptied.
    mod_commit_clear(c, false);
    c.last_error.clear();
    return 1;
}

void mod_catalog_start_plugins() {
    ModCatalog& c = mod_catalog_get();
    if (!c.is_open) return;
    // The starters run even when the committed plan is empty.
    mod_run_starters();
    for (const ModPlanPlugin& p : c.committed_plan.plugins)
        if (p.start) p.start();
}
