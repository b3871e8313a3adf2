// Fuzz tests of the archive reader and the DEFLATE decoder, run under
// AddressSanitizer and UBSan; MODS_FUZZ_ITERATIONS lengthens them.
#include <gtest/gtest.h>
#include <cstdlib>
#include <random>
#include "mods/archive.h"
#include "mods/inflate.h"
#include "fuzz_reference.h"
#include "mods/manifest.h"
#include "support/mods/zip_builder.h"
#include "support/fixtures.h"

namespace {

// Without the variable, each test runs its own fallback count.
int iterations(int fallback) {
    const char* env = getenv("MODS_FUZZ_ITERATIONS");
    return env ? atoi(env) : fallback;
}

Bytes mutate(Bytes b, std::mt19937& rng) {
    int edits = 1 + rng() % 8;
    // Emptiness is checked before each edit, since a cut at position 0 leaves nothing to pick a
    // position from.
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

// Mutated and random streams: the table decoder and the one-bit-at-a-time
// reference agree on success, failure and output.
TEST(ModFuzz, Decoder) {
    std::mt19937 rng(99);
    Bytes plain = mixed_data(20000, 3);
    // Skewed bytes give codes past the tables' root bits.
    Bytes skewed(20000);
    // On average 63 of 64 bytes are a or b, which get very short codes; the rare other values are
    // pushed to long ones.
    for (size_t i = 0; i < skewed.size(); i++) skewed[i] = (uint8_t)(rng() % 64 ? 'a' + rng() % 2 : rng());
    std::vector<Bytes> seeds = {raw_deflate(plain, 9), raw_deflate(plain, 1, 4 /*Z_FIXED*/),
                                raw_deflate(plain, 0), raw_deflate(plain, 6, 2 /*Z_HUFFMAN_ONLY*/),
                                raw_deflate(skewed, 9, 2 /*Z_HUFFMAN_ONLY*/)};
    int n = iterations(3000);
    Bytes out, want;
    for (int i = 0; i < n; i++) {
        // Five seeds and a size cycle of three share no factor, so within 15 rounds each seed is
        // tried once with its true size.
        Bytes in = mutate(seeds[i % seeds.size()], rng);
        size_t expected = (i % 3 == 0) ? plain.size() : rng() % 40000;
        bool ok = mod_inflate(in.data(), in.size(), expected, &out);
        ASSERT_EQ(ok, reference_inflate(in.data(), in.size(), expected, &want)) << "stream " << i;
        // Output is compared on success only; after a failure the two decoders may have stopped
        // with different partial data.
        if (ok) {
            ASSERT_EQ(out, want) << "stream " << i;
        }
    }
    for (int i = 0; i < n; i++) {  // pure noise
        Bytes in(rng() % 200);
        for (auto& b : in) b = (uint8_t)rng();
        size_t expected = rng() % 5000;
        bool ok = mod_inflate(in.data(), in.size(), expected, &out);
        ASSERT_EQ(ok, reference_inflate(in.data(), in.size(), expected, &want)) << "noise " << i;
        if (ok) {
            ASSERT_EQ(out, want) << "noise " << i;
        }
    }
}

TEST(ModFuzz, DirectoryReaderAndExtraction) {
    std::mt19937 rng(7);
    // A small archive with cases the reader has to tell apart: a folder entry, a deflated file
    // (method 8), a stored file (method 0) and a trailing archive comment.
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
        // A refused archive leaves nothing to extract. An accepted one goes on with the entries
        // just read, even if its file data is damaged.
        if (!mod_zip_read_directory(archive, &entries, &error)) continue;
        std::filesystem::path staging = root / "s";
        mod_pkg_extract(archive, entries, staging, &error);
        std::filesystem::remove_all(staging);
    }
    // Nothing may land beside the staging folder.
    size_t count = 0;
    // The comparison adds 1 for any name other than s, so a single entry written beside staging
    // makes the test fail.
    for (auto& e : std::filesystem::directory_iterator(root)) count += e.path().filename() != "s";
    EXPECT_EQ(count, 0u);
    std::filesystem::remove_all(root);
}

TEST(ModFuzz, ManifestParser) {
    std::mt19937 rng(5);
    std::string seed =
        "format_version = 1\nid = \"demo\"\nversion = \"1\"\nname = \"D\"\n[[target]]\ngame_id = \"g\"\n"
        "rom_crc32 = \"0123abcd\"\n[[feature]]\nid = \"f\"\nname = \"F\"\nrequires = [\"a/b\", \"c/d\"]\n"
        "[[option]]\nfeature = \"f\"\nid = \"o\"\nlabel = \"O\"\ntype = \"choice\"\ndefault = \"x\"\n"
        "[[option.choice]]\nvalue = \"x\"\nlabel = \"X\"\n[[plugin]]\nfeature = \"f\"\nid = \"p\"\n"
        "when_option = \"o\"\nwhen_value = \"x\"\n[[hd_pack]]\nfeature = \"f\"\ndirectory = \"hd\"\n"
        "[[external_rom]]\nfeature = \"f\"\nid = \"r\"\nlabel = \"R\"\nformat = \"raw\"\nidentity = \"I\"\n"
        "size = 4\nnormalized_sha1 = [\"" + std::string(40, 'a') + "\"]\n";
    std::filesystem::path dir = fresh_temp_dir("mods_fuzz_manifest");
    int n = iterations(3000);
    // Many of these characters have a meaning in TOML, so edits hit the structure and not only the
    // text. The - 1 at each use leaves out the terminating zero.
    const char alphabet[] = "[]\"\\=#,./\n tfa01-";
    for (int i = 0; i < n; i++) {
        std::string text = seed;
        int edits = 1 + rng() % 6;
        for (int e = 0; e < edits && !text.empty(); e++) {
            size_t at = rng() % text.size();
            switch (rng() % 3) {
            case 0: text[at] = alphabet[rng() % (sizeof alphabet - 1)]; break;
            case 1: text.erase(at, 1 + rng() % 8); break;
            default: text.insert(at, 1, alphabet[rng() % (sizeof alphabet - 1)]); break;
            }
        }
        write_text(dir / "manifest.toml", text);
        // A new package for each round, so that nothing parsed from the previous text carries
        // over.
        ModPackage pkg;
        mod_package_init(&pkg);
        std::string error;
        // Success is no error here: an edit inside a quoted name can leave a valid manifest. A
        // refusal, however, must come with a message.
        if (!mod_manifest_parse(dir / "manifest.toml", &pkg, &error)) {
            ASSERT_FALSE(error.empty());
        }
    }
    std::filesystem::remove_all(dir);
}
