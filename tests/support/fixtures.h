// Test fixtures: paths of the assembled programs and the public test ROMs,
// and whole-file reading. Temporary folders: support/temp_folder.h.
#pragma once
#include "support/temp_folder.h"
#include <cstdint>
#include <string>
#include <vector>

std::string asm_image_path(const char* name);  // build/tests/asm/<name>.nes
std::string testrom_path(const char* relative); // ../shared/testroms/<relative>
bool testroms_present();
bool read_file(const std::string& path, std::vector<uint8_t>* out);
std::string read_text_file(const std::string& path);  // "" when it cannot be read
void write_text_file(const std::string& path, const std::string& text);
// Returns once the file's last change lies far enough back (2 s) that a
// reader that trusts file times knows it unchanged from then on.
void wait_file_settled(const std::string& path);
// Pixels (0xRRGGBB) of a PNG as the program's own writer makes it (stored
// DEFLATE blocks, filter 0 rows); false for anything else.
bool png_stored_pixels(const std::string& png, int* width, int* height, std::vector<uint32_t>* out);

// Skips the current test with a clear message when the public ROMs are absent.
#define REQUIRE_TESTROMS()                                                          \
    do {                                                                            \
        if (!testroms_present())                                                    \
            GTEST_SKIP() << "public test ROMs not found at " CYC_TESTROMS_DIR;      \
    } while (0)
