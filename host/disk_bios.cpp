// Disk BIOS check (size and CRC-32, with an optional ".toml" sidecar that
// states other expectations), the choice among the BIOS sources, and the
// launcher's disk-image test.
#include "host/disk_host.h"
#include "host/image.h"
#include "machine/cart.h"
#include "machine/disk/fds.h"
#include "platform/fs.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// Checks a BIOS file by size and CRC-32, chooses among its possible sources, and tells disk images
// from cartridge files. cyc_fds_bios_select tries the sources in order and hands a readable one to
// cyc_fds_bios_check_file, which takes expectations from the caller, the sidecar or the defaults.
// Status 0 is a match, 1 an unreadable file and 2 a mismatch; a mismatch ends the search, while an
// unreadable file lets it go on. A kept image is a malloc buffer left in out->image.
static std::string sidecar_path(const char* path) {
    std::string p = path ? path : "";
    size_t slash = p.find_last_of("/\\");
    size_t dot = p.find_last_of('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) p.resize(dot);
    return p + ".toml";
}

// Scans line by line and takes the first match, whatever section it stands in. A false return
// leaves out untouched.
bool cyc_sidecar_value(const char* path, const char* key, char* out, size_t size) {
    FILE* f = plat_open_regular(sidecar_path(path).c_str());
    if (!f) return false;
    char line[512];
    bool found = false;
    const size_t klen = strlen(key);
    while (!found && fgets(line, sizeof line, f)) {
        const char* p = line;
        while (*p == ' ' || *p == '\t') p++;
        if (strncmp(p, key, klen) != 0) continue;
        p += klen;
        while (*p == ' ' || *p == '\t') p++;
        // The comparison above matches prefixes too: looking for "size", a line "size_kb = 8"
        // passes it and is dropped here at the underscore.
        if (*p != '=') continue;
        p++;
        while (*p == ' ' || *p == '\t') p++;
        size_t n = strcspn(p, "\r\n#");
        while (n && (p[n - 1] == ' ' || p[n - 1] == '\t')) n--;
        // The length test keeps a lone quote from counting as both the opening and the closing
        // one.
        if (n >= 2 && p[0] == '"' && p[n - 1] == '"') {
            p++;
            n -= 2;
        }
        // The value is not terminated at n, so the precision limits the copy; snprintf cuts it to
        // the caller's buffer.
        snprintf(out, size, "%.*s", (int)n, p);
        found = true;
    }
    fclose(f);
    return found;
}

int cyc_fds_bios_check_file(const char* path, uint32_t expected_crc32, bool keep, CycBiosCheck* out) {
    // Also sets size and crc32 to the zero from which the read loop accumulates. An image pointer
    // from an earlier check is dropped, so the caller must have taken it over before.
    memset(out, 0, sizeof *out);
    snprintf(out->path, sizeof out->path, "%s", path ? path : "");
    out->expected_size = 8192;
    out->expected_crc32 = expected_crc32 ? expected_crc32 : 0x5E607DCFu;
    char text[64];
    // The sidecar's CRC counts only when the caller gave none, and only with a 0x prefix;
    // otherwise the default stays.
    if (!expected_crc32 && path && cyc_sidecar_value(path, "crc32", text, sizeof text) &&
        (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')))
        out->expected_crc32 = (uint32_t)strtoul(text + 2, nullptr, 16);
    if (path && cyc_sidecar_value(path, "size", text, sizeof text)) out->expected_size = (uint32_t)strtoul(text, nullptr, 10);
    FILE* f = path && *path ? plat_open_regular(path) : nullptr;
    if (!f) {
        out->status = 1;
        snprintf(out->message, sizeof out->message, "Cannot read %s", path && *path ? path : "(no file)");
        return 1;
    }
    uint8_t first[8192], block[8192];
    size_t n;
    while ((n = fread(block, 1, sizeof block, f)) > 0) {
        // Only data within the first 8192 bytes is stored. A longer file is still counted and
        // hashed to its end, so the mismatch message shows its real size and CRC.
        if (out->size + n <= sizeof first) memcpy(first + out->size, block, n);
        out->crc32 = rom_crc32(out->crc32, block, n);
        out->size += n;
    }
    fclose(f);
    // The fixed 8192 holds even if the sidecar states another size, because the copy below takes
    // exactly that many bytes from first.
    if (out->size == out->expected_size && out->size == 8192 && out->crc32 == out->expected_crc32) {
        out->status = 0;
        snprintf(out->message, sizeof out->message, "FDS BIOS OK (CRC %08X)", out->crc32);
        // If the allocation fails, the result is still 0 and image stays null, so a caller that
        // asked to keep it must test the pointer.
        if (keep && (out->image = (uint8_t*)malloc(8192)) != nullptr) memcpy(out->image, first, 8192);
        return 0;
    }
    out->status = 2;
    snprintf(out->message, sizeof out->message, "Not the FDS BIOS: %zu bytes, CRC %08X (expected %u bytes, CRC %08X)",
             (size_t)out->size, out->crc32, out->expected_size, out->expected_crc32);
    return 2;
}

static bool can_open(const char* path) {
    FILE* f = path && *path ? plat_open_regular(path) : nullptr;
    if (f) fclose(f);
    return f != nullptr;
}

int cyc_fds_bios_select(const CycBiosSources* s, bool keep, CycBiosCheck* out) {
    struct Candidate {
        const char* path;
        const char* source;
    } list[2];
    int count = 0;
    // A command-line path excludes the other sources: if it cannot be read, nothing else is tried.
    if (s->cli_path) list[count++] = {s->cli_path, "--fds-bios"};
    else {
        if (s->settings_path) list[count++] = {s->settings_path, "config.ini [FDS] Bios"};
        if (s->descriptor_path) list[count++] = {s->descriptor_path, "game.toml [fds] bios"};
    }
    const bool settings_gone = !s->cli_path && s->settings_path && !can_open(s->settings_path);
    for (int i = 0; i < count; i++) {
        if (!can_open(list[i].path)) continue;
        int r = cyc_fds_bios_check_file(list[i].path, s->expected_crc32, keep, out);
        // The file can still become unreadable between the test above and the check.
        if (r == 1) continue;
        out->source = list[i].source;
        // A match from the settings keeps its plain message. Other sources are named, with a note
        // when the settings file could not be opened.
        if (r == 0 && strcmp(list[i].source, "config.ini [FDS] Bios") != 0)
            snprintf(out->message, sizeof out->message, "%sFDS BIOS OK (CRC %08X), from %s",
                     settings_gone ? "The selected file is gone; " : "", out->crc32, list[i].source);
        return r;
    }
    // Built afresh, since a failed check in the loop may have left its own path and message.
    memset(out, 0, sizeof *out);
    out->status = 1;
    out->expected_size = 8192;
    out->expected_crc32 = s->expected_crc32 ? s->expected_crc32 : 0x5E607DCFu;
    if (s->cli_path) {
        out->source = "--fds-bios";
        snprintf(out->path, sizeof out->path, "%s", s->cli_path);
        snprintf(out->message, sizeof out->message, "Cannot read --fds-bios %s", s->cli_path);
    } else {
        snprintf(out->message, sizeof out->message, "%sNo FDS BIOS selected",
                 settings_gone ? "The selected file is gone. " : "");
    }
    return 1;
}

bool cyc_rom_validate(const uint8_t* bytes, size_t size, CartHeader* out) {
    // The size is tested first, so the signature and the header parser never see fewer than 16
    // bytes.
    return bytes && size >= 16 && !memcmp(bytes, "NES\x1A", 4) && cart_load_image_header(bytes, size, out);
}

bool cyc_rom_is_disk_image(const char* path) {
    PlatImageBytes image;
    if (!path || !plat_image_read(path, &image)) return false;
    const uint8_t* b = image.bytes;
    CartHeader h;
    FdsImageInfo info;
    // The cartridge test comes first: a file that loads as a cartridge is not probed as a disk.
    const bool disk = image.size > 0 && !cyc_rom_validate(b, image.size, &h) &&
                      fds_disk_probe(b, image.size, cyc_path_is_qd(path), &info);
    // Released only after probing, because b points into the image.
    plat_image_release(&image);
    return disk;
}
