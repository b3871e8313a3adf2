// The resolved plan of the mod selection: whether it can be played, the
// issues to show and the trusted plugins to start, in start order.
#pragma once
#include <string>
#include <vector>
#include "mods/api.h"

struct ModIssue {
    std::string package;
    std::string feature;
    std::string other_package;
    std::string other_feature;
    std::string key;
    std::string message;
};

struct ModPlanPlugin {
    std::string id;
    std::string package;
    std::string feature;
    ModPluginStart start = nullptr;
};

struct ModPlan {
    bool ok = true;
    std::vector<ModIssue> issues;
    std::vector<ModPlanPlugin> plugins;
};
