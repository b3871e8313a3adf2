// IPS/IPS32 and BPS decoders.
#include "launcher/rom_patch.h"
#include "launcher/digests.h"
#include <cstdlib>
#include <cstring>

// Applies a ROM patch held in memory to a source image and hands back a newly allocated result.
// The magic picks the decoder: IPS copies the source and overwrites it record by record, growing
// it where needed, while BPS verifies checksums first and then builds a target of declared size
// from copy commands. Both compare lengths with what is left of the patch and with the output
// limit before copying. Once a buffer exists, errors leave through fail, so the caller gets a
// complete image or nothing.
static bool starts_with(const uint8_t* p, size_t n, const char* magic) {
    size_t m = strlen(magic);
    return n >= m && memcmp(p, magic, m) == 0;
}

// A failed decode frees what it built.
static bool fail(uint8_t** out, size_t* out_size, uint8_t* buf) {
    free(buf);
    if (out) *out = nullptr;
    if (out_size) *out_size = 0;
    return false;
}

bool qui_rom_patch_apply(const uint8_t* src, size_t src_size, const uint8_t* patch, size_t patch_size,
                         uint8_t** out, size_t* out_size) {
    // Whatever isn't BPS1, a null patch included, goes to the IPS decoder, which tells IPS from
    // IPS32 itself and refuses any other magic.
    if (patch && patch_size > 3 && starts_with(patch, patch_size, "BPS1"))
        return qui_bps_patch_apply(src, src_size, patch, patch_size, out, out_size);
    return qui_ips_patch_apply(src, src_size, patch, patch_size, out, out_size);
}

// ---- IPS / IPS32 ----

static uint64_t read_be(const uint8_t* p, int n) {
    uint64_t v = 0;
    // The first byte is the most significant: 01 02 03 gives 0x010203, or 66051.
    for (int i = 0; i < n; i++) v = v << 8 | p[i];
    return v;
}

// Makes room for end bytes, doubling the capacity; the gap after the old
// size is zero-filled.
static bool ips_reserve(uint8_t** buf, size_t* cap, size_t* size, uint64_t start, uint64_t end) {
    if (end > *cap) {
        // Needs a nonzero capacity, or the doubling would never end. From 4096, an end of 10000
        // gives 8192, then 16384.
        uint64_t c = *cap;
        while (c < end) c *= 2;
        // The result is kept apart from *buf, so when realloc fails the old block is still
        // reachable and the caller can free it.
        uint8_t* grown = (uint8_t*)realloc(*buf, (size_t)c);
        if (!grown) return false;
        *buf = grown;
        *cap = (size_t)c;
    }
    // With 100 bytes so far, a record of 10 bytes at 150 zeroes bytes 100 to 149 and makes the
    // size 160. A record inside the old size leaves the size alone.
    if (start > *size) memset(*buf + *size, 0, (size_t)(start - *size));
    if (end > *size) *size = (size_t)end;
    return true;
}

bool qui_ips_patch_apply(const uint8_t* src, size_t src_size, const uint8_t* patch, size_t patch_size,
                         uint8_t** out, size_t* out_size) {
    if (!out || !out_size) return false;
    *out = nullptr;
    *out_size = 0;
    if ((!src && src_size) || !patch || patch_size <= 4) return false;
    int off_len;
    const char* term;
    if (starts_with(patch, patch_size, "PATCH")) {
        off_len = 3;
        term = "EOF";
    } else if (starts_with(patch, patch_size, "IPS32")) {
        off_len = 4;
        term = "EEOF";
    } else {
        return false;
    }
    size_t term_len = strlen(term);
    if (patch_size < 5 + term_len) return false;  // 8 bytes for IPS, 9 for IPS32
    if (src_size > QUI_PATCH_OUTPUT_MAX) return false;

    // An empty source still gets a nonzero capacity, which ips_reserve relies on when doubling.
    size_t cap = src_size ? src_size : 4096;
    uint8_t* buf = (uint8_t*)malloc(cap);
    if (!buf) return false;
    if (src_size) memcpy(buf, src, src_size);
    size_t size = src_size;

    size_t pos = 5;
    for (;;) {
        // Each advance of pos is checked against the bytes left, so pos can't pass patch_size and
        // this subtraction can't wrap.
        size_t left = patch_size - pos;
        // Fewer bytes than a terminator after a complete record end the patch.
        if (left < term_len) break;
        if (memcmp(patch + pos, term, term_len) == 0) break;
        if (left < (size_t)off_len + 2) return fail(out, out_size, buf);
        uint64_t at = read_be(patch + pos, off_len);
        uint64_t n = read_be(patch + pos + off_len, 2);
        pos += off_len + 2;
        const uint8_t* data = nullptr;
        int fill = 0;
        // A length of 0 marks a run: a 2-byte count and one fill byte follow. 00 00 10, 00 00, 00
        // 04, FF writes four FF bytes at offset 16. A count of 0 writes nothing but can still
        // stretch the output to its offset.
        if (n > 0) {
            if (patch_size - pos < n) return fail(out, out_size, buf);
            data = patch + pos;
            pos += n;
        } else {
            if (patch_size - pos < 3) return fail(out, out_size, buf);
            n = read_be(patch + pos, 2);
            fill = patch[pos + 2];
            pos += 3;
        }
        uint64_t end = at + n;
        // Must come before ips_reserve, whose doubling and size_t casts count on this limit.
        if (end > QUI_PATCH_OUTPUT_MAX) return fail(out, out_size, buf);
        if (!ips_reserve(&buf, &cap, &size, at, end)) return fail(out, out_size, buf);
        if (data)
            memcpy(buf + at, data, (size_t)n);
        else
            memset(buf + at, fill, (size_t)n);
    }
    *out = buf;
    *out_size = size;
    return true;
}

// ---- BPS ----

static uint32_t read_le32(const uint8_t* p) {
    // The casts come before the shifts because a byte promotes to int, where shifting a high bit
    // by 24 would reach the sign bit.
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

// A BPS number: 7 bits per byte, the high bit ends it, and every
// continuation adds the next power of 128. False on overflow or when the
// number runs past end.
static bool bps_number(const uint8_t* p, size_t end, size_t* pos, uint64_t* value) {
    // 0xFF alone is 127. 0x00 0x80 is 128: the first byte adds 0, continuing adds 128, and the
    // last byte adds 0.
    uint64_t data = 0, shift = 1;
    for (;;) {
        if (*pos >= end) return false;
        uint8_t x = p[(*pos)++];
        uint64_t part;
        if (__builtin_mul_overflow((uint64_t)(x & 0x7f), shift, &part)) return false;
        if (__builtin_add_overflow(data, part, &data)) return false;
        if (x & 0x80) break;
        if (__builtin_mul_overflow(shift, (uint64_t)128, &shift)) return false;
        if (__builtin_add_overflow(data, shift, &data)) return false;
    }
    *value = data;
    return true;
}

// Moves a copy position by a signed relative offset (low bit the sign).
static bool bps_seek(uint64_t* position, uint64_t code) {
    // Code 6 moves forward by 3 and code 7 back by 3. Moving below zero fails; the upper bound is
    // left to the caller, which knows the size of the data.
    uint64_t magnitude = code >> 1;
    if (code & 1) {
        if (magnitude > *position) return false;
        *position -= magnitude;
        return true;
    }
    return !__builtin_add_overflow(*position, magnitude, position);
}

bool qui_bps_patch_apply(const uint8_t* src, size_t src_size, const uint8_t* patch, size_t patch_size,
                         uint8_t** out, size_t* out_size) {
    if (!out || !out_size) return false;
    *out = nullptr;
    *out_size = 0;
    // The shortest patch has 19 bytes: 4 of magic, three numbers of at least one byte and a
    // 12-byte footer.
    if ((!src && src_size) || !patch || patch_size <= 18) return false;
    if (!starts_with(patch, patch_size, "BPS1")) return false;
    // The footer holds three little-endian CRC32 values: source, target, then the patch itself
    // without its last 4 bytes. Numbers and literals may not read past body_end.
    size_t body_end = patch_size - 12;
    const uint8_t* footer = patch + body_end;
    if (qui_crc32(patch, patch_size - 4) != read_le32(footer + 8)) return false;
    if (qui_crc32(src, src_size) != read_le32(footer)) return false;

    size_t pos = 4;
    uint64_t source_size, target_size, meta_size;
    if (!bps_number(patch, body_end, &pos, &source_size)) return false;
    if (!bps_number(patch, body_end, &pos, &target_size)) return false;
    if (!bps_number(patch, body_end, &pos, &meta_size)) return false;
    if (source_size != src_size) return false;
    if (meta_size > body_end - pos) return false;
    pos += meta_size;
    if (target_size > QUI_PATCH_OUTPUT_MAX) return false;

    uint8_t* buf = (uint8_t*)malloc(target_size ? (size_t)target_size : 1);
    if (!buf) return false;
    // SourceCopy and TargetCopy each keep their own read position across commands, so an offset
    // counts from where the previous copy of the same kind ended.
    uint64_t written = 0, src_rel = 0, tgt_rel = 0;
    while (written < target_size) {
        uint64_t action;
        if (!bps_number(patch, body_end, &pos, &action)) return fail(out, out_size, buf);
        // The low two bits choose the command and the rest is the length minus one: 13 is command
        // 1 with 4 bytes. A length is therefore at least 1 and each pass makes progress.
        uint64_t len = (action >> 2) + 1;
        if (len > target_size - written) return fail(out, out_size, buf);
        switch (action & 3) {
        case 0:  // SourceRead: the source bytes at the same offset
            if (written + len > src_size) return fail(out, out_size, buf);
            memcpy(buf + written, src + written, (size_t)len);
            written += len;
            break;
        case 1:  // TargetRead: literal bytes from the patch body
            if (len > body_end - pos) return fail(out, out_size, buf);
            memcpy(buf + written, patch + pos, (size_t)len);
            pos += len;
            written += len;
            break;
        case 2: {  // SourceCopy
            uint64_t code;
            if (!bps_number(patch, body_end, &pos, &code) || !bps_seek(&src_rel, code))
                return fail(out, out_size, buf);
            if (src_rel > src_size || len > src_size - src_rel) return fail(out, out_size, buf);
            memcpy(buf + written, src + src_rel, (size_t)len);
            src_rel += len;
            written += len;
            break;
        }
        default: {  // TargetCopy: byte by byte, so it may overlap what it writes
            uint64_t code;
            if (!bps_number(patch, body_end, &pos, &code) || !bps_seek(&tgt_rel, code))
                return fail(out, out_size, buf);
            // With one byte AA written and tgt_rel at 0, a length of 3 yields three more AA bytes,
            // since each pass reads what the previous one wrote. memcpy would not allow this
            // overlap.
            for (uint64_t i = 0; i < len; i++) {
                if (tgt_rel >= written) return fail(out, out_size, buf);
                buf[written++] = buf[tgt_rel++];
            }
            break;
        }
        }
    }
    // The commands must use up the body exactly; bytes left over after the target is full make the
    // patch fail.
    if (pos != body_end) return fail(out, out_size, buf);
    if (qui_crc32(buf, (size_t)target_size) != read_le32(footer + 4)) return fail(out, out_size, buf);
    *out = buf;
    *out_size = (size_t)target_size;
    return true;
}
