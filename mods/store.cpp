// The package store: installed package folders, installs and the scan.
#include "mods/store.h"
#include <cerrno>
#include <algorithm>
#include <chrono>
#include <vector>
#include "mods/archive.h"
#include "mods/catalog.h"
#include "mods/page_fit.h"
#include "mods/text.h"
#include "platform/fs.h"

namespace fs = std::filesystem;

namespace {

// Installs packages through a staging folder and rebuilds the installed map from what is on disk.
// An install checks the archive, extracts it, parses and checks the manifest, and only then
// renames the folder to its final place, so the scan does not meet half-extracted packages. The
// staging name carries the monotonic clock, which is what the cleanup of stale folders reads back.
// The scan trusts a folder only when its path agrees with the id and version in its manifest.
void remove_quietly(const fs::path& dir) {
    std::error_code ec;
    fs::remove_all(dir, ec);
}

// Removal errors are swallowed, so the caller gets the reason for the failed install and not a
// problem met while cleaning up.
bool fail_and_clean(const fs::path& staging, std::string* error, const std::string& message) {
    remove_quietly(staging);
    return mod_fail(error, message);
}

// Folder entries of one listing in byte order of their names.
bool list_folders(const fs::path& dir, std::vector<fs::path>* out, std::error_code& ec) {
    out->clear();
    fs::directory_iterator it(dir, ec), end;
    // A failed increment sets ec and ends the loop, which is why ec is tested again afterwards.
    for (; !ec && it != end; it.increment(ec)) {
        bool is_dir = it->is_directory(ec);
        if (ec) return false;
        if (is_dir) out->push_back(it->path());
    }
    if (ec) return false;
    // Directory order is unspecified; sorting makes a scan visit packages, and so report the first
    // broken one, in the same order each time.
    std::sort(out->begin(), out->end(), [](const fs::path& a, const fs::path& b) {
        return a.filename().native() < b.filename().native();
    });
    return true;
}

}  // namespace

void mod_pkg_remove_stale_staging(const fs::path& mods_root) {
    const std::string prefix = ".staging-";
    const uint64_t now = (uint64_t)std::chrono::duration_cast<std::chrono::nanoseconds>(
                            std::chrono::steady_clock::now().time_since_epoch()).count();
    std::error_code ec;
    fs::directory_iterator it(mods_root, ec), end;
    // Collected first and removed after the walk, so the folder is not changed under its iterator.
    std::vector<fs::path> stale;
    for (; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().native();
        // Accepts the 9-character prefix followed by 1 to 19 more characters, so names of 10 to 28
        // characters.
        if (name.size() <= prefix.size() || name.size() > prefix.size() + 19 || name.rfind(prefix, 0) != 0) continue;
        const std::string digits = name.substr(prefix.size());
        // Only pure digits pass, so std::stoull cannot throw, and folders named otherwise are left
        // alone.
        if (digits.find_first_not_of("0123456789") != std::string::npos) continue;
        // The clock counts from boot: a later reading is from an earlier boot.
        uint64_t started = std::stoull(digits);  // 19 digits fit
        // The first test also guards the subtraction, which would wrap if started were larger.
        // With now at 5000 s, a folder from 1000 s is 4000 s old and goes; one from 2000 s is 3000
        // s old and stays.
        if (started > now || now - started > (uint64_t)kModStagingStaleNs) stale.push_back(it->path());
    }
    for (const fs::path& dir : stale) remove_quietly(dir);
}

bool mod_version_folder_valid(const std::string& version) {
    if (version.empty() || version == "." || version == "..") return false;
    // The explicit length 3 keeps the NUL in the set, where a plain literal would end before it.
    // Dots inside a name are fine: "1..2" passes, while ".." alone is refused above.
    return version.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

bool mod_pkg_install(const fs::path& mods_root, const fs::path& archive, std::string* installed_id,
                     std::string* installed_version, std::string* error) {
    // The comparison is case-sensitive, so ".NESMOD" is refused.
    if (archive.extension() != ".nesmod") return mod_fail(error, "NES mod archives must use the .nesmod extension");
    std::vector<uint8_t> bytes;
    std::vector<ModZipEntry> entries;
    if (!mod_file_read_all(archive, &bytes, error) || !mod_zip_read_directory(bytes, &entries, error)) return false;
    // Checked on the directory listing, before anything is written to disk.
    bool has_manifest = std::any_of(entries.begin(), entries.end(),
                                    [](const ModZipEntry& e) { return !e.is_directory && e.name == "manifest.toml"; });
    if (!has_manifest) return mod_fail(error, "archive has no root manifest.toml");

    auto now = std::chrono::steady_clock::now().time_since_epoch();
    // Lies in the mods root beside packages, so that publishing can be a rename instead of a copy.
    // The digits must stay in the form that mod_pkg_remove_stale_staging parses.
    fs::path staging = mods_root / (".staging-" + std::to_string(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
    std::string message;
    if (!mod_pkg_extract(bytes, entries, staging, &message)) return fail_and_clean(staging, error, message);
    ModPackage package;
    mod_package_init(&package);
    if (!mod_manifest_parse(staging / "manifest.toml", &package, &message)) return fail_and_clean(staging, error, message);
    // The version names a folder: it may not climb out of the package folder.
    if (!mod_version_folder_valid(package.version))
        return fail_and_clean(staging, error, "package version cannot be used as a folder name: " + package.version);
    std::string misfit = mod_page_misfit(package);
    if (!misfit.empty()) return fail_and_clean(staging, error, misfit);

    fs::path target = mods_root / "packages" / package.id / package.version;
    std::error_code ec;
    // Does not follow links, so even a dangling symlink at the target counts as already installed.
    fs::file_status st = fs::symlink_status(target, ec);
    if (fs::exists(st)) return fail_and_clean(staging, error, package.id + " " + package.version + " is already installed");
    // A missing target may set ec too, and that is the normal case; only other errors stop the
    // install.
    if (ec && st.type() != fs::file_type::not_found)
        return fail_and_clean(staging, error, "cannot publish installed package: " + ec.message());
    ec.clear();
    fs::create_directories(target.parent_path(), ec);
    // Last step on purpose: up to here a failure only has to delete the staging folder.
    if (!ec) fs::rename(staging, target, ec);
    if (ec) return fail_and_clean(staging, error, "cannot publish installed package: " + ec.message());
    if (installed_id) *installed_id = package.id;
    if (installed_version) *installed_version = package.version;
    return true;
}

bool mod_scan_packages(ModCatalog& catalog, std::string* error) {
    // Cleared up front and filled as the scan goes. After a failure the map may hold the packages
    // read so far, so callers must go by the result.
    catalog.installed.clear();
    fs::path packages = catalog.mods_root / "packages";
    std::error_code ec;
    // No packages folder (or no mods folder) is an empty catalog: a
    // read-only install still plays. A mods root that is a file is no folder.
    fs::file_type root = fs::status(catalog.mods_root, ec).type();
    if (root != fs::file_type::not_found && root != fs::file_type::directory)
        return mod_fail(error, "cannot scan mods directory: " + std::string(plat_error_text(ENOTDIR)));
    ec.clear();
    // Looks at the entry itself, so a dangling packages link is not taken for an empty catalog;
    // listing it then fails.
    if (fs::symlink_status(packages, ec).type() == fs::file_type::not_found) return true;
    std::vector<fs::path> package_dirs, version_dirs;
    if (!list_folders(packages, &package_dirs, ec)) return mod_fail(error, "cannot scan mods directory: " + ec.message());
    for (const fs::path& package_dir : package_dirs) {
        if (!list_folders(package_dir, &version_dirs, ec)) return mod_fail(error, "cannot scan mods directory: " + ec.message());
        for (const fs::path& version_dir : version_dirs) {
            fs::path manifest = version_dir / "manifest.toml";
            // A version folder without a regular manifest file is skipped, while one whose
            // manifest does not parse fails the whole scan.
            if (!fs::is_regular_file(manifest, ec)) continue;
            ModPackage package;
            mod_package_init(&package);
            // The manifest's path tells the user which package broke the catalog.
            std::string message;
            if (!mod_manifest_parse(manifest, &package, &message)) return mod_fail(error, manifest.string() + ": " + message);
            // Since both names must match, two folders cannot claim the same id and version and
            // overwrite each other in the map.
            if (package_dir.filename().native() != package.id || version_dir.filename().native() != package.version)
                return mod_fail(error, "package directory does not match manifest: " + manifest.string());
            package.package_dir = version_dir;
            // std::move is only a cast, so both keys are read from package before the assignment
            // empties it.
            catalog.installed[package.id][package.version] = std::move(package);
        }
    }
    return true;
}
