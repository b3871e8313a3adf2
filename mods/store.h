// The package store: installed packages as folders packages/<id>/<version>/
// below the mods root, installs through a staging folder published with one
// rename, and the scan that rebuilds the catalog's installed map.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>

struct ModCatalog;

bool mod_pkg_install(const std::filesystem::path& mods_root, const std::filesystem::path& archive,
                     std::string* installed_id, std::string* installed_version, std::string* error);
// Removes the staging folders of installs that were cut off: those started
// more than an hour ago by the monotonic clock, or before the last boot. A
// running install's folder is younger and stays.
constexpr int64_t kModStagingStaleNs = 3600LL * 1000000000LL;
void mod_pkg_remove_stale_staging(const std::filesystem::path& mods_root);
bool mod_scan_packages(ModCatalog& catalog, std::string* error);
// A version text that can name exactly one folder inside the package folder.
bool mod_version_folder_valid(const std::string& version);
