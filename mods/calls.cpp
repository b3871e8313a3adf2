// The catalog's entry points over the process-wide catalog. Every query
// answers 0 or null while the catalog is not open.
#include "mods/api.h"
#include <cstring>
#include <string>
#include "mods/catalog.h"
#include "mods/resolve.h"
#include "mods/romid.h"

static const char* const kNoCommit = "committing a mod plan is not available in this build";

int mod_catalog_open(const char* root, const char* game_id, const char* target_crc) {
    return mod_catalog_open_root(mod_catalog_get(), root ? root : "mods", game_id ? game_id : "",
                                 target_crc ? target_crc : "")
               ? 1
               : 0;
}

const char* mod_catalog_last_error() { return mod_catalog_get().last_error.c_str(); }
const ModPageOps* mod_catalog_page_ops() { return nullptr; }

int mod_catalog_commit(const char*) {
    ModCatalog& c = mod_catalog_get();
    if (!c.is_open) return 1;
    c.last_error = kNoCommit;
    return 0;
}

int mod_catalog_commit_empty(const char*) {
    ModCatalog& c = mod_catalog_get();
    c.last_error = kNoCommit;
    return 0;
}

void mod_catalog_start_plugins() {}

namespace {

// The package in use and its feature, when the catalog is open.
bool find_pair(const char* package, const char* feature, const ModPackage** pkg, const ModFeature** feat) {
    ModCatalog& c = mod_catalog_get();
    if (!package || !feature || !c.is_open) return false;
    *pkg = mod_selected_package(c, package);
    *feat = *pkg ? mod_package_find_feature(**pkg, feature) : nullptr;
    return *feat != nullptr;
}

}  // namespace

int mod_feature_exists(const char* package, const char* feature) {
    const ModPackage* pkg;
    const ModFeature* feat;
    return find_pair(package, feature, &pkg, &feat) ? 1 : 0;
}

int mod_feature_enabled(const char* package, const char* feature) {
    const ModPackage* pkg;
    const ModFeature* feat;
    if (!find_pair(package, feature, &pkg, &feat)) return 0;
    return mod_feature_effective_enabled(mod_catalog_get(), *pkg, *feat) ? 1 : 0;
}

int mod_feature_needs_restart(const char* package, const char* feature) {
    if (!package || !feature) return 0;
    // No HD pack is ever bound in this build, so only locked features wait.
    return mod_catalog_get().locked_features.count({package, feature}) ? 1 : 0;
}

int mod_option_copy(const char* package, const char* feature, const char* option, char* buffer, size_t size) {
    if (!buffer || size == 0) return 0;
    buffer[0] = 0;
    const ModPackage* pkg;
    const ModFeature* feat;
    if (!option || !find_pair(package, feature, &pkg, &feat)) return 0;
    const ModOption* opt = mod_package_find_option(*pkg, feature, option);
    if (!opt) return 0;
    std::string value = mod_option_effective_value(mod_catalog_get(), *pkg, *feat, *opt);
    if (size < value.size() + 1) return 0;
    memcpy(buffer, value.c_str(), value.size() + 1);
    return 1;
}

const char* mod_resource_committed_path(const char* package, const char* feature, const char* resource) {
    ModCatalog& c = mod_catalog_get();
    if (!package || !feature || !resource || !c.is_open || !c.is_committed) return nullptr;
    auto it = c.committed_paths.find(mod_resource_key(package, feature, resource));
    return it == c.committed_paths.end() ? nullptr : it->second.c_str();
}

const char* mod_resource_selected_path(const char* package, const char* feature, const char* resource) {
    ModCatalog& c = mod_catalog_get();
    const ModPackage* pkg;
    const ModFeature* feat;
    if (!resource || !find_pair(package, feature, &pkg, &feat) || !mod_package_supports_target(*pkg, c)) return nullptr;
    const ModExternalRom* rom = nullptr;
    for (const ModExternalRom& r : pkg->external_roms)
        if (r.feature == feature && r.id == resource) {
            rom = &r;
            break;
        }
    if (!rom) return nullptr;
    ModRomCheck check = mod_rom_slot_verify(c, *pkg, *rom, true);
    if (!check.ok) {
        c.last_error = rom->label + ": " + check.status;
        return nullptr;
    }
    std::string& stored = c.verified_paths[mod_resource_key(package, feature, resource)];
    stored = mod_package_state_entry(c, *pkg).resources[rom->id];
    return stored.c_str();
}
