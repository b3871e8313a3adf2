// nestest in automated mode: registers and cycle count before every
// instruction against nestest.log, then the two error bytes.
#include <gtest/gtest.h>
#include <cstdio>
#include <cstdlib>
#include <string>
#include "machine/bus.h"
#include "machine/cpu.h"
#include "machine/machine.h"
#include "machine/ppu.h"
#include "support/fixtures.h"
#include "support/romrun.h"

namespace {

// One row of nestest.log holds the registers and the total cycle count as they stand before the
// instruction at pc runs.
struct LogLine {
    unsigned pc, a, x, y, p, s;
    unsigned long long cyc;
};

// Fields are cut at fixed columns, so a shift in the log's layout misreads them. The cycle count
// starts at column 90, so 91 characters is the least that holds one digit of it.
bool parse_line(const std::string& l, LogLine* out) {
    if (l.size() < 91) return false;
    auto hex = [&](size_t at) { return (unsigned)strtoul(l.substr(at, 2).c_str(), nullptr, 16); };
    out->pc = (unsigned)strtoul(l.substr(0, 4).c_str(), nullptr, 16);
    out->a = hex(50);
    out->x = hex(55);
    out->y = hex(60);
    out->p = hex(65);
    out->s = hex(71);
    out->cyc = strtoull(l.c_str() + 90, nullptr, 10);
    return true;
}

}  // namespace

TEST(RomNestest, AutomatedModeMatchesLog) {
    REQUIRE_TESTROMS();
    std::string err;
    ASSERT_TRUE(romrun_nestest_start(testrom_path("nestest/nestest.nes"), &err)) << err;
    FILE* f = fopen(testrom_path("nestest/nestest.log").c_str(), "r");
    ASSERT_NE(f, nullptr);

    char buf[256];
    int line_no = 0;
    while (fgets(buf, sizeof buf, f)) {
        std::string l(buf);
        while (!l.empty() && (l.back() == '\n' || l.back() == '\r')) l.pop_back();
        LogLine e;
        if (!parse_line(l, &e)) continue;
        line_no++;
        // Bit 4, the B flag, is cleared on this side only, since the log's P column shows it
        // clear. Bit 5 is still compared.
        unsigned p = cpu_get_p(false) & 0xEF;
        bool ok = cpu.pc == e.pc && cpu.a == e.a && cpu.x == e.x && cpu.y == e.y && p == e.p &&
                  cpu.s == e.s && hw.cycles == e.cyc;
        if (!ok) {
            char got[128];
            snprintf(got, sizeof got, "%04X A:%02X X:%02X Y:%02X P:%02X SP:%02X CYC:%llu", cpu.pc, cpu.a,
                     cpu.x, cpu.y, p, cpu.s, (unsigned long long)hw.cycles);
            // FAIL returns from the test at once, so the file has to be closed first.
            fclose(f);
            FAIL() << "line " << line_no << "\nexpected: " << l << "\ngot:      " << got;
        }
        cpu_step();
    }
    fclose(f);
    // Lines too short to parse are skipped uncounted, so this total catches a cut or reformatted
    // log that would otherwise pass.
    EXPECT_EQ(line_no, 8991);
    EXPECT_EQ(hw.ram[2], 0) << "official opcode error code";
    EXPECT_EQ(hw.ram[3], 0) << "unofficial opcode error code";
}
