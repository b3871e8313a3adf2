/*
 * Loads NES test images, runs them by whole frames and turns what they leave in memory into
 * results a test can compare. A load ends with a power-on, so frames can be run straight after it.
 * Results are then read from cartridge RAM at $6000, from a zero-page byte or from the nametable.
 * Everything acts on one global machine, so a new load replaces the image before it.
 */
#include "support/romrun.h"
#include "engine/runner.h"
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include "engine/trace.h"
#include "support/fixtures.h"
#include "machine/bus.h"
#include "machine/cart.h"
#include "machine/cpu.h"
#include "machine/machine.h"
#include "machine/ppu.h"
#include <algorithm>

void (*romrun_soft_reset_hook)() = nullptr;

bool romrun_load_image(const std::vector<uint8_t>& image_in, std::string* err) {
    if (!cart_load_ines(image_in.data(), image_in.size())) {
        if (err) *err = std::string("cartridge image refused: ") + cart_load_error();
        return false;
    }
    // Test ROMs get 8 KiB of PRG RAM when an iNES 1.0 header leaves the board without any.
    if (!cart.has_wram && (image_in[7] & 0x0C) != 0x08 && image_in[8] == 0) {
        // Header byte 8 counts PRG RAM in 8 KiB units, so 1 asks for a single unit. NES 2.0
        // headers, marked by $08 in byte 7, give that byte another meaning and are left alone. The
        // caller's image is const, hence the patched copy and the second load.
        std::vector<uint8_t> image = image_in;
        image[8] = 1;
        if (!cart_load_ines(image.data(), image.size())) {
            if (err) *err = std::string("cartridge image refused: ") + cart_load_error();
            return false;
        }
    }
    // Fresh work RAM: a result left by an earlier image must not be read as this one's.
    uint32_t wram_size = 0;
    if (uint8_t* wram = mach_wram(&wram_size)) std::fill(wram, wram + wram_size, 0);
    mach_set_region(0);
    mach_set_ram_fill(MACH_RAM_PATTERN);
    romrun_power_on(0);
    return true;
}

bool romrun_load(const std::string& path, std::string* err) {
    std::vector<uint8_t> image;
    if (!read_file(path, &image)) {
        if (err) *err = "cannot read " + path;
        return false;
    }
    if (!romrun_load_image(image, err)) {
        if (err) *err += ": " + path;
        return false;
    }
    return true;
}

void romrun_power_on(uint8_t alignment) {
    mach_power_on(alignment);
    cyc_cpu_power_up();
}

void romrun_frame() { cyc_run_frame(); }

void romrun_frames(int n) {
    for (int i = 0; i < n; i++) romrun_frame();
}

void romrun_soft_reset() {
    cpu.reset_request = 1;
    cpu.reset_sequence = 1;
    if (romrun_soft_reset_hook) romrun_soft_reset_hook();
}

static int peek(uint16_t address) {
    uint8_t v;
    // -1 marks an address that cannot be read and never collides with a byte value of 0 to 255.
    return mach_peek(address, &v) ? v : -1;
}

std::string romrun_text_6004() {
    std::string out;
    for (uint16_t a = 0x6004; a < 0x8000; a++) {
        int c = peek(a);
        if (c <= 0) break;
        if (c == 0x1B) {  // ESC [ ... letter
            a++;
            // For ESC [ 3 1 m, the inner loop passes 3 and 1 and stops on m, a final byte in
            // $40-$7E. The outer loop's own step then moves on to the text. '[' is $5B and lies in
            // that range too, so the address advances before each test.
            if (peek(a) == '[') {
                while (a < 0x7FFF) {
                    int d = peek(++a);
                    if (d < 0 || (d >= 0x40 && d <= 0x7E)) break;
                }
            }
            continue;
        }
        out += (char)c;
    }
    return out;
}

RomResult romrun_6000(const std::string& path, int max_frames, int region) {
    RomResult r;
    std::string err;
    if (!romrun_load(path, &err)) {
        r.text = err;
        return r;
    }
    if (region) {
        if (!mach_set_region(region)) {
            r.text = "region refused";
            return r;
        }
        // romrun_load has already powered on with region 0, so the machine must be powered on
        // again under the chosen one.
        romrun_power_on(0);
        mach_set_region(0);  // later loads start as NTSC again
    }
    r = romrun_6000_run(max_frames);
    return r;
}

int romrun_zeropage(const std::string& path, int frames, uint16_t address) {
    std::string err;
    if (!romrun_load(path, &err)) return -1;
    romrun_frames(frames);
    return peek(address);
}

std::string romrun_screen_text() {
    uint32_t page = 0;
    if (!cart.header.four_screen && cart.mirroring == 3) page = 0x400;
    std::string out;
    for (int row = 0; row < 30; row++) {
        std::string line;
        for (int col = 0; col < 32; col++) {
            // Tile numbers are read as ASCII codes, so this gives text only for ROMs whose font is
            // laid out that way.
            uint8_t t = ppu.ciram[page + row * 32 + col];
            line += (t >= 0x20 && t < 0x7F) ? (char)t : ' ';
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        out += line;
        out += '\n';
    }
    return out;
}


// Points the global trace at a memory stream while fn runs, then restores the earlier trace
// settings and shortens each cycle line to one item.
std::string romrun_trace_cycles(const std::function<void()>& fn) {
    char* buf = nullptr;
    size_t len = 0;
    FILE* f = open_memstream(&buf, &len);
    uint8_t old_on = trace_on;
    FILE* old_file = trace_file;
    trace_on = 1;
    trace_file = f;
    fn();
    trace_on = old_on;
    trace_file = old_file;
    // Closing flushes the stream and completes buf, so parsing has to wait until here. The buffer
    // then belongs to this function and is freed below.
    fclose(f);
    std::string out;
    const char* p = buf;
    while (p && *p) {
        const char* e = strchr(p, '\n');
        std::string line(p, e ? (size_t)(e - p) : strlen(p));
        p = e ? e + 1 : p + line.size();
        unsigned n, addr, value;
        char letter;
        if (line.find(" INSN ") != std::string::npos) continue;
        if (sscanf(line.c_str(), "%u %c", &n, &letter) != 2) continue;
        std::string item;
        if (letter == 'H') {
            item = "H";
        } else if (sscanf(line.c_str(), "%u %c %x %x", &n, &letter, &addr, &value) == 4) {
            // "12 R 0300 A9" becomes "R0300", and the same line ending in " done" becomes
            // "R0300*".
            char tmp[16];
            if (letter == '-') snprintf(tmp, sizeof tmp, "-");
            else snprintf(tmp, sizeof tmp, "%c%04X", letter, addr);
            item = tmp;
            if (line.size() >= 5 && line.compare(line.size() - 5, 5, " done") == 0) item += '*';
        }
        if (!out.empty()) out += ' ';
        out += item;
    }
    free(buf);
    return out;
}

std::string romrun_test_name(const std::string& path) {
    std::string p = path.substr(path.rfind('/') + 1);
    p = p.substr(0, p.rfind('.'));
    // The leading letter keeps the name from starting with a digit: "roms/01-basics.nes" gives
    // "r01_basics".
    std::string out = "r";
    for (char c : p) out += isalnum((unsigned char)c) ? c : '_';
    return out;
}

RomResult romrun_6000_run(int max_frames, const std::function<void()>& after_frame) {
    RomResult r;
    int reset_wait = -1;  // frames seen with $81, -1 when not asked
    for (r.frames = 0; r.frames < max_frames;) {
        romrun_frame();
        r.frames++;
        if (after_frame) after_frame();
        // Until the signature DE B0 61 is in place, the byte at $6000 is not taken as a status.
        if (peek(0x6001) != 0xDE || peek(0x6002) != 0xB0 || peek(0x6003) != 0x61) continue;
        int st = peek(0x6000);
        if (st == 0x81) {
            if (reset_wait < 0) reset_wait = 0;
            // The reset is requested on the twelfth frame that shows $81. The count keeps rising
            // past 12, so a status that stays at $81 does not ask twice; a different status rearms
            // it.
            if (++reset_wait == 12) romrun_soft_reset();
            continue;
        }
        reset_wait = -1;
        if (st >= 0 && st < 0x80) {
            r.status = st;
            r.finished = true;
            break;
        }
    }
    // Read after a timeout too, so an unfinished run still shows the report written so far.
    r.text = romrun_text_6004();
    return r;
}

bool romrun_nestest_start(const std::string& path, std::string* err) {
    if (!romrun_load(path, err)) return false;
    // The program reports through $02/$03 and expects them cleared at power-on.
    mach_set_ram_fill(MACH_RAM_ZEROS);
    // The load powered on with the pattern fill, so a second power-on is needed for the zeros. The
    // pattern is then put back for later loads.
    romrun_power_on(0);
    mach_set_ram_fill(MACH_RAM_PATTERN);
    // Cancels the reset pending from power-on, which would otherwise run in the first frame and
    // replace the registers set below.
    cpu.reset_request = 0;
    cpu.reset_sequence = 0;
    cpu.pc = 0xC000;
    cpu.a = cpu.x = cpu.y = 0;
    cpu_set_p(0x24);
    cpu.s = 0xFD;
    // The PPU runs three dots per CPU cycle on NTSC, so 7 cycles put it at dot 21.
    hw.cycles = 7;
    ppu.scanline = 0;
    ppu.dot = 21;
    return true;
}
