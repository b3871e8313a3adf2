#include "support/fixtures.h"
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <sys/stat.h>

std::string asm_image_path(const char* name) { return std::string(CYC_ASM_DIR) + "/" + name + ".nes"; }
std::string testrom_path(const char* relative) { return std::string(CYC_TESTROMS_DIR) + "/" + relative; }

bool testroms_present() {
    struct stat st;
    return stat(CYC_TESTROMS_DIR "/README.md", &st) == 0;
}

bool read_file(const std::string& path, std::vector<uint8_t>* out) {
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return false;
    out->clear();
    uint8_t buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out->insert(out->end(), buf, buf + n);
    bool ok = !ferror(f);
    fclose(f);
    return ok;
}

std::string fresh_temp_dir(const char* prefix) {
    std::string pattern = testing::TempDir() + prefix + "_XXXXXX";
    if (!mkdtemp(pattern.data())) ADD_FAILURE() << "mkdtemp failed for " << pattern;
    return pattern;
}
