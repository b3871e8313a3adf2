// The bench cartridge (tests/asm/bench_game.s) in tests of the game's
// enhancements: loading it natively or interpreted, running frames, RAM
// scenarios, and end-to-end runs of bench_boltrunner as a subprocess.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

std::string bench_image_path();

// Loads the bench image and powers on; native 0 runs every step on the
// interpreter.
bool bench_load(bool native, std::string* err);
void bench_frames(int n);
// Runs until the CPU is about to execute pc (plugins there have not run
// yet), crossing at most max_frames frame ends; false when it never arrives.
// The search steps on the interpreter, so both modes stop on the same
// instruction; bench_frames then finishes the frame. Returns at once when
// the CPU already stands on pc.
bool bench_run_to_site(uint16_t pc, int max_frames);
// RAM scenario: (address, value) pairs poked into game RAM.
struct BenchPoke {
    uint16_t address;
    uint8_t value;
};
void bench_poke(const std::vector<BenchPoke>& pokes);
// Object slot with type, world x and y (the sixteen object arrays from $0400).
void bench_object(int slot, int x, int y, uint8_t type);
// CRC-32 of a picture's pixels, each as four little-endian bytes.
uint32_t bench_pixels_crc32(const std::vector<uint32_t>& pixels);
// FNV-1a of the 2 KB of CPU RAM.
uint64_t bench_ram_hash();

// Runs bench_boltrunner with the bench image and args; its exit code and
// standard output and error together.
struct BenchRun {
    int code;
    std::string output;
};
BenchRun bench_subprocess(const std::vector<std::string>& args);
// A shell command (standard error joined to the output).
BenchRun bench_shell(const std::string& command);

// Runs a case once natively and once interpreted (parameter of the body).
#define BENCH_BOTH_WAYS(...)                               \
    for (bool native : {true, false}) {                   \
        SCOPED_TRACE(native ? "native" : "interpreted");  \
        (__VA_ARGS__)(native);                            \
    }
