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
    std::string hd_pack_key;
    bool hd_pack_bound = false;
    std::set<std::pair<std::string, std::string>> locked_features;
    std::map<std::string, ModRomCacheEntry> rom_checks;
    std::string last_error;
    bool is_open = false;
    bool is_committed = false;
};

ModCatalog& mod_catalog_get();
