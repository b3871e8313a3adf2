/*
 * Checks the event ring by pushing events and comparing its counts, its entries and the text of
 * its dump. A push either starts an entry or folds into the newest one as a repeat, so the entry
 * count and the per-kind totals differ on purpose. Entries carry the frame and cycle current at
 * the push, which the tests set through the globals frame_counter and hw.cycles, while events_off
 * silences recording. Since all of this is shared global state, the fixture resets it around each
 * test.
 */
#include <gtest/gtest.h>
#include <cstdlib>
#include <string>
#include "engine/ring.h"
#include "engine/runner.h"
#include "machine/bus.h"
#include "support/fixtures.h"

namespace {

// Returns the dump of frames first to last as text; the defaults take in every frame.
std::string dump_text(uint32_t first = 0, uint32_t last = 0xFFFFFFFFu) {
    FILE* f = tmpfile();
    cyc_ring_dump(f, first, last);
    std::string out;
    // The dump leaves the position at the end of the file, so reading has to start over from the
    // top.
    rewind(f);
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    fclose(f);
    return out;
}

// Lines of the dump after the three header lines.
std::vector<std::string> dump_rows(uint32_t first = 0, uint32_t last = 0xFFFFFFFFu) {
    std::string text = dump_text(first, last);
    std::vector<std::string> rows;
    size_t pos = 0;
    int line = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        // The counter moves on for header lines too; rows start with the fourth line.
        if (line++ >= 3) rows.push_back(text.substr(pos, end - pos));
        pos = end + 1;
    }
    return rows;
}

// Gives each test an empty ring that records, at frame 0 and cycle 0. cyc_ring_reset() also zeroes
// frame_counter, so only hw.cycles and events_off are set by hand. Clearing again in TearDown
// keeps leftovers from tests that run later in the same process.
class Ring : public ::testing::Test {
protected:
    void SetUp() override {
        cyc_ring_reset();
        events_off = 0;
        hw.cycles = 0;
    }
    void TearDown() override {
        cyc_ring_reset();
        events_off = 0;
    }
};

// Two equal pushes in frame 0 share an entry that keeps the first one's cycle, 100. The third is
// equal too but falls in frame 1 and starts a new entry. That makes 2 entries and a kind total of
// 3.
TEST_F(Ring, RepeatsFoldWithinAFrameOnly) {
    hw.cycles = 100;
    cyc_event(EV_FDS_READ, 0x4031, 0x7A);
    hw.cycles = 200;
    cyc_event(EV_FDS_READ, 0x4031, 0x7A);
    frame_counter = 1;
    cyc_event(EV_FDS_READ, 0x4031, 0x7A);
    EXPECT_EQ(cyc_ring_count(), 2u);
    EXPECT_EQ(cyc_ring_kind_total(EV_FDS_READ), 3u);
    auto rows = dump_rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], "0 0 100 fds.read 4031 7A x2");
    EXPECT_EQ(rows[1], "1 1 200 fds.read 4031 7A");
}

TEST_F(Ring, FoldingRulesPerKind) {
    // ram.interp folds whatever its address within one chunk, not across chunks.
    cyc_event(EV_RAM_INTERP, 0x0300, 0x0000);
    // Shares chunk 0000 with the push before and folds into it; the row keeps the first address,
    // 0300.
    cyc_event(EV_RAM_INTERP, 0x0302, 0x0000);
    cyc_event(EV_RAM_INTERP, 0x0402, 0x0400);
    // fds.env folds whatever its b, but not across a.
    cyc_event(EV_FDS_ENV, 0, 10);
    // Unlike ram.interp, the folded fds.env entry takes on the newest value, so the row shows gain
    // 20 and not 10.
    cyc_event(EV_FDS_ENV, 0, 20);
    cyc_event(EV_FDS_ENV, 1, 20);
    // fds.read with another address, and a non-folding kind, start new entries.
    cyc_event(EV_FDS_READ, 0x4031, 1);
    cyc_event(EV_FDS_READ, 0x4030, 1);
    cyc_event(EV_FDS_MOTOR, 0, 1);
    cyc_event(EV_FDS_MOTOR, 0, 1);
    auto rows = dump_rows();
    ASSERT_EQ(rows.size(), 8u) << dump_text();
    EXPECT_EQ(rows[0], "0 0 0 ram.interp pc=0300 chunk=0000 x2");
    EXPECT_EQ(rows[1], "1 0 0 ram.interp pc=0402 chunk=0400");
    EXPECT_EQ(rows[2], "2 0 0 fds.env volume gain=20 x2");
    EXPECT_EQ(rows[3], "3 0 0 fds.env mod gain=20");
    EXPECT_EQ(rows[4], "4 0 0 fds.read 4031 01");
    EXPECT_EQ(rows[5], "5 0 0 fds.read 4030 01");
    EXPECT_EQ(rows[6], "6 0 0 fds.motor on");
    EXPECT_EQ(rows[7], "7 0 0 fds.motor on");
}

// The inline ram.interp fold (counted, applied when the ring is read or
// pushed to) leaves the ring as plain pushes do: across chunk changes, other
// kinds in between, frame changes either way, events switched off, and reads
// of totals, entries and the dump in the middle.
TEST_F(Ring, InlineRamInterpFoldsMatchPlainPushes) {
    // Results of the two passes: index 0 from plain pushes, index 1 from the inline fold. The same
    // script runs for both and the texts must match exactly.
    std::string seen[2];
    for (int inline_fold = 0; inline_fold < 2; inline_fold++) {
        cyc_ring_reset();
        hw.cycles = 0;
        std::string& out = seen[inline_fold];
        // Both ways move the clock by 3 per call, so entry times can be compared. The plain push
        // must supply the chunk itself: masking with FC00 turns 8401 into 8400.
        auto interp = [&](uint16_t pc) {
            hw.cycles += 3;
            if (inline_fold) cyc_event_ram_interp(pc);
            else cyc_event(EV_RAM_INTERP, pc, pc & 0xFC00u);
        };
        // Reading totals and entries in mid-run makes the ring apply folds that are only counted
        // so far; a missed one would show as a different line.
        auto look = [&] {
            out += std::to_string(cyc_ring_kind_total(EV_RAM_INTERP)) + " " + std::to_string(cyc_ring_count());
            const CycEvent* e = cyc_ring_entry(cyc_ring_count() - 1);
            if (e) out += " last=" + std::to_string(e->last) + " b=" + std::to_string(e->b);
            out += "\n";
        };
        for (int i = 0; i < 5; i++) interp((uint16_t)(0x8000 + i));
        look();
        interp(0x8400);  // another chunk
        interp(0x8401);
        interp(0x8000);
        cyc_event(EV_FDS_READ, 0x4030, 1);
        for (int i = 0; i < 4; i++) interp(0x8002);
        // By now there are 12 ram.interp events in 4 entries (5, 2, 1 and 4), and the fds.read
        // between the last two makes 5 entries in all.
        look();
        frame_counter++;
        interp(0x8003);
        interp(0x8004);
        events_off = 1;
        interp(0x8005);
        events_off = 0;
        interp(0x8006);
        look();
        // The frame differs from the newest entry's although it is lower, so 8007 must start a new
        // entry.
        frame_counter = 0;  // a state load going back
        interp(0x8007);
        cyc_event_value(EV_STATE, 1, 0, 9);
        interp(0x8008);
        interp(0x8008);
        out += dump_text();
    }
    EXPECT_EQ(seen[1], seen[0]);
    // Equal texts alone could both be wrong, so one row is checked outright: 8003, 8004 and 8006
    // fold to x3.
    EXPECT_NE(seen[0].find("ram.interp pc=8003 chunk=8000 x3"), std::string::npos) << seen[0];  // 8005 went unseen
}

// The frame filter limits the rows only. The header still describes the whole ring: 2 entries, and
// fds.read=2 with its repeat counted.
TEST_F(Ring, HeaderTotalsAndFrameFilter) {
    cyc_event(EV_FDS_READ, 1, 2);
    cyc_event(EV_FDS_READ, 1, 2);
    frame_counter = 3;
    cyc_event(EV_STATE, 0, 3);
    std::string text = dump_text(3, 3);
    EXPECT_EQ(text,
              "# cyc event ring: 2 events recorded, 2 held (oldest index 0), capacity 1048576\n"
              "# totals since power-on (repeats included): fds.read=2 state=1\n"
              "# index frame cycle kind detail [xN folded repeats]\n"
              "1 3 0 state save frame=3 bytes=0\n");
}

TEST_F(Ring, WrapKeepsTheNewestEntries) {
    // Fills the ring to its capacity of 2^20 entries; b differs in each push so that none could be
    // taken for a repeat.
    for (uint32_t i = 0; i < (1u << 20); i++) cyc_event(EV_FDS_REWIND, 0, i);
    // A frame of its own lets the dump below pick out just the last push.
    frame_counter = 9;
    cyc_event(EV_FDS_REWIND, 0, 0xABCD);
    EXPECT_EQ(cyc_ring_count(), 1048577u);
    // Indices count from the first push and do not restart on wrapping. Push number 1048577 evicts
    // index 0, so lookups of it give null while index 1 still holds its own b.
    EXPECT_EQ(cyc_ring_entry(0), nullptr);
    ASSERT_NE(cyc_ring_entry(1), nullptr);
    EXPECT_EQ(cyc_ring_entry(1)->b, 1u);
    std::string text = dump_text(9, 9);
    EXPECT_EQ(text.substr(0, text.find('\n')),
              "# cyc event ring: 1048577 events recorded, 1048576 held (oldest index 1), capacity 1048576");
    auto rows = dump_rows(9, 9);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0], "1048576 9 0 fds.rewind delay=43981");
}

TEST_F(Ring, IgnoredPushes) {
    // Kinds outside the known range are dropped, above it as well as below zero.
    cyc_event(35, 1, 2);
    cyc_event(-1, 1, 2);
    events_off = 1;
    cyc_event(EV_FDS_READ, 1, 2);
    events_off = 0;
    EXPECT_EQ(cyc_ring_count(), 0u);
    EXPECT_EQ(cyc_ring_kind_total(EV_FDS_READ), 0u);
}

TEST_F(Ring, ValuePushes) {
    cyc_event_value(EV_MOD_CALL, 0xC123, 4, 5000);
    // An ignored push must not rewrite the value of the newest entry.
    events_off = 1;
    // Same kind, a and b as the newest entry, so a value written in spite of events_off would land
    // on it and show as 7 instead of 5000.
    cyc_event_value(EV_MOD_CALL, 0xC123, 4, 7);
    events_off = 0;
    // a packs two fields here: 0203 reads as side 2 and code 3.
    cyc_event_value(EV_FDS_WBLOCK, 0x0203, 16, 0);
    auto rows = dump_rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], "0 0 0 mod.call routine=C123 calls=4 instructions=5000");
    EXPECT_EQ(rows[1], "1 0 0 fds.wblock side=2 code=3 mark=16 length=0");
}

// The reset takes frame_counter back to 0 as well, so a test that needs a certain frame must set
// it after resetting.
TEST_F(Ring, ResetClearsCountsAndFrame) {
    frame_counter = 7;
    cyc_event(EV_CHEAT, 1, 2);
    cyc_ring_reset();
    EXPECT_EQ(cyc_ring_count(), 0u);
    EXPECT_EQ(frame_counter, 0u);
    EXPECT_EQ(cyc_ring_kind_total(EV_CHEAT), 0u);
}

// One push and the text it must produce; a, b and value go to cyc_event_value() unchanged.
struct DetailCase {
    int kind;
    uint16_t a;
    // Often holds several fields. For a cheat, 23412 splits into operation 2 (hold_max), old 34
    // and new 12; for mod.hook, 20029 is 2 handled at site 41.
    uint32_t b;
    uint32_t value;
    const char* row;  // after "0 0 0 "
};

TEST_F(Ring, DetailFormats) {
    // Besides ordinary events, the cases include codes without a name, such as state 3 or replay
    // 6, which must print as a question mark and keep their numbers.
    const DetailCase cases[] = {
        {EV_NONE, 0x1234, 0xDEADBEEF, 0, "none addr=1234 value=DEADBEEF"},
        {EV_FDS_WRITE, 0x4024, 0x1FF, 0, "fds.write 4024 FF"},
        {EV_FDS_IRQ, 0, 3, 0, "fds.irq timerdisk"},
        {EV_FDS_ACK, 0x4030, 1, 0, "fds.ack 4030 cleared=timer "},
        {EV_FDS_BYTE, 0x3F, 0xA5000102, 0, "fds.byte pos=258 wrote=A5 gap-end transfer irq crc stored"},
        {EV_FDS_BYTE, 0x00, 0x07000005, 0, "fds.byte pos=5 read=07"},
        {EV_FDS_MOTOR, 1, 0, 0, "fds.motor off (end of side)"},
        {EV_FDS_READY, 0, 12, 0, "fds.ready pos=12"},
        {EV_FDS_END, 0, 65500, 0, "fds.end length=65500"},
        {EV_FDS_SIDE, 1, 255, 0, "fds.side ejected (power-on)"},
        {EV_FDS_SIDE, 2, 1, 0, "fds.side side 1 inserted (hle)"},
        {EV_FDS_CRC, 1, 0x12345, 0, "fds.crc bad acc=2345"},
        {EV_FDS_WRUN, 4, 0x01000010, 9, "fds.wrun side=1 from=16 stored=9 changed=4"},
        {EV_FDS_SAVE, 5, 2, 131000, "fds.save saved (eject) sides=2 bytes=131000"},
        {EV_FDS_SAVE, 10, 2, 1, "fds.save FAILED (?) sides=2 bytes=1"},
        {EV_FDS_LOAD, 1, 2, 3, "fds.load mesen-ips sides=2 bytes=3"},
        {EV_VIEW_VALID, 0x0300, 2, 0, "view.valid pc=0300 view=2"},
        {EV_VIEW_REJECT, 0x0300, 2, 0, "view.reject pc=0300 view=2"},
        {EV_VIEW_INVALID, 0x0301, 2, 0, "view.invalid store=0301 view=2"},
        {EV_VIEW_EXIT, 0x0300, 2, 0, "view.exit pc=0300 view=2"},
        {EV_VIEW_FRAME, 3, 40, 0, "view.frame entries=40 validated=3"},
        {EV_FDS_AUDIO, 7, 8, 0, "fds.audio wave_steps=8 mod_steps=7"},
        {EV_FDS_IDREQ, 0x0300, 0xA, 255, "fds.idreq id@0300 matches=A drive=empty"},
        {EV_FDS_IDREQ, 0x0300, 0xA, 1, "fds.idreq id@0300 matches=A drive=1"},
        {EV_FDS_IDBYTES, 0x0A09, 0x04030201, 0x08070605, "fds.idbytes id=01 02 03 04 05 06 07 08 09 0A"},
        {EV_FDS_SPAN, 0x8005, 1, 2, "fds.span first=1 frames=2 load_frames=5 fast"},
        {EV_FDS_HLE, 1, 3, 0x1234, "fds.hle config auto_swap=1 fast_load=1 id_check=1234"},
        {EV_FDS_HLE, 3, 1, 0xB, "fds.hle swap side=1 matches=B"},
        {EV_FDS_HLE, 5, 9, 1, "fds.hle nomatch drive=1"},
        {EV_FDS_HLE, 9, 1, 2, "fds.hle cancel side=1 step=2"},
        {EV_FDS_HLE, 12, 1, 2, "fds.hle code=12 value=1 length=2"},
        {EV_MOD_HOOK, 0xC219, 0x20029, 5, "mod.hook site=41 pc=C219 fired=5 handled=2"},
        {EV_MOD_FAIL, 0x9000, 2, 77, "mod.fail routine=9000 stack instructions=77"},
        {EV_MOD_FAIL, 0x9000, 4, 77, "mod.fail routine=9000 ? instructions=77"},
        {EV_STATE, 2, 10, 0, "state refused frame=10 bytes=0"},
        {EV_STATE, 3, 10, 0, "state ? frame=10 bytes=0"},
        {EV_VIDEO, 320, 1, 0, "video width=320 mode=1 drawable=0"},
        {EV_CHEAT, 0x0042, 0x23412, 0, "cheat hold_max addr=0042 old=34 new=12"},
        {EV_CHEAT, 0x0042, 0x40000, 0, "cheat ? addr=0042 old=00 new=00"},
        {EV_REPLAY, 5, 3, 600, "replay evict segment=3 frame=600"},
        {EV_REPLAY, 6, 3, 600, "replay ? segment=3 frame=600"},
    };
    for (const DetailCase& c : cases) {
        // Starting from an empty ring each time keeps the index at 0, so every row begins with the
        // same prefix.
        cyc_ring_reset();
        cyc_event_value(c.kind, c.a, c.b, c.value);
        auto rows = dump_rows();
        ASSERT_EQ(rows.size(), 1u) << c.row;
        EXPECT_EQ(rows[0], std::string("0 0 0 ") + c.row);
    }
}

TEST_F(Ring, DumpAtExitFromEnvironment) {
    std::string path = fresh_temp_dir("ring_dump") + "/ring_dump_at_exit.txt";
    // The block runs in a child process, so the variable and the exit-time dump do not touch this
    // one. The variable must be set before cyc_ring_dump_env_init() is called, and leaving through
    // exit() is what runs exit handlers.
    EXPECT_EXIT(
        {
            setenv("CORVANE_CYC_RING_DUMP", path.c_str(), 1);
            cyc_ring_dump_env_init();
            cyc_event(EV_VIDEO, 256, 0);
            exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(read_file(path, &bytes));
    std::string text(bytes.begin(), bytes.end());
    // The newline in front makes the row match from the start of a line.
    EXPECT_NE(text.find("\n0 0 0 video width=256 mode=0 drawable=0\n"), std::string::npos) << text;
}

}  // namespace
