// Test-ROM harness: loads an image, runs whole frames on the interpreter and
// reads the result protocols of the public test ROMs ($6000 status, zero-page
// byte, screen text).
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct RomResult {
    int status = -1;    // $6000 result below $80; -1 = never finished or no signature
    int frames = 0;     // frames run
    bool finished = false;
    std::string text;   // report at $6004, ANSI escapes stripped
};

// Called after a soft reset has been requested (the APU side resets its units).
extern void (*romrun_soft_reset_hook)();

// Loads an iNES file or image, NTSC, RAM pattern fill, power-on with
// alignment 0 and CPU power-up (the first frame performs the reset).
bool romrun_load(const std::string& path, std::string* err);
bool romrun_load_image(const std::vector<uint8_t>& image, std::string* err);
void romrun_power_on(uint8_t alignment);  // power-on again with the loaded image

// Runs one frame (until the PPU raises frame_done), or n frames.
void romrun_frame();
void romrun_frames(int n);
// Asks for a soft reset that the next frame performs.
void romrun_soft_reset();

// Test name for a ROM path: "r" and the file's stem with non-alphanumerics as '_'.
std::string romrun_test_name(const std::string& path);

// Protocol 1: status at $6000, report at $6004; region 1 runs the image as PAL.
RomResult romrun_6000(const std::string& path, int max_frames, int region = 0);
// Protocol 1 on the machine as loaded and powered on: frames until a result;
// after_frame, when given, runs after every frame.
RomResult romrun_6000_run(int max_frames, const std::function<void()>& after_frame = nullptr);
// nestest's automated mode: loads the image from zeroed RAM and starts at
// $C000 with A = X = Y = 0, P = $24, S = $FD, cycle 7, PPU line 0 dot 21.
bool romrun_nestest_start(const std::string& path, std::string* err);
// Protocol 2: runs `frames` frames and returns the byte at `address` (-1 on load failure).
int romrun_zeropage(const std::string& path, int frames, uint16_t address);
// Protocol 3: nametable $2000-$23BF as 30 lines of 32 characters joined by '\n'
// (trailing blanks cut; tiles outside printable ASCII become blanks).
std::string romrun_screen_text();
// Text of the report at $6004 (NUL-terminated, ANSI escapes stripped).
std::string romrun_text_6004();

// Runs fn with the bus trace on and returns its cycles as "R0300 W01FD* ..."
// (letter and address per cycle, '*' on an instruction's last cycle; DMA
// cycles in lower case, halt cycles as "H"; internal cycles as "-").
std::string romrun_trace_cycles(const std::function<void()>& fn);
