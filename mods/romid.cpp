// ROM identity and the cached checks of owner-supplied ROMs.
#include "mods/romid.h"
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>
#include "mods/archive.h"
#include "mods/catalog.h"
#include "mods/sha1.h"
#include "mods/text.h"
#include "platform/fs.h"
#include "platform/image_file.h"

namespace fs = std::filesystem;

namespace {

bool has_magic(const std::vector<uint8_t>& b, const char* magic) { return b.size() >= 4 && memcmp(b.data(), magic, 4) == 0; }

// Eight digits and the terminator fill the buffer exactly. Leading zeros are kept, so 0x1a2b
// becomes 00001a2b.
std::string crc_text(const uint8_t* data, size_t length) {
    char text[9];
    snprintf(text, sizeof text, "%08x", mod_crc32(data, length));
    return text;
}

std::string wrong_nes_size(const ModExternalRom& rom) {
    return "Wrong normalized NES size \u2014 expected " + std::to_string(rom.size) + " bytes";
}

// Bytes as they are hashed; a non-empty status when the file is refused.
std::string normalise(const ModExternalRom& rom, std::vector<uint8_t>& bytes) {
    if (rom.format == "n64") {
        // The first four bytes reveal the byte order. They are read without a length test, so the
        // caller must have refused N64 files of three bytes or fewer, as mod_rom_slot_verify does.
        uint32_t word = (uint32_t)bytes[0] << 24 | (uint32_t)bytes[1] << 16 | (uint32_t)bytes[2] << 8 | bytes[3];
        if (word == 0x80371240) return "";
        // Bytes swapped in pairs: 37 80 40 12 turns into 80 37 12 40, so every accepted order
        // yields the same digest.
        if (word == 0x37804012) {
            for (size_t i = 0; i + 1 < bytes.size(); i += 2) std::swap(bytes[i], bytes[i + 1]);
            return "";
        }
        // Each word is stored backwards: 40 12 37 80 is reversed to 80 37 12 40.
        if (word == 0x40123780) {
            for (size_t i = 0; i + 3 < bytes.size(); i += 4) {
                std::swap(bytes[i], bytes[i + 3]);
                std::swap(bytes[i + 1], bytes[i + 2]);
            }
            return "";
        }
        return "Unrecognized N64 ROM byte order";
    }
    if (rom.format != "nes") return "";
    // A file without this header is taken as bare content and goes to the plain size test at the
    // end.
    if (bytes.size() >= 16 && has_magic(bytes, "NES\x1A")) {
        if (bytes[6] & 4) return "Trainer-bearing NES ROMs are unsupported";
        uint64_t prg = bytes[4], chr = bytes[5];
        // NES 2.0 keeps the upper four bits of both counts in byte 9. With byte 4 at 0 and a low
        // nibble of 1, PRG is 256 units, or 4 MiB. A nibble of 15 marks the exponent form, which
        // this sum cannot express.
        if ((bytes[7] & 0x0C) == 0x08) {
            if ((bytes[9] & 0x0F) == 0x0F || (bytes[9] >> 4) == 0x0F) return "NES 2.0 exponent-sized ROMs are unsupported";
            prg |= (uint64_t)(bytes[9] & 0x0F) << 8;
            chr |= (uint64_t)(bytes[9] >> 4) << 8;
        }
        // PRG counts 16 KiB units and CHR 8 KiB units. Counts of 2 and 1 give 40960 bytes, so the
        // file must be exactly 40976 long with its header; extra bytes at the end are refused too.
        uint64_t content = prg * 16384 + chr * 8192;
        if (content != (uint64_t)rom.size) return wrong_nes_size(rom);
        if (bytes.size() != content + 16) return "Malformed or truncated NES ROM image";
        bytes.erase(bytes.begin(), bytes.begin() + 16);
        return "";
    }
    if (bytes.size() != (uint64_t)rom.size) return wrong_nes_size(rom);
    return "";
}

}  // namespace

bool mod_rom_identity(const fs::path& path, std::string* identity, std::string* message) {
    PlatImageBytes image;
    if (!plat_image_read(path.c_str(), &image)) {
        // Saved at once, since the calls that build the message could change errno.
        const int e = errno;
        if (e == EFBIG) return mod_fail(message, "selected image is larger than any iNES ROM or FDS disk image");
        return mod_fail(message, "cannot open " + path.string() + ": " + plat_error_text(e));
    }
    const uint8_t* b = image.bytes;
    const size_t size = image.size;
    bool known = true;
    // The 16-byte header stays out of the checksum, so header differences do not alter the
    // identity. A disk image without one is hashed whole and matches the same disk with a header.
    if (size > 16 && (memcmp(b, "NES\x1A", 4) == 0 || memcmp(b, "FDS\x1A", 4) == 0))
        *identity = crc_text(b + 16, size - 16);
    else if (size >= 15 && b[0] == 1 && memcmp(b + 1, "*NINTENDO-HVC*", 14) == 0)
        *identity = crc_text(b, size);
    else
        known = false;
    // Released only after the checksum, because b points into the image, and before the return, so
    // that both outcomes free it.
    plat_image_release(&image);
    return known || mod_fail(message, "selected image is not a valid iNES ROM or FDS disk image");
}

// An entry with an empty path counts as no selection.
bool mod_resource_has_selection(ModCatalog& catalog, const ModPackage& package, const ModExternalRom& rom) {
    const ModPackageState& entry = mod_package_state_entry(catalog, package);
    auto it = entry.resources.find(rom.id);
    return it != entry.resources.end() && !it->second.empty();
}

// Goes from the cheap tests to the costly ones: selection, size and time, cache, then reading,
// normalising and hashing. The returns before the cache lookup store nothing.
ModRomCheck mod_rom_slot_verify(ModCatalog& catalog, const ModPackage& package, const ModExternalRom& rom, bool force) {
    ModRomCheck check;
    const ModPackageState& entry = mod_package_state_entry(catalog, package);
    auto selected = entry.resources.find(rom.id);
    std::string path = selected == entry.resources.end() ? "" : selected->second;
    if (path.empty()) {
        check.status = rom.required ? "Not selected \u2014 required before enabling" : "Not selected \u2014 optional";
        return check;
    }
    std::error_code ec;
    uint64_t size = fs::file_size(path, ec);
    if (ec) {
        check.status = "Cannot read selected file";
        return check;
    }
    fs::file_time_type time = fs::last_write_time(path, ec);
    if (ec) {
        check.status = "Cannot inspect selected file";
        return check;
    }
    int64_t mtime = (int64_t)time.time_since_epoch().count();

    std::string key = mod_resource_key(package.id, package.version, rom.id);
    // The accepted digests are part of the key, so a changed list does not pick up a verdict
    // reached with the old one.
    for (const std::string& digest : rom.normalized_sha1) key += ":" + digest;
    ModRomCacheEntry& cached = catalog.rom_checks[key];
    if (!force && cached.valid && cached.path == path && cached.size == size && cached.mtime == mtime) {
        check.ok = cached.ok;
        check.status = cached.status;
        return check;
    }

    std::vector<uint8_t> bytes;
    // Other formats must have the exact size before anything is read. A NES file may carry 16
    // header bytes more, so normalise judges its size.
    if (rom.format != "nes" && size != (uint64_t)rom.size) {
        check.status = "Wrong size \u2014 expected " + std::to_string(rom.size) + " bytes";
    } else if (!mod_file_read_all(path, &bytes, nullptr) || (rom.format == "n64" && bytes.size() <= 3)) {
        check.status = "Cannot read selected file";
    } else {
        check.status = normalise(rom, bytes);
    }
    // An empty status means nothing has refused the file so far; only then is the digest worth
    // computing.
    if (check.status.empty()) {
        std::string digest = mod_sha1_hex(bytes);
        for (const std::string& accepted : rom.normalized_sha1) check.ok = check.ok || accepted == digest;
        check.status = check.ok ? "Verified \u2014 " + rom.identity : "Checksum mismatch \u2014 unsupported ROM revision";
    }
    // Refusals are stored as well, so an unchanged bad file gives the same status again until a
    // forced check.
    cached = ModRomCacheEntry{path, size, mtime, check.ok, check.status, true};
    return check;
}
