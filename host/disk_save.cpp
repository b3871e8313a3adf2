// Differential disk saves ("CVFDSAV"): the sides whose streams differ from
// the image as loaded, written atomically by the autosave rules and read
// back at start; and the IPS patch import and export of whole images.
#include "engine/ring.h"
#include "host/disk_host.h"
#include "machine/cart.h"
#include "machine/disk/fds.h"
#include "platform/fs.h"
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

// [SECTION] Byte helpers and image reading

namespace {
// Keeps disk writes across runs by storing just the sides that differ from the loaded image.
// cyc_disk_save_open records the image and its identity, puts an earlier save back and may import
// a patch; after that cyc_disk_autosave_tick, called every frame, decides when cyc_disk_save
// writes. Comparing the drive's write generation with saved_generation tells whether anything is
// unsaved. The IPS functions build and apply patches of whole images, for which the drive's
// streams are first turned back into the plain layout.
const char* save_path;
const char* export_path;
// Borrowed from the caller of cyc_disk_save_open, like the two paths: not copied and not freed
// here. It must stay valid while the save is open, because each IPS export is built against it.
const uint8_t* image;
size_t image_size;
FdsImageInfo info;
CycDiskIdentity identity;
FdsOptions options;
// The drive's write generation at the last open or successful save; a different current value
// means unsaved writes.
uint64_t saved_generation;
// The frame where unsaved writes were first noticed, or where the last save failed; -1 when
// nothing is unsaved.
long first_unsaved = -1;
// Frames in a row with the motor off while writes are unsaved.
long idle_frames;
long autosave_frame;
uint32_t saves_written, saves_failed;
bool notice;
uint16_t notice_kind;
uint32_t notice_sides, notice_size;
char status[96] = "SAVING OFF";

const char magic[8] = {'C', 'V', 'F', 'D', 'S', 'A', 'V', 0x1A};
// Bytes of the file header, bytes of the header before each stored side, and the longest side
// validate_save accepts.
enum : size_t { HEAD = 40, SIDE_HEAD = 12, MAX_SIDE = 1048576 };

void put16(uint8_t* p, uint32_t v) {
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; i++) p[i] = (uint8_t)(v >> (8 * i));
}
uint32_t get32(const uint8_t* p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}
uint64_t get64(const uint8_t* p) { return get32(p) | (uint64_t)get32(p + 4) << 32; }

bool side_changed(int side) {
    uint32_t a, b;
    const uint8_t* cur = fds_side_data(side, &a);
    const uint8_t* orig = fds_side_original(side, &b);
    // The lengths are compared first, so memcmp does not read past the shorter stream.
    return a != b || memcmp(cur, orig, a) != 0;
}

// The caller frees the result. Null means failure, and missing then tells an absent file from one
// that could not be read.
uint8_t* read_all(const char* path, size_t* size, bool* missing) {
    *missing = false;
    // Cleared so that an ENOENT left by an earlier call is not mistaken for this file being
    // absent.
    errno = 0;
    FILE* f = plat_open_regular(path);
    if (!f) {
        *missing = errno == ENOENT;
        return nullptr;
    }
    std::vector<uint8_t> bytes;
    uint8_t block[8192];
    size_t n;
    while ((n = fread(block, 1, sizeof block, f)) > 0) bytes.insert(bytes.end(), block, block + n);
    bool failed = ferror(f);
    fclose(f);
    if (failed) return nullptr;
    // An empty file still gets one byte, because malloc(0) may return null and would look like a
    // failure.
    uint8_t* out = (uint8_t*)malloc(bytes.size() ? bytes.size() : 1);
    if (out) memcpy(out, bytes.data(), bytes.size());
    *size = bytes.size();
    return out;
}
}  // namespace

uint8_t* cyc_file_read_all(const char* path, size_t* size, bool* missing) { return read_all(path, size, missing); }

// [SECTION] Disk identity and load notices

void cyc_disk_identity(const FdsImageInfo* in, CycDiskIdentity* out) {
    // Both hashes cover the sides' data from data_offset on, so a file header before it does not
    // count.
    const uint64_t total = (uint64_t)in->side_count * in->side_size;
    uint32_t crc = 0;
    uint64_t fnv = 0xcbf29ce484222325ull;
    for (uint64_t i = 0; i < total; i++) {
        uint64_t at = in->data_offset + i;
        // Bytes past the end of the file count as zero, so a short image has the same identity as
        // one padded with zeros.
        uint8_t b = at < in->size ? in->image[at] : 0;
        // rom_crc32 takes the previous result as its start, which allows feeding one byte at a
        // time. The other hash is FNV-1a: xor first, then multiply.
        crc = rom_crc32(crc, &b, 1);
        fnv = (fnv ^ b) * 0x100000001B3ull;
    }
    out->crc32 = crc;
    out->fnv64 = fnv;
    out->total = (uint32_t)total;
    out->side_count = (uint16_t)in->side_count;
    out->side_size = (uint16_t)(in->side_size & 0xFFFF);
}

const char* cyc_disk_save_status_text() { return status; }
const char* cyc_disk_save_file() { return save_path; }
uint32_t cyc_disk_saves_written() { return saves_written; }

bool cyc_disk_load_notice(uint16_t* kind, uint32_t* sides, uint32_t* size) {
    if (!notice) return false;
    *kind = notice_kind;
    *sides = notice_sides;
    *size = notice_size;
    return true;
}

// [SECTION] The save file: encode, validate and apply

// "CVFDSAV" file of the changed sides.
static std::vector<uint8_t> encode_save(uint32_t* stored) {
    // The 40-byte header starts as zeros, which leaves bytes 36-39 at the value validate_save
    // demands. Numbers are written low byte first.
    std::vector<uint8_t> out(HEAD, 0);
    memcpy(out.data(), magic, 8);
    put32(&out[8], 1);
    put32(&out[12], identity.crc32);
    for (int i = 0; i < 8; i++) out[16 + i] = (uint8_t)(identity.fnv64 >> (8 * i));
    put32(&out[24], identity.total);
    put16(&out[28], identity.side_count);
    put16(&out[30], identity.side_size);
    out[32] = options.profile != 0;
    out[33] = options.crc_mode == 1;
    out[34] = options.write_position == 1 ? 2 : 0;
    *stored = 0;
    // Going through the sides in rising order matters: validate_save refuses a file whose side
    // numbers do not rise.
    for (int side = 0; side < fds_side_count(); side++) {
        if (!side_changed(side)) continue;
        uint32_t length;
        const uint8_t* s = fds_side_data(side, &length);
        // Side number, three zero bytes, then the stream's length and CRC.
        uint8_t head[SIDE_HEAD] = {(uint8_t)side};
        put32(head + 4, length);
        put32(head + 8, rom_crc32(0, s, length));
        out.insert(out.end(), head, head + SIDE_HEAD);
        out.insert(out.end(), s, s + length);
        (*stored)++;
    }
    // The count is known only now, and must be filled in before the CRC below, which covers the
    // whole file up to itself.
    out[35] = (uint8_t)*stored;
    uint8_t tail[4];
    put32(tail, rom_crc32(0, out.data(), out.size()));
    out.insert(out.end(), tail, tail + 4);
    return out;
}

// Checks a save file against the loaded image; "" when it can be applied.
static const char* validate_save(const uint8_t* f, size_t size) {
    const char* corrupt = "corrupt or truncated";
    // 44 bytes are the header and the closing CRC. The size test comes first because the other two
    // read those bytes.
    if (size < 44 || memcmp(f, magic, 8) != 0 || rom_crc32(0, f, size - 4) != get32(f + size - 4)) return corrupt;
    uint32_t version = get32(f + 8);
    // Tested before the rest of the layout, since a later version may arrange it differently.
    if (version > 1) return "written by a newer version";
    if (version == 0) return corrupt;
    if (get32(f + 36) != 0 || f[35] > identity.side_count) return corrupt;
    size_t at = HEAD, end = size - 4;
    int previous = -1;
    for (uint32_t i = 0; i < f[35]; i++) {
        // at never passes end, so this subtraction cannot wrap.
        if (end - at < SIDE_HEAD) return corrupt;
        const uint8_t* h = f + at;
        uint32_t length = get32(h + 4);
        // Requiring rising side numbers also rules out the same side stored twice.
        if (h[1] || h[2] || h[3] || h[0] >= identity.side_count || (int)h[0] <= previous) return corrupt;
        // Compares the length with the space left; adding it to at first could wrap for a huge
        // value.
        if (!length || length > MAX_SIDE || length > end - at - SIDE_HEAD) return corrupt;
        if (rom_crc32(0, h + SIDE_HEAD, length) != get32(h + 8)) return corrupt;
        previous = h[0];
        at += SIDE_HEAD + length;
    }
    if (at != end) return corrupt;
    // Comes last, so a damaged file is reported as damaged and just an intact one as belonging to
    // another image.
    if (get32(f + 12) != identity.crc32 || get64(f + 16) != identity.fnv64 || get32(f + 24) != identity.total ||
        (uint16_t)(f[28] | f[29] << 8) != identity.side_count || (uint16_t)(f[30] | f[31] << 8) != identity.side_size)
        return "made for a different disk image";
    return "";
}

static bool apply_save(const char* path, const uint8_t* f, size_t size) {
    // The whole file is validated before the first side is replaced, so a bad file changes nothing
    // in the drive. The loop below can then walk the records without checking bounds again.
    const char* why = validate_save(f, size);
    if (*why) {
        fprintf(stderr,
                "disk save %s is %s; not applied, left as it is (move it away to start from the image)\n", path, why);
        return false;
    }
    size_t at = HEAD;
    for (uint32_t i = 0; i < f[35]; i++) {
        uint32_t length = get32(f + at + 4);
        if (!fds_side_replace(f[at], f + at + SIDE_HEAD, length)) {
            fprintf(stderr, "disk save %s: side %u could not be put back\n", path, f[at]);
            return false;
        }
        at += SIDE_HEAD + length;
    }
    printf("fds: disk save %s: %u changed side%s put back\n", path, f[35], f[35] == 1 ? "" : "s");
    notice = true;
    notice_kind = 0;
    notice_sides = f[35];
    notice_size = (uint32_t)size;
    snprintf(status, sizeof status, "SAVE LOADED");
    return true;
}

// --- IPS -------------------------------------------------------------------------

// [SECTION] IPS patches

bool cyc_ips_apply(const uint8_t* p, size_t n, const uint8_t* img, size_t img_size, uint8_t** out, size_t* out_size) {
    if (!p || n <= 7 || memcmp(p, "PATCH", 5) != 0) return false;
    size_t end = img_size;
    // The first pass walks the records without a buffer, checks them and finds how large the
    // result gets. The second repeats the walk and writes into a buffer of that size, so its
    // copies need no bounds checks. The outputs are set only on success, and the caller frees the
    // data.
    for (int pass = 0; pass < 2; pass++) {
        uint8_t* data = nullptr;
        if (pass) {
            // Zero-filled, so a gap between the end of the image and a later record reads as
            // zeros.
            data = (uint8_t*)calloc(end ? end : 1, 1);
            if (!data) return false;
            memcpy(data, img, img_size);
        }
        size_t at = 5;
        bool eof = false;
        while (at + 3 <= n) {
            // The marker stands where an offset would, so a record for offset 0x454F46 cannot be
            // told from the end.
            if (!memcmp(p + at, "EOF", 3)) {
                eof = true;
                at += 3;
                break;
            }
            if (n - at < 5) break;
            size_t offset = (size_t)p[at] << 16 | p[at + 1] << 8 | p[at + 2];
            size_t length = (size_t)p[at + 3] << 8 | p[at + 4];
            at += 5;
            size_t count;
            const uint8_t* bytes = nullptr;
            uint8_t value = 0;
            if (length) {
                // Breaking out leaves eof false, which rejects the cut-off patch below.
                if (n - at < length) break;
                bytes = p + at;
                count = length;
                at += length;
            } else {
                // Length zero marks a run: two bytes of count, high byte first, then the value to
                // repeat.
                if (n - at < 3) break;
                count = (size_t)p[at] << 8 | p[at + 1];
                value = p[at + 2];
                at += 3;
            }
            if (!pass) {
                // A record of 20 bytes at offset 100 grows a 110-byte image to 120.
                if (offset + count > end) end = offset + count;
            } else if (bytes) {
                memcpy(data + offset, bytes, count);
            } else {
                memset(data + offset, value, count);
            }
        }
        bool size_ok = true;
        // Three bytes after the marker may give a final size. It is used just as a check: a size
        // below the furthest byte fails, and a larger one does not extend the result.
        if (eof && n - at >= 3) {
            size_t given = (size_t)p[at] << 16 | p[at + 1] << 8 | p[at + 2];
            size_ok = given >= end;
        }
        if (!eof || !size_ok) {
            free(data);
            return false;
        }
        if (pass) {
            *out = data;
            *out_size = end;
        }
    }
    return true;
}

size_t cyc_ips_build(const uint8_t* original, size_t original_size, const uint8_t* patched, size_t size, uint8_t* out,
                     size_t capacity) {
    // Returns the patch size even when out is null or too small, so a caller can measure first and
    // fill on a second call.
    std::vector<uint8_t> ips = {'P', 'A', 'T', 'C', 'H'};
    // Bytes beyond the end of the original count as different, so a longer image has its whole
    // tail written.
    auto differs = [&](size_t i) { return i >= original_size || original[i] != patched[i]; };
    size_t i = 0;
    while (i < size) {
        if (!differs(i)) {
            i++;
            continue;
        }
        // Measure the run of equal differing values from here.
        size_t run = 1;
        while (i + run < size && run < 0xFFFF && patched[i + run] == patched[i] && differs(i + run)) run++;
        // Offsets have 24 bits, high byte first, so the image must stay within 16 MiB.
        const uint8_t off[3] = {(uint8_t)(i >> 16), (uint8_t)(i >> 8), (uint8_t)i};
        // A run record takes 8 bytes whatever its length, as much as a plain record of 3, so it
        // pays from 4 bytes on.
        if (run > 3) {
            ips.insert(ips.end(), off, off + 3);
            const uint8_t rec[5] = {0, 0, (uint8_t)(run >> 8), (uint8_t)run, patched[i]};
            ips.insert(ips.end(), rec, rec + 5);
            i += run;
            continue;
        }
        // Plain record: stops at an equal byte, at 65,535 bytes, or before a run of 14.
        size_t len = 0, same = 0;
        while (i + len < size && len < 0xFFFF && differs(i + len)) {
            // Counts how many equal bytes end at this position.
            same = len && patched[i + len] == patched[i + len - 1] ? same + 1 : 1;
            if (same >= 14) {
                // Goes back to where the run began, so the next round writes it as a run record.
                // With 5 mixed bytes and then 14 equal ones, len is 18 here and drops by 13 to 5.
                // A run at the very start was handled above, so len stays above zero and the outer
                // loop moves on.
                len -= same - 1;
                break;
            }
            len++;
        }
        ips.insert(ips.end(), off, off + 3);
        ips.push_back((uint8_t)(len >> 8));
        ips.push_back((uint8_t)len);
        ips.insert(ips.end(), patched + i, patched + i + len);
        i += len;
    }
    ips.insert(ips.end(), {'E', 'O', 'F'});
    if (out && capacity >= ips.size()) memcpy(out, ips.data(), ips.size());
    return ips.size();
}

// The current disk in the plain image layout; false when a side was cut.
static bool rebuild_image(std::vector<uint8_t>* out) {
    // Copies just the blocks from each side's stream, one after another. The gaps, the 0x80 marks
    // and the two bytes after each block have no place in the plain layout.
    const bool header = info.kind == FDS_KIND_HEADERED;
    out->assign((header ? 16 : 0) + (size_t)fds_side_count() * FDS_SIDE_SIZE, 0);
    if (header) {
        memcpy(out->data(), "FDS\x1A", 4);
        (*out)[4] = (uint8_t)fds_side_count();
    }
    bool fits = true;
    for (int side = 0; side < fds_side_count(); side++) {
        uint32_t length;
        const uint8_t* s = fds_side_data(side, &length);
        uint8_t* dst = out->data() + (header ? 16 : 0) + (size_t)side * FDS_SIDE_SIZE;
        size_t put = 0, at = 0, file_size = 0;
        while (at < length) {
            // Anything but the mark is gap and is skipped byte by byte.
            if (s[at] != 0x80) {
                at++;
                continue;
            }
            if (++at >= length) break;
            const uint8_t code = s[at];
            size_t block;
            switch (code) {
            case 1: block = 56; break;
            case 2: block = 2; break;
            case 3:
                block = 16;
                // The file header holds the size of the data block that follows, low byte first:
                // 00 20 is 8192, so the code 4 block takes 8193 bytes with its code.
                if (at + 14 < length) file_size = s[at + 13] | s[at + 14] << 8;
                break;
            case 4: block = file_size + 1; break;
            default: block = 1;
            }
            // A block that runs past the end of the stream is left out whole, and the side ends
            // there.
            if (at + block > length) break;
            for (size_t k = 0; k < block; k++) {
                // Bytes beyond a full side are dropped and reported through the return value, so
                // they do not spill into the next side.
                if (put < FDS_SIDE_SIZE) dst[put++] = s[at + k];
                else fits = false;
            }
            at += block + 2;
        }
    }
    return fits;
}

bool cyc_disk_export_ips(const char* path) {
    std::vector<uint8_t> plain;
    // A cut side is just a warning; the patch is still written.
    if (!rebuild_image(&plain)) fprintf(stderr, "--fds-export-ips: a side's blocks exceed 65500 bytes; cut there\n");
    // Measures first; the second call has the same inputs and so needs exactly n bytes.
    size_t n = cyc_ips_build(image, image_size, plain.data(), plain.size(), nullptr, 0);
    std::vector<uint8_t> ips(n);
    cyc_ips_build(image, image_size, plain.data(), plain.size(), ips.data(), n);
    if (!plat_write_file_atomic(path, ips.data(), ips.size())) {
        fprintf(stderr, "cannot write %s: %s\n", path, plat_error_text(errno));
        return false;
    }
    return true;
}

static bool import_ips(const char* path, const char* save) {
    size_t n = 0;
    bool missing;
    uint8_t* patch = read_all(path, &n, &missing);
    if (!patch) {
        fprintf(stderr, "cannot read %s\n", path);
        return false;
    }
    uint8_t* patched = nullptr;
    size_t patched_size = 0;
    FdsImageInfo pinfo;
    // The patch applies to the image as loaded, not to the current sides. The result must still be
    // recognised as a disk with the same number of sides before the drive is touched.
    bool ok = cyc_ips_apply(patch, n, image, image_size, &patched, &patched_size) &&
              fds_disk_probe(patched, patched_size, options.raw != 0, &pinfo) &&
              pinfo.side_count == info.side_count;
    uint32_t replaced = 0;
    for (uint32_t side = 0; ok && side < pinfo.side_count; side++) {
        bool bounded = options.profile != 0, mesen_crc = options.crc_mode == 1;
        // The call without a buffer returns the stream length, and the second one fills it. Both
        // use the options the save was opened with.
        std::vector<uint8_t> s(fds_side_build(&pinfo, side, bounded, mesen_crc, nullptr, 0));
        fds_side_build(&pinfo, side, bounded, mesen_crc, s.data(), (uint32_t)s.size());
        uint32_t length;
        const uint8_t* cur = fds_side_data((int)side, &length);
        // Sides that already match are left alone, so the count printed covers just those
        // replaced.
        if (length == s.size() && !memcmp(cur, s.data(), length)) continue;
        ok = fds_side_replace((int)side, s.data(), (uint32_t)s.size());
        replaced++;
    }
    free(patched);
    free(patch);
    if (!ok) {
        fprintf(stderr, "%s is not a Mesen disk save for this image\n", path);
        return false;
    }
    printf("fds: Mesen save %s: %u side%s from it%s\n", path, replaced, replaced == 1 ? "" : "s",
           save ? " (written to the disk save at the next save)" : "");
    notice = true;
    notice_kind = 1;
    notice_sides = replaced;
    notice_size = (uint32_t)n;
    snprintf(status, sizeof status, "MESEN SAVE LOADED");
    return true;
}

// --- open, save, autosave ------------------------------------------------------------

// [SECTION] Closing, saving and autosave

void cyc_disk_save_close() {
    // Forgets the paths and the image without writing anything, so unsaved changes need a
    // cyc_disk_save first.
    save_path = export_path = nullptr;
    image = nullptr;
    image_size = 0;
    first_unsaved = -1;
    saves_written = saves_failed = 0;
    notice = false;
    snprintf(status, sizeof status, "SAVING OFF");
}

bool cyc_disk_save_open(const char* save, const char* import_path, const char* export_file, const uint8_t* img,
                        size_t size, const FdsOptions* opts) {
    cyc_disk_save_close();
    save_path = save;
    export_path = export_file;
    image = img;
    image_size = size;
    fds_options_init(&options);
    // The defaults stay in force when the caller passes no options.
    if (opts) options = *opts;
    fds_disk_probe(img, size, options.raw != 0, &info);
    cyc_disk_identity(&info, &identity);
    if (import_path || export_file) {
        if (info.kind == FDS_KIND_QD) {
            fprintf(stderr, "--fds-export-ips / --fds-import-ips: Mesen 0.9.9 has no .qd saves\n");
            return false;
        }
        // The patch is built against rebuild_image's layout, so the loaded image must have exactly
        // that size: two sides of 65,500 bytes with a header are 131,016.
        if (size != (info.kind == FDS_KIND_HEADERED ? 16u : 0u) + (size_t)info.side_count * FDS_SIDE_SIZE) {
            fprintf(stderr, "--fds-export-ips / --fds-import-ips: the image is not a whole number of sides (%zu bytes)\n",
                    size);
            return false;
        }
    }
    snprintf(status, sizeof status, "%s", save ? "NO SAVE YET" : "SAVING OFF");
    if (save) {
        size_t n = 0;
        bool missing;
        uint8_t* f = read_all(save, &n, &missing);
        // No file is normal at a first start. One that exists but cannot be read or applied stops
        // the open.
        if (!f && missing) {
            printf("fds: no disk save yet at %s; writes will be saved there\n", save);
        } else if (!f) {
            fprintf(stderr, "cannot read disk save %s: %s\n", save, strerror(errno ? errno : EIO));
            return false;
        } else {
            bool ok = apply_save(save, f, n);
            free(f);
            if (!ok) return false;
        }
    }
    // Taken after the save is put back and before the import: sides from the save count as already
    // stored, while imported ones count as unsaved and go out with the next save.
    saved_generation = fds_write_generation();
    if (import_path && !import_ips(import_path, save)) return false;
    return true;
}

// Returns true at once when no disk is loaded or nothing was written since the last save, so
// callers may call it freely.
bool cyc_disk_save(int reason) {
    if (!fds_is_loaded() || fds_write_generation() == saved_generation) return true;
    uint32_t sides = 0;
    bool ok = true;
    if (save_path) {
        std::vector<uint8_t> file = encode_save(&sides);
        bool written = plat_write_file_atomic(save_path, file.data(), file.size());
        // Kept right away, because the calls that follow may change errno before the message is
        // printed.
        const int error = errno;
        // The low bit tells success: reason 2 gives 5 when written and 4 when it failed.
        cyc_event_value(EV_FDS_SAVE, (uint16_t)(reason * 2 + (written ? 1 : 0)), sides, (uint32_t)file.size());
        if (written) {
            saves_written++;
            printf("[cyc disk] f=%ld saved %u changed side%s to %s\n", autosave_frame, sides, sides == 1 ? "" : "s",
                   save_path);
            snprintf(status, sizeof status, "SAVED F%ld", autosave_frame);
        } else {
            saves_failed++;
            fprintf(stderr, "cannot write disk save %s: %s; previous file retained\n", save_path,
                    plat_error_text(error));
            snprintf(status, sizeof status, "SAVE FAILED F%ld", autosave_frame);
            ok = false;
        }
    }
    // Runs even when the save file could not be written; either failure leaves the changes marked
    // as unsaved.
    if (export_path && !cyc_disk_export_ips(export_path)) ok = false;
    if (ok) {
        saved_generation = fds_write_generation();
        first_unsaved = -1;
    } else {
        // Restarts both waits after a failure, so the next attempt comes after another idle or
        // long period and not on every frame.
        first_unsaved = autosave_frame;
        idle_frames = 0;
    }
    return ok;
}

void cyc_disk_autosave_tick(long frame) {
    autosave_frame = frame;
    cyc_disk_note_frame(frame);
    // Also clears the timer when a save from elsewhere, such as an eject, has already stored the
    // writes.
    if (!fds_is_loaded() || fds_write_generation() == saved_generation) {
        first_unsaved = -1;
        return;
    }
    if (first_unsaved < 0) {
        first_unsaved = frame;
        idle_frames = 0;
        if (save_path) snprintf(status, sizeof status, "UNSAVED");
    }
    // A running motor sets the count back, so the save waits for 60 motor-off frames in a row,
    // about a second.
    if (fds_motor_on()) idle_frames = 0;
    else if (++idle_frames >= 60) {
        cyc_disk_save(1);
        return;
    }
    // Covers a motor that does not rest long enough: writes first noticed at frame 1000 are saved
    // by frame 4600, about a minute later.
    if (frame - first_unsaved >= 3600) cyc_disk_save(4);
}
