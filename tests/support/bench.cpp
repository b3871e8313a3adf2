/*
 * Drives the bench cartridge for tests, either in this process or through the bench program in a
 * shell. In-process use starts with a load, which also picks native or interpreted execution;
 * after that, frames, pokes and hashes all act on the one global machine. The search for a program
 * address has its own copy of the frame loop, because it must be able to stop in the middle of a
 * frame.
 */
#include "support/bench.h"
#include "support/program_copy.h"
#include "support/romrun.h"
#include "engine/modapi.h"
#include "engine/runner.h"
#include "engine/hooks.h"
#include "engine/isolate.h"
#include "engine/ramview.h"
#include "machine/apu.h"
#include "machine/bus.h"
#include "machine/cpu.h"
#include <cstdio>
#include <sys/wait.h>

std::string bench_image_path() { return std::string(CYC_ASM_DIR) + "/bench_game.nes"; }

bool bench_load(bool native, std::string* err) {
    native_enabled = native ? 1 : 0;
    return romrun_load(bench_image_path(), err);
}

void bench_frames(int n) { romrun_frames(n); }

// What the runner does once the PPU has ended a frame.
static void finish_frame() {
    apu_sync();
    cyc_view_frame_flush();
    cyc_hook_site_frame_flush();
    cyc_mod_call_events_flush();
    frame_counter++;
    // Both flags are lowered last; a raised frame_done would make the search loop end the same
    // frame again.
    busctl.frame_done = 0;
    frame_ended = 0;
}

bool bench_run_to_site(uint16_t pc, int max_frames) {
    // The caller's mode is put back on every way out of the loop, found or not.
    uint8_t native = native_enabled;
    native_enabled = 0;
    busctl.frame_done = 0;  // left raised by the frame run before
    frame_ended = 0;
    int ends = 0;
    bool arrived = false;
    while (!cpu.jammed) {
        // Tested before the frame end, so arriving just as a frame finishes returns with
        // frame_done still raised and that frame not yet flushed.
        if (cpu.pc == pc) {
            arrived = true;
            break;
        }
        if (busctl.frame_done) {
            finish_frame();
            if (++ends >= max_frames) break;
            continue;
        }
        bool dispatched = false;
        if (hooks_active && cyc_hook_site_at(cpu.pc)) {
            // A hook may move the pc, so it is compared afterwards: last_hook_pc is set only if
            // the CPU stayed here, and goes back to -1 once an instruction has been stepped.
            uint16_t at = cpu.pc;
            cyc_hook_site_run(at);
            if (cpu.pc == at) last_hook_pc = at;
            dispatched = true;
        }
        if (dispatched) continue;
        cyc_step();
        last_hook_pc = -1;
    }
    native_enabled = native;
    return arrived;
}

void bench_poke(const std::vector<BenchPoke>& pokes) {
    for (const BenchPoke& p : pokes) cyc_mod_poke(p.address, p.value);
}

void bench_object(int slot, int x, int y, uint8_t type) {
    // Slot 2 at x = 0x123 puts 0x01 at $0462 and 0x23 at $0482; y keeps only its low byte.
    bench_poke({{(uint16_t)(0x0400 + slot), type},
                {(uint16_t)(0x0460 + slot), (uint8_t)(x >> 8)},
                {(uint16_t)(0x0480 + slot), (uint8_t)x},
                {(uint16_t)(0x0600 + slot), (uint8_t)y}});
}

uint32_t bench_pixels_crc32(const std::vector<uint32_t>& pixels) {
    uint32_t crc = 0xFFFFFFFFu;
    for (uint32_t p : pixels)
        for (int k = 0; k < 4; k++) {
            crc ^= (p >> (8 * k)) & 0xFF;
            // 0 - (crc & 1) is all ones when the low bit is set and zero otherwise, which applies
            // the polynomial without a branch.
            for (int b = 0; b < 8; b++) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
        }
    return ~crc;
}

uint64_t bench_ram_hash() {
    uint64_t h = 1469598103934665603ull;
    for (uint32_t a = 0; a < 0x800; a++) {
        h ^= cyc_mod_peek((uint16_t)a);
        h *= 1099511628211ull;
    }
    return h;
}

static std::string shell_quote(const std::string& s) {
    std::string q = "'";
    // A single quote cannot be escaped inside single quotes, so the string is closed, an escaped
    // quote added and the string reopened: it's becomes 'it'\''s'.
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

BenchRun bench_subprocess(const std::vector<std::string>& args) {
    std::string cmd = shell_quote(program_copy(BENCH_BOLTRUNNER)) + " " + shell_quote(bench_image_path());
    for (const std::string& a : args) cmd += " " + shell_quote(a);
    return bench_shell(cmd);
}

BenchRun bench_shell(const std::string& command) {
    std::string cmd = command + " 2>&1";
    BenchRun r{-1, {}};
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return r;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.output.append(buf, n);
    int status = pclose(p);
    // -1 stands both for a pipe that could not be opened and for a shell that did not exit
    // normally.
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}
