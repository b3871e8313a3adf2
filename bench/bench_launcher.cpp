// Throughput of the launcher's digests (16 MiB) and of applying a BPS patch
// that builds a 4 MiB image from literal bytes and target copies.
#include "launcher/digests.h"
#include "launcher/rom_patch.h"
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

using Clock = std::chrono::steady_clock;

static void bps_num(std::vector<uint8_t>& b, uint64_t v) {
    for (;;) {
        uint8_t x = v & 0x7f;
        v >>= 7;
        if (!v) {
            b.push_back(x | 0x80);
            return;
        }
        b.push_back(x);
        v--;
    }
}
static void le32(std::vector<uint8_t>& b, uint32_t v) {
    for (int i = 0; i < 4; i++) b.push_back((uint8_t)(v >> (8 * i)));
}

template <class F>
static void report(const char* name, double mib, int reps, F&& f) {
    auto t0 = Clock::now();
    for (int i = 0; i < reps; i++) f();
    double s = std::chrono::duration<double>(Clock::now() - t0).count();
    printf("%-10s %8.1f MB/s\n", name, mib * reps * 1.048576 / s);
}

int main() {
    const size_t big = 16u << 20;
    std::vector<uint8_t> data(big);
    for (size_t i = 0; i < big; i++) data[i] = (uint8_t)(i * 2654435761u >> 13);
    volatile uint32_t sink = 0;
    report("sha256", 16, 4, [&] {
        uint8_t d[32];
        qui_sha256(data.data(), big, d);
        sink = sink + d[0];
    });
    report("sha1", 16, 4, [&] {
        uint8_t d[20];
        qui_sha1_digest(data.data(), big, d);
        sink = sink + d[0];
    });
    report("crc32", 16, 4, [&] { sink = sink + qui_crc32(data.data(), big); });

    // 4 MiB source and target: alternate 4 KiB source reads, literal runs
    // and target copies back one block.
    const size_t image = 4u << 20, block = 4096;
    std::vector<uint8_t> src(data.begin(), data.begin() + image), target(image);
    std::vector<uint8_t> p = {'B', 'P', 'S', '1'};
    bps_num(p, image);
    bps_num(p, image);
    bps_num(p, 0);
    uint64_t tgt_rel = 0;
    for (size_t at = 0; at < image; at += block) {
        switch ((at / block) % 3) {
        case 0:
            bps_num(p, (block - 1) << 2 | 0);
            std::copy(src.begin() + at, src.begin() + at + block, target.begin() + at);
            break;
        case 1:
            bps_num(p, (block - 1) << 2 | 1);
            for (size_t i = 0; i < block; i++) {
                target[at + i] = (uint8_t)(src[at + i] ^ 0x5A);
                p.push_back(target[at + i]);
            }
            break;
        default: {
            uint64_t from = at - block;
            int64_t rel = (int64_t)from - (int64_t)tgt_rel;
            bps_num(p, (block - 1) << 2 | 3);
            bps_num(p, (uint64_t)(rel < 0 ? -rel : rel) << 1 | (rel < 0));
            std::copy(target.begin() + from, target.begin() + from + block, target.begin() + at);
            tgt_rel = from + block;
        }
        }
    }
    le32(p, qui_crc32(src.data(), image));
    le32(p, qui_crc32(target.data(), image));
    le32(p, qui_crc32(p.data(), p.size()));
    printf("bps patch  %zu bytes\n", p.size());
    report("bps apply", 4, 8, [&] {
        uint8_t* out = nullptr;
        size_t n = 0;
        if (!qui_bps_patch_apply(src.data(), image, p.data(), p.size(), &out, &n)) {
            fprintf(stderr, "bps apply failed\n");
            exit(1);
        }
        sink = sink + out[n - 1];
        free(out);
    });
    return 0;
}
