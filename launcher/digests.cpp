// SHA-256, SHA-1 and CRC-32 of the launcher.
#include "launcher/digests.h"
#include <cstring>
#include "netplay/sha256.h"

// Computes SHA-256, SHA-1 and CRC-32, each either in one call or piece by piece. The two SHA
// digests share md_update and md_final, which take the state type and block function as template
// arguments and compress 64 bytes at a time. Call init first, then update as often as needed, then
// final once; final pads inside the state, so it needs a new init before reuse. Between updates
// fill stays below 64, which both templates rely on. The CRC has no state object: the caller
// passes the previous result back in.
static inline uint32_t rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }
static inline uint32_t be32(const uint8_t* p) {
    return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
}
static inline void put_be32(uint8_t* p, uint32_t v) {
    p[0] = (uint8_t)(v >> 24);
    p[1] = (uint8_t)(v >> 16);
    p[2] = (uint8_t)(v >> 8);
    p[3] = (uint8_t)v;
}

// The SHA-256 rounds are the netplay library's.
void qui_sha256_block(uint32_t st[8], const uint8_t block[64]) {
    // Only the eight state words pass through the netplay context, because buffering and length
    // counting are done by the templates below.
    QnetSha256 c;
    memcpy(c.state, st, sizeof c.state);
    qnet_sha256_block(&c, block);
    memcpy(st, c.state, sizeof c.state);
}

void qui_sha1_block(uint32_t st[5], const uint8_t block[64]) {
    uint32_t w[80];
    for (int i = 0; i < 16; i++) w[i] = be32(block + 4 * i);
    // The schedule stretches the block's 16 words to 80; the one-bit rotation is what sets SHA-1
    // apart from SHA-0.
    for (int i = 16; i < 80; i++) w[i] = rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    uint32_t a = st[0], b = st[1], c = st[2], d = st[3], e = st[4];
    // Four rounds of twenty steps, each its own loop so the round function
    // is not chosen per step.
    auto step = [&](uint32_t f, uint32_t k, uint32_t w_i) {
        // The new word is computed from the old five before they shift; the moves then run from e
        // back to a so none is overwritten too early.
        uint32_t t = rotl(a, 5) + f + e + k + w_i;
        e = d;
        d = c;
        c = rotl(b, 30);
        b = a;
        a = t;
    };
    for (int i = 0; i < 20; i++) step((b & c) | (~b & d), 0x5a827999, w[i]);
    for (int i = 20; i < 40; i++) step(b ^ c ^ d, 0x6ed9eba1, w[i]);
    for (int i = 40; i < 60; i++) step((b & c) | (b & d) | (c & d), 0x8f1bbcdc, w[i]);
    for (int i = 60; i < 80; i++) step(b ^ c ^ d, 0xca62c1d6, w[i]);
    // Adding the result to the incoming state, rather than replacing it, chains this block to the
    // ones before.
    st[0] += a;
    st[1] += b;
    st[2] += c;
    st[3] += d;
    st[4] += e;
}

// Both digests share the Merkle-Damgard framing: whole blocks of the input
// are compressed in place, only a partial block is copied into buf.
template <class State, void (*Block)(uint32_t*, const uint8_t*)>
static void md_update(State* s, const void* data, size_t length) {
    const uint8_t* p = (const uint8_t*)data;
    // Counts bytes; md_final turns the total into bits.
    s->total += length;
    if (s->fill) {
        // Tops up a partial block first. With fill 60 and 10 new bytes, 4 complete the block,
        // which is compressed, and the other 6 go to the start of buf.
        size_t take = 64 - s->fill < length ? 64 - s->fill : length;
        memcpy(s->buf + s->fill, p, take);
        s->fill += take;
        p += take;
        length -= take;
        // Still not a full block, so all the input has been used up.
        if (s->fill < 64) return;
        Block(s->h, s->buf);
        s->fill = 0;
    }
    for (; length >= 64; p += 64, length -= 64) Block(s->h, p);
    if (length) {
        memcpy(s->buf, p, length);
        s->fill = length;
    }
}

// Padding: 0x80, zeros to offset 56, the bit length big-endian; then the
// state words big-endian.
template <class State, void (*Block)(uint32_t*, const uint8_t*), int Words>
static void md_final(State* s, uint8_t* out) {
    // Taken before padding, since the length field covers only the message.
    uint64_t bits = s->total * 8;
    // There is always room for this byte, as fill is at most 63 here.
    s->buf[s->fill++] = 0x80;
    // The length needs the last 8 bytes. A 55-byte tail makes fill 56 and still fits; 56 bytes
    // make it 57, so an extra block is needed.
    if (s->fill > 56) {
        memset(s->buf + s->fill, 0, 64 - s->fill);
        Block(s->h, s->buf);
        s->fill = 0;
    }
    memset(s->buf + s->fill, 0, 56 - s->fill);
    put_be32(s->buf + 56, (uint32_t)(bits >> 32));
    put_be32(s->buf + 60, (uint32_t)bits);
    Block(s->h, s->buf);
    // Words sets the digest size: 8 words give 32 bytes, 5 give 20.
    for (int i = 0; i < Words; i++) put_be32(out + 4 * i, s->h[i]);
}

void qui_sha256_init(QuiSha256* s) {
    static const uint32_t iv[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                   0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    memcpy(s->h, iv, sizeof iv);
    s->fill = 0;
    s->total = 0;
}
void qui_sha256_update(QuiSha256* s, const void* data, size_t length) {
    md_update<QuiSha256, qui_sha256_block>(s, data, length);
}
void qui_sha256_final(QuiSha256* s, uint8_t out[32]) { md_final<QuiSha256, qui_sha256_block, 8>(s, out); }
void qui_sha256(const void* data, size_t length, uint8_t out[32]) {
    QuiSha256 s;
    qui_sha256_init(&s);
    qui_sha256_update(&s, data, length);
    qui_sha256_final(&s, out);
}

void qui_sha1_init(QuiSha1* s) {
    static const uint32_t iv[5] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476, 0xc3d2e1f0};
    memcpy(s->h, iv, sizeof iv);
    s->fill = 0;
    s->total = 0;
}
void qui_sha1_update(QuiSha1* s, const void* data, size_t length) {
    md_update<QuiSha1, qui_sha1_block>(s, data, length);
}
void qui_sha1_final(QuiSha1* s, uint8_t out[20]) { md_final<QuiSha1, qui_sha1_block, 5>(s, out); }
void qui_sha1_digest(const void* data, size_t length, uint8_t out[20]) {
    QuiSha1 s;
    qui_sha1_init(&s);
    qui_sha1_update(&s, data, length);
    qui_sha1_final(&s, out);
}

// Writes two characters per byte, high nibble first, and a terminator, so out needs 2 * length + 1
// bytes. 0xA5 becomes "a5".
void qui_hex_lower(const uint8_t* digest, size_t length, char* out) {
    static const char hex[] = "0123456789abcdef";
    for (size_t i = 0; i < length; i++) {
        out[2 * i] = hex[digest[i] >> 4];
        out[2 * i + 1] = hex[digest[i] & 15];
    }
    out[2 * length] = 0;
}
void qui_sha1_hex(const uint8_t digest[20], char out[41]) { qui_hex_lower(digest, 20, out); }

static uint32_t crc_table[256];
static bool crc_table_built;

static void crc_build() {
    // Each entry is the remainder of one byte value after eight shifts with the bit-reversed
    // CRC-32 polynomial, letting the update handle a byte per lookup.
    for (uint32_t i = 0; i < 256; i++) {
        uint32_t c = i;
        for (int k = 0; k < 8; k++) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        crc_table[i] = c;
    }
    crc_table_built = true;
}

uint32_t qui_crc32_update(uint32_t crc, const void* data, size_t length) {
    if (!crc_table_built) crc_build();
    const uint8_t* p = (const uint8_t*)data;
    // The inversion here undoes the one on return, so a finished CRC can be passed in to continue:
    // start with 0, then feed each result to the next call. Zero length returns crc unchanged.
    uint32_t c = ~crc;
    for (size_t i = 0; i < length; i++) c = crc_table[(c ^ p[i]) & 0xFF] ^ (c >> 8);
    return ~c;
}
uint32_t qui_crc32(const void* data, size_t length) { return qui_crc32_update(0, data, length); }
