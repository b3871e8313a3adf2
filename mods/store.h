// The package store: installed packages as folders packages/<id>/<version>/
// below the mods root, installs through a staging folder published with one
// rename, and the scan that rebuilds the catalog's installed map.
#pragma once
#include <filesystem>
#include <string>

struct ModCatalog;

bool mod_pkg_install(const std::filesystem::path& mods_root, const std::filesystem::path& archive,
                     std::string* installed_id, std::string* installed_version, std::string* error);
bool mod_scan_packages(ModCatalog& catalog, std::string* error);
// A version text that can name exactly one folder inside the package folder.
bool mod_version_folder_valid(const std::string& version);
