// The resolver: from the catalog's selection to a plan.
#include "mods/resolve.h"
#include <algorithm>
#include <map>
#include "mods/catalog.h"
#include "mods/hdpack.h"
#include "mods/page_fit.h"
#include "mods/plugins.h"
#include "mods/romid.h"

namespace fs = std::filesystem;

namespace {

// A null list drops the issue, so a caller that needs only the yes or no may pass null.
void add_issue(std::vector<ModIssue>* issues, const std::string& package, const std::string& feature,
               const std::string& other_package, const std::string& other_feature, const std::string& key,
               const std::string& message) {
    if (issues) issues->push_back({package, feature, other_package, other_feature, key, message});
}

// An HD pack file that must exist as a plain file inside the package.
bool hd_asset_ok(const ModPackage& package, const std::string& relative, std::string* message) {
    fs::path resolved;
    if (!mod_hdpack_asset_path(package, relative, &resolved, message)) return false;
    std::error_code ec;
    // symlink_status looks at the entry itself. A link in the last place is refused even when it
    // leads to a plain file; following it would report the target instead.
    fs::file_status st = fs::symlink_status(resolved, ec);
    return !ec && fs::exists(st) && !fs::is_symlink(st) && !fs::is_directory(st);
}

}  // namespace

// Identifier and CRC must match within the same target entry. A package without targets supports
// nothing.
bool mod_package_supports_target(const ModPackage& package, const ModCatalog& catalog) {
    for (const ModTarget& t : package.targets)
        if (t.game_id == catalog.game_id && t.rom_crc32 == catalog.target_crc32) return true;
    return false;
}

// Carries on after a failure, so one call reports every bad pack and ROM slot of the feature. Only
// entries that name this feature count, and a feature without any passes.
bool mod_feature_resources_ok(ModCatalog& catalog, const ModPackage& package, const ModFeature& feature, bool force,
                              std::vector<ModIssue>* issues) {
    bool ok = true;
    for (const ModHdPack& hd : package.hd_packs) {
        if (hd.feature != feature.id) continue;
        std::string message;
        bool present = hd_asset_ok(package, hd.directory + "/hires.txt", &message);
        // The patch is looked at only once hires.txt has passed, so a pack adds at most one issue.
        if (present && !hd.patch.empty()) present = hd_asset_ok(package, hd.patch, &message);
        if (!present) {
            ok = false;
            add_issue(issues, package.id, feature.id, "", "", "hd-pack:assets",
                      message.empty() ? "HD pack assets are unavailable." : message);
        }
    }
    for (const ModExternalRom& rom : package.external_roms) {
        if (rom.feature != feature.id) continue;
        // An optional ROM without a chosen file is no obstacle. Once a file is chosen it has to
        // verify like a required one, or the feature fails.
        if (!rom.required && !mod_resource_has_selection(catalog, package, rom)) continue;
        ModRomCheck check = mod_rom_slot_verify(catalog, package, rom, force);
        if (!check.ok) {
            ok = false;
            add_issue(issues, package.id, feature.id, "", "", "external-rom:" + rom.id, rom.label + ": " + check.status);
        }
    }
    return ok;
}

// Depth-first walk that appends a feature after everything it requires: if A requires B, the
// closure gets B, then A. in_progress holds the path from the root down to here, visited the
// finished features, and callers keep both across several roots. A failure is reported once,
// against the root, and the callers above only pass the false on.
bool mod_resolve_deps(ModCatalog& catalog, const ModFeatureKey& key, const ModFeatureKey& root,
                      std::set<ModFeatureKey>* in_progress, std::set<ModFeatureKey>* visited,
                      std::vector<ModFeatureKey>* closure, std::vector<ModIssue>* issues) {
    // Ends shared branches early. If A requires B and C, and both require D, the second visit to D
    // stops here and D stands in the closure once.
    if (visited->count(key)) return true;
    auto fail = [&](const char* text) {
        add_issue(issues, root.first, root.second, key.first, key.second, "dependency",
                  std::string(text) + ": " + key.first + "/" + key.second);
        return false;
    };
    const ModPackage* pkg = mod_selected_package(catalog, key.first);
    const ModFeature* feature = pkg ? mod_package_find_feature(*pkg, key.second) : nullptr;
    if (!feature || !mod_package_supports_target(*pkg, catalog) || !mod_page_misfit(*pkg).empty())
        return fail("Required mod is missing or does not support this game");
    // Meeting a key that is still on the path means a loop: with A requiring B and B requiring A,
    // the path is A, B when A comes up again. Without this test such a loop would run on to the
    // depth limit and be reported as a deep chain.
    if (in_progress->count(key)) return fail("Mod dependency cycle");
    // The set's size is the number of features above this one, so a chain of 64 passes and the
    // 65th feature is refused.
    if (in_progress->size() >= kModMaxRequirementDepth) return fail("Mod dependency chain is too deep");
    in_progress->insert(key);
    for (const std::string& ref : feature->requires_) {
        std::vector<std::string> parts = mod_ref_split(ref, 2);
        if (parts.empty()) continue;  // the parser refuses these
        if (!mod_resolve_deps(catalog, {parts[0], parts[1]}, root, in_progress, visited, closure, issues)) {
            // Taken off the path on failure too; otherwise the next root to reach this key would
            // report a cycle that does not exist.
            in_progress->erase(key);
            return false;
        }
    }
    in_progress->erase(key);
    visited->insert(key);
    closure->push_back(key);
    return true;
}

// Walks the requirements of the enabled features and switches on what they need. Feature states
// change only if every walk succeeded, so a failed selection is left as it was. The closure comes
// back empty when no enabled feature requires another.
bool mod_resolve_requirements(ModCatalog& catalog, std::vector<ModFeatureKey>* closure, std::vector<ModIssue>* issues) {
    closure->clear();
    auto features = mod_selected_features(catalog);
    bool any_requires = std::any_of(features.begin(), features.end(), [](const auto& pf) { return !pf.second->requires_.empty(); });
    if (!any_requires) return true;

    std::set<ModFeatureKey> in_progress, visited;
    bool ok = true, enabled_requires = false;
    for (const auto& [pkg, feature] : features) {
        if (!mod_feature_effective_enabled(catalog, *pkg, *feature) || !mod_page_misfit(*pkg).empty()) continue;
        enabled_requires = enabled_requires || !feature->requires_.empty();
        ModFeatureKey key{pkg->id, feature->id};
        // The call stands left of && on purpose: with the operands swapped, the first failure
        // would keep later features from being walked and their issues from being reported.
        ok = mod_resolve_deps(catalog, key, key, &in_progress, &visited, closure, issues) && ok;
    }
    if (ok) {
        // Features that enabled features require are switched on.
        for (const ModFeatureKey& key : *closure) {
            // A key enters the closure only after mod_resolve_deps has found its selected package,
            // which is why the pointer is used without a null test.
            const ModPackage* pkg = mod_selected_package(catalog, key.first);
            ModFeatureState& state = mod_feature_state_entry(catalog, *pkg, key.second);
            state.enabled = true;
            state.stored = true;
        }
    }
    // Without requirements the closure would list just the enabled features. Emptying it tells
    // mod_resolve to skip the reordering and keep the plugins in identifier order.
    if (!enabled_requires) closure->clear();
    return ok;
}

// Requirements are resolved first because that step can enable features, which the loop below then
// has to see as enabled. Later failures clear ok but the loop goes on, so the plan gathers the
// issues of the whole selection and may list plugins although it cannot be played.
ModPlan mod_resolve(ModCatalog& catalog) {
    ModPlan plan;
    std::vector<ModFeatureKey> closure;
    plan.ok = mod_resolve_requirements(catalog, &closure, &plan.issues);

    std::map<std::string, ModFeatureKey> group_holders;
    std::map<std::string, ModPlanPlugin> claimed;  // by id, so in id order
    for (const ModPackage* pkg : mod_selected_packages(catalog)) {
        mod_package_state_entry(catalog, *pkg);
        // A package the page cannot address stays out of the plan; its
        // features carry the reason, which alone does not stop Play.
        std::string misfit = mod_page_misfit(*pkg);
        if (!misfit.empty()) {
            for (const ModFeature& feature : pkg->features)
                add_issue(&plan.issues, pkg->id, feature.id, "", "", "mods-page", misfit);
            continue;
        }
        for (const ModFeature& feature : pkg->features) {
            if (!mod_feature_effective_enabled(catalog, *pkg, feature)) continue;
            // A feature that fails here or at the target check is left before it takes a group or
            // claims a plugin, so it causes no conflict for another feature.
            if (!mod_feature_resources_ok(catalog, *pkg, feature, false, &plan.issues)) {
                plan.ok = false;
                continue;
            }
            if (!mod_package_supports_target(*pkg, catalog)) {
                plan.ok = false;
                add_issue(&plan.issues, pkg->id, feature.id, "", "", "target:" + catalog.game_id,
                          "This feature does not support the selected stock ROM.");
                continue;
            }
            std::set<std::string> groups = mod_feature_groups(feature);
            for (const std::string& group : groups) {
                // emplace leaves an existing holder in place, so later features are all compared
                // with the first. With A, B and C in one group, A is paired with B and with C,
                // giving four issues, but B and C are not paired.
                auto [holder, fresh] = group_holders.emplace(group, ModFeatureKey{pkg->id, feature.id});
                if (fresh) continue;
                plan.ok = false;
                const char* text = "Only one feature in this exclusive group may be enabled.";
                const ModFeatureKey& h = holder->second;
                // Reported in both directions, so that each of the two features carries the
                // conflict.
                add_issue(&plan.issues, pkg->id, feature.id, h.first, h.second, "exclusive-group:" + group, text);
                add_issue(&plan.issues, h.first, h.second, pkg->id, feature.id, "exclusive-group:" + group, text);
            }
            for (const ModPluginRef& ref : feature.plugins) {
                if (!ref.when_option.empty()) {
                    // A plugin whose option is unknown or has another value is passed over without
                    // an issue, and the plan stays playable.
                    const ModOption* option = mod_package_find_option(*pkg, feature.id, ref.when_option);
                    if (!option || mod_option_effective_value(catalog, *pkg, feature, *option) != ref.when_value) continue;
                }
                ModPluginStart start = mod_plugin_lookup(ref.id);
                if (!start) {
                    plan.ok = false;
                    add_issue(&plan.issues, pkg->id, feature.id, "", "", "plugin:" + ref.id,
                              "The executable does not provide this trusted plugin.");
                    continue;
                }
                auto it = claimed.find(ref.id);
                // One feature may name a plugin several times, for instance under two option
                // values. The first claim is enough and it starts once.
                if (it != claimed.end() && it->second.package == pkg->id && it->second.feature == feature.id) continue;
                if (it != claimed.end()) {
                    plan.ok = false;
                    const char* text = "Two enabled features claim the same trusted plugin.";
                    const ModPlanPlugin& c = it->second;
                    add_issue(&plan.issues, pkg->id, feature.id, c.package, c.feature, "plugin:" + ref.id, text);
                    add_issue(&plan.issues, c.package, c.feature, pkg->id, feature.id, "plugin:" + ref.id, text);
                    continue;
                }
                claimed.emplace(ref.id, ModPlanPlugin{ref.id, pkg->id, feature.id, start});
            }
        }
    }
    for (auto& entry : claimed) plan.plugins.push_back(entry.second);

    if (plan.ok && !closure.empty()) {
        // Start order: features that others require come first.
        closure.clear();
        // Walks again, this time from the plugins' own features. If plugin a belongs to F, which
        // requires G, and plugin b belongs to G, the closure becomes G, F and b starts before a.
        // Issues of this walk go to scratch and do not reach the plan.
        std::set<ModFeatureKey> in_progress, visited;
        std::vector<ModIssue> scratch;
        for (const ModPlanPlugin& p : plan.plugins) {
            ModFeatureKey key{p.package, p.feature};
            mod_resolve_deps(catalog, key, key, &in_progress, &visited, &closure, &scratch);
        }
        std::map<ModFeatureKey, size_t> order;
        for (size_t i = 0; i < closure.size(); i++) order.emplace(closure[i], i);
        // Plugins of the same feature compare equal, and the stable sort keeps them in the
        // identifier order they got from the claimed map.
        std::stable_sort(plan.plugins.begin(), plan.plugins.end(), [&](const ModPlanPlugin& a, const ModPlanPlugin& b) {
            return order[{a.package, a.feature}] < order[{b.package, b.feature}];
        });
    }
    return plan;
}
