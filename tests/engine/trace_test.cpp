/*
 * Checks the trace output, its running hash, the memory hash, the hex dump and the CPU snapshot
 * against literal text or slow reference arithmetic written out here. In the trace tests, calls
 * naming an instruction, a DMA steal or an access come first, then cyc_trace_bus_cycle closes the
 * cycle, adding to trace_hash and, when trace_file is set, writing a line. The memory tests chain
 * byte_hash results through cyc_hash_mix in a fixed order and expect cyc_memory_hash to give the
 * same number. Trace state is global, so the Trace fixture resets it around its tests, and the
 * snapshot test puts the global cpu back.
 */
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>
#include "engine/trace.h"
#include "machine/cpu.h"

namespace {

// The rewind is required as well as useful: C allows reading after writing on one stream only once
// it has been repositioned or flushed. The stream stays open, so the caller still has to close it.
std::string file_text(FILE* f) {
    std::string out;
    rewind(f);
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    return out;
}

// A fixed sequence covering every kind of trace line.
void trace_sequence() {
    // An instruction uses up no cycle number, so its INSN line and the bus cycle after it both
    // print as 0.
    cyc_trace_instruction(0xC000, 0x01, 0x02, 0x03, 0xFD, 0x04);
    cyc_trace_bus_access(0xC000, 0xA9, false);
    cyc_trace_bus_access(0x1234, 0x56, true);  // a second access in one cycle is ignored
    // Closes the cycle: the flag becomes the "done" mark and the second argument the db value.
    // That value is separate from the access, which is why the internal cycle below prints address
    // 0000 and value 00 but db=40.
    cyc_trace_bus_cycle(false, 0xA9);
    cyc_trace_bus_access(0x0200, 0x7F, true);
    cyc_trace_bus_cycle(true, 0x7F);
    cyc_trace_bus_cycle(false, 0x40);  // internal cycle, nothing recorded
    // A stolen cycle is announced before its access. It then prints M with no access, r for a read
    // or w for a write, in lower case to stand apart from the CPU's own R and W.
    cyc_trace_dma_cycle(false);
    cyc_trace_bus_cycle(true, 0x11);   // stolen cycle without access
    cyc_trace_dma_cycle(false);
    cyc_trace_bus_access(0x0300, 0x22, false);
    cyc_trace_bus_cycle(false, 0x22);
    cyc_trace_dma_cycle(false);
    cyc_trace_bus_access(0x2004, 0x22, true);
    cyc_trace_bus_cycle(true, 0x22);
    // With true the cycle is a halt: its line keeps just the address, in brackets, and drops both
    // the value and db.
    cyc_trace_dma_cycle(true);
    cyc_trace_bus_access(0xC005, 0x33, false);
    cyc_trace_bus_cycle(false, 0x33);
}

// Clears the hash and counter before and after a test, so expected hashes can start from 0 and
// line numbers from 0. Detaching trace_file keeps a closed stream from reaching later tests.
class Trace : public ::testing::Test {
protected:
    void SetUp() override { cyc_trace_reset(); }
    void TearDown() override {
        trace_file = nullptr;
        cyc_trace_reset();
    }
};

TEST_F(Trace, LineFormats) {
    FILE* f = tmpfile();
    trace_file = f;
    trace_sequence();
    trace_file = nullptr;
    EXPECT_EQ(file_text(f),
              "0 INSN PC=C000 A=01 X=02 Y=03 S=FD P=04\n"
              "0 R C000 A9 db=A9\n"
              "1 W 0200 7F db=7F done\n"
              "2 - 0000 00 db=40\n"
              "3 M 0000 00 db=11\n"
              "4 r 0300 22 db=22\n"
              "5 w 2004 22 db=22\n"
              "6 H (C005)\n");
    // The counter holds the next number to use: cycles 0 to 6 ran, and the INSN line added
    // nothing.
    EXPECT_EQ(trace_counter, 7u);
    fclose(f);
}

TEST_F(Trace, HashIsTheSameWithoutAFile) {
    FILE* f = tmpfile();
    trace_file = f;
    trace_sequence();
    // Copied before the reset below clears the running value.
    uint64_t with_file = trace_hash;
    fclose(f);
    trace_file = nullptr;
    cyc_trace_reset();
    trace_sequence();
    EXPECT_EQ(trace_hash, with_file);

    // The hash follows the documented values of the first two lines.
    uint64_t h = cyc_hash_mix(0, (0x1C000ull << 32) | 0x010203FDull);
    // An instruction takes two folds. The first word holds a marker at bit 48, PC C000 from bit 32
    // and A, X, Y, S as 010203FD; P is folded on its own.
    h = cyc_hash_mix(h, 0x04);
    // A bus cycle is one word: kind letter from bit 40, address from bit 16, access value from bit
    // 8, db in the low byte. This read gives 0x5200C000A9A9.
    h = cyc_hash_mix(h, ((uint64_t)'R' << 40) | (0xC000ull << 16) | (0xA9ull << 8) | 0xA9);
    // The done flag is bit 48, above the kind letter.
    h = cyc_hash_mix(h, (1ull << 48) | ((uint64_t)'W' << 40) | (0x0200ull << 16) | (0x7Full << 8) | 0x7F);
    cyc_trace_reset();
    cyc_trace_instruction(0xC000, 0x01, 0x02, 0x03, 0xFD, 0x04);
    cyc_trace_bus_access(0xC000, 0xA9, false);
    cyc_trace_bus_cycle(false, 0xA9);
    cyc_trace_bus_access(0x0200, 0x7F, true);
    cyc_trace_bus_cycle(true, 0x7F);
    EXPECT_EQ(trace_hash, h);
}

TEST_F(Trace, DmaFlagsDoNotMixIntoTheDoneBit) {
    // On a stolen cycle the last flag neither prints nor changes the hash.
    cyc_trace_dma_cycle(false);
    cyc_trace_bus_cycle(true, 0x11);
    uint64_t a = trace_hash;
    cyc_trace_reset();
    cyc_trace_dma_cycle(false);
    cyc_trace_bus_cycle(false, 0x11);
    EXPECT_EQ(trace_hash, a);
    // With no access the address and value fields are zero, so the word is 0x4D0000000011: the
    // letter M and db.
    EXPECT_EQ(a, cyc_hash_mix(0, ((uint64_t)'M' << 40) | 0x11));
    cyc_trace_reset();
    cyc_trace_dma_cycle(true);
    cyc_trace_bus_cycle(false, 0x11);
    // A halt without an access folds bit 49 alone; neither a kind letter nor the db value 0x11
    // takes part.
    EXPECT_EQ(trace_hash, cyc_hash_mix(0, 0x2000000000000ull));
}

TEST(HashMix, Formula) {
    EXPECT_EQ(cyc_hash_mix(0, 0), 0x9E3779B97F4A7C15ull);
    uint64_t h = 0x0123456789ABCDEFull;
    EXPECT_EQ(cyc_hash_mix(h, 5), h ^ (5 + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2)));
}

// The running hash's mix (its own instruction sequence) is the formula, on
// hashes whose top and bottom bits the shifts drop and on a long chain.
TEST(HashMix, RunningMixIsTheFormula) {
    // The values sit around the shifts: h >> 2 loses 1 and 3 entirely but keeps 4, and h << 6
    // loses a value made of the top six bits.
    const uint64_t edges[] = {0, 1, 3, 4, 0x3Full << 58, 0x8000000000000001ull, ~0ull, 0x0123456789ABCDEFull};
    for (uint64_t h : edges)
        for (uint64_t v : edges) EXPECT_EQ(cyc_trace_mix(h, v), cyc_hash_mix(h, v)) << std::hex << h << " " << v;
    volatile uint64_t seed = 0x9E3779B97F4A7C15ull;  // kept from the compiler's constant folding
    uint64_t running = seed, plain = seed, v = seed;
    for (int i = 0; i < 10000; i++) {
        v = v * 6364136223846793005ull + 1442695040888963407ull;
        // The mask keeps the shift within 0 to 63, as shifting a 64-bit value by 64 or more is
        // undefined. Folded values thus range from full width down to a single bit.
        running = cyc_trace_mix(running, v >> (i & 63));
        plain = cyc_hash_mix(plain, v >> (i & 63));
        ASSERT_EQ(running, plain) << "fold " << i;
    }
}

// Zeroed memories at the sizes the hash expects, with a picture of 240 rows of 256 entries. The
// starting value is fixed at 77, and a false flag passes null for that memory.
struct MemoryFixture {
    uint8_t ram[2048] = {};
    uint8_t ciram[2048] = {};
    uint8_t oam[256] = {};
    uint8_t palette[32] = {};
    uint8_t chr[8192] = {};
    uint8_t wram[8192] = {};
    std::vector<uint16_t> picture = std::vector<uint16_t>(256 * 240);
    uint64_t hash(bool with_chr = true, bool with_wram = true) {
        return cyc_memory_hash(77, ram, ciram, sizeof ciram, oam, palette, with_chr ? chr : nullptr,
                               sizeof chr, with_wram ? wram : nullptr, sizeof wram, picture.data());
    }
};

// The reference polynomial in base 131, wrapping modulo 2^64: bytes 1, 2 give 1 * 131 + 2 = 133.
// Zero length gives 0.
uint64_t byte_hash(const uint8_t* p, size_t n) {
    uint64_t b = 0;
    for (size_t i = 0; i < n; i++) b = b * 131 + p[i];
    return b;
}

TEST(MemoryHash, CombinesEveryMemoryInOrder) {
    MemoryFixture m;
    for (int i = 0; i < 2048; i++) m.ram[i] = (uint8_t)(i * 7);
    m.ciram[5] = 9;
    m.oam[1] = 3;
    m.palette[0] = 0xC5;
    m.chr[100] = 1;
    m.wram[200] = 2;
    m.picture[61439] = 0x1C0;
    uint64_t c = cyc_hash_mix(77, byte_hash(m.ram, 2048));
    c = cyc_hash_mix(c, byte_hash(m.ciram, 2048));
    uint64_t b = byte_hash(m.oam, 256);
    // The palette continues the sprite memory's polynomial instead of starting its own, so the two
    // share one fold.
    for (int i = 0; i < 32; i++) b = b * 131 + (m.palette[i] & 0x3F);
    c = cyc_hash_mix(c, b);
    c = cyc_hash_mix(c, byte_hash(m.chr, 8192));
    c = cyc_hash_mix(c, byte_hash(m.wram, 8192));
    uint64_t h = 0;
    // The picture advances one step per 16-bit entry, not per byte.
    for (uint16_t px : m.picture) h = h * 131 + px;
    EXPECT_EQ(m.hash(), cyc_hash_mix(c, h));

    // Palette bits 6-7 do not count; absent CHR or work RAM changes the result.
    uint64_t full = m.hash();
    // 0xC5 and 0x05 both leave 5 after the 0x3F mask, so the hash must stay put.
    m.palette[0] = 0x05;
    EXPECT_EQ(m.hash(), full);
    EXPECT_NE(m.hash(false, true), full);
    EXPECT_NE(m.hash(true, false), full);
    // The first entry carries the highest power of 131. Since 131 is odd, no power of it becomes
    // zero modulo 2^64, so even this change must show.
    m.picture[0] = 1;
    EXPECT_NE(m.hash(), full);
}

TEST(MemoryHash, EqualsThePlainPolynomialOnAnyDataAndLength) {
    MemoryFixture m;
    uint32_t x = 12345;
    // A fixed linear congruential generator makes failures repeatable. Callers shift its result
    // down because the low bits repeat after short periods.
    auto next = [&x] { return x = x * 1103515245u + 12345u; };
    for (uint8_t& v : m.ram) v = (uint8_t)(next() >> 16);
    for (uint8_t& v : m.ciram) v = (uint8_t)(next() >> 16);
    for (uint8_t& v : m.chr) v = (uint8_t)(next() >> 16);
    for (uint8_t& v : m.wram) v = (uint8_t)(next() >> 16);
    for (uint16_t& v : m.picture) v = (uint16_t)(next() >> 20);
    uint64_t h = 0;
    for (uint16_t px : m.picture) h = h * 131 + px;
    // Lengths fall on and beside powers of two, where a block-wise hash switches to its tail. The
    // +3 and *3+1 below give the other memories different remainders: 8 becomes 11 and 25. The
    // largest, 6145, still fits the 8192-byte work RAM.
    for (uint32_t len : {0u, 1u, 7u, 8u, 9u, 15u, 16u, 31u, 32u, 33u, 63u, 64u, 65u, 255u, 256u, 257u, 1025u, 2048u}) {
        uint64_t c = cyc_hash_mix(5, byte_hash(m.ram, 2048));
        // At length 0 the pointer is still valid, so a zero is folded here, unlike a null memory,
        // whose fold is left out.
        c = cyc_hash_mix(c, byte_hash(m.ciram, len));
        uint64_t b = byte_hash(m.oam, 256);
        for (int i = 0; i < 32; i++) b = b * 131 + (m.palette[i] & 0x3F);
        c = cyc_hash_mix(c, b);
        c = cyc_hash_mix(c, byte_hash(m.chr, len + 3));
        c = cyc_hash_mix(c, byte_hash(m.wram, len * 3 + 1));
        EXPECT_EQ(cyc_memory_hash(5, m.ram, m.ciram, len, m.oam, m.palette, m.chr, len + 3, m.wram, len * 3 + 1,
                                  m.picture.data()),
                  cyc_hash_mix(c, h))
            << len;
    }
}

// Picture entries across the whole 16-bit range: the largest the machine
// writes, the largest a four-entry digit takes, and any word at all.
TEST(MemoryHash, PictureOfAnyEntriesEqualsThePlainPolynomial) {
    MemoryFixture m;
    uint32_t x = 777;
    auto next = [&x] { return x = x * 1103515245u + 12345u; };
    const struct {
        const char* name;
        uint16_t mask;
        uint16_t one;  // one entry among them
    } cases[] = {{"nine bits", 0x1FF, 0x1FF}, {"fifteen bits", 0x7FFF, 0x7FFF}, {"sixteen bits", 0xFFFF, 0x8000},
                 {"one word with the top bit", 0x7FFF, 0xFFFF}};
    // CHR and work RAM are passed as null below, so they contribute no fold at all, not even a
    // zero.
    uint64_t c = cyc_hash_mix(cyc_hash_mix(77, byte_hash(m.ram, 2048)), byte_hash(m.ciram, 2048));
    uint64_t b = byte_hash(m.oam, 256);
    for (int i = 0; i < 32; i++) b = b * 131 + (m.palette[i] & 0x3F);
    c = cyc_hash_mix(c, b);
    for (const auto& k : cases) {
        for (uint16_t& v : m.picture) v = (uint16_t)((next() >> 12) & k.mask);
        // Entry 61423 is row 239, column 239. In the last case it is the one entry above 0x7FFF,
        // as the mask holds the others to 15 bits.
        m.picture[61439 - 16] = k.one;
        uint64_t h = 0;
        for (uint16_t px : m.picture) h = h * 131 + px;
        EXPECT_EQ(m.hash(false, false), cyc_hash_mix(c, h)) << k.name;
    }
}

// The picture hash keeps rows it has hashed: a sequence of pictures in one
// buffer, each differing from the one before in other rows (or in none, or
// back to an earlier picture), hashes as the plain polynomial every time.
TEST(MemoryHash, PictureRowsThatChangeBetweenHashesCount) {
    MemoryFixture m;
    // Computed once, since the steps below change nothing but the picture.
    uint64_t c = cyc_hash_mix(cyc_hash_mix(77, byte_hash(m.ram, 2048)), byte_hash(m.ciram, 2048));
    uint64_t b = byte_hash(m.oam, 256);
    for (int i = 0; i < 32; i++) b = b * 131 + (m.palette[i] & 0x3F);
    c = cyc_hash_mix(c, b);
    auto plain = [&] {
        uint64_t h = 0;
        for (uint16_t px : m.picture) h = h * 131 + px;
        return cyc_hash_mix(c, h);
    };
    // The steps are captureless lambdas so that they convert to plain function pointers; they
    // reach the picture through this helper, passed in by reference.
    auto set = [&](int row, int column, uint16_t v) { m.picture[row * 256 + column] = v; };
    const struct {
        const char* name;
        void (*change)(decltype(set)&);
    } steps[] = {
        {"first picture", [](decltype(set)& s) { s(100, 7, 0x1C0); }},
        {"unchanged", [](decltype(set)&) {}},
        {"one entry of the first row", [](decltype(set)& s) { s(0, 0, 0x21); }},
        {"last entry of the last row", [](decltype(set)& s) { s(239, 255, 0x3F); }},
        {"back to what a row held before", [](decltype(set)& s) { s(0, 0, 0); }},
        {"every row", [](decltype(set)& s) { for (int r = 0; r < 240; r++) s(r, r & 255, (uint16_t)(r + 1)); }},
        {"a word with the top bit", [](decltype(set)& s) { s(17, 3, 0x8001); }},
        {"unchanged again", [](decltype(set)&) {}},
    };
    // Order matters, as each step builds on the last: entry 0 of row 0 goes 0, 0x21, 0, then 1. A
    // row remembered wrongly at one step would show at a later one.
    for (const auto& step : steps) {
        step.change(set);
        EXPECT_EQ(m.hash(false, false), plain()) << step.name;
    }
}

// The other memories keep their blocks the same way: a sequence of changes
// to one fixture (at block edges, in the entries past the last whole block,
// a memory shrinking and growing, another buffer with the same bytes),
// hashed after each, hashes as the plain polynomial every time.
TEST(MemoryHash, MemoryBlocksThatChangeBetweenHashesCount) {
    MemoryFixture m;
    // Static storage lets the captureless step lambdas name this buffer.
    static uint8_t other_chr[8192];
    struct State {
        MemoryFixture* m;
        uint32_t ciram_len = 2048, wram_len = 8192;
        uint8_t* chr;
    } st{&m, 2048, 8192, m.chr};
    // Recomputes from the bytes and lengths as they stand now, reading st and m by reference, so
    // nothing is carried over between steps.
    auto plain = [&] {
        uint64_t c = cyc_hash_mix(77, byte_hash(m.ram, 2048));
        c = cyc_hash_mix(c, byte_hash(m.ciram, st.ciram_len));
        uint64_t b = byte_hash(m.oam, 256);
        for (int i = 0; i < 32; i++) b = b * 131 + (m.palette[i] & 0x3F);
        c = cyc_hash_mix(c, b);
        c = cyc_hash_mix(c, byte_hash(st.chr, 8192));
        c = cyc_hash_mix(c, byte_hash(m.wram, st.wram_len));
        uint64_t h = 0;
        for (uint16_t px : m.picture) h = h * 131 + px;
        return cyc_hash_mix(c, h);
    };
    const struct {
        const char* name;
        void (*change)(State&);
    } steps[] = {
        {"first memories", [](State& s) { s.m->ram[0] = 1; s.m->chr[8191] = 2; }},
        {"unchanged", [](State&) {}},
        {"last byte of a block and first of the next", [](State& s) { s.m->ram[255] = 3; s.m->ram[256] = 4; }},
        {"back to what a block held before", [](State& s) { s.m->ram[255] = 0; s.m->ram[256] = 0; }},
        {"every block", [](State& s) { for (int i = 0; i < 2048; i += 97) s.m->ciram[i] = (uint8_t)i; }},
        {"a shorter memory with a tail", [](State& s) { s.ciram_len = 1000; s.m->ciram[999] = 5; }},
        {"a byte past the last whole block", [](State& s) { s.m->ciram[997] = 6; }},
        {"the memory grown back", [](State& s) { s.ciram_len = 2048; s.m->ciram[1500] = 7; }},
        {"work RAM of another length", [](State& s) { s.wram_len = 512; s.m->wram[300] = 8; }},
        {"sprite memory", [](State& s) { s.m->oam[128] = 9; }},
        {"another buffer, same bytes", [](State& s) { memcpy(other_chr, s.m->chr, 8192); s.chr = other_chr; }},
        {"another buffer, one byte apart", [](State& s) { other_chr[4096] = 10; }},
    };
    // Changes pile up here too: the shortened ciram keeps its bytes beyond 1000 and they count
    // again once it grows back, while the last step alters the second CHR buffer that the step
    // before switched to.
    for (const auto& step : steps) {
        step.change(st);
        EXPECT_EQ(cyc_memory_hash(77, m.ram, m.ciram, st.ciram_len, m.oam, m.palette, st.chr, 8192, m.wram,
                                  st.wram_len, m.picture.data()),
                  plain())
            << step.name;
    }
}

TEST(HexDump, Lines) {
    uint8_t bytes[40];
    // The cast wraps at i = 16, so the masked bytes run 30 to 3F, then 00 upwards.
    for (int i = 0; i < 40; i++) bytes[i] = (uint8_t)(0xF0 + i);
    FILE* f = tmpfile();
    cyc_hex_dump(f, "pal", bytes, 40, 0x3F);
    std::string text = file_text(f);
    fclose(f);
    std::string first = "pal 0000:";
    for (int i = 0; i < 32; i++) {
        char b[8];
        snprintf(b, sizeof b, " %02X", (0xF0 + i) & 0x3F);
        first += b;
    }
    // A line holds 32 bytes and starts with its offset in hex, so the remaining 8 follow at 0020.
    // Byte 32 is 0x10, which the mask leaves unchanged.
    EXPECT_EQ(text, first + "\npal 0020: 10 11 12 13 14 15 16 17\n");
}

TEST(CpuSnapshot, ComposesStatusWithoutBits4And5) {
    // The registers are global, so they are saved here and restored before the checks, leaving
    // later tests unaffected.
    CpuRegs saved = cpu;
    cpu = CpuRegs{};
    cpu.pc = 0x8123;
    cpu.a = 1;
    cpu.x = 2;
    cpu.y = 3;
    cpu.s = 0xFB;
    cpu.n = cpu.v = cpu.d = cpu.i = cpu.z = cpu.c = 1;
    cpu.nmi_pending = 1;
    CpuSnapshot snap;
    cyc_cpu_snapshot(&snap);
    cpu = saved;
    EXPECT_EQ(snap.pc, 0x8123);
    EXPECT_EQ(snap.a, 1);
    EXPECT_EQ(snap.x, 2);
    EXPECT_EQ(snap.y, 3);
    EXPECT_EQ(snap.s, 0xFB);
    // The six flags sit at 0x80, 0x40, 8, 4, 2 and 1, which add up to 0xCF; bits 4 and 5 stay
    // clear.
    EXPECT_EQ(snap.p, 0xCF);
    EXPECT_EQ(snap.nmi_pending, 1);
    EXPECT_EQ(snap.irq_pending, 0);
}

}  // namespace
