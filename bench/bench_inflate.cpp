// DEFLATE decoder speed: 64 MiB of mixed data packed by zlib, decoded by our
// decoder and by zlib's inflate; prints MB/s of output and the ratio.
#include <zlib.h>
#include <chrono>
#include <cstdio>
#include "mods/inflate.h"
#include "mods/zip_builder.h"

static double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

int main() {
    const size_t size = 64u << 20;
    Bytes plain = mixed_data(size, 42);
    Bytes packed = raw_deflate(plain, 6);
    printf("input %zu bytes, packed %zu bytes\n", plain.size(), packed.size());

    Bytes out;
    auto t0 = std::chrono::steady_clock::now();
    bool ok = mod_inflate(packed.data(), packed.size(), plain.size(), &out);
    double ours = seconds_since(t0);
    if (!ok || out != plain) {
        printf("mod_inflate FAILED\n");
        return 1;
    }

    Bytes zout(plain.size());
    t0 = std::chrono::steady_clock::now();
    z_stream z{};
    inflateInit2(&z, -15);
    z.next_in = packed.data();
    z.avail_in = (uInt)packed.size();
    z.next_out = zout.data();
    z.avail_out = (uInt)zout.size();
    inflate(&z, Z_FINISH);
    inflateEnd(&z);
    double theirs = seconds_since(t0);

    double mb = plain.size() / 1e6;
    printf("mod_inflate  %8.1f MB/s (%.3f s)\n", mb / ours, ours);
    printf("zlib inflate %8.1f MB/s (%.3f s)\n", mb / theirs, theirs);
    printf("ratio zlib/ours %.2f\n", ours / theirs);
    return 0;
}
