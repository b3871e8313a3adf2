// Replay recorder driven as the window loop drives it, on the input fixture:
// segment lengths and WHY lines, lines between frames, pause and resume,
// the environment limits, eviction by count and by size, and the stalled
// writer filling its queue.
#include "engine/cheat.h"
#include "engine/present.h"
#include "engine/runner.h"
#include "engine/state.h"
#include "game/module/module.h"
#include "host/replay/internal.h"
#include "machine/machine.h"
#include "support/fixtures.h"
#include "support/replay_files.h"
#include "support/romrun.h"
#include <gtest/gtest.h>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Cleared before and after each test of the fixture, because the environment is shared by the
// whole process: a value from the shell or an earlier test would change folders, lengths and
// limits.
const char* const kReplayEnv[] = {"CORVANE_REPLAY_DIR", "CORVANE_REPLAY_RECORD", "CORVANE_REPLAY_HISTORY_MIB",
                                  "CORVANE_REPLAY_SEGMENT_FRAMES", "CORVANE_REPLAY_TEST_STALL_MS",
                                  "CORVANE_DIAGNOSTICS_DIR"};

// Gives each test a freshly loaded image, an empty replay folder and a clean environment, then
// plays frames through the recorder. Tests set their variables before init(), since the recorder
// takes its limits when it starts. They call finish() before reading files, so that the last
// segment is closed and the writer is done.
class Replay : public testing::Test {
protected:
    std::string dir;
    void SetUp() override {
        for (const char* name : kReplayEnv) unsetenv(name);
        cyc_present_reset();
        std::string err;
        ASSERT_TRUE(romrun_load(asm_image_path("input_pads"), &err)) << err;
        dir = fresh_temp_dir("replay_rec");
        setenv("CORVANE_REPLAY_DIR", dir.c_str(), 1);
        cyc_replay_set_config_path("");
    }
    // Finishes the recorder even when an assertion cut the test short, and also after a test has
    // already called finish(). The hook, the present settings and cyc_replay_allowed are globals,
    // so they are put back for the next test.
    void TearDown() override {
        testing::internal::CaptureStdout();
        cyc_replay_finish();
        testing::internal::GetCapturedStdout();
        for (const char* name : kReplayEnv) unsetenv(name);
        cyc_present_reset();
        cyc_cheat_hook = nullptr;
        cyc_replay_allowed = true;
    }

    // Starts the recorder; returns what it printed.
    std::string init() {
        // Both streams are captured, and standard output is returned first, so the result does not
        // show how lines of the two streams were interleaved.
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        cyc_replay_init("Bolt Runner!");
        std::string out = testing::internal::GetCapturedStdout();
        return out + testing::internal::GetCapturedStderr();
    }
    std::string finish() {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        cyc_replay_finish();
        std::string out = testing::internal::GetCapturedStdout();
        return out + testing::internal::GetCapturedStderr();
    }

    // One offline frame in the window loop's order.
    static void frame(uint8_t pad) {
        uint8_t mapped[2] = {pad, 0}, pads[2] = {pad, 0};
        // Only the A button, 0x80, sets a bit in the game word, so the E line can be checked apart
        // from the pad bytes.
        uint32_t game[2] = {pad == 0x80 ? 1u : 0u, 0};
        game_module_set_pads(mapped, 2);
        game_module_set_ext_pads(game, 2);
        // Copied before game_module_input(), which gets pads through a writable pointer. The
        // recorder can then store both the bytes that went in and the ones the console was given.
        uint8_t after[2] = {pads[0], pads[1]};
        game_module_input(pads);
        mach_set_pad(0, pads[0]);
        mach_set_pad(1, pads[1]);
        cyc_replay_set_policy(0);
        uint8_t published[4];
        for (int i = 0; i < 4; i++) published[i] = game_module_published_pad(i);
        cyc_replay_frame_begin(after, published, pads);
        game_module_frame_begin();
        cyc_run_frame();
        game_module_frame_end();
        cyc_replay_frame_end();
    }
    // Waits until the writer has handled everything queued (at most 10 s).
    static void drain() {
        CycReplayQueue* q = cyc_rec.queue;
        // Equal counters mean that the writer has taken everything published. A null queue ends
        // the loop at once.
        for (int i = 0; q && i < 10000 && q->read.load() != q->published.load(); i++) usleep(1000);
    }
    static void frames(int n) {
        // A is pressed on frames 0, 97, 194 and so on; the others cycle through pad values 0 to 4.
        // The index starts again at 0 in each call, so each call begins with A.
        for (int i = 0; i < n; i++) frame((uint8_t)(i % 97 == 0 ? 0x80 : i % 5));
    }
    // Frames with standard error captured; returns it.
    static std::string frames_quiet(int n) {
        // Google Test allows one capture of a stream at a time, so this must not be called while
        // standard error is already being captured.
        testing::internal::CaptureStderr();
        frames(n);
        return testing::internal::GetCapturedStderr();
    }
};

std::vector<std::string> whys(const std::vector<ReplaySegment>& segs) {
    std::vector<std::string> out;
    for (const ReplaySegment& s : segs) out.push_back(s.field("WHY"));
    return out;
}

}  // namespace

TEST_F(Replay, SessionOf1500FramesGives600_600_300) {
    std::string config = dir + "/my-config.ini";
    FILE* f = fopen(config.c_str(), "w");
    fputs("[Video]\n", f);
    fclose(f);
    // Replaces the empty path from SetUp before recording starts, so that all three segments get a
    // config sidecar.
    cyc_replay_set_config_path(config.c_str());
    std::string said = init();
    // The two dashes have different sources: the exclamation mark in "Bolt Runner!" becomes one,
    // and the other stands before "replay".
    EXPECT_NE(said.find("[replay] recording to " + dir + "/Bolt-Runner--replay-"), std::string::npos) << said;
    EXPECT_NE(said.find("-NNNNNN.cycreplay (background writer; one hour or 256 MiB of checkpoints; attach every "
                        "segment and sidecar)\n"),
              std::string::npos)
        << said;
    // Frame numbers in the files follow the machine's counter, so expectations are counted from
    // its value here and not from zero.
    uint32_t first = frame_counter;
    frames(1500);
    std::string report = finish();
    EXPECT_NE(report.find("[replay] 1500 frames in 3 segments; recording cost per frame: "), std::string::npos)
        << report;
    EXPECT_NE(report.find("; 3 checkpoints, mean "), std::string::npos) << report;

    std::vector<ReplaySegment> segs = replay_segments(dir);
    ASSERT_EQ(segs.size(), 3u);
    EXPECT_EQ(whys(segs), (std::vector<std::string>{"start", "segment length", "segment length"}));
    // 1500 frames fill two segments of 600, and finish() closes the third with the 300 that
    // remain.
    int lengths[] = {600, 600, 300};
    for (int i = 0; i < 3; i++) {
        const ReplaySegment& s = segs[i];
        SCOPED_TRACE(s.path);
        EXPECT_EQ(s.frames(), lengths[i]);
        EXPECT_EQ(s.header.front(), "CYCREPLAY 2");
        EXPECT_EQ(s.field("SEGMENT"), std::to_string(i + 1));
        EXPECT_EQ(s.field("FIRST_FRAME"), std::to_string(first + 600 * i));
        EXPECT_EQ(s.path, s.field("SESSION") + "-00000" + std::to_string(i + 1) + ".cycreplay");
        EXPECT_EQ(s.field("REGION"), "ntsc");
        EXPECT_EQ(s.field("FDS"), "0");
        EXPECT_EQ(s.field("POLICY"), "00000000");
        EXPECT_EQ(s.field("MODS"), "0");
        // The second number is the picture width; the next test sees 320 there after changing it.
        EXPECT_EQ(s.field("VIDEO").substr(0, 6), "0 256 ");
        EXPECT_EQ(s.header.back(), "BEGIN");
        EXPECT_EQ(replay_read(s.path + ".config.ini"), "[Video]\n");
        EXPECT_FALSE(replay_exists(s.path + ".mods.toml"));
        std::vector<uint8_t> image;
        ASSERT_TRUE(read_file(s.path + ".state", &image));
        EXPECT_EQ(std::string(image.begin(), image.begin() + 8), "CYCSTATE");
        // Every frame: E and I before, H after, numbered alike and in order.
        ASSERT_EQ(s.body.size(), 3u * lengths[i]);
        for (int k = 0; k < lengths[i]; k++) {
            std::string n = " " + std::to_string(first + 600 * i + k) + " ";
            ASSERT_EQ(s.body[3 * k].substr(0, n.size() + 1), "E" + n) << k;
            ASSERT_EQ(s.body[3 * k + 1].substr(0, n.size() + 1), "I" + n) << k;
            ASSERT_EQ(s.body[3 * k + 2].substr(0, n.size() + 1), "H" + n) << k;
        }
    }
    // The recorded inputs: raw, published, console bytes; the game word of A.
    EXPECT_EQ(segs[0].body[0], "E " + std::to_string(first) + " 00000001 00000000 00000000 00000000");
    EXPECT_EQ(segs[0].body[1], "I " + std::to_string(first) + " 80 00 80 00 00 00 80 00");
    EXPECT_EQ(segs[0].body[4], "I " + std::to_string(first + 1) + " 01 00 01 00 00 00 01 00");
}

TEST_F(Replay, EventsBetweenFramesStartSegmentsWithTheirReason) {
    init();
    frames(10);
    // A cheat write between frames: a P line before the next frame's lines.
    CheatEntry poke;
    char message[96];
    ASSERT_TRUE(cyc_cheat_parse("POKE 0300 5A", &poke, message, sizeof message)) << message;
    // Read before the cheat runs. The P and D lines carry the number of the frame that comes next,
    // as the counter does not move between frames.
    uint32_t poke_frame = frame_counter;
    cyc_cheat_run(&poke);
    cyc_replay_on_disk_change('E', 0);
    cyc_replay_on_disk_change('I', 1);
    frames(10);
    // A state load.
    uint8_t* image = nullptr;
    size_t size = 0;
    ASSERT_TRUE(cyc_state_save_image(&image, &size, message, sizeof message));
    // These frames move the machine past the saved point, so the load is a real jump back. They
    // still belong to the first segment, and the five after the load start the second.
    frames(3);
    ASSERT_TRUE(cyc_state_load_image(image, size, message, sizeof message)) << message;
    free(image);
    frames(5);
    // A new picture width.
    cyc_present_set_width(320);
    frames(5);
    // A frame the recorder did not see.
    cyc_run_frame();
    // The first of these frames does not follow the last recorded one, so the recorder starts a
    // new segment instead of leaving a gap in the old one.
    frames(5);
    // Online play pauses once; the next offline frame resumes.
    testing::internal::CaptureStderr();
    cyc_replay_pause("online play");
    cyc_replay_pause("online play");
    std::string paused = testing::internal::GetCapturedStderr();
    EXPECT_EQ(paused, "[replay] recording paused: online play (it resumes with a new segment afterwards)\n");
    // Another frame goes unrecorded, this time during the pause, and the next segment gives
    // "recording resumed" as its reason, not skipped frames.
    cyc_run_frame();
    frames(5);
    finish();

    std::vector<ReplaySegment> segs = replay_segments(dir);
    EXPECT_EQ(whys(segs), (std::vector<std::string>{"start", "save state loaded", "settings changed",
                                                    "frames skipped or machine replaced", "recording resumed"}));
    ASSERT_GE(segs.size(), 1u);
    const std::vector<std::string>& b = segs[0].body;
    ASSERT_GE(b.size(), 33u);
    EXPECT_EQ(b[30], "P " + std::to_string(poke_frame) + " 0300 5A");
    EXPECT_EQ(b[31], "D " + std::to_string(poke_frame) + " E");
    EXPECT_EQ(b[32], "D " + std::to_string(poke_frame) + " I 1");
    EXPECT_EQ(b[33].substr(0, 2), "E ");
    EXPECT_EQ(segs[2].field("VIDEO").substr(0, 6), "0 320 ");
    EXPECT_EQ(segs[1].frames(), 5);
}

TEST_F(Replay, EnvironmentLimitsAndSwitch) {
    struct Row {
        const char* frames_value;
        const char* mib_value;
        uint32_t length;
        uint64_t mib;
    } rows[] = {
        {"1", "1", 600, 256},    {"601", "257", 600, 256}, {"2", "2", 2, 2},
        {"5x", "3 ", 600, 256},  {"-4", "", 600, 256},     {"600", "256", 600, 256},
    };
    for (const Row& r : rows) {
        // A value out of range or with trailing characters gives the default and is not clamped:
        // "1" yields 600 frames, not 2, and "5x" is not read as 5. The lowest accepted value in
        // both columns is 2.
        setenv("CORVANE_REPLAY_SEGMENT_FRAMES", r.frames_value, 1);
        setenv("CORVANE_REPLAY_HISTORY_MIB", r.mib_value, 1);
        init();
        CycReplayStats st;
        cyc_replay_stats(&st);
        EXPECT_EQ(st.segment_length, r.length) << r.frames_value;
        // The limit is kept in bytes, so 2 MiB is 2 << 20 = 2097152.
        EXPECT_EQ(st.history_bytes, r.mib << 20) << r.mib_value;
        finish();
    }
    // CORVANE_REPLAY_RECORD=0...: nothing recorded, no files.
    std::string off = fresh_temp_dir("replay_off");
    setenv("CORVANE_REPLAY_DIR", off.c_str(), 1);
    setenv("CORVANE_REPLAY_RECORD", "0no", 1);
    EXPECT_FALSE(cyc_replay_init("game"));
    frames(3);
    // With recording off there is no session to report on, so finishing prints nothing.
    EXPECT_EQ(finish(), "");
    EXPECT_TRUE(replay_segments(off).empty());
}

TEST_F(Replay, EvictionByCountKeeps360Segments) {
    // The count limit does not depend on the segment length. At the default length 360 segments
    // are 216000 frames, about one hour at 60 a second; here they are reached after 720.
    setenv("CORVANE_REPLAY_SEGMENT_FRAMES", "2", 1);
    init();
    // Paced so that the writer keeps up with a checkpoint every two frames.
    for (int i = 0; i < 363; i++) {
        frames(2);
        drain();
    }
    finish();
    std::vector<ReplaySegment> segs = replay_segments(dir);
    ASSERT_EQ(segs.size(), 360u);
    // Of 363 segments the three oldest are evicted, and the numbering goes on without being
    // reused.
    EXPECT_EQ(segs.front().number, 4u);
    EXPECT_EQ(segs.back().number, 363u);
    for (unsigned n = 1; n <= 3; n++) {
        char name[64];
        snprintf(name, sizeof name, "-%06u.cycreplay.state", n);
        // The checkpoints of evicted segments are looked up by name, because a leftover sidecar
        // would not show in the list of segments. SESSION already contains the folder, so adding
        // the suffix gives a full path.
        EXPECT_FALSE(replay_exists(segs.front().field("SESSION") + name)) << n;
    }
    EXPECT_TRUE(replay_exists(segs.front().path + ".state"));
}

TEST_F(Replay, EvictionBySizeKeepsCheckpointsUnderTheLimit) {
    setenv("CORVANE_REPLAY_SEGMENT_FRAMES", "2", 1);
    setenv("CORVANE_REPLAY_HISTORY_MIB", "2", 1);
    uint8_t* image = nullptr;
    size_t size = 0;
    char message[256];
    ASSERT_TRUE(cyc_state_save_image(&image, &size, message, sizeof message));
    free(image);
    // Counts the whole checkpoints that fit in 2 MiB: an image of 100000 bytes would give 20.
    size_t fit = (2u << 20) / size;
    ASSERT_GT(fit, 2u);
    // Keeps the run of fit + 10 segments under 310, so the limit of 360 segments cannot evict
    // anything and the size limit is tested alone.
    ASSERT_LT(fit, 300u);
    init();
    // Two frames a segment give fit + 10 checkpoints, ten more than fit, so the ten oldest
    // segments have to go.
    frames((int)(2 * (fit + 10)));
    finish();
    std::vector<ReplaySegment> segs = replay_segments(dir);
    ASSERT_EQ(segs.size(), fit);
    EXPECT_EQ(segs.back().number, fit + 10);
    uint64_t total = 0;
    for (const ReplaySegment& s : segs) total += replay_read(s.path + ".state").size();
    EXPECT_LE(total, 2u << 20);
}

TEST_F(Replay, StalledWriterFillsTheQueueAndRecordingStops) {
    setenv("CORVANE_REPLAY_SEGMENT_FRAMES", "2", 1);
    // The stall keeps the writer from emptying the ring while a checkpoint is queued every two
    // frames.
    setenv("CORVANE_REPLAY_TEST_STALL_MS", "20000", 1);
    init();
    std::string err;
    CycReplayStats st;
    // At most 40 * 200 = 8000 frames, or 4000 checkpoints. The messages are gathered over all
    // rounds because the stop can fall in any of them.
    for (int i = 0; i < 40; i++) {
        err += frames_quiet(200);
        cyc_replay_stats(&st);
        if (st.stopped) break;
    }
    ASSERT_TRUE(st.stopped) << "16 MiB of checkpoints never filled the ring";
    EXPECT_NE(err.find("[replay] recording stopped: the replay disk writer fell behind (bounded queue full)\n"),
              std::string::npos)
        << err;
    std::string report = finish();
    EXPECT_NE(report.find("[replay] the replay disk writer fell behind (bounded queue full); the last frames may "
                          "be missing\n"),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("writer queue peak 16"), std::string::npos) << report;
    // What was queued before the ring filled reached the disk.
    std::vector<ReplaySegment> segs = replay_segments(dir);
    ASSERT_FALSE(segs.empty());
    // Just the first segment is checked for its full length; a later one may be cut where the ring
    // filled.
    EXPECT_EQ(segs.front().frames(), 2);
}

TEST_F(Replay, ZapperLinesOnASegmentsFirstFrameAndOnChange) {
    setenv("CORVANE_REPLAY_SEGMENT_FRAMES", "4", 1);
    ASSERT_TRUE(mach_zapper_port(2));
    init();
    uint32_t f0 = frame_counter;
    mach_zapper_aim(10, 20, 0);
    frames(2);
    mach_zapper_aim(10, 20, 1);
    frames(3);  // the fifth frame begins segment 2
    // The port is machine state outside the recorder, so it is emptied again for later tests.
    mach_zapper_port(0);
    finish();
    std::vector<std::string> z;
    for (const ReplaySegment& s : replay_segments(dir))
        for (const std::string& line : s.body)
            if (line[0] == 'Z') z.push_back(line);
    std::string f = std::to_string(f0);
    // The fourth frame, f0 + 3, writes no Z line because the aim did not change. Frame f0 + 4
    // repeats an unchanged aim because it opens a segment, which has to carry its own starting
    // state.
    EXPECT_EQ(z, (std::vector<std::string>{"Z " + f + " 10 20 0", "Z " + std::to_string(f0 + 2) + " 10 20 1",
                                           "Z " + std::to_string(f0 + 4) + " 10 20 1"}));
}

TEST_F(Replay, ModCatalogSwitchesRecordingOffAndOn) {
    // Switched off from the start: nothing is written until it is allowed.
    cyc_replay_allowed = false;
    // A false result here does not end recording for good, unlike CORVANE_REPLAY_RECORD: the
    // recorder looks at the flag again as frames go by.
    EXPECT_FALSE(cyc_replay_init("game"));
    frames(3);
    EXPECT_TRUE(replay_segments(dir).empty());
    cyc_replay_allowed = true;
    EXPECT_NE(frames_quiet(3).find("[replay] recording started (Mods: Replay capture enabled)\n"), std::string::npos);
    // Switched off while recording: the segment closes; on again: a resumed segment.
    cyc_replay_allowed = false;
    std::string off = frames_quiet(3);
    // The change is noticed on a frame, not when the flag is set. Comparing the whole text shows
    // that the message comes once in three frames.
    EXPECT_EQ(off, "[replay] recording stopped (Mods: Replay capture disabled); segment 1 closed\n");
    cyc_replay_allowed = true;
    EXPECT_EQ(frames_quiet(2), "[replay] recording resumed (Mods: Replay capture enabled)\n");
    finish();
    std::vector<ReplaySegment> segs = replay_segments(dir);
    // The late start still counts as "start", since no segment came before it.
    EXPECT_EQ(whys(segs), (std::vector<std::string>{"start", "recording resumed"}));
    ASSERT_EQ(segs.size(), 2u);
    EXPECT_EQ(segs[0].frames(), 3);
    EXPECT_EQ(segs[1].frames(), 2);
}

// The game's name in a replay file name keeps its letters, of any script;
// spaces, punctuation and broken UTF-8 become dashes, and a letter that does
// not fit is left out whole.
TEST(ReplayName, LettersOfEveryScriptKept) {
    // A valid character that is not a letter gives one dash whatever its length, such as the
    // three-byte em space, while broken input gives one dash for each byte, so ED A0 80 becomes
    // three. Some literals are split in two because a hex escape would otherwise swallow a
    // following letter such as b.
    const struct {
        const char* name;
        // The capacity includes the terminator: with 4, three bytes are left for text, "ab" takes
        // two and the two-byte letter no longer fits.
        size_t size;
        const char* part;  // null: nothing written
    } rows[] = {
        {"Bolt Runner!", 64, "Bolt-Runner-"},
        {"\xC3\x96lfass \xC3\x9C" "ber", 64, "\xC3\x96lfass-\xC3\x9C" "ber"},       // Ölfass Über
        {"\xE3\x83\x9C\xE3\x83\xAB\xE3\x83\x88", 64, "\xE3\x83\x9C\xE3\x83\xAB\xE3\x83\x88"},  // ボルト
        {"a/b\\c:d", 64, "a-b-c-d"},
        {"wide\xE2\x80\x83space\xC2\xA0nb", 64, "wide-space-nb"},  // em space, no-break space
        {"bad\xC3", 64, "bad-"},                                   // cut sequence
        {"\xC0\xAF" "x", 64, "--x"},                                // overlong slash
        {"\xED\xA0\x80", 64, "---"},                                // a surrogate
        {"ab\xC3\x96", 4, "ab"},                                    // Ö does not fit in 3 bytes
        {"", 64, nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        char out[64];
        // Filled with a visible letter so that a missing terminator makes the comparison below
        // fail, also in the empty case, where out must still become an empty string.
        memset(out, 'x', sizeof out);
        EXPECT_EQ(cyc_replay_name_part(row.name, out, row.size), row.part != nullptr);
        EXPECT_STREQ(out, row.part ? row.part : "");
    }
}
