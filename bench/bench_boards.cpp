// Board costs. First the VRC7 probe program (tests/asm/board_vrc7.s: six FM
// channels, rendering, the scanline IRQ) on its board against the same image
// loaded as NROM, with audio on; the VRC7 run should keep at least 80% of the
// NROM figure. Then a table of NROM, MMC1, MMC3, TxSROM, MMC5 and VRC7
// programs with PPU batching allowed and forced off: frames per second, and
// with "instr" host instructions per frame counted by callgrind (the bench
// runs itself under valgrind, one program and mode at a time, counting only
// the measured frames).
//
//   bench_boards [frames] [nrom|vrc7]       the VRC7 line alone
//   bench_boards [frames] table [instr]     the VRC7 line and the table
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include <sys/wait.h>
#include <unistd.h>
#include "host/files.h"
#include "machine/machine.h"
#include "machine/ppu/stepping.h"
#include "support/fixtures.h"
#include "support/romrun.h"

namespace {

bool load(std::vector<uint8_t> image, bool as_nrom, bool test_rom) {
    if (as_nrom) {
        image[6] &= 0x0F;
        image[7] &= 0x0F;
        image[8] &= 0xF0;
    }
    if (test_rom && (image[7] & 0x0C) != 0x08 && image[8] == 0) image[8] = 1;  // iNES 1.0 test images expect work RAM
    std::string err;
    if (!romrun_load_image(image, &err)) {
        fprintf(stderr, "bench_boards: %s\n", err.c_str());
        return false;
    }
    return true;
}

}  // namespace

// The frames whose cost is measured (callgrind counts inside this call only).
extern "C" __attribute__((noinline)) void bench_measured_frames(int frames) {
    int16_t audio[4096];
    for (int f = 0; f < frames; f++) {
        romrun_frame();
        while (mach_audio_read(audio, 4096) == 4096) {
        }
    }
}

namespace {

// Frames run before the measured ones, by the fps and the instruction counts
// alike: the test ROMs have finished their checks and settled into the loop
// they keep (MMC1_A12 costs twice as much a frame after frame 300 as at 60).
constexpr int kWarmFrames = 300;

// Measured frames of an instruction count.
constexpr int kCountedFrames = 60;

double run_fps(const std::vector<uint8_t>& image, bool as_nrom, bool test_rom, int frames) {
    if (!load(image, as_nrom, test_rom)) return 0;
    mach_audio_enable(48000);
    romrun_frames(kWarmFrames);
    const clock_t t0 = clock();
    bench_measured_frames(frames);
    const double s = (double)(clock() - t0) / CLOCKS_PER_SEC;
    mach_audio_enable(0);
    return s > 0 ? frames / s : 0;
}

struct Program {
    const char* board;
    const char* name;
    const char* path;  // public test ROM (relative), or null: the asm program `name`
};

const Program kPrograms[] = {
    {"NROM", "nes15-NTSC", "nes15-1.0.0/nes15-NTSC.nes"},
    {"NROM", "spritecans", "spritecans-2011/spritecans.nes"},
    {"MMC1", "mmc1_a12", "MMC1_A12/mmc1_a12.nes"},
    {"MMC1", "board_mmc1", nullptr},
    {"MMC3", "3-A12_clocking", "mmc3_test_2/rom_singles/3-A12_clocking.nes"},
    {"MMC3", "board_mmc3", nullptr},
    {"TxSROM", "board_txsrom_nt", nullptr},
    {"MMC5", "mmc5test", "mmc5test_v2/mmc5test.nes"},
    {"MMC5", "board_mmc5", nullptr},
    {"VRC7", "board_vrc7", nullptr},
};

std::string program_path(const Program& p) { return p.path ? testrom_path(p.path) : asm_image_path(p.name); }

const Program* find_program(const char* name) {
    for (const Program& p : kPrograms)
        if (!strcmp(p.name, name)) return &p;
    return nullptr;
}

// Host instructions per frame of one program and mode, counted by callgrind
// running this bench on `frames` measured frames; 0 when valgrind fails.
double count_instructions(const char* self, const Program& p, bool batched, int frames) {
    char dir[] = "/tmp/bench_boards_XXXXXX";
    if (!mkdtemp(dir)) return 0;
    const std::string out = std::string(dir) + "/callgrind.out";
    const std::string out_arg = "--callgrind-out-file=" + out;
    const std::string frames_arg = std::to_string(frames);
    const pid_t pid = fork();
    if (pid == 0) {
        if (!freopen("/dev/null", "w", stderr)) _exit(127);
        execlp("valgrind", "valgrind", "--tool=callgrind", "--toggle-collect=bench_measured_frames",
               out_arg.c_str(), self, "one", p.name, batched ? "batched" : "off", frames_arg.c_str(), (char*)nullptr);
        _exit(127);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) status = -1;
    double total = 0;
    if (status == 0) {
        if (FILE* f = fopen(out.c_str(), "r")) {
            char line[512];
            while (fgets(line, sizeof line, f))
                if (!strncmp(line, "totals:", 7) || !strncmp(line, "summary:", 8)) total = atof(strchr(line, ':') + 1);
            fclose(f);
        }
    }
    unlink(out.c_str());
    rmdir(dir);
    return total / frames;
}

// One program in one mode, run under callgrind by count_instructions.
int run_one(const char* name, bool batched, int frames) {
    const Program* p = find_program(name);
    std::vector<uint8_t> image;
    if (!p || !read_file(program_path(*p), &image) || image.size() < 16 || !load(image, false, p->path != nullptr)) return 1;
    ppu_batching = batched ? 1 : 0;
    mach_audio_enable(48000);
    romrun_frames(kWarmFrames);
    bench_measured_frames(frames);
    return 0;
}

void run_table(const char* self, int frames, bool instr) {
    for (const Program& p : kPrograms) {
        std::vector<uint8_t> image;
        if (!read_file(program_path(p), &image) || image.size() < 16) {
            printf("bench_boards %-6s %-15s skipped (image missing)\n", p.board, p.name);
            continue;
        }
        double fps[2], ipf[2] = {0, 0};
        for (int batched = 1; batched >= 0; batched--) {
            ppu_batching = (uint8_t)batched;
            fps[batched] = run_fps(image, false, p.path != nullptr, frames);
            if (instr) ipf[batched] = count_instructions(self, p, batched != 0, kCountedFrames);
        }
        ppu_batching = 1;
        printf("bench_boards %-6s %-15s batched fps=%8.1f Minstr/frame=%6.2f  off fps=%8.1f Minstr/frame=%6.2f\n",
               p.board, p.name, fps[1], ipf[1] / 1e6, fps[0], ipf[0] / 1e6);
        fflush(stdout);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && !strcmp(argv[1], "one")) return run_one(argv[2], !strcmp(argv[3], "batched"), atoi(argv[4]));
    const int frames = argc > 1 ? atoi(argv[1]) : 3000;
    std::vector<uint8_t> image;
    if (!read_file(asm_image_path("board_vrc7"), &image) || image.size() < 16) {
        fprintf(stderr, "bench_boards: board_vrc7 image missing\n");
        return 1;
    }
    // A second argument "nrom" or "vrc7" runs that one alone (for profiles).
    const std::string only = argc > 2 ? argv[2] : "";
    const bool table = only == "table";
    const double nrom = only == "vrc7" ? 0 : run_fps(image, true, false, frames);
    const double vrc7 = only == "nrom" ? 0 : run_fps(image, false, false, frames);
    printf("bench_boards board_vrc7 frames=%d nrom_fps=%.1f vrc7_fps=%.1f ratio=%.3f\n", frames, nrom, vrc7,
           nrom > 0 ? vrc7 / nrom : 0.0);
    if (table) run_table(argv[0], frames, argc > 3 && !strcmp(argv[3], "instr"));
    return 0;
}
