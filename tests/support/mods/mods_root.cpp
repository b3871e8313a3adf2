/*
 * Builds mods roots on disk for the catalog tests. The text functions produce TOML pieces that
 * manifest() joins, ModsRoot writes them into a fresh folder it deletes at the end, and the lookup
 * functions read the resulting plan. Arguments go into the TOML unescaped, so they must not
 * contain quotes or backslashes.
 */
#include "support/mods/mods_root.h"
#include "support/mods/zip_builder.h"
#include "support/fixtures.h"

namespace fs = std::filesystem;

std::string feature_table(const std::string& id, const std::string& extra) {
    return "[[feature]]\nid = \"" + id + "\"\nname = \"" + id + "\"\n" + extra;
}

std::string plugin_table(const std::string& feature, const std::string& plugin, const std::string& when_option,
                         const std::string& when_value) {
    // Without when_option the condition is left out and when_value is ignored.
    std::string t = "[[plugin]]\nfeature = \"" + feature + "\"\nid = \"" + plugin + "\"\n";
    if (!when_option.empty()) t += "when_option = \"" + when_option + "\"\nwhen_value = \"" + when_value + "\"\n";
    return t;
}

std::string manifest(const std::string& id, const std::string& version, const std::string& tables,
                     const std::string& target) {
    // The package's own keys must precede [[target]], since TOML assigns later keys to the latest
    // table header.
    return "format_version = 1\nid = \"" + id + "\"\nversion = \"" + version + "\"\nname = \"" + id +
           "\"\n[[target]]\ngame_id = \"" + kTestGame + "\"\nrom_crc32 = \"" + target + "\"\n" + tables;
}

ModsRoot::ModsRoot() : root(fresh_temp_dir("mods_root")) {}
ModsRoot::~ModsRoot() { fs::remove_all(root); }

void ModsRoot::add(const std::string& id, const std::string& version, const std::string& tables, const std::string& target) {
    fs::path dir = root / "packages" / id / version;
    fs::create_directories(dir);
    write_text(dir / "manifest.toml", manifest(id, version, tables, target));
}

void ModsRoot::state(const std::string& text) { write_text(root / "state.toml", text); }

std::string ModsRoot::open(ModCatalog& catalog, const std::string& target) {
    return mod_catalog_open_root(catalog, root, kTestGame, target) ? "ok" : catalog.last_error;
}

const ModIssue* find_issue(const ModPlan& plan, const std::string& key, const std::string& feature) {
    for (const ModIssue& i : plan.issues)
        if (i.key == key && (feature.empty() || i.feature == feature)) return &i;
    return nullptr;
}

std::vector<std::string> plugin_ids(const ModPlan& plan) {
    std::vector<std::string> ids;
    for (const ModPlanPlugin& p : plan.plugins) ids.push_back(p.id);
    return ids;
}
