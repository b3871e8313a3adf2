// The catalog's entry points over the process-wide catalog. Every query
// answers 0 or null while the catalog is not open.
#include "mods/api.h"
#include <cstring>
#include <set>
#include <string>
#include "mods/catalog.h"
#include "mods/hdpack.h"
#include "mods/resolve.h"
#include "mods/romid.h"

// Translates between C strings and the C++ catalog object, whose state the calls here share.
// Feature queries first resolve a package and feature name to the package in use, then ask the
// resolver for the effective state or value. Path queries differ in source: committed paths come
// from what a commit stored, selected paths from the current choice after a fresh check of the
// ROM. Returned texts point into strings held by the catalog, so a later change to the same string
// can invalidate them.
int mod_catalog_open(const char* root, const char* game_id, const char* target_crc) {
    return mod_catalog_open_root(mod_catalog_get(), root ? root : "mods", game_id ? game_id : "",
                                 target_crc ? target_crc : "")
               ? 1
               : 0;
}

// Points into last_error itself, so a caller that needs the text beyond the next failure must copy
// it.
const char* mod_catalog_last_error() { return mod_catalog_get().last_error.c_str(); }

namespace {

// The package in use and its feature, when the catalog is open.
bool find_pair(const char* package, const char* feature, const ModPackage** pkg, const ModFeature** feat) {
    ModCatalog& c = mod_catalog_get();
    // Returns before setting either output, so callers may read pkg and feat only after a true
    // result.
    if (!c.is_open) return false;
    *feat = mod_selected_feature(c, package, feature, pkg);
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

namespace {

// With a bound HD pack: the feature carries a pack, or shares an exclusive
// group with the feature whose pack was committed.
bool touches_bound_hd_pack(ModCatalog& c, const std::string& package, const std::string& feature) {
    const ModPackage* pkg = mod_selected_package(c, package);
    const ModFeature* feat = pkg ? mod_package_find_feature(*pkg, feature) : nullptr;
    if (!feat) return false;
    // A feature with its own pack counts whether or not that pack is the one committed.
    for (const ModHdPack& hd : pkg->hd_packs)
        if (hd.feature == feature) return true;
    std::set<std::string> mine = mod_feature_groups(*feat);
    // The committed plan names the bound pack's feature, which is looked up in the packages
    // selected now and skipped if it is gone. If that feature and this one both list a group
    // "hud", the answer is true.
    for (const ModPlanPlugin& p : c.committed_plan.plugins) {
        if (p.id != kModHdPackPlugin) continue;
        const ModPackage* other_pkg = mod_selected_package(c, p.package);
        const ModFeature* other = other_pkg ? mod_package_find_feature(*other_pkg, p.feature) : nullptr;
        if (!other) continue;
        for (const std::string& g : mod_feature_groups(*other))
            if (mine.count(g)) return true;
    }
    return false;
}

}  // namespace

int mod_feature_needs_restart(const char* package, const char* feature) {
    // The names become std::string below, which must not be built from a null pointer.
    if (!package || !feature) return 0;
    ModCatalog& c = mod_catalog_get();
    // A locked feature needs a restart regardless of HD packs; the group search runs only for the
    // others, and only while a pack is bound.
    if (c.locked_features.count({package, feature})) return 1;
    return c.hd_pack_bound && touches_bound_hd_pack(c, package, feature) ? 1 : 0;
}

int mod_option_copy(const char* package, const char* feature, const char* option, char* buffer, size_t size) {
    if (!buffer || size == 0) return 0;
    // Cleared before any lookup, so each later failure leaves an empty text instead of old
    // contents.
    buffer[0] = 0;
    const ModPackage* pkg;
    const ModFeature* feat;
    if (!option || !find_pair(package, feature, &pkg, &feat)) return 0;
    const ModOption* opt = mod_package_find_option(*pkg, feature, option);
    if (!opt) return 0;
    std::string value = mod_option_effective_value(mod_catalog_get(), *pkg, *feat, *opt);
    // A value is copied whole or not at all: "abc" needs a size of 4 with its terminator. An empty
    // value still returns 1, which tells it apart from a failure.
    if (size < value.size() + 1) return 0;
    memcpy(buffer, value.c_str(), value.size() + 1);
    return 1;
}

const char* mod_resource_committed_path(const char* package, const char* feature, const char* resource) {
    ModCatalog& c = mod_catalog_get();
    if (!package || !feature || !resource || !c.is_open || !c.is_committed) return nullptr;
    // Reads only what was stored for the commit, so no lookup of the current selection or ROM
    // check takes place.
    auto it = c.committed_paths.find(mod_resource_key(package, feature, resource));
    return it == c.committed_paths.end() ? nullptr : it->second.c_str();
}

const char* mod_resource_selected_path(const char* package, const char* feature, const char* resource) {
    ModCatalog& c = mod_catalog_get();
    const ModPackage* pkg;
    const ModFeature* feat;
    if (!resource || !find_pair(package, feature, &pkg, &feat) || !mod_package_supports_target(*pkg, c)) return nullptr;
    const ModExternalRom* rom = nullptr;
    // Resource ids are matched together with their feature, so two features of a package may use
    // the same id.
    for (const ModExternalRom& r : pkg->external_roms)
        if (r.feature == feature && r.id == resource) {
            rom = &r;
            break;
        }
    if (!rom) return nullptr;
    ModRomCheck check = mod_rom_slot_verify(c, *pkg, *rom, true);
    if (!check.ok) {
        // A failed check replaces the catalog's last error, where mod_catalog_last_error then
        // finds the reason.
        c.last_error = rom->label + ": " + check.status;
        return nullptr;
    }
    // The path is copied into the catalog so the pointer outlives this call; the next successful
    // call for the same resource assigns this string again.
    std::string& stored = c.verified_paths[mod_resource_key(package, feature, resource)];
    stored = mod_package_state_entry(c, *pkg).resources[rom->id];
    return stored.c_str();
}
