// FNV-1a folds over repeated walks of byte runs, remembered per chunk.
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
// Chunks with whole tables, the same this many walks in a row, join a
// composed stretch: composing costs about as much as a few look-ups, so a
// stretch pays only where it stays put.
constexpr uint32_t kStretchWalks = 8;
// Tables composed per walk (256 steps each), so that warming up never
// stalls one tick either; a stretch spans at most this many chunks, so a
// change inside one costs at most that many to compose again.
constexpr int kComposesPerWalk = 512;
constexpr size_t kStretchChunks = 64;

// The fold of consecutive chunks of one run, from the first chunk on.
struct Stretch {
    uint32_t count = 0;  // chunks covered
    uint32_t scale = 1;
    uint64_t made = 0;  // the walk that composed it
    uint32_t table[256];
};

struct Chunk {
    uint32_t length = 0;
    uint32_t steady = 0;   // walks in a row with the same bytes
    uint32_t scale = 1;    // prime^length
    uint64_t known[4] = {};  // which table entries hold a value
    uint64_t touched = 0;  // the last walk its bytes or table changed
    Stretch* stretch = nullptr;  // composed from this chunk on, when one was made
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

bool whole(const Chunk& c) { return !~(c.known[0] & c.known[1] & c.known[2] & c.known[3]); }

// s followed by a chunk whose fold is h * scale + table[h & 0xFF]: the low
// byte after s depends only on the low byte before it.
void compose(Stretch* s, uint32_t scale, const uint32_t* table) {
    for (uint32_t l = 0; l < 256; ++l) {
        const uint32_t mid = l * s->scale + s->table[l];
        s->table[l] = s->table[l] * scale + table[mid & 0xFF];
    }
    s->scale *= scale;
}

void remember(Chunk* c, uint32_t in, uint32_t out) {
    c->table[in & 0xFF] = out - in * c->scale;
    c->known[(in & 0xFF) >> 6] |= 1ull << (in & 63);
}

} // namespace

struct FnvMemo {
    std::vector<Chunk*> chunks;
    size_t cursor = 0;
    int tables_left = 0;
    int composes_left = 0;
    uint64_t walk = 0;
    FnvMemoStats stats{};
};

uint32_t fnv1a32_fold_zeros(uint32_t h, size_t n) { return h * prime_power(n); }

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
    for (Chunk* c : memo->chunks) {
        delete c->stretch;
        delete c;
    }
    delete memo;
}

void fnv_memo_begin(FnvMemo* memo) {
    memo->cursor = 0;
    memo->tables_left = kTablesPerWalk;
    memo->composes_left = kComposesPerWalk;
    ++memo->walk;
}

namespace {

// Matches the chunk to this walk's bytes: a change forgets its table, a
// chunk steady long enough gets its whole table.
void compare_chunk(FnvMemo* m, Chunk* c, const uint8_t* p, size_t n) {
    ++m->stats.chunks;
    if (c->length != n || memcmp(c->bytes, p, n) != 0) {
        c->length = static_cast<uint32_t>(n);
        memcpy(c->bytes, p, n);
        c->steady = 0;
        c->scale = prime_power(n);
        memset(c->known, 0, sizeof c->known);
        c->touched = m->walk;
    } else if (++c->steady >= kSteadyWalks && m->tables_left > 0 && !whole(*c)) {
        --m->tables_left;
        ++m->stats.tables;
        fill_table(c);
        c->touched = m->walk;
    }
}

bool settled(const Chunk& c) { return c.steady >= kStretchWalks && whole(c); }

// The composed fold of chunks[i, end), all settled, or null when composing it
// is over this walk's budget. The stretch kept at chunk i is used as it is
// when none of its chunks changed since it was made, extended when the
// settled chunks reach further, and made afresh otherwise.
Stretch* stretch_at(FnvMemo* m, size_t i, size_t end) {
    Chunk* first = m->chunks[i];
    Stretch* s = first->stretch;
    size_t want = end - i;
    bool kept = s && s->count >= 1 && s->count <= want;
    for (size_t k = i; kept && k < i + s->count; ++k) kept = m->chunks[k]->touched < s->made;
    size_t from = kept ? i + s->count : i + 1;
    if (static_cast<int>(end - from) > m->composes_left) return nullptr;
    if (!s) s = first->stretch = new Stretch;
    if (!kept) {
        s->count = 1;
        s->scale = first->scale;
        memcpy(s->table, first->table, sizeof s->table);
    }
    for (size_t k = from; k < end; ++k) compose(s, m->chunks[k]->scale, m->chunks[k]->table);
    m->composes_left -= static_cast<int>(end - from);
    if (from < end || !kept) s->made = m->walk + 1;  // newer than every chunk's last change
    s->count = static_cast<uint32_t>(want);
    return s;
}

void fold_chunk(FnvMemo* m, Chunk* c, uint32_t* a, uint32_t* b) {
    const size_t n = c->length;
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
    const size_t first = memo->cursor, count = (n + kChunk - 1) / kChunk;
    while (memo->chunks.size() < first + count) memo->chunks.push_back(new Chunk);
    for (size_t i = 0; i < count; ++i) {
        size_t at = i * kChunk, take = n - at < kChunk ? n - at : kChunk;
        compare_chunk(memo, memo->chunks[first + i], p + at, take);
    }
    memo->cursor = first + count;
    for (size_t i = first, end = first + count; i < end;) {
        size_t j = i;
        while (j < end && j - i < kStretchChunks && settled(*memo->chunks[j])) ++j;
        const Stretch* s = j - i >= 2 ? stretch_at(memo, i, j) : nullptr;
        if (s) {
            *a = *a * s->scale + s->table[*a & 0xFF];
            if (b) *b = *b * s->scale + s->table[*b & 0xFF];
            memo->stats.hits += (b ? 2 : 1) * s->count;
            ++memo->stats.stretches;
        } else {
            j = j > i ? j : i + 1;
            for (size_t k = i; k < j; ++k) fold_chunk(memo, memo->chunks[k], a, b);
        }
        i = j;
    }
}

FnvMemoStats fnv_memo_stats(const FnvMemo* memo) { return memo ? memo->stats : FnvMemoStats{}; }
