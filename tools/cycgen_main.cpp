// cycgen: translates the PRG ROM of an iNES image into native slice
// functions and writes the generated tables into the build tree.
#include "tools/cycgen.h"
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

// Runs one generation from the command line: it checks the arguments, loads the optional game
// description, builds a translation and hands it to the emitter. With an image, that means
// identifying it, collecting seeds and translating; without one, placeholder hook-site values take
// the same path to the emitter. Errors that stop the run go to stderr with exit status 2, and the
// closing summary goes to stdout.
static void usage() {
    fprintf(stderr,
            "usage: cycgen --out DIR [--game game.toml] [--rom image.nes] [--miss-log FILE]...\n"
            "              [--seeds FILE]... [--prefix NAME] [--descriptor] [--auto-windows]\n"
            "              [--by-window]\n"
            "  Without --rom: empty native tables and hook sites whose check cannot pass.\n");
}

// A failed open leaves out untouched, a failed read leaves it partly filled. The caller decides
// whether false is fatal: it is for seed files, not for miss logs.
static bool read_text(const std::string& path, std::string* out) {
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return false;
    char buf[65536];
    size_t n;
    out->clear();
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out->append(buf, n);
    bool ok = !ferror(f);
    fclose(f);
    return ok;
}

int main(int argc, char** argv) {
    std::string out_dir, game_path, rom_path, prefix;
    std::vector<std::string> seed_files, miss_logs;
    bool descriptor = false, auto_windows = false, by_window = false;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        // Captures i by reference and steps it onto the value, so the loop's own i++ then passes
        // it. The next argument is taken as it stands, even if it begins with dashes.
        auto need = [&](std::string* dst) -> bool {
            if (i + 1 >= argc) {
                fprintf(stderr, "cycgen: %s needs a value\n", a.c_str());
                return false;
            }
            *dst = argv[++i];
            return true;
        };
        std::string v;
        if (a == "--out") {
            if (!need(&out_dir)) return 2;
        } else if (a == "--game") {
            if (!need(&game_path)) return 2;
        } else if (a == "--rom") {
            if (!need(&rom_path)) return 2;
        } else if (a == "--prefix") {
            if (!need(&prefix)) return 2;
        } else if (a == "--seeds") {
            if (!need(&v)) return 2;
            seed_files.push_back(v);
        } else if (a == "--miss-log") {
            if (!need(&v)) return 2;
            miss_logs.push_back(v);
        } else if (a == "--descriptor") {
            descriptor = true;
        } else if (a == "--auto-windows") {
            auto_windows = true;
        } else if (a == "--by-window") {
            by_window = true;
        } else {
            fprintf(stderr, "cycgen: unknown argument: %s\n", a.c_str());
            usage();
            return 2;
        }
    }
    if (out_dir.empty()) {
        usage();
        return 2;
    }
    // The folder is checked before any work and is not created here.
    struct stat st;
    if (stat(out_dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        fprintf(stderr, "cycgen: output folder %s does not exist\n", out_dir.c_str());
        return 2;
    }
    // An empty prefix passes, and so does a leading digit, since this is only part of an
    // identifier. The cast matters because isalnum is undefined for negative char values.
    for (char ch : prefix)
        if (!(isalnum((unsigned char)ch) || ch == '_')) {
            fprintf(stderr, "cycgen: --prefix must be a C identifier part\n");
            return 2;
        }

    std::string err;
    GenGame game;
    if (!game_path.empty() && !gen_game_read(game_path, &game, &err)) {
        fprintf(stderr, "cycgen: %s\n", err.c_str());
        return 2;
    }
    GenImage img;
    GenTranslation tr;
    bool have_rom = !rom_path.empty();
    if (have_rom) {
        std::vector<uint8_t> file;
        // The order counts: the loader needs the bytes just read, and it sets img.pages, which the
        // seed parser uses for its range checks. Whichever call fails first leaves its message in
        // err.
        if (!gen_file_read(rom_path, &file, &err) || !gen_image_identity_from_loader(file, &img, &err)) {
            fprintf(stderr, "cycgen: %s: %s\n", rom_path.c_str(), err.c_str());
            return 2;
        }
        // Both digests take the whole file and strip headers themselves, not the PRG bytes the
        // loader extracted.
        img.target_crc32 = gen_image_identity(file);
        img.sha256 = gen_image_sha256(file);
        std::vector<GenSeed> seeds;
        // The game's own seed file goes ahead of those from the command line, so its seeds come
        // first in the list.
        if (!game.seed_file.empty()) seed_files.insert(seed_files.begin(), game.seed_file);
        for (const std::string& f : seed_files) {
            std::string text;
            if (!read_text(f, &text)) {
                fprintf(stderr, "cycgen: cannot read seed file %s\n", f.c_str());
                return 2;
            }
            std::vector<std::string> warn;
            gen_seeds_parse(text, img.pages, &seeds, &warn);
            for (auto& w : warn) fprintf(stderr, "cycgen: %s: %s\n", f.c_str(), w.c_str());
        }
        for (const std::string& f : miss_logs) {
            std::string text;
            if (!read_text(f, &text)) continue;  // no run has written it yet
            std::vector<std::string> warn;
            gen_seeds_parse(text, img.pages, &seeds, &warn);
            for (auto& w : warn) fprintf(stderr, "cycgen: %s: %s\n", f.c_str(), w.c_str());
        }
        std::vector<GenPair> pairs = game.pairs;
        // Pairs from the game file are used only if there are some and --auto-windows is absent;
        // otherwise they are derived from the image.
        if (auto_windows || pairs.empty()) pairs = gen_auto_pairs(img);
        if (!gen_translate(img, game, pairs, seeds, &tr, &err)) {
            fprintf(stderr, "cycgen: %s\n", err.c_str());
            return 2;
        }
    } else {
        // One entry per hook site keeps both arrays parallel to game.sites even though nothing was
        // translated.
        tr.site_crc.assign(game.sites.size(), 0);
        tr.site_length.assign(game.sites.size(), 0xFF);
    }

    GenEmitOptions opt;
    opt.out_dir = out_dir;
    opt.prefix = prefix;
    opt.descriptor = descriptor;
    opt.bucket_by_window = by_window;
    // This passes the pairs as the game file lists them, not the derived ones, so unit_pairs is
    // empty when the game lists none.
    if (have_rom && !auto_windows) opt.unit_pairs = game.pairs;
    std::vector<std::string> files;
    if (!gen_emit(have_rom ? &img : nullptr, game, tr, opt, &files, &err)) {
        fprintf(stderr, "cycgen: %s\n", err.c_str());
        return 2;
    }
    size_t slices = 0, starts = 0;
    for (const GenWindowCode& w : tr.windows) {
        for (int k = 0; k < 4; k++) slices += w.slice_present[k];
        // starts is a bitmap with one bit per instruction start, so a word of 0x5 adds two.
        for (int i = 0; i < 512; i++) starts += __builtin_popcount(w.starts[i]);
    }
    printf("cycgen: %zu windows, %zu slices, %zu instruction starts, %zu hook sites -> %s\n", tr.windows.size(),
           slices, starts, game.sites.size(), out_dir.c_str());
    return 0;
}
