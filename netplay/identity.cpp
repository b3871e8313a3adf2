// Build and ROM identity of the NES side of online play.
#include "netplay/identity.h"
#include "platform/fs.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include "netplay/sha256.h"
#include "platform/image_file.h"

namespace {

// Derives the identities two peers can compare: a version and fingerprint from the running
// executable, a digest and fingerprint from the ROM image, and a text hash for the session. Build
// data is computed on first request, ROM data only when nes_rom_hash_file succeeds, and both stay
// in g_identity, from which the getters return pointers. A build or ROM fingerprint of 0 means
// that nothing has been hashed.
constexpr const char* kRelease = "0.2.0";

struct Identity {
    bool build_done;
    char build_version[96];
    uint8_t build_sha[32];
    uint32_t build_fingerprint;
    char rom_hex[65];
    uint32_t rom_fingerprint;
    uint64_t rom_serial;  // the image read the digest was taken from
    uint8_t rom_sha[32];
};

// Static storage starts zeroed, so before any hashing the ROM hex text is empty and its
// fingerprint is 0.
Identity g_identity;

// The whole file in memory, or null (unreadable, empty, short read).
uint8_t* read_whole(const char* path, size_t* size) {
    FILE* f = plat_open_regular(path);  // never waits on a FIFO or reads a device
    if (!f) return nullptr;
    uint8_t* data = nullptr;
    long n = -1;
    if (fseek(f, 0, SEEK_END) == 0) n = ftell(f);
    // A failed seek leaves n at -1, so empty and unseekable files both skip the allocation and
    // return null.
    if (n > 0 && fseek(f, 0, SEEK_SET) == 0) data = static_cast<uint8_t*>(malloc(static_cast<size_t>(n)));
    if (data && fread(data, 1, static_cast<size_t>(n), f) != static_cast<size_t>(n)) {
        free(data);
        data = nullptr;
    }
    fclose(f);
    if (data) *size = static_cast<size_t>(n);
    return data;
}

void compute_build() {
    Identity& id = g_identity;
    // Set before the work, so a failed attempt is not repeated and the "+unhashed" version stays
    // for the life of the process.
    id.build_done = true;
    snprintf(id.build_version, sizeof(id.build_version), "%s+unhashed", kRelease);
    id.build_fingerprint = 0;
    char path[4096];
    ssize_t len = readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (len <= 0) return;
    // readlink does not terminate its result; the size passed above left one byte for this.
    path[len] = 0;
    size_t size = 0;
    uint8_t* data = read_whole(path, &size);
    if (!data) return;
    nes_sha256(data, size, id.build_sha);
    free(data);
    id.build_fingerprint = nes_digest_fingerprint(id.build_sha);
    const uint8_t* d = id.build_sha;
    // The first six digest bytes give 12 hex digits, so the text is "0.2.0+" and those digits, 18
    // characters.
    snprintf(id.build_version, sizeof(id.build_version), "%.18s+%02x%02x%02x%02x%02x%02x", kRelease, d[0], d[1], d[2],
             d[3], d[4], d[5]);
}

} // namespace

const char* nes_netplay_profile_name(const char* backend) {
    if (backend && strcmp(backend, "LLE") == 0) return "cycle-lle-c1";
    if (backend && strcmp(backend, "HLE") == 0) return "cycle-hle-c1";
    return "cycle-unsupported";
}

uint32_t nes_netplay_profile_bit(const char* backend) {
    if (backend && strcmp(backend, "LLE") == 0) return 1;
    if (backend && strcmp(backend, "HLE") == 0) return 4;
    return 0;
}

int nes_netplay_profile_qualified(uint32_t bit, uint32_t mask_a, uint32_t mask_b) {
    // The bit must be a single one below 8 and set in both masks. With bit 4 and masks 5 and 4 the
    // result is 1; a bit value of 3 fails, since 3 & 2 is not 0.
    return bit != 0 && (bit & (bit - 1)) == 0 && bit < 8 && (mask_a & bit) && (mask_b & bit) ? 1 : 0;
}

const char* nes_build_version() {
    if (!g_identity.build_done) compute_build();
    return g_identity.build_version;
}

uint32_t nes_build_fingerprint() {
    // Called for its side effect: it makes sure the build has been hashed.
    nes_build_version();
    return g_identity.build_fingerprint;
}

const uint8_t* nes_build_sha256() {
    nes_build_version();
    return g_identity.build_sha;
}

// Returns 1 on success. On 0 the digest, hex text and fingerprint of an earlier success stay as
// they were.
int nes_rom_hash_file(const char* path) {
    if (!path || !*path) return 0;
    PlatImageBytes image;
    if (!plat_image_read(path, &image)) return 0;
    // The same read hashes alike: a second call for an unchanged file only
    // copies the digest.
    Identity& id = g_identity;
    if (image.size == 0) {
        plat_image_release(&image);
        return 0;
    }
    if (image.serial != id.rom_serial) {
        nes_sha256(image.bytes, image.size, id.rom_sha);
        id.rom_serial = image.serial;
    }
    plat_image_release(&image);
    // Each call writes two digits and a NUL that the next call overwrites; the last NUL lands at
    // index 64, the end of rom_hex.
    for (int i = 0; i < 32; ++i) snprintf(id.rom_hex + 2 * i, 3, "%02x", id.rom_sha[i]);
    id.rom_fingerprint = nes_digest_fingerprint(id.rom_sha);
    return 1;
}

const char* nes_rom_sha256_hex() { return g_identity.rom_hex; }
uint32_t nes_rom_fingerprint() { return g_identity.rom_fingerprint; }

void nes_session_reference(const char* text, char* out) {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    uint8_t d[32];
    nes_sha256(text ? text : "", text ? strlen(text) : 0, d);
    memcpy(out, "sha256:", 7);
    char* o = out + 7;
    uint32_t acc = 0;
    int bits = 0;
    for (uint8_t byte : d) {
        acc = (acc << 8) | byte;
        bits += 8;
        // Fewer than 6 bits stay over after each byte. Old bits that shift out of the top of acc
        // are already written.
        while (bits >= 6) {
            bits -= 6;
            *o++ = alphabet[(acc >> bits) & 63];
        }
    }
    // 256 bits are 42 groups of 6 and 4 bits over; those are shifted left by 2 to make the 43rd
    // character, with no padding after it.
    if (bits) *o++ = alphabet[(acc << (6 - bits)) & 63];
    *o = 0;
}


uint32_t nes_digest_fingerprint(const uint8_t d[32]) {
    uint32_t x = 0;
    for (int i = 0; i < 8; ++i)
        x ^= (static_cast<uint32_t>(d[4 * i]) << 24) | (static_cast<uint32_t>(d[4 * i + 1]) << 16) |
             (static_cast<uint32_t>(d[4 * i + 2]) << 8) | d[4 * i + 3];
    // Equal words cancel in the XOR, so 0 is possible; mapping it to 1 keeps 0 free to mean "not
    // hashed".
    return x ? x : 1;
}
