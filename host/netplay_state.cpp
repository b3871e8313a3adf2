// The NES state blob of rollback netplay: save, digests and load.
#include "host/netplay_state.h"
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include "engine/state.h"
#include "engine/state_cart.h"
#include "game/module/module.h"
#include "host/fnv_memo.h"

namespace {

constexpr size_t kTrailer = 16;
constexpr char kTrailerMagic[9] = "CYCRBIN2";
constexpr uint32_t kFnvStart = 0x811C9DC5u;

struct Series {
    uint64_t count;
    float us[1024];
};

struct StateCache {
    uint8_t* blob;
    size_t size, capacity;
    bool valid;     // the machine is as the last build left it
    bool held;      // ... and blob holds that build (not handed to a snapshot)
    bool digested;  // digests[] belong to that state
    uint32_t digests[4];
    uint64_t builds;
    Series save, load, digest;
    FnvMemo* memo;  // the live blob's chunk folds, walk after walk
};

StateCache g_state;

uint32_t rd32(const uint8_t* p) {
    return p[0] | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

double now_us() {
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void record(Series* s, double us) { s->us[s->count++ % 1024] = static_cast<float>(us); }

// Element (k - 1) / 2 and floor((k - 1) x 0.99) of the sorted last samples.
void percentiles(const Series& s, double* p50, double* p99) {
    size_t k = s.count < 1024 ? static_cast<size_t>(s.count) : 1024;
    *p50 = *p99 = 0;
    if (!k) return;
    float sorted[1024];
    std::copy(s.us, s.us + k, sorted);
    std::sort(sorted, sorted + k);
    *p50 = sorted[(k - 1) / 2];
    *p99 = sorted[static_cast<size_t>((k - 1) * 0.99)];
}

int partition_of(uint32_t tag) {
    static const uint32_t cpu[] = {cyc_state_tag("CPU "), cyc_state_tag("HW  "), cyc_state_tag("CART"),
                                   cyc_state_tag("TIME"), cyc_state_tag("REGN")};
    for (uint32_t t : cpu)
        if (tag == t) return 1;
    if (tag == cyc_state_tag("PPU ") || tag == cyc_state_tag("CHRR") || (tag & 0xFFFFFF) == (cyc_state_tag("PIC ") & 0xFFFFFF))
        return 2;
    return 3;
}

} // namespace

namespace {

// A "CART" section as the whole record: its head with the whole length,
// then the stored bytes with the zeros a lean record leaves out folded back
// in where they belong, so lean and whole images of one machine digest alike.
void fold_cart(FnvMemo* memo, const uint8_t* section, uint32_t length, uint32_t* master, uint32_t* part) {
    size_t front = 0, gap = 0;
    if (!cyc_state_cart_gap(length, &front, &gap) || !gap) {
        fnv_memo_fold(memo, section, 8 + static_cast<size_t>(length), master, part);
        return;
    }
    uint8_t head[8];
    memcpy(head, section, 4);
    const size_t whole = static_cast<size_t>(length) + gap;
    for (int i = 0; i < 4; ++i) head[4 + i] = static_cast<uint8_t>(whole >> (8 * i));
    fnv_memo_fold(memo, head, 8, master, part);
    fnv_memo_fold(memo, section + 8, front, master, part);
    *master = fnv1a32_fold_zeros(*master, gap);
    *part = fnv1a32_fold_zeros(*part, gap);
    fnv_memo_fold(memo, section + 8 + front, length - front, master, part);
}

// Master over the header, every section but "AOUT" ("CART" as the whole
// record), the bytes after the last whole section and the trailer; cpu_wram
// continues from the master after the header; ppu and apu_io_mods start
// afresh (the latter ends on the trailer).
void digest_walk(const uint8_t* b, size_t size, uint32_t out[4], FnvMemo* memo) {
    if (!b || size < 48) {
        memset(out, 0, 4 * sizeof(uint32_t));
        return;
    }
    if (memo) fnv_memo_begin(memo);
    size_t end = size - kTrailer;
    uint32_t master = kFnvStart;
    fnv_memo_fold(memo, b, 32, &master, nullptr);
    uint32_t part[4] = {0, master, kFnvStart, kFnvStart};
    size_t pos = 32;
    while (end - pos >= 8) {
        uint32_t tag = rd32(b + pos), length = rd32(b + pos + 4);
        if (length > end - pos - 8) break;
        size_t whole = 8 + static_cast<size_t>(length);
        if (tag == cyc_state_tag("CART")) fold_cart(memo, b + pos, length, &master, &part[partition_of(tag)]);
        else if (tag != cyc_state_tag("AOUT")) fnv_memo_fold(memo, b + pos, whole, &master, &part[partition_of(tag)]);
        pos += whole;
    }
    master = fnv1a32_fold(master, b + pos, end - pos);
    fnv_memo_fold(nullptr, b + end, kTrailer, &master, &part[3]);
    out[0] = master;
    out[1] = part[1];
    out[2] = part[2];
    out[3] = part[3];
}

} // namespace

void nes_netplay_blob_digests(const uint8_t* b, size_t size, uint32_t out[4]) { digest_walk(b, size, out, nullptr); }

namespace {

// The image and its trailer into *buffer (grown as needed; kept: a snapshot
// not read back soon); false with a line on stdout when the machine cannot
// be saved.
bool write_blob(uint8_t** buffer, size_t* capacity, size_t* size, bool kept) {
    size_t n = 0;
    char message[256] = "";
    *size = 0;
    bool saved = kept ? cyc_state_save_image_kept(buffer, capacity, &n, message, sizeof(message))
                      : cyc_state_save_image_reuse(buffer, capacity, &n, message, sizeof(message));
    if (!saved) {
        printf("[cycle rollback] save: %s\n", message);
        return false;
    }
    if (n + kTrailer > *capacity) {
        uint8_t* grown = static_cast<uint8_t*>(realloc(*buffer, n + kTrailer));
        if (!grown) {
            printf("[cycle rollback] save: out of memory\n");
            return false;
        }
        *buffer = grown;
        *capacity = n + kTrailer;
    }
    uint8_t* t = *buffer + n;
    memcpy(t, kTrailerMagic, 8);
    for (int port = 0; port < 4; ++port) {
        t[8 + port] = game_module_published_pad(port);
        t[12 + port] = static_cast<uint8_t>(game_module_published_ext(port) & 3);
    }
    *size = n + kTrailer;
    return true;
}

bool build() {
    if (g_state.valid && g_state.held) return true;
    double t0 = now_us();
    if (!g_state.valid) g_state.digested = false;
    g_state.held = false;
    if (!write_blob(&g_state.blob, &g_state.capacity, &g_state.size, false)) return false;
    g_state.valid = g_state.held = true;
    ++g_state.builds;
    record(&g_state.save, now_us() - t0);
    return true;
}

// Digests are folded when asked for: a snapshot taken for the ring alone
// never needs them.
bool digest() {
    if (g_state.valid && g_state.digested) return true;
    if (!build()) return false;
    double t0 = now_us();
    memset(g_state.digests, 0, sizeof(g_state.digests));
    if (g_state.size >= 48) {
        if (!g_state.memo) g_state.memo = fnv_memo_new();
        digest_walk(g_state.blob, g_state.size, g_state.digests, g_state.memo);
        record(&g_state.digest, now_us() - t0);
    }
    g_state.digested = true;
    return true;
}

} // namespace

const uint8_t* nes_netplay_state_save(size_t* size) {
    if (!build()) {
        if (size) *size = 0;
        return nullptr;
    }
    if (size) *size = g_state.size;
    return g_state.blob;
}

bool nes_netplay_state_save_into(uint8_t** buffer, size_t* capacity, size_t* size) {
    if (g_state.valid && g_state.held) {
        // The cached blob is the state now: it becomes the snapshot and the
        // caller's buffer takes its place for the next build; its digests stay.
        std::swap(*buffer, g_state.blob);
        std::swap(*capacity, g_state.capacity);
        *size = g_state.size;
        g_state.held = false;
        return true;
    }
    double t0 = now_us();
    if (!write_blob(buffer, capacity, size, true)) return false;
    record(&g_state.save, now_us() - t0);
    return true;
}

int nes_netplay_state_load(const uint8_t* blob, size_t size) {
    if (!blob || size < 48 || memcmp(blob + size - kTrailer, kTrailerMagic, 8) != 0) return 0;
    double t0 = now_us();
    char message[256] = "";
    if (!cyc_state_load_image(blob, size - kTrailer, message, sizeof(message))) {
        printf("[cycle rollback] load: %s\n", message);
        return 0;
    }
    const uint8_t* t = blob + size - kTrailer;
    uint32_t ext[4];
    for (int port = 0; port < 4; ++port) ext[port] = t[12 + port] & 3u;
    game_module_set_pads(t + 8, 4);
    game_module_set_ext_pads(ext, 4);
    game_module_state_loaded();
    g_state.valid = false;
    record(&g_state.load, now_us() - t0);
    return 1;
}

void nes_netplay_state_invalidate() { g_state.valid = false; }

uint32_t nes_netplay_digest_master() { return digest() ? g_state.digests[0] : 0; }

void nes_netplay_digest_parts(uint32_t out[4]) {
    if (digest()) memcpy(out, g_state.digests, sizeof(g_state.digests));
    else memset(out, 0, 4 * sizeof(uint32_t));
}

const char* nes_netplay_part_name(int index) {
    static const char* const names[3] = {"cpu_wram", "ppu", "apu_io_mods"};
    return index >= 0 && index < 3 ? names[index] : "unknown";
}

void nes_netplay_state_timing_line(const char* label) {
    double s50, s99, l50, l99;
    percentiles(g_state.save, &s50, &s99);
    percentiles(g_state.load, &l50, &l99);
    printf("RB_STATE_TIMING %s bytes=%zu saves=%llu loads=%llu save_us p50=%.1f p99=%.1f load_us p50=%.1f p99=%.1f\n",
           label ? label : "", g_state.size, static_cast<unsigned long long>(g_state.save.count),
           static_cast<unsigned long long>(g_state.load.count), s50, s99, l50, l99);
}

void nes_netplay_digest_percentiles(double* p50, double* p99) { percentiles(g_state.digest, p50, p99); }

uint64_t nes_netplay_state_builds() { return g_state.builds; }
