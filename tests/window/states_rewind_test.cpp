// Rewind: settings clamps, the capture schedule, the depth and memory caps,
// resuming, and a resumed machine replaying the original run exactly.
#include "states_fixture.h"
#include "engine/runner.h"
#include "machine/cart.h"
#include "machine/machine.h"
#include "snapring/snapring.h"
#include "support/fixtures.h"
#include <gtest/gtest.h>
#include <vector>

namespace {

// Starts each test with a new fake host, an empty folder for its state file, and the rewind
// settings of states_setup(): depth 100, interval 4.
class Rewind : public testing::Test {
protected:
    void SetUp() override { states_setup(fresh_temp_dir("rewind") + "/game.cycstate"); }
    void TearDown() override { states_teardown(); }
    // Runs the capture step for frames first..last as the window loop does.
    void play(long first, long last) {
        for (long f = first; f <= last; f++) {
            fake_host.frame = f;
            cyc_rewind_capture(f);
        }
    }
    // Lists the frame numbers in the history, oldest first, for comparison with the expected
    // schedule.
    std::vector<int> frames() {
        std::vector<int> out;
        for (const CycRewindEntry& e : cyc_states.rewind_history) out.push_back(e.frame);
        return out;
    }
};

}  // namespace

TEST_F(Rewind, SettingsClampAndChangesClearTheHistory) {
    struct Row {
        // Depth is held to 4 to 240 and the interval to 1 to 60: a request of 2 and 0 gives 4 and
        // 1, and 500 and 90 give 240 and 60.
        int enabled, depth, interval, want_depth, want_interval;
    } rows[] = {{1, 2, 0, 4, 1}, {1, 500, 90, 240, 60}, {1, 100, 15, 100, 15}, {1, 100, 30, 100, 30}};
    for (const Row& r : rows) {
        cyc_rewind_configure(r.enabled, r.depth, r.interval);
        EXPECT_EQ(cyc_states.rewind_depth, r.want_depth);
        EXPECT_EQ(cyc_states.rewind_interval, r.want_interval);
        // The ring is sized by the clamped depth, not the requested one.
        EXPECT_EQ(cyc_states.rewind_ring->capacity, (uint32_t)r.want_depth);
    }
    cyc_rewind_configure(1, 100, 4);
    // An empty history makes the first frame due at once, and later captures follow 4 frames
    // apart: 1, 5, 9. The next would be 13.
    play(1, 12);
    ASSERT_EQ(frames(), (std::vector<int>{1, 5, 9}));
    cyc_rewind_configure(1, 100, 4);  // the same values every pass keep it
    EXPECT_EQ(cyc_rewind_count(), 3u);
    // The flag has to be reduced to on or off before it is compared, or 7 would look like a change
    // from 1 and clear the history.
    cyc_rewind_configure(7, 100, 4);  // any nonzero is "enabled"
    EXPECT_EQ(cyc_rewind_count(), 3u);
    cyc_rewind_configure(0, 100, 4);
    // The entry list and the ring of images are cleared together.
    EXPECT_EQ(cyc_rewind_count(), 0u);
    EXPECT_EQ(qnet_snapring_count(cyc_states.rewind_ring), 0u);
    EXPECT_FALSE(cyc_rewind_due(20));
}

TEST_F(Rewind, ScheduleRestartsAfterASlotLoad) {
    play(4, 12);
    ASSERT_EQ(frames(), (std::vector<int>{4, 8, 12}));
    EXPECT_FALSE(cyc_rewind_due(13));
    EXPECT_TRUE(cyc_rewind_due(16));
    // Loading a slot empties the history, so frame 7 is due at once although 12 was the last
    // capture. Without that, no capture would come before frame 16.
    cyc_states_save_slot();
    cyc_states_load_slot();  // the game is now at frame 6
    EXPECT_EQ(cyc_rewind_count(), 0u);
    EXPECT_TRUE(cyc_rewind_due(7));
    play(7, 11);
    EXPECT_EQ(frames(), (std::vector<int>{7, 11}));
    // Going back in time without a load also restarts the history.
    play(3, 3);
    EXPECT_EQ(frames(), (std::vector<int>{3}));
}

TEST_F(Rewind, DepthDropsTheOldestEntryAndItsTick) {
    cyc_rewind_configure(1, 4, 1);
    play(1, 4);
    ASSERT_EQ(frames(), (std::vector<int>{1, 2, 3, 4}));
    // The fifth capture exceeds the depth of 4. Frame 1 must leave the list and the ring alike, or
    // the two would disagree on what can be resumed.
    play(5, 5);
    EXPECT_EQ(frames(), (std::vector<int>{2, 3, 4, 5}));
    EXPECT_FALSE(qnet_snapring_has(cyc_states.rewind_ring, 1));
    EXPECT_EQ(qnet_snapring_count(cyc_states.rewind_ring), 4u);
}

TEST_F(Rewind, MemoryCaps) {
    cyc_rewind_configure(1, 100, 1);
    fake_host.image_size = 40u << 20;
    // Three images take 120 MiB and a fourth would make 160 MiB, so the oldest is dropped although
    // the depth of 100 is far off.
    play(1, 4);
    EXPECT_EQ(frames(), (std::vector<int>{2, 3, 4}));  // 40 MiB keeps 3
    fake_host.image_size = 65u << 20;
    // One image of 65 MiB is refused outright, and the entries already held are not given up for
    // it.
    play(5, 5);
    EXPECT_STREQ(cyc_states.status, "Rewind snapshot exceeds the memory limit");
    EXPECT_EQ(frames(), (std::vector<int>{2, 3, 4}));
    // The host's own message reaches the status, and the history stays as it was.
    fake_host.save_fails = true;
    play(6, 6);
    EXPECT_STREQ(cyc_states.status, "fake save refused");
    EXPECT_EQ(cyc_rewind_count(), 3u);
}

TEST_F(Rewind, ResumeFromTheOldestOfFive) {
    play(1, 20);
    ASSERT_EQ(frames(), (std::vector<int>{1, 5, 9, 13, 17}));
    ASSERT_TRUE(cyc_states_open(1));
    // The panel opens on the newest entry, index 4 of the five.
    EXPECT_EQ(cyc_states.rewind_selection, 4);
    char json[320];
    cyc_states_json(json, sizeof json);
    // A fragment without braces, meant to be placed inside a larger object. rewind_frame is the
    // frame of the selected entry, 17.
    EXPECT_STREQ(json, "\"state_panel\":\"rewind\",\"state_slot\":1,\"rewind_count\":5,\"rewind_frame\":17,"
                       "\"rewind_enabled\":true");
    EXPECT_FALSE(cyc_rewind_due(21));  // no captures while the panel is open
    // The selection stops at the oldest entry and does not wrap.
    cyc_states_move(-10);
    EXPECT_EQ(cyc_states.rewind_selection, 0);
    cyc_rewind_resume();
    EXPECT_STREQ(cyc_states.status, "Resumed from rewind");
    EXPECT_EQ(cyc_states.mode, 0);
    // Entries after the resumed one describe a future that will now be played anew, so they go
    // from both the list and the ring. The schedule continues from frame 1, which makes frame 5
    // the next one due.
    EXPECT_EQ(frames(), (std::vector<int>{1}));
    EXPECT_EQ(qnet_snapring_count(cyc_states.rewind_ring), 1u);
    EXPECT_EQ(fake_host.loads, 1);
    EXPECT_FALSE(cyc_rewind_due(4));
    EXPECT_TRUE(cyc_rewind_due(5));
}

TEST_F(Rewind, FailedResumeKeepsEverything) {
    play(1, 8);
    ASSERT_TRUE(cyc_states_open(1));
    cyc_states.rewind_selection = 0;
    fake_host.load_fails = true;
    cyc_rewind_resume();
    EXPECT_STREQ(cyc_states.status, "fake load refused");
    // A refused load leaves the rewind panel open (mode 2) with both entries, frames 1 and 5, so
    // another try is possible.
    EXPECT_EQ(cyc_states.mode, 2);
    EXPECT_EQ(cyc_rewind_count(), 2u);
    fake_host.load_fails = false;
    // Removes the image behind the back of the history, which still lists frame 1. The resume has
    // to notice the gap and report it.
    qnet_snapring_drop(cyc_states.rewind_ring, 1);
    cyc_rewind_resume();
    EXPECT_STREQ(cyc_states.status, "History entry unavailable");
    fake_host.allowed = false;  // online: captures clear the history
    // An open panel stops captures by itself, so it is closed here to make the disallowed state
    // the cause of the clearing.
    cyc_states.mode = 0;
    cyc_rewind_capture(9);
    EXPECT_EQ(cyc_rewind_count(), 0u);
}

TEST_F(Rewind, DisabledPanelStillOpens) {
    cyc_rewind_configure(0, 100, 4);
    EXPECT_TRUE(cyc_states_open(1));
    EXPECT_STREQ(cyc_states.status, "Rewind opened");
    // With an empty history the selection is 0, not -1.
    EXPECT_EQ(cyc_states.rewind_selection, 0);
}

// On the machine: play, rewind to an entry, play again: every frame's hashes
// equal those of the original run from that frame.
TEST(RewindMachine, ResumedRunRepeatsTheOriginal) {
    std::vector<uint8_t> img;
    ASSERT_TRUE(read_file(asm_image_path("state_scroll"), &img));
    ASSERT_TRUE(cart_load_ines(img.data(), img.size()));
    mach_power_on(0);
    // Starts the count at zero so that frame_counter and the loop index f stay equal.
    frame_counter = 0;
    states_setup(fresh_temp_dir("rewind_machine") + "/game.cycstate", true);
    cyc_rewind_configure(1, 100, 4);
    // One more than the 60 frames, so that a frame number is its own index; index 0 is unused.
    std::vector<std::pair<uint64_t, uint64_t>> original(61);
    for (int f = 1; f <= 60; f++) {
        cyc_run_frame();
        // The hashes are taken before the capture, so original[f] describes the same moment as the
        // image stored for frame f.
        original[(size_t)f] = {mach_state_hash(), mach_mem_hash()};
        cyc_rewind_capture((long)frame_counter);
    }
    // Captures at 1, 5 and so on up to 57 make 15 entries. Entry 5 is therefore frame 1 + 5 * 4 =
    // 21.
    ASSERT_EQ(cyc_rewind_count(), 15u);
    ASSERT_TRUE(cyc_states_open(1));
    cyc_states.rewind_selection = 5;
    int from = cyc_states.rewind_history[5].frame;
    ASSERT_EQ(from, 21);
    cyc_rewind_resume();
    ASSERT_STREQ(cyc_states.status, "Resumed from rewind");
    ASSERT_EQ((int)frame_counter, from);
    EXPECT_EQ(mach_state_hash(), original[(size_t)from].first);
    for (int f = from + 1; f <= 60; f++) {
        cyc_run_frame();
        ASSERT_EQ(mach_state_hash(), original[(size_t)f].first) << "frame " << f;
        ASSERT_EQ(mach_mem_hash(), original[(size_t)f].second) << "frame " << f;
        cyc_rewind_capture((long)frame_counter);
    }
    // The resume keeps entries 0 to 5, and the replay adds nine more, from frame 25 to 57, which
    // makes 15 again.
    EXPECT_EQ(cyc_rewind_count(), 15u);
    states_teardown();
}
