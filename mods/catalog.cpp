// The mod catalog: installed packages, selection, plans and their rules.
#include "mods/catalog.h"
#include "mods/resolve.h"
#include "mods/state.h"
#include "mods/store.h"

// Keeps the one process-wide catalog and answers from it which installed version of a package is
// in use and what its features and options are set to. Opening resets the catalog, scans the
// packages, reads the saved choices, then migrates, prunes and resolves them in that order, since
// each step works on the result of the one before. Lookups return pointers into the installed map,
// so they hold only while that package stays there. Asking for an effective state creates the
// missing entry, which is why those functions take a mutable catalog.
ModCatalog& mod_catalog_get() {
    static ModCatalog catalog;
    return catalog;
}

const ModPackage* mod_selected_package(const ModCatalog& catalog, const std::string& id) {
    auto pkg = catalog.installed.find(id);
    if (pkg == catalog.installed.end() || pkg->second.empty()) return nullptr;
    auto state = catalog.states.find(id);
    // A chosen version that is no longer installed is passed over, not treated as an error, and
    // the fallback below applies.
    if (state != catalog.states.end() && !state->second.version.empty()) {
        auto chosen = pkg->second.find(state->second.version);
        if (chosen != pkg->second.end()) return &chosen->second;
    }
    // Map keys are compared as text, so with "1.10" and "1.9" installed the fallback is "1.9".
    return &pkg->second.rbegin()->second;
}

std::vector<const ModPackage*> mod_selected_packages(const ModCatalog& catalog) {
    std::vector<const ModPackage*> out;
    for (const auto& entry : catalog.installed)
        if (const ModPackage* p = mod_selected_package(catalog, entry.first)) out.push_back(p);
    return out;
}

std::vector<std::pair<const ModPackage*, const ModFeature*>> mod_selected_features(const ModCatalog& catalog) {
    std::vector<std::pair<const ModPackage*, const ModFeature*>> out;
    for (const ModPackage* p : mod_selected_packages(catalog))
        for (const ModFeature& f : p->features) out.emplace_back(p, &f);
    return out;
}

ModPackageState& mod_package_state_entry(ModCatalog& catalog, const ModPackage& package) {
    ModPackageState& entry = catalog.states[package.id];
    // Filling in the version pins the package: from then on mod_selected_package keeps to it while
    // it is installed, even if a greater version is added.
    if (entry.version.empty()) entry.version = package.version;
    return entry;
}

ModFeatureState& mod_feature_state_entry(ModCatalog& catalog, const ModPackage& package, const std::string& feature) {
    return mod_package_state_entry(catalog, package).features[feature];
}

const ModFeature* mod_selected_feature(const ModCatalog& catalog, const char* package, const char* feature,
                                       const ModPackage** pkg) {
    *pkg = package ? mod_selected_package(catalog, package) : nullptr;
    return *pkg && feature ? mod_package_find_feature(**pkg, feature) : nullptr;
}

const ModFeature* mod_package_find_feature(const ModPackage& package, const std::string& feature) {
    for (const ModFeature& f : package.features)
        if (f.id == feature) return &f;
    return nullptr;
}

const ModOption* mod_package_find_option(const ModPackage& package, const std::string& feature, const std::string& option) {
    // Options of all features share one list, so both ids must match.
    for (const ModOption& o : package.options)
        if (o.feature == feature && o.id == option) return &o;
    return nullptr;
}

bool mod_feature_effective_enabled(ModCatalog& catalog, const ModPackage& package, const ModFeature& feature) {
    ModFeatureState& state = mod_feature_state_entry(catalog, package, feature.id);
    // Until a decision is stored, the manifest default overwrites enabled at each query. Setting
    // enabled without stored therefore has no lasting effect.
    if (!state.stored) state.enabled = feature.default_enabled;
    return state.enabled;
}

std::string mod_option_effective_value(ModCatalog& catalog, const ModPackage& package, const ModFeature& feature,
                                       const ModOption& option) {
    const ModFeatureState& state = mod_feature_state_entry(catalog, package, feature.id);
    auto it = state.values.find(option.id);
    return it != state.values.end() ? it->second : option.default_;
}

std::set<std::string> mod_feature_groups(const ModFeature& feature) {
    // The set merges duplicates, so a group named in both forms counts once.
    std::set<std::string> groups(feature.exclusive_groups.begin(), feature.exclusive_groups.end());
    if (!feature.exclusive_group.empty()) groups.insert(feature.exclusive_group);
    return groups;
}

std::string mod_resource_key(const std::string& a, const std::string& b, const std::string& c) {
    return a + ":" + b + ":" + c;
}

// Only the working plan is replaced; the committed plan keeps what Play froze.
void mod_catalog_reresolve(ModCatalog& catalog) { catalog.working_plan = mod_resolve(catalog); }

void mod_catalog_migrate_options(ModCatalog& catalog) {
    for (const ModPackage* pkg : mod_selected_packages(catalog)) {
        for (const ModFeature& feature : pkg->features) {
            if (feature.migrate_from_option.empty()) continue;
            // The reference names package, feature and option, used below as src[0] to src[2].
            std::vector<std::string> src = mod_ref_split(feature.migrate_from_option, 3);
            if (src.empty()) continue;
            // The source is looked up among the saved states only, so its package need not be
            // installed.
            auto sp = catalog.states.find(src[0]);
            if (sp == catalog.states.end()) continue;
            auto sf = sp->second.features.find(src[1]);
            if (sf == sp->second.features.end()) continue;
            auto sv = sf->second.values.find(src[2]);
            if (sv == sf->second.values.end() || (sv->second != "true" && sv->second != "false")) continue;
            // Copies, since the entry below may be created in the same map.
            ModFeatureState source = sf->second;
            std::string source_value = sv->second;
            ModFeatureState& target = mod_feature_state_entry(catalog, *pkg, feature.id);
            // A stored decision wins over migration. As the lines below store one, a second run
            // leaves the feature alone.
            if (target.stored) continue;
            // The new feature is on only if the old one was on with its option "true". Enabled
            // with "false" gives a stored off, which then overrides default_enabled.
            target.enabled = source.enabled && source_value == "true";
            target.stored = true;
            for (const ModOption& option : pkg->options) {
                if (option.feature != feature.id || target.values.count(option.id)) continue;
                auto value = source.values.find(option.id);
                // An old value moves over only if the new option accepts it; otherwise the option
                // stays unset and mod_option_effective_value returns its default.
                if (value != source.values.end() && mod_option_validate(option, value->second, nullptr))
                    target.values[option.id] = value->second;
            }
        }
    }
}

void mod_catalog_prune_unavailable(ModCatalog& catalog) {
    for (const ModPackage* pkg : mod_selected_packages(catalog))
        for (const ModFeature& feature : pkg->features) {
            if (!mod_feature_effective_enabled(catalog, *pkg, feature)) continue;
            if (mod_feature_resources_ok(catalog, *pkg, feature, true, nullptr)) continue;
            ModFeatureState& state = mod_feature_state_entry(catalog, *pkg, feature.id);
            state.enabled = false;
            // Without this mark the next mod_feature_effective_enabled call would restore
            // default_enabled and turn the feature on again.
            state.stored = true;
        }
}

void mod_catalog_drop_stale_features(ModCatalog& catalog, const std::string& package) {
    // Features are judged against the version in use at the time of the call, so a version change
    // must be recorded first.
    const ModPackage* pkg = mod_selected_package(catalog, package);
    auto state = catalog.states.find(package);
    if (!pkg || state == catalog.states.end()) return;
    std::map<std::string, ModFeatureState>& features = state->second.features;
    for (auto it = features.begin(); it != features.end();) {
        bool kept = false;
        for (const ModFeature& f : pkg->features) kept = kept || f.id == it->first;
        // erase returns the following entry; stepping on from an erased iterator would be invalid.
        it = kept ? std::next(it) : features.erase(it);
    }
}

bool mod_catalog_open_root(ModCatalog& catalog, const std::filesystem::path& root, const std::string& game_id,
                           const std::string& target_crc32) {
    // The reset also drops the committed plan, cached ROM checks and is_open, so a failure below
    // leaves a closed catalog with its reason in last_error.
    catalog = ModCatalog{};
    catalog.mods_root = root;
    catalog.game_id = game_id;
    catalog.target_crc32 = target_crc32;
    if (game_id.empty() || !mod_crc32_text_valid(target_crc32)) {
        catalog.last_error = "invalid NES mod target identity";
        return false;
    }
    mod_pkg_remove_stale_staging(root);
    if (!mod_scan_packages(catalog, &catalog.last_error) || !mod_state_read(catalog, &catalog.last_error)) return false;
    // Migration may switch a feature on, so pruning follows it, and the plan is resolved last from
    // the final choices.
    mod_catalog_migrate_options(catalog);
    mod_catalog_prune_unavailable(catalog);
    mod_catalog_reresolve(catalog);
    catalog.is_open = true;
    catalog.last_error.clear();
    return true;
}
