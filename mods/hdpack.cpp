// HD packs: manifest paths inside the package and the pack prepared at Play.
#include "mods/hdpack.h"
#include <algorithm>
#include <cstdio>
#include <cstring>
#include "mods/archive.h"
#include "mods/catalog.h"
#include "mods/manifest.h"
#include "mods/sha1.h"
#include "mods/text.h"

namespace fs = std::filesystem;

// Prepares the HD pack of a plan: finds its folder inside the package, fingerprints its files and,
// if the pack names a patch, applies that to the stock image. Paths from the manifest go through
// the component check here before anything is opened. mod_hdpack_prepare works on local data and
// writes to the catalog only after the last check, so a failure leaves the catalog's pack as it
// was. The view it fills points into the prepared record beside it.
bool mod_hdpack_asset_path(const ModPackage& package, const std::string& relative, fs::path* resolved,
                           std::string* error) {
    if (!mod_rel_path_valid(relative)) return mod_fail(error, "HD pack asset path must be relative to its package");
    fs::path path = package.package_dir;
    // Each component is tested as the path grows: for "hd/tiles" first "hd", then "hd/tiles".
    // Testing only the full path would miss a link in the middle, because symlink_status does not
    // follow just the last component.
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

namespace {

const char* const kIpsFail = "Invalid or incompatible HD pack IPS patch";
const char* const kLimits = "HD pack exceeds package asset limits";

bool mod_hdpack_ips_fail(std::string* error) { return mod_fail(error, kIpsFail); }

// Reads n bytes, highest first: 01 02 03 gives 0x010203. Callers check beforehand that the bytes
// exist.
uint32_t be(const std::vector<uint8_t>& b, size_t at, int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; i++) v = v << 8 | b[at + i];
    return v;
}

void mod_fingerprint_feed(std::string* input, const std::string& text) {
    input->append(text);
    // The zero byte ends each field, so "ab" then "c" and "a" then "bc" give different input.
    input->push_back('\0');
}

// Every regular file below the folder; links and other kinds are refused.
bool walk_assets(const fs::path& dir, std::vector<fs::path>* files, std::string* error) {
    std::error_code ec;
    uint64_t total = 0;
    fs::recursive_directory_iterator it(dir, fs::directory_options::none, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        std::error_code sec;
        // A link is reported as itself, so it is neither a directory nor a regular file and is
        // refused below.
        fs::file_status st = it->symlink_status(sec);
        if (sec) return mod_fail(error, "HD pack assets must be ordinary files and directories");
        if (fs::is_directory(st)) continue;
        if (!fs::is_regular_file(st)) return mod_fail(error, "HD pack assets must be ordinary files and directories");
        uintmax_t size = it->file_size(sec);
        if (sec) return mod_fail(error, kLimits);
        total += size;
        files->push_back(it->path());
        // Tested after each file, so the walk stops as soon as a limit is passed: 4096 files are
        // accepted, the next one fails.
        if (total > kModHdPackMaxBytes || files->size() > kModHdPackMaxFiles) return mod_fail(error, kLimits);
    }
    // An iteration error ends the loop just as the last file does; without this test a partial
    // list would pass as complete.
    if (ec) return mod_fail(error, "Cannot inspect HD pack assets: " + ec.message());
    return true;
}

// Patches the stock image named by the caller; keeps it without header and
// trainer.
bool patch_stock_rom(const ModHdPack& hd, const std::vector<uint8_t>& patch, const std::string& stock_rom,
                     std::vector<uint8_t>* kept, std::string* error) {
    const char* const kNeedStock = "HD pack patch requires the verified stock iNES ROM";
    std::vector<uint8_t> image;
    if (stock_rom.empty() || !mod_file_read_all(stock_rom, &image, nullptr) || image.size() < 16 ||
        memcmp(image.data(), "NES\x1A", 4) != 0)
        return mod_fail(error, kNeedStock);
    // Bit 2 of header byte 6 marks a 512-byte trainer after the 16-byte header: 16 + 512 = 528.
    size_t min_offset = (image[6] & 4) ? 528 : 16;
    if (image.size() < min_offset) return mod_fail(error, kNeedStock);
    if (!mod_hdpack_ips_apply(patch, &image, min_offset, error)) return false;
    char crc[9];
    // The checksum skips only the header, so it includes a trainer, although the kept image does
    // not. It is compared as eight lowercase digits with leading zeros.
    snprintf(crc, sizeof crc, "%08x", mod_crc32(image.data() + 16, image.size() - 16));
    if (hd.patched_rom_crc32 != crc) return mod_fail(error, "HD pack patched ROM does not match its declared CRC32");
    kept->assign(image.begin() + (ptrdiff_t)min_offset, image.end());
    return true;
}

}  // namespace

bool mod_hdpack_ips_apply(const std::vector<uint8_t>& patch, std::vector<uint8_t>* rom, size_t min_offset,
                          std::string* error) {
    // Five bytes of "PATCH" and three of "EOF" make 8 the smallest possible patch.
    if (patch.size() < 8 || memcmp(patch.data(), "PATCH", 5) != 0) return mod_hdpack_ips_fail(error);
    size_t at = 5;
    // Each advance of at is checked against the remaining bytes first, so this subtraction cannot
    // wrap.
    while (patch.size() - at >= 3) {
        if (memcmp(patch.data() + at, "EOF", 3) == 0) {
            size_t rest = patch.size() - at - 3;
            if (rest == 0) return true;
            // Three bytes after the end mark give a final size, accepted only when it equals the
            // current one, as the image is never resized.
            if (rest == 3 && be(patch, at + 3, 3) == rom->size()) return true;
            return mod_hdpack_ips_fail(error);
        }
        if (patch.size() - at < 5) return mod_hdpack_ips_fail(error);
        // A record has a 3-byte offset and a 2-byte size: 00 00 10 00 02 AA BB writes AA BB at
        // offset 16.
        size_t offset = be(patch, at, 3), size = be(patch, at + 3, 2);
        at += 5;
        // Size zero marks a run, a 2-byte count and one value: 00 00 20 00 00 00 05 FF fills five
        // bytes from offset 32 with FF.
        bool run = size == 0;
        if (run) {
            if (patch.size() - at < 3) return mod_hdpack_ips_fail(error);
            size = be(patch, at, 2);
        } else if (patch.size() - at < size) {
            return mod_hdpack_ips_fail(error);
        }
        // Earlier records are already applied when one fails here, so after false the image may be
        // partly patched and must be discarded, as patch_stock_rom does with its local copy.
        if (size == 0 || offset < min_offset || offset + size > rom->size()) return mod_hdpack_ips_fail(error);
        if (run) {
            std::fill(rom->begin() + (ptrdiff_t)offset, rom->begin() + (ptrdiff_t)(offset + size), patch[at + 2]);
            at += 3;
        } else {
            memcpy(rom->data() + offset, patch.data() + at, size);
            at += size;
        }
    }
    return mod_hdpack_ips_fail(error);
}

bool mod_hdpack_prepare(ModCatalog& catalog, const ModPlan& plan, const std::string& stock_rom, std::string* error) {
    const ModPlanPlugin* plugin = nullptr;
    for (const ModPlanPlugin& p : plan.plugins)
        if (p.id == kModHdPackPlugin) {
            plugin = &p;
            break;
        }
    // The catalog's pack is left alone here; play_commit has emptied the old one beforehand.
    if (!plugin) return true;
    const ModPackage* pkg = mod_selected_package(catalog, plugin->package);
    const ModHdPack* hd = nullptr;
    for (size_t i = 0; pkg && i < pkg->hd_packs.size(); i++)
        if (pkg->hd_packs[i].feature == plugin->feature) hd = &pkg->hd_packs[i];
    if (!hd) return mod_fail(error, "HD pack feature has no asset descriptor");

    fs::path dir;
    if (!mod_hdpack_asset_path(*pkg, hd->directory, &dir, error)) return false;
    std::error_code ec;
    if (!fs::is_directory(dir, ec) || !fs::is_regular_file(dir / "hires.txt", ec))
        return mod_fail(error, "HD pack directory must contain hires.txt");
    std::vector<fs::path> files;
    if (!walk_assets(dir, &files, error)) return false;
    // The directory walk has no fixed order, so sorting is needed for the same files to give the
    // same fingerprint.
    std::sort(files.begin(), files.end());

    std::string input;
    const std::string* head[] = {&pkg->id,           &pkg->version,   &plugin->feature,        &catalog.game_id,
                                 &catalog.target_crc32, &hd->directory, &hd->patched_rom_crc32};
    for (const std::string* text : head) mod_fingerprint_feed(&input, *text);
    std::vector<uint8_t> bytes;
    for (const fs::path& file : files) {
        if (!mod_file_read_all(file, &bytes, error)) return false;
        // Names are taken relative to the pack folder with forward slashes, so the install
        // location does not affect the fingerprint.
        mod_fingerprint_feed(&input, file.lexically_relative(dir).generic_string());
        mod_fingerprint_feed(&input, mod_sha1_hex(bytes));
    }
    std::vector<uint8_t> kept;
    // Without a patch the stock ROM is not read and kept stays empty, which makes the view's rom
    // null.
    if (!hd->patch.empty()) {
        fs::path patch_path;
        if (!mod_hdpack_asset_path(*pkg, hd->patch, &patch_path, error) ||
            !mod_file_read_all(patch_path, &bytes, error))
            return false;
        mod_fingerprint_feed(&input, hd->patch);
        mod_fingerprint_feed(&input, mod_sha1_hex(bytes));
        if (!patch_stock_rom(*hd, bytes, stock_rom, &kept, error)) return false;
    }
    std::string fingerprint = mod_sha1_hex((const uint8_t*)input.data(), input.size());
    std::string dir_text = dir.string();
    // The longest accepted path has 511 characters, leaving one of the 512 for the terminating
    // zero.
    if (dir_text.size() >= kModHdPackMaxDirText)
        return mod_fail(error, "HD pack directory path is too long for the renderer");

    catalog.hd_pack_key = mod_resource_key(pkg->id, pkg->version, plugin->feature);
    ModHdPackPrepared& out = catalog.hd_pack_prepared;
    out.directory = dir_text;
    out.rom = std::move(kept);
    out.view = ModHdPackView{};
    // The pointers are taken after the text and bytes have reached their final place. Copying the
    // whole record would leave the copy's view pointing at the original.
    out.view.directory = out.directory.c_str();
    out.view.rom = out.rom.empty() ? nullptr : out.rom.data();
    out.view.rom_size = (uint32_t)out.rom.size();
    // Two hex digits make one byte, so the 40 digits of a SHA-1 fill all 20 bytes; "a9" becomes
    // 169.
    for (int i = 0; i < 20; i++) out.view.fingerprint[i] = (uint8_t)std::stoi(fingerprint.substr(i * 2, 2), nullptr, 16);
    return true;
}
