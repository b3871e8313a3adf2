// HD pack paths: a path named by a package's manifest resolved inside the
// package folder, refusing links and missing components on the way.
#pragma once
#include <filesystem>
#include <string>

struct ModPackage;

bool mod_hdpack_asset_path(const ModPackage& package, const std::string& relative, std::filesystem::path* resolved,
                           std::string* error);
