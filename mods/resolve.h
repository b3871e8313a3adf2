// The resolver: turns the catalog's selection into a plan (requirement
// closure, resource checks, target, exclusive groups, trusted plugins and
// their start order).
#pragma once
#include <set>
#include <string>
#include <utility>
#include <vector>
#include "mods/plan.h"

struct ModCatalog;
struct ModPackage;
struct ModFeature;

using ModFeatureKey = std::pair<std::string, std::string>;  // (package id, feature id)

constexpr size_t kModMaxRequirementDepth = 64;

ModPlan mod_resolve(ModCatalog& catalog);
bool mod_resolve_requirements(ModCatalog& catalog, std::vector<ModFeatureKey>* closure, std::vector<ModIssue>* issues);
bool mod_resolve_deps(ModCatalog& catalog, const ModFeatureKey& key, const ModFeatureKey& root,
                      std::set<ModFeatureKey>* in_progress, std::set<ModFeatureKey>* visited,
                      std::vector<ModFeatureKey>* closure, std::vector<ModIssue>* issues);
bool mod_feature_resources_ok(ModCatalog& catalog, const ModPackage& package, const ModFeature& feature, bool force,
                              std::vector<ModIssue>* issues);
bool mod_package_supports_target(const ModPackage& package, const ModCatalog& catalog);
