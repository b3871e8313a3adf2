// The registry of trusted plugins compiled into the executable.
#include "mods/plugins.h"
#include <algorithm>
#include "mods/manifest.h"

// The function-local static is built on the first call, so a registration that runs during static
// initialisation finds a constructed map whatever the order of the source files.
std::map<std::string, ModPluginStart>& mod_trusted_plugins() {
    static std::map<std::string, ModPluginStart> registry;
    return registry;
}

std::vector<ModStarter>& mod_starters() {
    static std::vector<ModStarter> starters;
    return starters;
}

std::set<std::string>& mod_local_only() {
    static std::set<std::string> labels;
    return labels;
}

// Returns 1 when the identifier ends up bound to this callback. Repeating the same pair succeeds,
// while another callback under a taken identifier gets 0 and the first one stays.
int mod_plugin_register(const char* id, ModPluginStart start) {
    if (!id || !start || !mod_id_valid(id)) return 0;
    auto& registry = mod_trusted_plugins();
    auto it = registry.find(id);
    if (it != registry.end()) return it->second == start ? 1 : 0;
    registry.emplace(id, start);
    return 1;
}

int mod_plugin_add_starter(ModStarter starter) {
    if (!starter) return 0;
    auto& starters = mod_starters();
    // A starter that is already listed still reports success but is not added, so it runs once per
    // mod_run_starters.
    if (std::find(starters.begin(), starters.end(), starter) == starters.end()) starters.push_back(starter);
    return 1;
}

ModPluginStart mod_plugin_lookup(const std::string& id) {
    auto& registry = mod_trusted_plugins();
    auto it = registry.find(id);
    return it == registry.end() ? nullptr : it->second;
}

void mod_run_starters() {
    // Cleared before the loop, so labels that a starter sets through mod_local_only_set survive
    // the run.
    mod_local_only().clear();
    for (ModStarter s : mod_starters()) s();
}

void mod_local_only_set(const char* label, int on) {
    if (!label || !*label) return;
    if (on) mod_local_only().insert(label);
    else mod_local_only().erase(label);
}

// The set is sorted, so this is the lowest label in byte order, not the oldest. The pointer
// belongs to the set and dies with its label.
const char* mod_local_only_first() {
    auto& labels = mod_local_only();
    return labels.empty() ? nullptr : labels.begin()->c_str();
}
