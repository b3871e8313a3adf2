// Stand-in mod catalog for the diagnostics tests: the diagnostics feature is
// switched by the test, and registered trusted plugins are kept by name.
#include "support.h"
#include <cstring>
#include "mods/api.h"

bool fake_diagnostics_feature_on;

std::map<std::string, ModPluginStart>& fake_registered_plugins() {
    static std::map<std::string, ModPluginStart> plugins;
    return plugins;
}

int mod_feature_enabled(const char* package, const char* feature) {
    return fake_diagnostics_feature_on && strcmp(package, "corvane.developer.diagnostics") == 0 &&
           strcmp(feature, "diagnostics") == 0;
}

int mod_plugin_register(const char* id, ModPluginStart start) {
    fake_registered_plugins()[id] = start;
    return 1;
}
