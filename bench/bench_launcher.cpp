// Throughput of the launcher's digests (16 MiB) and of applying a BPS patch
// that builds a 4 MiB image from literal bytes and target copies.
#include "launcher/digests.h"
#include "launcher/rom_patch.h"
#include "tests/support/launcher_files.h"
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

using Clock = std::chrono::steady_clock;

// Times all reps as one span and prints their mean rate. mib is the MiB one call handles, and
// 1.048576 converts to MB of 10^6 bytes: 16 MiB four times in 0.5 s gives 134.2 MB/s.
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
    // Volatile, so the compiler must keep the stores and cannot drop the measured work as unused.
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
    std::vector<uint8_t> p;
    // Where the previous target copy ended; BPS stores each copy offset relative to that point,
    // starting from 0.
    uint64_t tgt_rel = 0;
    for (size_t at = 0; at < image; at += block) {
        switch ((at / block) % 3) {
        case 0:
            // A BPS action packs length minus one above a two-bit command: 0 source read, 1
            // literal bytes, 3 target copy.
            bps_put_number(p, (block - 1) << 2 | 0);
            std::copy(src.begin() + at, src.begin() + at + block, target.begin() + at);
            break;
        case 1:
            bps_put_number(p, (block - 1) << 2 | 1);
            for (size_t i = 0; i < block; i++) {
                target[at + i] = (uint8_t)(src[at + i] ^ 0x5A);
                p.push_back(target[at + i]);
            }
            break;
        default: {
            uint64_t from = at - block;
            // Block 2 copies from 4096 with offset +4096 and leaves tgt_rel at 8192; block 5
            // copies from 16384, so its offset is +8192.
            int64_t rel = (int64_t)from - (int64_t)tgt_rel;
            bps_put_number(p, (block - 1) << 2 | 3);
            bps_put_signed(p, rel);
            std::copy(target.begin() + from, target.begin() + from + block, target.begin() + at);
            tgt_rel = from + block;
        }
        }
    }
    p = bps_wrap(src, target, p);
    printf("bps patch  %zu bytes\n", p.size());
    report("bps apply", 4, 8, [&] {
        uint8_t* out = nullptr;
        size_t n = 0;
        // The output buffer is allocated by the call and freed here, so both costs fall inside the
        // measured time.
        if (!qui_bps_patch_apply(src.data(), image, p.data(), p.size(), &out, &n)) {
            fprintf(stderr, "bps apply failed\n");
            exit(1);
        }
        sink = sink + out[n - 1];
        free(out);
    });
    return 0;
}
