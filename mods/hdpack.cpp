#include "mods/hdpack.h"
#include "mods/manifest.h"
#include "mods/text.h"

namespace fs = std::filesystem;

bool mod_hdpack_asset_path(const ModPackage& package, const std::string& relative, fs::path* resolved,
                           std::string* error) {
    if (!mod_rel_path_valid(relative)) return mod_fail(error, "HD pack asset path must be relative to its package");
    fs::path path = package.package_dir;
    for (const fs::path& part : fs::path(relative)) {
        if (part.empty()) continue;  // repeated or trailing slashes
        path /= part;
        std::error_code ec;
        fs::file_status st = fs::symlink_status(path, ec);
        if (ec || !fs::exists(st) || fs::is_symlink(st))
            return mod_fail(error, "HD pack asset is missing or is a link: " + relative);
    }
    *resolved = path;
    return true;
}
