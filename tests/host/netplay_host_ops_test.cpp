// The NES side of rollback on the net_pads fixture: the three session keys,
// the host operations the engine calls (snapshots, sample decoding, row
// sanitising), the knobs read at the engine's start and the boot report.
#include <gtest/gtest.h>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include "engine/present.h"
#include "engine/runner.h"
#include "engine/session.h"
#include "engine/state.h"
#include "host/disk_host.h"
#include "host/netplay.h"
#include "host/netplay_state.h"
#include "machine/cart.h"
#include "machine/machine.h"
#include "machine/ppu.h"
#include "netplay/rb_engine.h"
#include "support/fixtures.h"
#include "support/netplay_machine.h"

namespace {

// Saves what a variable held before a test changes it and puts it back on destruction, so a knob
// set for one case cannot leak into the next case or into another test.
struct EnvGuard {
    std::vector<std::pair<std::string, std::string>> saved;
    std::vector<std::string> unset_names;
    // The old value is copied into a string before the environment changes, since the pointer from
    // getenv may not survive setenv. A null value removes the variable, which keeps "unset"
    // distinct from "set but empty".
    void set(const char* name, const char* value) {
        const char* old = getenv(name);
        if (old) saved.emplace_back(name, old);
        else unset_names.push_back(name);
        if (value) setenv(name, value, 1);
        else unsetenv(name);
    }
    // Variables that did not exist before are removed, not set to an empty string, because the
    // knobs tell the two apart.
    ~EnvGuard() {
        for (auto& [n, v] : saved) setenv(n.c_str(), v.c_str(), 1);
        for (auto& n : unset_names) unsetenv(n.c_str());
    }
};

class NetplayKeys : public ::testing::Test {
protected:
    void SetUp() override {
        cyc_session_reset();
        cyc_present_reset();
        nes_netplay_register_session_hooks();
        ASSERT_TRUE(netplay_test_boot("net_pads"));
    }
    // The notification comes first so that the keys can undo what a session applied, such as the
    // width. The reset after it drops the registered keys, and with them the means to do so.
    void TearDown() override {
        cyc_session_notify_keys();
        cyc_session_reset();
        cyc_present_reset();
    }
};

// The text is compared whole, so key order and line ends count too. Applying a machine's own text
// back to it must then succeed.
TEST_F(NetplayKeys, TextCarriesTheThreeKeys) {
    char text[512];
    int n = cyc_session_write(text, sizeof text);
    ASSERT_GT(n, 0);
    EXPECT_STREQ("nes-session/1\ninput=2:03ff:cycle-lle-c1\ntiming=0:0\nvw=256\n", text);
    char msg[160];
    EXPECT_TRUE(cyc_session_apply(text, msg, sizeof msg)) << msg;
}

TEST_F(NetplayKeys, WidthIsTakenOnlyEvenInRangeAndComesBack) {
    struct Case {
        const char* value;
        bool taken;
    } cases[] = {{"300", true}, {"301", false}, {"250", false}, {"900", false}, {"300x", false}, {"", false},
                 {"-300", false}, {"864", true}, {"256", true}};
    // One rule per refusal: 301 is odd, 250 and 900 lie outside the range whose ends 256 and 864
    // are taken, "300x" has trailing text, and the empty and negative values are no widths.
    for (const Case& c : cases) {
        std::string text = std::string("nes-session/1\ninput=2:03ff:cycle-lle-c1\ntiming=0:0\nvw=") + c.value + "\n";
        char msg[160];
        EXPECT_EQ(c.taken, cyc_session_apply(text.c_str(), msg, sizeof msg)) << c.value << ": " << msg;
        if (c.taken) {
            EXPECT_EQ(atoi(c.value), cyc_present_width()) << c.value;
        }
    }
    cyc_session_notify_keys();
    EXPECT_EQ(256, cyc_present_width()) << "the width of before the session";
}

// "1:0" names another region than the booted machine, "0" lacks the second field and "0:5x" has
// text after it. The other keys stay valid throughout, so a refusal can come from the timing line
// alone.
TEST_F(NetplayKeys, TimingNeedsTheMachineRegionAndExactlyTwoFields) {
    struct Case {
        const char* value;
        bool taken;
    } cases[] = {{"0:0", true}, {"1:0", false}, {"0:5x", false}, {"0", false}, {"0:263", false},
                 {"0:5", false} /* NROM allows no extra scanlines */};
    for (const Case& c : cases) {
        std::string text = std::string("nes-session/1\ninput=2:03ff:cycle-lle-c1\ntiming=") + c.value + "\nvw=256\n";
        char msg[160];
        EXPECT_EQ(c.taken, cyc_session_apply(text.c_str(), msg, sizeof msg)) << c.value << ": " << msg;
    }
    // Differs from the accepted text in the input profile alone, hle for lle, so the refusal must
    // come from that key.
    std::string text = "nes-session/1\ninput=2:03ff:cycle-hle-c1\ntiming=0:0\nvw=256\n";
    char msg[160];
    EXPECT_FALSE(cyc_session_apply(text.c_str(), msg, sizeof msg)) << "another input profile";
}

TEST_F(NetplayKeys, ExistingTimingAndWidthKeysAreKept) {
    // Drops the keys that SetUp registered, so that this test's "vw" is there before the hooks
    // are. The hooks must then leave it in place and still add "timing".
    cyc_session_reset();
    auto get = [](char* b, size_t n) { snprintf(b, n, "mine"); };
    auto apply = [](const char* v) { return 1; };
    cyc_session_key_register("vw", get, apply, nullptr);
    nes_netplay_register_session_hooks();
    char text[512];
    cyc_session_write(text, sizeof text);
    EXPECT_NE(nullptr, strstr(text, "vw=mine\n")) << text;
    EXPECT_NE(nullptr, strstr(text, "timing=0:0\n")) << text;
}

// The engine started without a peer: only the snapshot ring and the ops.
class NetplayHostOps : public ::testing::Test {
protected:
    // The binding receives the addresses of these members, so they have to outlive it. The session
    // pointer stays null for the whole test.
    QnetSession* session = nullptr;
    uint32_t seat = 0;
    int32_t seats = 2, delay = 2, prediction = 0;
    void SetUp() override {
        ASSERT_TRUE(netplay_test_boot("net_pads"));
        NesRbBinding b{};
        b.session = &session;
        b.local_seat = &seat;
        b.seats = &seats;
        b.delay = &delay;
        b.prediction = &prediction;
        nes_netplay_rb_bind(&b);
        ASSERT_EQ(1, nes_netplay_rb_start());
    }
    // The engine stops before its binding goes, and the null binding leaves nothing pointing into
    // the fixture once it is destroyed.
    void TearDown() override {
        nes_netplay_rb_stop();
        nes_netplay_rb_bind(nullptr);
    }
};

TEST_F(NetplayHostOps, SnapshotOfATickComesBackAfterSixtyFrames) {
    const QnetRbHostOps* ops = nes_netplay_rb_host_ops();
    netplay_test_frames(30);
    uint64_t at_30 = mach_state_hash(), mem_30 = mach_mem_hash();
    ASSERT_TRUE(ops->snap_save(nullptr, 30));
    netplay_test_frames(1);
    ASSERT_TRUE(ops->snap_save(nullptr, 31));
    netplay_test_frames(60);
    // Guards the test itself: had the 61 frames since tick 30 left the hash unchanged, the
    // comparisons after the load would prove nothing.
    ASSERT_NE(at_30, mach_state_hash());
    ASSERT_TRUE(ops->snap_load(nullptr, 30));
    EXPECT_EQ(at_30, mach_state_hash());
    EXPECT_EQ(mem_30, mach_mem_hash());

    struct HasCase {
        uint32_t tick;
        bool has;
    } has[] = {{30, true}, {31, true}, {29, false}, {32, false}};
    // Ticks 29 and 32 border the saved pair and must be absent. Tick 31 is still held, so loading
    // tick 30 does not discard later snapshots.
    for (const HasCase& c : has) EXPECT_EQ(c.has, ops->snap_has(nullptr, c.tick)) << c.tick;
    uint32_t oldest = 0;
    ASSERT_TRUE(ops->snap_oldest(nullptr, &oldest));
    EXPECT_EQ(30u, oldest);
    // Dropping is exclusive: tick 30 itself stays, tick 31 goes, and a load of the dropped tick
    // then fails.
    ops->snap_drop_after(nullptr, 30);
    EXPECT_TRUE(ops->snap_has(nullptr, 30));
    EXPECT_FALSE(ops->snap_has(nullptr, 31));
    EXPECT_FALSE(ops->snap_load(nullptr, 31));
}

// The disk host's frame travels with a snapshot: peers that replayed a
// different number of frames still hold equal snapshots of one tick.
TEST_F(NetplayHostOps, LoadRestoresTheHostFrame) {
    const QnetRbHostOps* ops = nes_netplay_rb_host_ops();
    cyc_state_set_host_section(cyc_disk_state_save, cyc_disk_state_load);
    cyc_disk_note_frame(30);
    // The state blob is cached within a frame. The host section and its frame number changed
    // without a frame being run, so a cached blob could otherwise be saved without them.
    nes_netplay_state_invalidate();
    ASSERT_TRUE(ops->snap_save(nullptr, 30));
    // Plays the peer that replayed more frames: the load has to bring 97 back to 30.
    cyc_disk_note_frame(97);
    ASSERT_TRUE(ops->snap_load(nullptr, 30));
    EXPECT_EQ(30, cyc_disk_current_frame());
    // The section callbacks are global, so they are cleared for the tests that follow.
    cyc_state_set_host_section(nullptr, nullptr);
}

TEST_F(NetplayHostOps, SamplesAndRowsKeepTenBits) {
    const QnetRbHostOps* ops = nes_netplay_rb_host_ops();
    QnetInputRow two{};
    two.length = 2;
    // The low byte comes first: 0x81 | 0x03 << 8 = 0x381.
    two.data[0] = 0x81;
    two.data[1] = 0x03;
    QnetRbRow row{};
    ops->decode_sample(nullptr, 1, &two, &row);
    EXPECT_EQ(0x381, row.buttons);
    EXPECT_EQ(1, row.present);
    QnetInputRow one{};
    one.length = 1;
    one.data[0] = 0x81;
    row = QnetRbRow{};
    // Set beforehand so that the decoder has to clear it: a one-byte sample is too short and must
    // give an absent row with no buttons.
    row.present = 1;
    ops->decode_sample(nullptr, 1, &one, &row);
    EXPECT_EQ(0, row.buttons);
    EXPECT_EQ(0, row.present);

    // More than a mask: 0x1C01 keeps its low ten bits, 0x001, and 0x400 has none to keep, but
    // 0xFFFF turns into 0 and not into 0x3FF.
    struct Case {
        uint16_t in, out;
    } cases[] = {{0xFFFF, 0}, {0x1C01, 0x001}, {0x3FF, 0x3FF}, {0x400, 0}};
    for (const Case& c : cases) {
        QnetRbRow r{};
        r.buttons = c.in;
        // Nonzero on entry, so that the checks below see the sanitiser clear them.
        r.axis_x = 5;
        r.aux = 9;
        ops->sanitize_row(nullptr, 0, &r);
        EXPECT_EQ(c.out, r.buttons) << std::hex << c.in;
        EXPECT_EQ(0, r.axis_x);
        EXPECT_EQ(0, r.aux);
    }
    EXPECT_EQ(nullptr, ops->run_tick);
    EXPECT_EQ(nullptr, ops->note_sample);
    EXPECT_EQ(nullptr, ops->log);
}

TEST_F(NetplayHostOps, BootReportLines) {
    netplay_test_frames(3);
    testing::internal::CaptureStderr();
    nes_netplay_rb_host_ops()->boot_report(nullptr);
    std::string out = testing::internal::GetCapturedStderr();
    uint32_t d[4];
    // Taken after the report but with no frame run in between, so the digests must equal the
    // printed ones. Index 0 is the master, 1 to 3 are the partitions.
    nes_netplay_digest_parts(d);
    char first[160];
    snprintf(first, sizeof first, "nes_netplay: RB boot parts master=%08x cpu_wram=%08x ppu=%08x apu_io_mods=%08x\n", d[0],
             d[1], d[2], d[3]);
    EXPECT_EQ(0u, out.find(first)) << out;
    EXPECT_NE(std::string::npos, out.find("nes_netplay: RB boot taken at frame=3 cycles=")) << out;
    EXPECT_NE(std::string::npos, out.find(" charged=0\n")) << out;
}

// NES_RB_SNAP_DEPTH decides as soon as it is set, even if empty or invalid: "" beside "100" gives
// the default 40. QNET_RB_SNAP_DEPTH counts when the first is unset. 16 and 240 are taken, 8 and
// 300 fall back to 40.
TEST(NetplayKnobs, SnapshotDepthAndInjectBits) {
    struct Case {
        const char* nes;
        const char* qnet;
        int32_t depth;
    } cases[] = {{"8", nullptr, 40},   {"300", nullptr, 40}, {"", "100", 40}, {nullptr, "100", 100},
                 {"16", "100", 16},    {"240", nullptr, 240}, {"64x", nullptr, 40}, {nullptr, nullptr, 40}};
    for (const Case& c : cases) {
        // Lives for one round, so each case starts from the outer environment. The knobs must read
        // the environment at every call for this to work.
        EnvGuard env;
        env.set("NES_RB_SNAP_DEPTH", c.nes);
        env.set("QNET_RB_SNAP_DEPTH", c.qnet);
        EXPECT_EQ(c.depth, nes_netplay_rb_snap_depth()) << (c.nes ? c.nes : "unset") << " / " << (c.qnet ? c.qnet : "unset");
    }
    // Values from 1 to 1023, which fit ten bits, are taken. 0, 1024, empty and unset give the
    // default 144.
    struct Bits {
        const char* value;
        uint16_t bits;
    } bits[] = {{"0", 144}, {"1", 1}, {"1023", 1023}, {"1024", 144}, {nullptr, 144}, {"", 144}};
    for (const Bits& b : bits) {
        EnvGuard env;
        env.set("NES_RB_INJECT_BITS", b.value);
        EXPECT_EQ(b.bits, nes_netplay_rb_inject_bits()) << (b.value ? b.value : "unset");
    }
}

TEST(NetplayKnobs, StartWithoutBindingIsRefused) {
    // Unbinds explicitly, so the result does not depend on which test ran before.
    nes_netplay_rb_bind(nullptr);
    testing::internal::CaptureStderr();
    EXPECT_EQ(0, nes_netplay_rb_start());
    std::string out = testing::internal::GetCapturedStderr();
    EXPECT_NE(std::string::npos, out.find("RB start with no session binding")) << out;
}

} // namespace
