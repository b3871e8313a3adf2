// Cheat commands: the grammar and its messages, the hold table, conditions,
// the schedule and the write events.
#include <gtest/gtest.h>
#include "engine/cheat.h"
#include "engine/ring.h"
#include "machine/machine.h"
#include <string>
#include <vector>

namespace {

// Drives the cheat code through its text commands. A line goes to cyc_cheat_parse, the resulting
// entry is run at once or scheduled for a frame, and the effect is read back from RAM, the text of
// the hold table or the event ring. The CheatParse tests need only the parser. The CheatTest ones
// share a fixture, because holds, schedule, hook and RAM are global and would carry over from one
// test to the next. Frame numbers are passed to cyc_cheat_frame by hand, so a test can pick
// exactly which frames happen.
struct Parsed {
    bool ok;
    CheatEntry e;
    std::string message;
};

Parsed parse(const char* text) {
    Parsed p;
    char message[96] = "";
    // Fields the parser leaves alone then read as zero, which the tables of expected entries can
    // compare against.
    memset(&p.e, 0, sizeof p.e);
    p.ok = cyc_cheat_parse(text, &p.e, message, sizeof message);
    p.message = message;
    return p;
}

// Clears before and after each test, so holds or a hook left by other tests have no effect here
// and none are left behind.
struct CheatTest : testing::Test {
    void SetUp() override {
        cyc_cheat_clear();
        cyc_cheat_hook = nullptr;
        memset(mach_ram(), 0, 2048);
    }
    void TearDown() override {
        cyc_cheat_clear();
        cyc_cheat_hook = nullptr;
    }
    // A failed ASSERT returns from this helper only; the calling test is marked failed but goes on
    // with its next line.
    void run(const char* text) {
        Parsed p = parse(text);
        ASSERT_TRUE(p.ok) << text << ": " << p.message;
        cyc_cheat_run(&p.e);
    }
    std::string holds() {
        char text[1024];
        cyc_cheat_holds_text(text, sizeof text);
        return text;
    }
};

// Pins down the grammar: keywords in either case, numbers in hex with an optional $ or 0x, and
// ranges that include both ends. A single address sets first and last alike, so "POKE 10 01" gives
// 0x10 for both. UNHOLD ALL spans 0 to 0xFFFF, and rows without IF expect zero in the condition
// fields.
TEST(CheatParse, AcceptedCommands) {
    struct Row {
        const char* text;
        uint32_t kind;
        uint16_t first, last;
        uint8_t value, has_condition;
        uint32_t op;
        uint16_t cond_address;
        uint8_t cond_value;
    };
    const Row rows[] = {
        {"POKE 10 01", CHEAT_POKE, 0x10, 0x10, 0x01, 0, 0, 0, 0},
        {"poke $7F00 0x1f", CHEAT_POKE, 0x7F00, 0x7F00, 0x1F, 0, 0, 0, 0},
        {"\t Hold 0700-0703 20", CHEAT_HOLD, 0x700, 0x703, 0x20, 0, 0, 0, 0},
        {"HOLD_MAX 6C 08", CHEAT_HOLD_MAX, 0x6C, 0x6C, 0x08, 0, 0, 0, 0},
        {"hold_min $6000-$DFFF FF", CHEAT_HOLD_MIN, 0x6000, 0xDFFF, 0xFF, 0, 0, 0, 0},
        {"UNHOLD 1FFF", CHEAT_UNHOLD, 0x1FFF, 0x1FFF, 0, 0, 0, 0, 0},
        {"UNHOLD ALL", CHEAT_UNHOLD_ALL, 0, 0xFFFF, 0, 0, 0, 0, 0},
        {"unhold all\r\n", CHEAT_UNHOLD_ALL, 0, 0xFFFF, 0, 0, 0, 0, 0},
        {"UnHold aLL # everything", CHEAT_UNHOLD_ALL, 0, 0xFFFF, 0, 0, 0, 0, 0},
        {"POKE 7F00 01 IF 0010 & 80", CHEAT_POKE, 0x7F00, 0x7F00, 1, 1, CHEAT_OP_AND, 0x10, 0x80},
        {"POKE 10 1 if 11==2", CHEAT_POKE, 0x10, 0x10, 1, 1, CHEAT_OP_EQ, 0x11, 2},
        {"POKE 10 1 IF 11 != 2", CHEAT_POKE, 0x10, 0x10, 1, 1, CHEAT_OP_NE, 0x11, 2},
        {"POKE 10 1 IF 11 < 2", CHEAT_POKE, 0x10, 0x10, 1, 1, CHEAT_OP_LT, 0x11, 2},
        {"POKE 10 1 IF 11 <= 2", CHEAT_POKE, 0x10, 0x10, 1, 1, CHEAT_OP_LE, 0x11, 2},
        {"POKE 10 1 IF 11 > 2", CHEAT_POKE, 0x10, 0x10, 1, 1, CHEAT_OP_GT, 0x11, 2},
        {"POKE 10 1 IF 11 >= 2", CHEAT_POKE, 0x10, 0x10, 1, 1, CHEAT_OP_GE, 0x11, 2},
        {"POKE 10 1 IF 11 !& 2", CHEAT_POKE, 0x10, 0x10, 1, 1, CHEAT_OP_NAND, 0x11, 2},
        {"POKE 10 01 # comment", CHEAT_POKE, 0x10, 0x10, 1, 0, 0, 0, 0},
        {"POKE 10 01\t", CHEAT_POKE, 0x10, 0x10, 1, 0, 0, 0, 0},
        {"POKE 10 01\n", CHEAT_POKE, 0x10, 0x10, 1, 0, 0, 0, 0},
    };
    for (const Row& r : rows) {
        Parsed p = parse(r.text);
        // Stops here on a refusal, since the fields of an entry that did not parse say nothing.
        ASSERT_TRUE(p.ok) << r.text << ": " << p.message;
        EXPECT_EQ(p.e.kind, r.kind) << r.text;
        EXPECT_EQ(p.e.first, r.first) << r.text;
        EXPECT_EQ(p.e.last, r.last) << r.text;
        EXPECT_EQ(p.e.value, r.value) << r.text;
        EXPECT_EQ(p.e.has_condition, r.has_condition) << r.text;
        EXPECT_EQ(p.e.op, r.op) << r.text;
        EXPECT_EQ(p.e.cond_address, r.cond_address) << r.text;
        EXPECT_EQ(p.e.cond_value, r.cond_value) << r.text;
    }
}

// Compares whole messages, so it also fixes which check reports first: 0700-06FF lies in RAM but
// runs backwards and is refused as a range. 1F00-6000 starts and ends in RAM, yet is refused
// because the addresses between are not all RAM.
TEST(CheatParse, RefusedCommandsNameTheProblem) {
    const struct {
        const char* text;
        const char* message;
    } rows[] = {
        {"PEEK 10 01", "unknown cheat command"},
        {"POKES 10 01", "unknown cheat command"},
        {"", "unknown cheat command"},
        {"POKE", "cheat: bad address"},
        {"POKE G 01", "cheat: bad address"},
        {"POKE 10000 01", "cheat: bad address"},
        {"POKE 0700-06FF 01", "cheat: bad address range"},
        {"POKE 0700- 01", "cheat: bad address range"},
        {"HOLD 6000-10000 01", "cheat: bad address range"},
        {"POKE 2000 00", "cheat: $2000-$2000 is not RAM ($0000-$1FFF, $6000-$DFFF)"},
        {"HOLD 1F00-6000 00", "cheat: $1F00-$6000 is not RAM ($0000-$1FFF, $6000-$DFFF)"},
        {"POKE E000 00", "cheat: $E000-$E000 is not RAM ($0000-$1FFF, $6000-$DFFF)"},
        {"UNHOLD 5FFF", "cheat: $5FFF-$5FFF is not RAM ($0000-$1FFF, $6000-$DFFF)"},
        {"POKE 10 1FF", "cheat: bad byte value"},
        {"POKE 10", "cheat: bad byte value"},
        {"POKE 10 01 please", "cheat: trailing text"},
        {"UNHOLD 10 01", "cheat: trailing text"},
        {"UNHOLD ALL now", "cheat: trailing text"},
        {"POKE 10 01 IF", "cheat: bad IF address"},
        {"POKE 10 01 IF 10000 == 1", "cheat: bad IF address"},
        {"POKE 10 01 IF 11 = 1", "cheat: IF needs == != < <= > >= & !&"},
        {"POKE 10 01 IF 11 == 100", "cheat: bad IF byte"},
        {"POKE 10 01 IF 11 == 1 x", "cheat: trailing text"},
    };
    for (const auto& r : rows) {
        Parsed p = parse(r.text);
        EXPECT_FALSE(p.ok) << r.text;
        EXPECT_EQ(p.message, r.message) << r.text;
    }
    // The message is cut to the buffer and terminated.
    char small[8];
    CheatEntry e;
    // Eight bytes hold the seven characters of "cheat: " and the terminator.
    EXPECT_FALSE(cyc_cheat_parse("POKE 2000 00", &e, small, sizeof small));
    EXPECT_STREQ(small, "cheat: ");
}

TEST_F(CheatTest, UnholdSplitsAHoldAndTheTableText) {
    run("HOLD 0700-0703 20");
    // Taking 0701 out of 0700-0703 leaves 0700-0700 and 0702-0703, so one hold becomes two.
    run("UNHOLD 0701");
    ASSERT_EQ(cyc_cheat_hold_count(), 2);
    EXPECT_EQ(holds(), "hold 0700-0700 20, hold 0702-0703 20");
    run("HOLD_MIN 10 05 IF 0011 >= 80");
    EXPECT_EQ(holds(), "hold 0700-0700 20, hold 0702-0703 20, hold_min 0010-0010 05 if 0011 >= 80");
    // A hold over an old one's range replaces that part of it.
    run("HOLD_MAX 0703 07");
    // 0702-0703 shrinks to 0702-0702 in its place, while the new hold goes to the end of the
    // table.
    EXPECT_EQ(holds(), "hold 0700-0700 20, hold 0702-0702 20, hold_min 0010-0010 05 if 0011 >= 80, "
                       "hold_max 0703-0703 07");
    char small[60];
    // The first hold takes 17 characters and leaves 43 of the 60, too few for another, so the text
    // ends after a whole entry.
    cyc_cheat_holds_text(small, sizeof small);
    EXPECT_STREQ(small, "hold 0700-0700 20");  // 48 characters of room for each further hold
    run("UNHOLD ALL");
    EXPECT_EQ(cyc_cheat_hold_count(), 0);
    EXPECT_EQ(holds(), "");
}

TEST_F(CheatTest, HoldsAreAppliedEveryFrame) {
    uint8_t* ram = mach_ram();
    run("HOLD_MAX 6C 08");
    run("HOLD_MIN 6D 04");
    run("HOLD 0700-0701 20");
    // 9 is above the maximum of 8 and is lowered; 5 already meets the minimum of 4 and stays. The
    // second frame swaps the roles: 7 stays and 3 is raised to 4.
    ram[0x6C] = 9;
    ram[0x6D] = 5;
    cyc_cheat_frame(0);
    EXPECT_EQ(ram[0x6C], 8);
    EXPECT_EQ(ram[0x6D], 5);
    EXPECT_EQ(ram[0x700], 0x20);
    EXPECT_EQ(ram[0x701], 0x20);
    ram[0x6C] = 7;
    ram[0x6D] = 3;
    ram[0x701] = 0;
    cyc_cheat_frame(1);
    EXPECT_EQ(ram[0x6C], 7);
    EXPECT_EQ(ram[0x6D], 4);
    EXPECT_EQ(ram[0x701], 0x20);
    // Mirrors of the 2 KB RAM reach the same byte.
    run("POKE 1000 33");
    // 0x1000 is twice 2048, so it lands on byte 0.
    EXPECT_EQ(ram[0], 0x33);
}

TEST_F(CheatTest, ConditionsGuardTheWrite) {
    uint8_t* ram = mach_ram();
    // Parsed once and run twice, which shows that the condition reads RAM at each run. 0x7F & 0x80
    // is 0 and blocks the write; 0x80 & 0x80 is not 0 and lets it through.
    Parsed p = parse("POKE 0300 01 IF 0010 & 80");
    ASSERT_TRUE(p.ok);
    ram[0x10] = 0x7F;
    cyc_cheat_run(&p.e);
    EXPECT_EQ(ram[0x300], 0);
    ram[0x10] = 0x80;
    cyc_cheat_run(&p.e);
    EXPECT_EQ(ram[0x300], 1);
    // m is the byte at 0011, compared with 05. For the bit tests, 4 & 5 is 4, so & writes; 2 & 5
    // is 0, so !& writes instead.
    const struct {
        const char* op;
        uint8_t m;
        bool writes;
    } rows[] = {
        {"==", 5, true}, {"==", 6, false}, {"!=", 6, true}, {"!=", 5, false}, {"<", 4, true},
        {"<", 5, false}, {"<=", 5, true}, {"<=", 6, false}, {">", 6, true}, {">", 5, false},
        {">=", 5, true}, {">=", 4, false}, {"&", 4, true}, {"&", 2, false}, {"!&", 2, true}, {"!&", 1, false},
    };
    for (const auto& r : rows) {
        std::string text = std::string("POKE 0301 AA IF 0011 ") + r.op + " 05";
        Parsed c = parse(text.c_str());
        ASSERT_TRUE(c.ok) << text;
        ram[0x11] = r.m;
        // Without this, the AA written by an earlier row would pass for a write by this one.
        ram[0x301] = 0;
        cyc_cheat_run(&c.e);
        EXPECT_EQ(ram[0x301] == 0xAA, r.writes) << text << " with " << (int)r.m;
    }
}

TEST_F(CheatTest, WritesEmitEventsAndCallTheHook) {
    // Static, so that the hook's lambda can reach it without a capture; cleared first because it
    // outlives a single run of the test.
    static std::vector<std::pair<uint16_t, uint8_t>> calls;
    calls.clear();
    cyc_cheat_hook = [](uint16_t a, uint8_t v) { calls.push_back({a, v}); };
    uint8_t* ram = mach_ram();
    ram[0x42] = 0x34;
    // The total may already include events of earlier tests, so only the difference from here
    // counts.
    uint64_t before = cyc_ring_kind_total(EV_CHEAT);
    run("HOLD_MAX 42 12");
    cyc_cheat_frame(0);
    ASSERT_EQ(cyc_ring_kind_total(EV_CHEAT), before + 1);
    const CycEvent* ev = cyc_ring_entry(cyc_ring_count() - 1);
    ASSERT_NE(ev, nullptr);
    EXPECT_EQ(ev->kind, EV_CHEAT);
    EXPECT_EQ(ev->a, 0x42);
    // The low 16 bits hold the old value 0x34 above the new value 0x12.
    EXPECT_EQ(ev->b, 0x3412u + 2 * 65536u);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], std::make_pair((uint16_t)0x42, (uint8_t)0x12));
    // The value is already there: nothing is written, no event.
    cyc_cheat_frame(1);
    run("POKE 42 12");
    EXPECT_EQ(cyc_ring_kind_total(EV_CHEAT), before + 1);
    EXPECT_EQ(calls.size(), 1u);
}

TEST_F(CheatTest, TheHoldTableStopsAt256) {
    // i * 2 runs from 0 to 508, and its digits read as hex stay at or below $0508. None of these
    // 255 holds therefore overlaps the ones at $0600 and $0700 below, which would replace parts of
    // them and upset the count.
    for (int i = 0; i < CHEAT_MAX_HOLDS - 1; i++) {
        std::string text = "HOLD " + std::to_string(i * 2) + " 01";  // read as hex: distinct, even
        run(text.c_str());
    }
    // The last free place goes to a range, so that the split further down has something to cut.
    run("HOLD 0700-0703 01");
    ASSERT_EQ(cyc_cheat_hold_count(), CHEAT_MAX_HOLDS);
    testing::internal::CaptureStderr();
    run("HOLD 0600 01");
    // The refusal shows only on stderr and in the unchanged count; the command itself parses, so
    // run does not fail.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "cheat: more than 256 holds; $0600 ignored\n");
    EXPECT_EQ(cyc_cheat_hold_count(), CHEAT_MAX_HOLDS);
    // Splitting a hold in a full table keeps the lower part only.
    run("UNHOLD 0701");
    // The upper part 0702-0703 would need a place of its own and is lost; 0700-0700 stays in the
    // old one.
    EXPECT_EQ(cyc_cheat_hold_count(), CHEAT_MAX_HOLDS);
    const CheatEntry* last = cyc_cheat_hold(CHEAT_MAX_HOLDS - 1);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->first, 0x700);
    EXPECT_EQ(last->last, 0x700);
}

TEST_F(CheatTest, ScheduleRunsInFrameOrderAndFastForwardSkipsPokes) {
    uint8_t* ram = mach_ram();
    Parsed poke = parse("POKE 20 01"), late = parse("POKE 21 02"), hold = parse("HOLD 22 03"),
           unhold = parse("UNHOLD 22"), hold2 = parse("HOLD 23 04");
    // Frame 10 is added before frame 5, so the order must come from the frame numbers and not from
    // the order of the calls.
    ASSERT_TRUE(cyc_cheat_schedule(10, &late.e));
    ASSERT_TRUE(cyc_cheat_schedule(5, &poke.e));
    ASSERT_TRUE(cyc_cheat_schedule(5, &hold.e));
    ASSERT_TRUE(cyc_cheat_schedule(6, &unhold.e));
    ASSERT_TRUE(cyc_cheat_schedule(7, &hold2.e));
    EXPECT_TRUE(cyc_cheat_scheduled());
    cyc_cheat_frame(4);
    EXPECT_EQ(ram[0x20], 0);
    // Both entries of frame 5 take effect within this call: the poke writes 0x20, and the new hold
    // already writes 0x22.
    cyc_cheat_frame(5);
    EXPECT_EQ(ram[0x20], 1);
    EXPECT_EQ(ram[0x22], 3);
    EXPECT_EQ(ram[0x21], 0);
    cyc_cheat_clear();
    // The second half reuses the same addresses and expects zeros, so the bytes written by the
    // first half have to go.
    memset(ram, 0, 0x100);
    // From a state at frame 8: the pokes before it are skipped, the holds
    // and unholds still shape the table.
    ASSERT_TRUE(cyc_cheat_schedule(5, &poke.e));
    ASSERT_TRUE(cyc_cheat_schedule(5, &hold.e));
    ASSERT_TRUE(cyc_cheat_schedule(6, &unhold.e));
    ASSERT_TRUE(cyc_cheat_schedule(7, &hold2.e));
    ASSERT_TRUE(cyc_cheat_schedule(10, &late.e));
    // The hold on 22 is placed and lifted again, which leaves only the one on 23. RAM is still
    // untouched here; that hold first writes in the next frame call, and the poke of frame 10
    // stays pending.
    cyc_cheat_fast_forward(8);
    EXPECT_EQ(ram[0x20], 0);
    EXPECT_EQ(ram[0x23], 0);
    EXPECT_EQ(holds(), "hold 0023-0023 04");
    cyc_cheat_frame(8);
    // The skipped poke must not be made up for later.
    EXPECT_EQ(ram[0x20], 0);
    EXPECT_EQ(ram[0x23], 4);
    cyc_cheat_frame(10);
    EXPECT_EQ(ram[0x21], 2);
    // Many entries: the schedule grows past its first 64.
    cyc_cheat_clear();
    // Frames run from 200 down to 1, so each new entry belongs before all those already there.
    for (int i = 0; i < 200; i++) ASSERT_TRUE(cyc_cheat_schedule(200 - i, &poke.e));
    EXPECT_EQ(cyc_cheat_schedule_count(), 200);
    // A long script in reverse order: entries of one frame keep their order.
    cyc_cheat_clear();
    memset(ram, 0, 0x100);
    Parsed first = parse("POKE 30 01"), second = parse("POKE 30 02");
    // Each pair of i shares a frame: 0 and 1 give 50000, 99998 and 99999 give 1. Within a pair the
    // even i adds the first entry and the odd one the second.
    for (int i = 0; i < 100000; i++) ASSERT_TRUE(cyc_cheat_schedule(50000 - i / 2, i % 2 ? &second.e : &first.e));
    cyc_cheat_frame(0);
    EXPECT_EQ(ram[0x30], 0) << "nothing is due before frame 1";
    // Both entries write the same byte, so 2 shows that the second ran last; the reverse order
    // would leave 1.
    cyc_cheat_frame(2);
    EXPECT_EQ(ram[0x30], 2) << "each frame holds a first and then a second entry";
    // Zeroed so that the 2 expected next can only come from the entries run by the following call.
    ram[0x30] = 0;
    cyc_cheat_frame(3);
    EXPECT_EQ(ram[0x30], 2);
}

}  // namespace
