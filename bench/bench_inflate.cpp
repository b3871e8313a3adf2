// DEFLATE decoder speed: text, mixed and zero data packed by zlib, decoded
// by our decoder and by zlib's inflate timed the same way: into the same
// warm output buffer, best of several runs. Prints MB/s of output for both
// and the ratio of our time to zlib's.
#include <zlib.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include "mods/inflate.h"
#include "support/mods/zip_builder.h"

namespace {

double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Sentences of words drawn from a small vocabulary, as prose compresses.
Bytes text_data(size_t size, uint32_t seed) {
    static const char* const words[] = {
        "the", "runner", "jumps", "over", "a", "bolt", "and", "lands", "on", "platform", "of", "steel", "while",
        "enemies", "chase", "through", "tunnels", "under", "city", "lights", "game", "level", "score", "power",
        "time", "player", "sprite", "moves", "left", "right", "fast", "slow", "into", "bright", "dark", "stage",
        "boss", "waits", "at", "end", "with", "its", "guards", "who", "never", "sleep", "but", "sometimes", "rest",
        "after", "long", "battle", "in", "rain", "when", "sky", "turns", "red", "every", "hero", "must", "find",
        "key", "to", "open", "door", "behind", "wall", "near", "river", "that", "flows", "north"};
    const size_t n = sizeof words / sizeof words[0];
    Bytes out;
    out.reserve(size + 16);
    uint32_t x = seed * 2654435761u + 1;
    auto next = [&] { return x = x * 1664525u + 1013904223u; };
    int in_sentence = 0;
    while (out.size() < size) {
        const char* w = words[(next() >> 16) % n];
        out.insert(out.end(), w, w + strlen(w));
        if (++in_sentence > 6 && (next() >> 28) < 3) {
            out.push_back('.');
            out.push_back((next() >> 29) == 0 ? '\n' : ' ');
            in_sentence = 0;
        } else {
            out.push_back(' ');
        }
    }
    out.resize(size);
    return out;
}

bool zlib_inflate(const Bytes& packed, uint8_t* out, size_t size) {
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK) return false;
    z.next_in = const_cast<uint8_t*>(packed.data());
    z.avail_in = (uInt)packed.size();
    z.next_out = out;
    z.avail_out = (uInt)size;
    int rc = inflate(&z, Z_FINISH);
    inflateEnd(&z);
    return rc == Z_STREAM_END && z.total_out == size;
}

void run(const char* name, const Bytes& plain) {
    Bytes packed = raw_deflate(plain, 6);
    // One buffer for both decoders, warmed by a first untimed run of each.
    Bytes out;
    out.reserve(plain.size());
    if (!mod_inflate(packed.data(), packed.size(), plain.size(), &out) || out != plain) {
        printf("%-6s mod_inflate FAILED\n", name);
        return;
    }
    if (!zlib_inflate(packed, out.data(), out.size()) || out != plain) {
        printf("%-6s zlib inflate FAILED\n", name);
        return;
    }
    const int runs = 5;
    double ours = 1e9, theirs = 1e9;
    for (int i = 0; i < runs; i++) {
        auto t0 = std::chrono::steady_clock::now();
        mod_inflate(packed.data(), packed.size(), plain.size(), &out);
        ours = std::min(ours, seconds_since(t0));
        t0 = std::chrono::steady_clock::now();
        zlib_inflate(packed, out.data(), out.size());
        theirs = std::min(theirs, seconds_since(t0));
    }
    double mb = plain.size() / 1e6;
    printf("%-6s %zu -> %zu bytes  mod_inflate %8.1f MB/s  zlib %8.1f MB/s  ours/zlib time %.2f\n", name,
           packed.size(), plain.size(), mb / ours, mb / theirs, ours / theirs);
}

}  // namespace

int main() {
    const size_t size = 64u << 20;
    run("text", text_data(size, 7));
    run("mixed", mixed_data(size, 42));
    run("zero", Bytes(size, 0));
    return 0;
}
