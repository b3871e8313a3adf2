// Fuzz tests of the archive reader and the DEFLATE decoder, run under
// AddressSanitizer and UBSan; MODS_FUZZ_ITERATIONS lengthens them.
#include <gtest/gtest.h>
#include <cstdlib>
#include <random>
#include "mods/archive.h"
#include "mods/inflate.h"
#include "mods/zip_builder.h"
#include "support/fixtures.h"

namespace {

// atoi gives 0 for text that is no number, and the loops then run no rounds.
int iterations(int fallback) {
    const char* env = getenv("MODS_FUZZ_ITERATIONS");
    return env ? atoi(env) : fallback;
}

// Works on its own copy and makes one to eight edits: flip a bit, overwrite a byte, cut the tail,
// insert a byte. A cut at position 0 empties the data, and the loop then stops because rng() % 0
// is undefined.
Bytes mutate(Bytes b, std::mt19937& rng) {
    int edits = 1 + rng() % 8;
    for (int i = 0; i < edits && !b.empty(); i++) {
        size_t at = rng() % b.size();
        switch (rng() % 4) {
        case 0: b[at] ^= (uint8_t)(1u << (rng() % 8)); break;
        case 1: b[at] = (uint8_t)rng(); break;
        case 2: b.resize(at); break;
        default: b.insert(b.begin() + (long)at, (uint8_t)rng()); break;
        }
    }
    return b;
}

}  // namespace

TEST(ModFuzz, Decoder) {
    // The fixed seed repeats the same streams on every run, so a failure can be reproduced.
    std::mt19937 rng(99);
    Bytes plain = mixed_data(20000, 3);
    std::vector<Bytes> seeds = {raw_deflate(plain, 9), raw_deflate(plain, 1, 4 /*Z_FIXED*/),
                                raw_deflate(plain, 0), raw_deflate(plain, 6, 2 /*Z_HUFFMAN_ONLY*/)};
    int n = iterations(3000);
    Bytes out;
    for (int i = 0; i < n; i++) {
        Bytes in = mutate(seeds[i % seeds.size()], rng);
        // One round in three asks for the true size, which lets a lightly damaged stream get all
        // the way to the end; the others ask for a random size.
        size_t expected = (i % 3 == 0) ? plain.size() : rng() % 40000;
        if (mod_inflate(in.data(), in.size(), expected, &out)) {
            ASSERT_EQ(out.size(), expected);
        }
    }
    for (int i = 0; i < n; i++) {  // pure noise
        Bytes in(rng() % 200);
        for (auto& b : in) b = (uint8_t)rng();
        mod_inflate(in.data(), in.size(), rng() % 5000, &out);
    }
}

TEST(ModFuzz, DirectoryReaderAndExtraction) {
    std::mt19937 rng(7);
    Bytes seed = zip_build({{"manifest.toml", bytes_of("format_version = 1\n")},
                            {"dir/", {}},
                            {"dir/data.bin", mixed_data(3000, 1), 8},
                            {"b.txt", bytes_of("stored"), 0}},
                           "comment");
    std::filesystem::path root = fresh_temp_dir("mods_fuzz");
    int n = iterations(1500);
    for (int i = 0; i < n; i++) {
        Bytes archive = mutate(seed, rng);
        std::vector<ModZipEntry> entries;
        std::string error;
        if (!mod_zip_read_directory(archive, &entries, &error)) continue;
        std::filesystem::path staging = root / "s";
        // The result is ignored because a damaged archive may fail partway through. Staging is
        // removed each round so that the next one starts without leftovers.
        mod_pkg_extract(archive, entries, staging, &error);
        std::filesystem::remove_all(staging);
    }
    // Nothing may land beside the staging folder.
    size_t count = 0;
    for (auto& e : std::filesystem::directory_iterator(root)) count += e.path().filename() != "s";
    EXPECT_EQ(count, 0u);
    std::filesystem::remove_all(root);
}
