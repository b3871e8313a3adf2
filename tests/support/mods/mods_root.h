// Test support: hand-made mods roots with packages written straight into
// packages/<id>/<version>/, and manifest texts built from small parts.
#pragma once
#include <filesystem>
#include <string>
#include <vector>
#include "mods/catalog.h"

constexpr const char* kTestGame = "bolt-runner-usa";
constexpr const char* kTestTarget = "0123abcd";

// A [[feature]] table; extra lines are appended inside it.
std::string feature_table(const std::string& id, const std::string& extra = "");
std::string plugin_table(const std::string& feature, const std::string& plugin, const std::string& when_option = "",
                         const std::string& when_value = "");
// A whole manifest: head, one target, then the given tables.
std::string manifest(const std::string& id, const std::string& version, const std::string& tables,
                     const std::string& target = kTestTarget);

struct ModsRoot {
    std::filesystem::path root;
    ModsRoot();
    ~ModsRoot();
    void add(const std::string& id, const std::string& version, const std::string& tables,
             const std::string& target = kTestTarget);
    void state(const std::string& text);
    // Opens the given catalog on this root; the message on failure.
    std::string open(ModCatalog& catalog, const std::string& target = kTestTarget);
};

const ModIssue* find_issue(const ModPlan& plan, const std::string& key, const std::string& feature = "");
std::vector<std::string> plugin_ids(const ModPlan& plan);
