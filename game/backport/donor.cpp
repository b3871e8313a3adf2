// Sequel ROM donor: loading and checking the image, the bounded reader and
// the two artwork extractions.
#include "game/backport/donor.h"
#include "game/crc32.h"
#include "mods/api.h"
#include "platform/fs.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Loads the sequel's PRG from an iNES file, holds one copy that passed the checks, and copies
// charged-shot and slide artwork out of it. Opening finds a path, loads the image and then
// extracts the charge art; the slide art is extracted separately from the held image. Both
// extractions go through one bounded reader that gives 0 for a bad offset or a missing image, so
// they rely on counts and known values to reject wrong data. Callers must ask whether the charge
// art is usable before reading it.
const char* const kPackage = "bolt-runner-usa.backport.bk4";
const char* const kResource = "bk4-usa";

// One image and one set of charge art serve the whole process. The art pointer handed out is not
// null even before a load, so art_usable is what tells whether its contents count.
struct DonorState {
    uint8_t* image;
    char rom_path[BK4_PATH_MAX + 1];
    bool has_crc;
    uint32_t expected_crc;
    bool art_usable;
    DonorChargeArt art;
} donor = {
    nullptr, "",
#ifdef BK4_PRG_CRC32
    true, BK4_PRG_CRC32,
#else
    false, 0,
#endif
    false, {},
};

// Returns false so that callers can report and leave in one statement. A null message or zero
// capacity is allowed, and long text is cut to fit.
bool fail(char* message, size_t capacity, const char* text) {
    if (message && capacity) snprintf(message, capacity, "%s", text);
    return false;
}

// Page 6 of the sequel is mapped at $8000-$BFFF.
uint8_t page6(int64_t address) { return bk4_donor_byte(0x18000 + (address - 0x8000)); }
// The donor splits its pointers into a table of low bytes and a table of high bytes, so a word is
// built from two separate addresses.
int64_t page6_word(int64_t low_at, int64_t high_at) { return page6(low_at) | page6(high_at) << 8; }

// A pattern takes 16 bytes, so tile $65 is read from offset 0x650.
void read_pattern(int tile, uint8_t out[16]) {
    for (int i = 0; i < 16; i++) out[i] = bk4_donor_byte(16 * (int64_t)tile + i);
}

void read_palettes(uint8_t out[8]) {
    for (int i = 0; i < 8; i++) out[i] = bk4_donor_byte(0x7C853 + i);
}

// Reads frame n's header and offset pointers; the sprite count (header + 1).
struct FrameRef {
    int64_t at;      // frame address
    int64_t offs[2];  // offset tables of sets 0 and 1
    int count;
};

// Frame $31 takes its address from $B831 (low) and $BA31 (high), which are image offsets 0x1B831
// and 0x1BA31. The frame's second byte, k, picks two neighbouring entries in the offset tables, k
// for set 0 and k + 1 for set 1. The count can reach 256, so callers must check it against their
// arrays before looping.
FrameRef frame_ref(int n) {
    FrameRef f;
    f.at = page6_word(0xB800 + n, 0xBA00 + n);
    f.count = page6(f.at) + 1;
    int k = page6(f.at + 1);
    for (int set = 0; set < 2; set++) f.offs[set] = page6_word(0xBC00 + k + set, 0xBD00 + k + set);
    return f;
}

}  // namespace

const uint8_t* bk4_donor_image() { return donor.image; }

uint8_t bk4_donor_byte(int64_t offset) {
    if (!donor.image || offset < 0 || offset >= BK4_PRG_SIZE) return 0;
    return donor.image[offset];
}

bool bk4_donor_load(const char* path, char* message, size_t capacity) {
    if (message && capacity) message[0] = 0;
    if (!path || !path[0]) return fail(message, capacity, "Select your Boltrunner 4 (USA) ROM in Mods");
    FILE* f = plat_open_regular(path);  // a FIFO or device in its place is no ROM
    if (!f) return fail(message, capacity, "cannot open the Boltrunner 4 ROM");
    uint8_t h[16];
    // Byte 4 counts 16 KiB units, so 32 means 512 KiB, and 0 in byte 5 means CHR-RAM. Bit 2 of
    // byte 6 announces a trainer, which would sit before the PRG and shift the data read next.
    bool header_ok = fread(h, 1, 16, f) == 16 && memcmp(h, "NES\x1A", 4) == 0 && !(h[6] & 4) && h[4] == 32 &&
                     h[5] == 0;
    if (!header_ok) {
        fclose(f);
        return fail(message, capacity, "that is not an iNES Boltrunner 4 (512 KiB PRG, CHR-RAM) image");
    }
    uint8_t* prg = (uint8_t*)malloc(BK4_PRG_SIZE);
    // Testing prg first skips the read when memory ran out; free then accepts the null pointer.
    bool read_ok = prg && fread(prg, 1, BK4_PRG_SIZE, f) == BK4_PRG_SIZE;
    fclose(f);
    if (!read_ok) {
        free(prg);
        return fail(message, capacity, "cannot read the Boltrunner 4 ROM");
    }
    if (!donor.has_crc) {
        free(prg);
        return fail(message, capacity,
                    "this build has no Boltrunner 4 (USA) CRC32 to check against; rebuild it with "
                    "-DBK4_PRG_CRC32=<the CRC32 of its PRG ROM>");
    }
    // The checksum covers the PRG alone, so header differences that pass the test above do not
    // matter.
    if (bk1_crc32(prg, BK4_PRG_SIZE) != donor.expected_crc) {
        free(prg);
        if (message && capacity)
            snprintf(message, capacity, "that is not the Boltrunner 4 (USA) revision (payload CRC32 %08X)",
                     (unsigned)donor.expected_crc);
        return false;
    }
    // Keeping the first image leaves pointers from bk4_donor_image valid. A later file is still
    // checked in full before its copy is dropped.
    if (donor.image)
        free(prg);
    else
        donor.image = prg;
    return true;
}

// A failed load leaves the earlier art and its flag as they were, while a failed extraction marks
// the art unusable.
bool bk4_donor_open(const char* path) {
    char message[160];
    if (!bk4_donor_load(path, message, sizeof message)) {
        fprintf(stderr, "BK4 charged Volter: %s\n", message);
        return false;
    }
    donor.art_usable = donor_art_extract(&donor.art);
    if (!donor.art_usable) fprintf(stderr, "BK4 charged Volter: invalid donor artwork/constants\n");
    return donor.art_usable;
}

bool bk4_donor_ready(const char* feature) {
    // A stored path is final: if it fails to open, the mod resource is not tried.
    if (donor.rom_path[0]) return bk4_donor_open(donor.rom_path);
    const char* path = mod_resource_committed_path(kPackage, feature, kResource);
    if (!path) path = mod_resource_selected_path(kPackage, feature, kResource);
    // With nothing chosen the path is null, which bk4_donor_load answers with its request to
    // select a ROM.
    return bk4_donor_open(path);
}

bool bk4_donor_set_rom_path(const char* path) {
    if (!path) path = "";
    if (strlen(path) > BK4_PATH_MAX) return false;
    snprintf(donor.rom_path, sizeof donor.rom_path, "%s", path);
    return true;
}

const char* bk4_donor_rom_path() { return donor.rom_path; }
const DonorChargeArt* bk4_donor_charge_art() { return &donor.art; }
bool bk4_donor_art_usable() { return donor.art_usable; }

// Builds the art in a local copy and writes to out only after the last check, so a failure leaves
// out unchanged.
bool donor_art_extract(DonorChargeArt* out) {
    if (!donor.image || !out) return false;
    DonorChargeArt a;
    // Frames with fewer than eight sprites leave entries unused, and clearing makes those zero.
    memset(&a, 0, sizeof a);
    for (int b = 0; b < 3; b++)
        for (int i = 0; i < 16; i++) a.colours[b][i] = bk4_donor_byte(0x7926D + 16 * b + i);
    for (int n = 0; n < 7; n++) {
        FrameRef f = frame_ref(0x31 + n);
        if (f.count > 8) return false;
        DonorChargeFrame& d = a.frames[n];
        d.count = (uint8_t)f.count;
        for (int j = 0; j < f.count; j++) {
            // Tile and attribute bytes alternate after the two header bytes: sprite 1 has its tile
            // at at + 4 and its attribute at at + 5. The offset tables alternate in the same way,
            // y before x.
            d.tile[j] = page6(f.at + 2 + 2 * j);
            d.attr[j] = page6(f.at + 3 + 2 * j);
            for (int set = 0; set < 2; set++) {
                d.y[set][j] = (int8_t)page6(f.offs[set] + 2 * j);
                d.x[set][j] = (int8_t)page6(f.offs[set] + 2 * j + 1);
            }
        }
    }
    // The order matters to the charge code: index 0 opens a full shot, 1 follows it, and 2 is the
    // half shot.
    const int kSequences[3] = {0x20, 0x23, 0x21};
    for (int s = 0; s < 3; s++) {
        int64_t q = page6_word(0xBE00 + kSequences[s], 0xBF00 + kSequences[s]);
        DonorChargeSequence& d = a.sequences[s];
        int last = page6(q) & 0x7F;
        // Bit 7 is masked off first. A last index above 7 would overrun the eight-entry frame
        // array.
        if (last > 7) return false;
        d.last = (uint8_t)last;
        d.delay = page6(q + 1);
        for (int i = 0; i <= last; i++) {
            d.frame[i] = page6(q + 2 + i);
            // Later code subtracts $31 to index the seven frames, so other numbers are refused
            // here.
            if (d.frame[i] < 0x31 || d.frame[i] > 0x37) return false;
        }
    }
    for (int i = 0; i < 6; i++) a.constants[i] = bk4_donor_byte(0x748C3 + i);
    const int kTiles[6] = {0x65, 0x64, 0x63, 0x66, 0x39, 0x49};
    for (int i = 0; i < 6; i++) read_pattern(kTiles[i], a.patterns[i]);
    read_palettes(a.palettes);
    // Known values from each part act as a last check that the tables were read from the right
    // places. The animation code depends on some of them, such as sequence 0 ending at position 5
    // with delay 1.
    bool ok = a.colours[0][0] == 15 && a.colours[1][0] == 44 && a.colours[2][0] == 17 && a.sequences[0].last == 5 &&
              a.sequences[0].delay == 1 && a.sequences[0].frame[0] == 0x31 && a.sequences[1].last == 2 &&
              a.sequences[2].frame[0] == 0x32 && a.constants[3] == 12 && a.constants[5] == 5 &&
              a.frames[1].count == 4 && a.frames[4].count == 6 && a.frames[5].count == 7 && a.frames[6].count == 7;
    if (!ok) return false;
    memcpy(out, &a, sizeof a);
    return true;
}

// Unlike the charge extraction, this writes straight into out, so after false its contents may be
// partly filled and must not be used.
bool bk1_slide_extract(DonorSlideArt* out) {
    if (!out) return false;
    memset(out, 0, sizeof *out);
    const int kFrames[3] = {0x1B, 0x0D, 0x0E};
    for (int n = 0; n < 3; n++) {
        FrameRef f = frame_ref(kFrames[n]);
        if (f.count > 12) return false;
        DonorSlideFrame& d = out->frames[n];
        d.count = (uint8_t)f.count;
        for (int j = 0; j < f.count; j++) {
            DonorSlideSprite& s = d.sprites[j];
            // Each sprite gets its pattern bytes copied in, so the donor's tile numbers are not
            // needed afterwards.
            read_pattern(page6(f.at + 2 + 2 * j), s.pattern);
            s.attr = page6(f.at + 3 + 2 * j);
            for (int set = 0; set < 2; set++) {
                s.y[set] = (int8_t)page6(f.offs[set] + 2 * j);
                s.x[set] = (int8_t)page6(f.offs[set] + 2 * j + 1);
            }
        }
    }
    const int kDust[3] = {0x6C, 0x78, 0x79};
    for (int i = 0; i < 3; i++) read_pattern(kDust[i], out->dust[i]);
    read_palettes(out->palettes);
    // The image is tested only here: without one, reads give 0, each frame counts one sprite, and
    // the first test already fails.
    return out->frames[0].count == 12 && donor.image && bk4_donor_byte(0x78185) == 0x1A && out->palettes[2] == 44 &&
           out->palettes[6] == 48;
}

void bk4_donor_install_for_test(const uint8_t* prg) {
    // The old image is freed before the copy, so prg must not point into it, and pointers from
    // bk4_donor_image end here. Art already extracted stays as it was.
    free(donor.image);
    donor.image = nullptr;
    if (!prg) return;
    donor.image = (uint8_t*)malloc(BK4_PRG_SIZE);
    if (donor.image) memcpy(donor.image, prg, BK4_PRG_SIZE);
}

void bk4_donor_set_expected_crc_for_test(bool has, uint32_t crc) {
    donor.has_crc = has;
    donor.expected_crc = crc;
}
