// A program of the build placed in a test folder: what it keeps beside
// itself (settings, media paths, mods, saves, diagnostics) then stays in
// that folder and never reaches the build folder.
#pragma once
#include "support/temp_folder.h"
#include <filesystem>
#include <string>

// The program placed in dir (a hard link, else a copy) with a link to the
// assets folder beside it; placing it again is allowed. Empty on failure.
inline std::string program_in(const std::string& dir, const std::string& program) {
    namespace fs = std::filesystem;
    fs::path to = fs::path(dir) / fs::path(program).filename();
    std::error_code ec;
    if (fs::equivalent(program, to, ec)) return to.string();  // placed there before
    fs::create_hard_link(program, to, ec);
    if (ec) fs::copy_file(program, to, fs::copy_options::overwrite_existing, ec);
    if (ec) return std::string();
    fs::path assets = fs::path(program).parent_path() / "assets";
    if (fs::is_directory(assets, ec)) fs::create_directory_symlink(assets, fs::path(dir) / "assets", ec);
    return to.string();
}

// The program in a new folder of its own, removed with the running test;
// the build's path when it cannot be placed (the test then sees the
// program's own failure, if any).
inline std::string program_copy(const std::string& program) {
    std::string placed = program_in(fresh_temp_dir("program"), program);
    return placed.empty() ? program : placed;
}

#ifdef CYC_BINARY_DIR
// A program of the build folder ("cycrun", "boltrunner") placed as
// program_copy does.
inline std::string built_program(const std::string& name) {
    return program_copy(std::string(CYC_BINARY_DIR) + "/" + name);
}
#endif
