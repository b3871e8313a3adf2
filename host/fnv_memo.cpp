#include "host/fnv_memo.h"
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr uint32_t kPrime = 16777619u;
constexpr size_t kChunk = 1024;
// A chunk seen unchanged this many walks in a row gets its whole table.
constexpr uint32_t kSteadyWalks = 2;
// Whole tables filled per walk (one walk a tick: the snapshot alone is not
// digested), so that warming up never stalls one tick.
constexpr int kTablesPerWalk = 8;

struct Chunk {
    uint32_t length = 0;
    uint32_t steady = 0;   // walks in a row with the same bytes
    uint32_t scale = 1;    // prime^length
    uint64_t known[4] = {};  // which table entries hold a value
    uint32_t table[256];
    uint8_t bytes[kChunk];
};

uint32_t prime_power(size_t n) {
    uint32_t r = 1, b = kPrime;
    for (; n; n >>= 1, b *= b)
        if (n & 1) r *= b;
    return r;
}

// Two chains over the same bytes; their multiplies overlap.
void fold2(const uint8_t* p, size_t n, uint32_t* a, uint32_t* b) {
    uint32_t x = *a, y = *b;
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        x = (x ^ p[i]) * kPrime;
        y = (y ^ p[i]) * kPrime;
        x = (x ^ p[i + 1]) * kPrime;
        y = (y ^ p[i + 1]) * kPrime;
        x = (x ^ p[i + 2]) * kPrime;
        y = (y ^ p[i + 2]) * kPrime;
        x = (x ^ p[i + 3]) * kPrime;
        y = (y ^ p[i + 3]) * kPrime;
    }
    for (; i < n; ++i) {
        x = (x ^ p[i]) * kPrime;
        y = (y ^ p[i]) * kPrime;
    }
    *a = x;
    *b = y;
}

// All 256 low bytes at once: 256 independent chains, which vectorise.
template <int>
__attribute__((always_inline)) inline void lanes(const uint8_t* p, size_t n, uint32_t* h) {
    for (uint32_t l = 0; l < 256; ++l) h[l] = l;
    for (size_t i = 0; i < n; ++i) {
        const uint32_t x = p[i];
        for (int l = 0; l < 256; ++l) h[l] = (h[l] ^ x) * kPrime;
    }
}

__attribute__((target("avx2"))) void lanes_avx2(const uint8_t* p, size_t n, uint32_t* h) { lanes<0>(p, n, h); }
void lanes_plain(const uint8_t* p, size_t n, uint32_t* h) { lanes<1>(p, n, h); }

void fill_table(Chunk* c) {
    static const bool avx2 = __builtin_cpu_supports("avx2");
    alignas(32) uint32_t h[256];
    if (avx2) lanes_avx2(c->bytes, c->length, h);
    else lanes_plain(c->bytes, c->length, h);
    for (uint32_t l = 0; l < 256; ++l) c->table[l] = h[l] - l * c->scale;
    memset(c->known, 0xFF, sizeof c->known);
}

bool known(const Chunk& c, uint32_t h) { return c.known[(h & 0xFF) >> 6] >> (h & 63) & 1; }

void remember(Chunk* c, uint32_t in, uint32_t out) {
    c->table[in & 0xFF] = out - in * c->scale;
    c->known[(in & 0xFF) >> 6] |= 1ull << (in & 63);
}

} // namespace

struct FnvMemo {
    std::vector<Chunk*> chunks;
    size_t cursor = 0;
    int tables_left = 0;
    FnvMemoStats stats{};
};

uint32_t fnv1a32_fold(uint32_t h, const uint8_t* p, size_t n) {
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        h = (h ^ p[i]) * kPrime;
        h = (h ^ p[i + 1]) * kPrime;
        h = (h ^ p[i + 2]) * kPrime;
        h = (h ^ p[i + 3]) * kPrime;
    }
    for (; i < n; ++i) h = (h ^ p[i]) * kPrime;
    return h;
}

FnvMemo* fnv_memo_new() { return new FnvMemo; }

void fnv_memo_free(FnvMemo* memo) {
    if (!memo) return;
    for (Chunk* c : memo->chunks) delete c;
    delete memo;
}

void fnv_memo_begin(FnvMemo* memo) {
    memo->cursor = 0;
    memo->tables_left = kTablesPerWalk;
}

namespace {

void fold_chunk(FnvMemo* m, const uint8_t* p, size_t n, uint32_t* a, uint32_t* b) {
    if (m->cursor == m->chunks.size()) m->chunks.push_back(new Chunk);
    Chunk* c = m->chunks[m->cursor++];
    ++m->stats.chunks;
    if (c->length != n || memcmp(c->bytes, p, n) != 0) {
        c->length = static_cast<uint32_t>(n);
        memcpy(c->bytes, p, n);
        c->steady = 0;
        c->scale = prime_power(n);
        memset(c->known, 0, sizeof c->known);
    } else if (++c->steady >= kSteadyWalks && m->tables_left > 0 && ~(c->known[0] & c->known[1] & c->known[2] & c->known[3])) {
        --m->tables_left;
        ++m->stats.tables;
        fill_table(c);
    }
    uint32_t* chain[2] = {a, b};
    uint32_t* open[2];
    int missing = 0;
    for (uint32_t* h : chain) {
        if (!h) continue;
        if (known(*c, *h)) {
            *h = *h * c->scale + c->table[*h & 0xFF];
            ++m->stats.hits;
        } else {
            open[missing++] = h;
        }
    }
    if (!missing) return;
    uint32_t in0 = *open[0], in1 = missing > 1 ? *open[1] : *open[0], out0 = in0, out1 = in1;
    fold2(c->bytes, n, &out0, &out1);
    remember(c, in0, out0);
    remember(c, in1, out1);
    *open[0] = out0;
    if (missing > 1) *open[1] = out1;
}

} // namespace

void fnv_memo_fold(FnvMemo* memo, const uint8_t* p, size_t n, uint32_t* a, uint32_t* b) {
    if (!memo) {
        if (b) {
            fold2(p, n, a, b);
        } else {
            *a = fnv1a32_fold(*a, p, n);
        }
        return;
    }
    while (n) {
        size_t take = n < kChunk ? n : kChunk;
        fold_chunk(memo, p, take, a, b);
        p += take;
        n -= take;
    }
}

FnvMemoStats fnv_memo_stats(const FnvMemo* memo) { return memo ? memo->stats : FnvMemoStats{}; }
