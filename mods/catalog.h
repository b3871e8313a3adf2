// The mod catalog: the process-wide record of installed packages, the user's
// selection, the working and committed plans and the owner-ROM check cache,
// with the rules for the package in use, effective values and migration.
#pragma once
#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <utility>
#include "mods/hdpack.h"
#include "mods/manifest.h"
#include "mods/plan.h"

struct ModFeatureState {
    bool enabled = false;
    bool stored = false;  // a decision exists; otherwise default_enabled decides
    std::map<std::string, std::string> values;
};

struct ModPackageState {
    std::string version;  // empty: none chosen
    std::map<std::string, ModFeatureState> features;
    std::map<std::string, std::string> resources;  // resource id -> owner-ROM path
};

struct ModRomCacheEntry {
    std::string path;
    uint64_t size = 0;
    int64_t mtime = 0;
    bool ok = false;
    std::string status;
    bool valid = false;
};

using ModInstalled = std::map<std::string, std::map<std::string, ModPackage>>;

struct ModCatalog {
    std::filesystem::path mods_root;
    std::string game_id;
    std::string target_crc32;
    ModInstalled installed;
    std::map<std::string, ModPackageState> states;
    ModPlan working_plan;
    ModPlan committed_plan;
    std::map<std::string, std::string> committed_paths;
    std::map<std::string, std::string> verified_paths;
    ModHdPackPrepared hd_pack_prepared;
    std::string hd_pack_key;
    bool hd_pack_bound = false;
    std::set<std::pair<std::string, std::string>> locked_features;
    std::map<std::string, ModRomCacheEntry> rom_checks;
    std::string last_error;
    bool is_open = false;
    bool is_committed = false;
};

ModCatalog& mod_catalog_get();

// Resets the catalog and opens it for a mods root, game id and target CRC-32
// text: scan, selection, migration, pruning, resolution.
bool mod_catalog_open_root(ModCatalog& catalog, const std::filesystem::path& root, const std::string& game_id,
                           const std::string& target_crc32);

// The version in use: the selected installed version, else the greatest
// installed version in byte order; null when none is installed.
const ModPackage* mod_selected_package(const ModCatalog& catalog, const std::string& id);
std::vector<const ModPackage*> mod_selected_packages(const ModCatalog& catalog);
std::vector<std::pair<const ModPackage*, const ModFeature*>> mod_selected_features(const ModCatalog& catalog);
// The selection entry of a package, created on demand; an empty version
// becomes the version of the package given.
ModPackageState& mod_package_state_entry(ModCatalog& catalog, const ModPackage& package);
ModFeatureState& mod_feature_state_entry(ModCatalog& catalog, const ModPackage& package, const std::string& feature);
// The feature of the package in use for an id; null ids find nothing.
const ModFeature* mod_selected_feature(const ModCatalog& catalog, const char* package, const char* feature,
                                       const ModPackage** pkg);
const ModFeature* mod_package_find_feature(const ModPackage& package, const std::string& feature);
const ModOption* mod_package_find_option(const ModPackage& package, const std::string& feature, const std::string& option);
bool mod_feature_effective_enabled(ModCatalog& catalog, const ModPackage& package, const ModFeature& feature);
std::string mod_option_effective_value(ModCatalog& catalog, const ModPackage& package, const ModFeature& feature,
                                       const ModOption& option);
// The exclusive groups a feature names (both forms), in byte order.
std::set<std::string> mod_feature_groups(const ModFeature& feature);
std::string mod_resource_key(const std::string& a, const std::string& b, const std::string& c);
void mod_catalog_reresolve(ModCatalog& catalog);
void mod_catalog_migrate_options(ModCatalog& catalog);
void mod_catalog_prune_unavailable(ModCatalog& catalog);
// Forgets the recorded choices of features the package's selected version
// no longer has, so they are not written back to state.toml.
void mod_catalog_drop_stale_features(ModCatalog& catalog, const std::string& package);
