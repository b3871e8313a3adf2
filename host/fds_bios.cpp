// Disk-system BIOS file checks and choice; disk-image test.
#include "host/fds_bios.h"
#include "host/image.h"
#include "launcher/model.h"
#include "machine/cart.h"
#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Decides whether a file is the disk-system BIOS by comparing its length and CRC-32 with expected
// values, and picks one file from up to three configured paths. The selector probes the paths in
// order and hands one that opens to the checker, which fills the caller's result; the selector
// then adds the source and, in some cases, its own message. Both overwrite the whole result and
// return the same number as its status field. A separate test reads a file as an image and tells
// whether it classifies as a disk.
constexpr uint32_t kBiosCrc = 0x5E607DCFu;
constexpr uint32_t kBiosSize = 8192;

// "<path without extension>.toml": crc32 (hex, 0x, quoted or bare) and size.
void read_sidecar(const char* path, uint32_t* crc, uint32_t* size) {
    std::string p = path;
    size_t sep = p.find_last_of("/\\");
    size_t dot = p.find_last_of('.');
    // A dot counts only after the last separator, so "a.b/bios" becomes "a.b/bios.toml" and not
    // "a.toml".
    if (dot != std::string::npos && (sep == std::string::npos || dot > sep)) p.resize(dot);
    p += ".toml";
    FILE* f = fopen(p.c_str(), "r");
    // Without a sidecar both values stay as the caller set them.
    if (!f) return;
    char line[256];
    while (fgets(line, sizeof line, f)) {
        char* s = line;
        while (isspace((unsigned char)*s)) s++;
        bool is_crc = strncmp(s, "crc32", 5) == 0, is_size = strncmp(s, "size", 4) == 0;
        if (!is_crc && !is_size) continue;
        char* eq = strchr(s, '=');
        if (!eq) continue;
        char* v = eq + 1;
        while (isspace((unsigned char)*v) || *v == '"') v++;
        if (is_crc) {
            // strtoul stops at a closing quote, so the quote needs no trimming. A value without
            // the 0x prefix leaves *crc unchanged.
            if (v[0] == '0' && (v[1] == 'x' || v[1] == 'X')) *crc = (uint32_t)strtoul(v + 2, nullptr, 16);
        } else {
            *size = (uint32_t)strtoul(v, nullptr, 10);
        }
    }
    fclose(f);
}

bool can_open(const char* path) {
    if (!path || !*path) return false;
    FILE* f = fopen(path, "rb");
    if (!f) return false;
    fclose(f);
    return true;
}

}  // namespace

// An expected_crc32 of 0 selects the built-in CRC, which a sidecar may then replace; with any
// other value the sidecar is not read.
int cyc_fds_bios_check_file(const char* path, uint32_t expected_crc32, int keep_image, CycBiosCheck* out) {
    memset(out, 0, sizeof *out);
    out->source = "";
    snprintf(out->path, sizeof out->path, "%s", path ? path : "");
    out->expected_size = kBiosSize;
    out->expected_crc32 = expected_crc32 ? expected_crc32 : kBiosCrc;
    if (!expected_crc32 && path && *path) read_sidecar(path, &out->expected_crc32, &out->expected_size);
    FILE* f = path && *path ? fopen(path, "rb") : nullptr;
    if (!f) {
        out->status = 1;
        snprintf(out->message, sizeof out->message, "Cannot read %s", path && *path ? path : "(no file)");
        return 1;
    }
    uint8_t block[8192];
    uint32_t crc = 0;
    size_t got;
    while ((got = fread(block, 1, sizeof block, f)) > 0) {
        crc = rom_crc32(crc, block, got);
        // Bytes that would overrun the image are not copied but still count in the size and CRC,
        // so a larger file is reported with its real figures.
        if (out->size + got <= kBiosSize) memcpy(out->image + out->size, block, got);
        out->size += got;
    }
    fclose(f);
    out->crc32 = crc;
    // The size must also equal kBiosSize, the length of the image buffer, so a sidecar that names
    // another size makes the check fail.
    if (out->size == out->expected_size && out->size == kBiosSize && crc == out->expected_crc32) {
        out->status = 0;
        out->has_image = keep_image != 0;
        if (!keep_image) memset(out->image, 0, sizeof out->image);
        snprintf(out->message, sizeof out->message, "FDS BIOS OK (CRC %08X)", crc);
        return 0;
    }
    memset(out->image, 0, sizeof out->image);
    out->status = 2;
    snprintf(out->message, sizeof out->message, "Not the FDS BIOS: %" PRIu64 " bytes, CRC %08X (expected %u bytes, CRC %08X)",
             out->size, crc, out->expected_size, out->expected_crc32);
    return 2;
}

int cyc_fds_bios_select(const CycBiosRequest* sources, int keep_image, CycBiosCheck* out) {
    static const char* const kSource[3] = {"--fds-bios", "config.ini [FDS] Bios", "game.toml [fds] bios"};
    const char* cand[3] = {sources ? sources->fds_bios_path : nullptr, sources ? sources->config_bios_path : nullptr,
                           sources ? sources->game_bios_path : nullptr};
    const uint32_t expected = sources ? sources->expected_crc32 : 0;
    const bool cli = cand[0] && *cand[0];
    const bool settings_given = !cli && cand[1] && *cand[1];
    bool settings_gone = false;
    // A command-line path stands alone: only index 0 is tried, with no fallback. Otherwise the
    // settings path comes before the game's.
    for (int i = cli ? 0 : 1; i < (cli ? 1 : 3); i++) {
        if (!cand[i] || !*cand[i]) continue;
        if (!can_open(cand[i])) {
            if (i == 1) settings_gone = true;
            continue;
        }
        int status = cyc_fds_bios_check_file(cand[i], expected, keep_image, out);
        // Only an unreadable file moves on to the next path. One that reads but is not the BIOS
        // ends the search with status 2.
        if (status == 1) continue;
        out->source = kSource[i];
        // A good settings file keeps the checker's shorter message. The "gone" prefix can appear
        // only for index 2, after index 1 failed to open.
        if (status == 0 && i != 1)
            snprintf(out->message, sizeof out->message, "%sFDS BIOS OK (CRC %08X), from %s",
                     settings_gone ? "The selected file is gone; " : "", out->crc32, kSource[i]);
        return status;
    }
    // No path gave a readable file: this clears what a failed check may have left and is the first
    // write to out when none was run.
    memset(out, 0, sizeof *out);
    out->status = 1;
    out->source = "";
    if (cli) {
        out->source = kSource[0];
        snprintf(out->path, sizeof out->path, "%s", cand[0]);
        snprintf(out->message, sizeof out->message, "Cannot read --fds-bios %s", cand[0]);
    } else {
        snprintf(out->message, sizeof out->message, "%sNo FDS BIOS selected",
                 settings_given && settings_gone ? "The selected file is gone. " : "");
    }
    return 1;
}

bool cyc_rom_is_disk_image(const char* path) {
    if (!path || !*path) return false;
    CycImage image;
    // cyc_image_read releases what the image holds before it reads, so the structure has to start
    // zeroed.
    memset(&image, 0, sizeof image);
    if (!cyc_image_read(path, &image)) return false;
    bool disk = false;
    if (image.size > 0) {
        cyc_image_classify(path, &image);
        disk = image.kind == CYC_IMAGE_DISK;
    }
    cyc_image_release(&image);
    return disk;
}
