// Save slots: paths, thumbnail scaling, saving and loading through the host
// callbacks, thumbnails bound to their slot file by SHA-1, damaged files,
// refusals, keys and the TCP fragment.
#include "states_fixture.h"
#include "engine/runner.h"
#include "engine/state.h"
#include "machine/cart.h"
#include "machine/machine.h"
#include "support/fixtures.h"
#include <SDL.h>
#include <gtest/gtest.h>
#include <cstring>
#include <vector>

namespace {

// Every test starts in a fresh temporary folder with its own states_setup, undone in TearDown,
// because cyc_states and fake_host are globals that would carry over. Tests set fake_host to
// decide what the host hands out or refuses, call a cyc_states function, then read
// cyc_states.status and the files on disk.
class Slots : public testing::Test {
protected:
    std::string dir, quick;
    void SetUp() override {
        dir = fresh_temp_dir("states");
        quick = dir + "/saves/run.cycstate";  // "saves" does not exist yet
        states_setup(quick);
    }
    void TearDown() override { states_teardown(); }
    // Takes the one-based number used in file names, padded to two digits, while selected_slot and
    // slots[] count from zero: slot(7) is the file of selected_slot 6.
    std::string slot(int n) { return dir + "/saves/run.slot" + (n < 10 ? "0" : "") + std::to_string(n) + ".cycstate"; }
    // One flat colour over the whole picture, so each scaled pixel has that colour whichever
    // source pixel it is sampled from.
    void picture(uint32_t colour) {
        std::vector<uint32_t> px(256 * 240, colour);
        cyc_states_set_thumbnail(px.data(), 256, 240);
    }
};

SDL_Event key(SDL_Scancode sc, bool repeat = false) {
    // SDL_Event is a union; clearing all of it first keeps fields that a test doesn't set, such as
    // the modifier state, at zero.
    SDL_Event e;
    memset(&e, 0, sizeof e);
    e.type = SDL_KEYDOWN;
    e.key.keysym.scancode = sc;
    e.key.repeat = repeat ? 1 : 0;
    return e;
}

SDL_Event button(int b) {
    SDL_Event e;
    memset(&e, 0, sizeof e);
    e.type = SDL_CONTROLLERBUTTONDOWN;
    e.cbutton.button = (uint8_t)b;
    return e;
}

}  // namespace

TEST(StatesPaths, SlotPathBesideTheQuickState) {
    // The index is zero-based and the number goes in before the extension. The disk.v2 rows check
    // that a dot in a folder name isn't taken for the start of an extension.
    struct Row {
        const char* quick;
        int index;
        const char* want;
    } rows[] = {
        {"saves/run.cycstate", 6, "saves/run.slot07.cycstate"},
        {"saves/run", 6, "saves/run.slot07"},
        {"saves/game.cycstate", 0, "saves/game.slot01.cycstate"},
        {"saves/game.cycstate", 11, "saves/game.slot12.cycstate"},
        {"/x/disk.v2/side.state", 1, "/x/disk.v2/side.slot02.state"},
        {"/x/disk.v2/side", 1, "/x/disk.v2/side.slot02"},
    };
    for (const Row& r : rows) {
        char out[256];
        ASSERT_TRUE(cyc_states_slot_path(r.quick, r.index, out, sizeof out));
        EXPECT_STREQ(out, r.want);
    }
    char out[256];
    // Index 11 is the last slot, so 12 is the first one refused. In the next call
    // "a.slot01.cycstate" needs 18 bytes with its terminator, and a buffer of 8 must give false.
    EXPECT_FALSE(cyc_states_slot_path("a.cycstate", 12, out, sizeof out));
    EXPECT_FALSE(cyc_states_slot_path("a.cycstate", 0, out, 8));
}

TEST(StatesThumbnail, ScalesCentredOnTheFillColour) {
    std::vector<uint32_t> px(256 * 240);
    // Each pixel holds its own position, the column in the low byte and the row in the next, so a
    // thumbnail pixel tells which source pixel it came from.
    for (int y = 0; y < 240; y++)
        for (int x = 0; x < 256; x++) px[(size_t)y * 256 + x] = (uint32_t)(y << 8 | x);
    cyc_states_set_thumbnail(px.data(), 256, 240);
    // Points into the global itself, so the checks after later calls see the new contents through
    // the same pointer.
    const uint32_t* t = cyc_states.live_thumb.pixels;
    EXPECT_TRUE(cyc_states.live_thumb.valid);
    // 115 columns from column 38, all 108 rows.
    EXPECT_EQ(t[37], 0xFF111722u);
    EXPECT_EQ(t[38], 0xFF000000u);
    // The last picture column samples source column 114 * 256 / 115 = 253, rounded down. The width
    // is 256 * 108 / 240 = 115, and (192 - 115) / 2 = 38 gives the left edge.
    EXPECT_EQ(t[38 + 114], 0xFF000000u | (uint32_t)(114 * 256 / 115));
    EXPECT_EQ(t[38 + 115], 0xFF111722u);
    // The last row samples source row 107 * 240 / 108 = 237, which sits in the second byte.
    EXPECT_EQ(t[107 * 192 + 38], 0xFF000000u | (uint32_t)((107 * 240 / 108) << 8));

    std::vector<uint32_t> wide(1920 * 1080, 0x00123456u);
    cyc_states_set_thumbnail(wide.data(), 1920, 1080);
    // 1920x1080 has the same shape as 192x108, so no border is left. The source has a zero alpha
    // byte, which must come out as 0xFF.
    for (int i = 0; i < CYC_THUMB_PIXELS; i++) ASSERT_EQ(t[i], 0xFF123456u) << i;

    // Nothing for no picture.
    cyc_states_set_thumbnail(nullptr, 256, 240);
    cyc_states_set_thumbnail(px.data(), 0, 240);
    EXPECT_EQ(t[0], 0xFF123456u);
}

TEST_F(Slots, SaveWritesSlotAndCheckedThumbnailThenLoads) {
    picture(0x00AABBCC);
    // The fake host's image is filled with this byte, so the check on loaded[0] at the end proves
    // that the saved bytes came back.
    fake_host.next_fill = 0x5A;
    cyc_states.selected_slot = 6;
    cyc_states_save_slot();
    EXPECT_STREQ(cyc_states.status, "State saved");
    std::string state = read_text_file(slot(7));
    ASSERT_EQ(state.size(), 64u);
    std::string thumb = read_text_file(slot(7) + ".thumb");
    ASSERT_EQ(thumb.size(), (size_t)CYC_THUMB_FILE_SIZE);
    uint8_t digest[20];
    cyc_states_sha1(state.data(), state.size(), digest);
    EXPECT_EQ(memcmp(digest, thumb.data(), 20), 0);
    // The pixels follow the 20-byte digest, 4 bytes each. Pixel 50 of the top row lies inside the
    // picture, which starts at column 38, while pixel 0 is border.
    EXPECT_EQ(thumb.substr(20 + 50 * 4, 4), std::string("\xCC\xBB\xAA\xFF", 4));  // blue, green, red, alpha
    EXPECT_TRUE(cyc_states.slots[6].exists);
    EXPECT_TRUE(cyc_states.slots[6].thumb.valid);
    EXPECT_EQ(cyc_states.slots[6].thumb.pixels[0], 0xFF111722u);
    EXPECT_EQ(cyc_states.slots[6].thumb.pixels[50], 0xFFAABBCCu);
    EXPECT_EQ(strlen(cyc_states.slots[6].time_label), 16u);

    // The panel is opened first so that mode 0 after the load shows that a successful load closes
    // it.
    ASSERT_TRUE(cyc_states_open(0));
    cyc_states_load_slot();
    EXPECT_STREQ(cyc_states.status, "State loaded");
    EXPECT_EQ(cyc_states.mode, 0);
    ASSERT_EQ(fake_host.loaded.size(), 64u);
    EXPECT_EQ(fake_host.loaded[0], 0x5A);
}

TEST_F(Slots, ThumbnailOfAnotherSaveOrWrongSizeIsNotShown) {
    picture(0x00FF0000);
    cyc_states_save_slot();
    ASSERT_TRUE(cyc_states.slots[0].thumb.valid);
    std::string good = read_text_file(slot(1) + ".thumb");

    // A later save without a live picture keeps the old thumbnail file, whose
    // digest no longer matches.
    cyc_states.live_thumb.valid = false;
    // The new state must differ from the first one; with equal bytes the old thumbnail's digest
    // would still match.
    fake_host.next_fill = 9;
    cyc_states_save_slot();
    EXPECT_STREQ(cyc_states.status, "State saved");
    EXPECT_EQ(read_text_file(slot(1) + ".thumb"), good);
    EXPECT_TRUE(cyc_states.slots[0].exists);
    EXPECT_FALSE(cyc_states.slots[0].thumb.valid);

    fake_host.next_fill = 1;
    // The pixels from picture() are still in place, so setting the flag again is enough for the
    // next save to write a thumbnail.
    cyc_states.live_thumb.valid = true;
    cyc_states_save_slot();
    ASSERT_TRUE(cyc_states.slots[0].thumb.valid);
    good = read_text_file(slot(1) + ".thumb");
    // One byte short and one byte long. The digest at the front stays correct in both, so the size
    // alone has to cause the refusal.
    for (size_t size : {(size_t)CYC_THUMB_FILE_SIZE - 1, (size_t)CYC_THUMB_FILE_SIZE + 1}) {
        std::string bad = good;
        bad.resize(size, '\0');
        write_all(slot(1) + ".thumb", bad);
        cyc_states_refresh_slot(0);
        EXPECT_TRUE(cyc_states.slots[0].exists);
        EXPECT_FALSE(cyc_states.slots[0].thumb.valid) << size;
    }
    // Putting the good bytes back makes the thumbnail valid again, which shows that the state file
    // itself was not disturbed.
    write_all(slot(1) + ".thumb", good);
    cyc_states_refresh_slot(0);
    EXPECT_TRUE(cyc_states.slots[0].thumb.valid);
}

TEST_F(Slots, FailuresAndRefusals) {
    cyc_states_load_slot();
    EXPECT_STREQ(cyc_states.status, "No readable state in this slot");
    write_all(dir + "/empty", "");
    cyc_states.selected_slot = 1;
    // Makes a zero-length slot file; the folder has to be made too, since nothing has been saved
    // yet. An empty file must give the same message as a missing one.
    ASSERT_EQ(system(("mkdir -p " + dir + "/saves && : > " + slot(2)).c_str()), 0);
    cyc_states_load_slot();
    EXPECT_STREQ(cyc_states.status, "No readable state in this slot");
    EXPECT_EQ(fake_host.loads, 0);

    // One byte over the limit. The slot file must still be empty afterwards, so a refused save
    // leaves the earlier file as it was.
    fake_host.image_size = (size_t)CYC_STATE_FILE_LIMIT + 1;
    cyc_states_save_slot();
    EXPECT_STREQ(cyc_states.status, "Could not write this save slot");
    EXPECT_EQ(read_text_file(slot(2)).size(), 0u);
    fake_host.image_size = 64;

    fake_host.save_fails = true;
    cyc_states_save_slot();
    EXPECT_STREQ(cyc_states.status, "fake save refused");
    fake_host.save_fails = false;

    // This save has to succeed, because a load from the empty file would stop before it reached
    // the host's refusal.
    cyc_states_save_slot();
    fake_host.load_fails = true;
    ASSERT_TRUE(cyc_states_open(0));
    cyc_states_load_slot();
    EXPECT_STREQ(cyc_states.status, "fake load refused");
    EXPECT_EQ(cyc_states.mode, 1);  // the panel stays open

    fake_host.allowed = false;
    cyc_states_save_slot();
    EXPECT_STREQ(cyc_states.status, "Save states are unavailable during online play");
    cyc_states_load_slot();
    EXPECT_STREQ(cyc_states.status, "Save states are unavailable during online play");
    // The panel is still open after the refused load, and cyc_states_open(0) on an open panel
    // closes it. Clearing the mode makes the next calls real attempts to open.
    cyc_states.mode = 0;
    EXPECT_FALSE(cyc_states_open(0));
    EXPECT_FALSE(cyc_states_open(1));
    EXPECT_STREQ(cyc_states.status, "Save states and rewind are unavailable during online play");
    EXPECT_EQ(cyc_states.mode, 0);
}

TEST_F(Slots, OpenCloseAndMoves) {
    ASSERT_TRUE(cyc_states_open(0));
    EXPECT_STREQ(cyc_states.status, "Save-state browser opened");
    EXPECT_TRUE(cyc_states.scroll_to_selection);
    // Opening the panel that is already open closes it, and the call still returns true.
    ASSERT_TRUE(cyc_states_open(0));
    EXPECT_STREQ(cyc_states.status, "Closed without loading a state");
    EXPECT_FALSE(cyc_states_is_open());

    ASSERT_TRUE(cyc_states_open(0));
    // The grid is four slots wide: up and down move by 4, left and right by 1, and the result is
    // held within 0 to 11. So 2 - 4 gives 0 and 9 + 4 gives 11.
    struct Row {
        int from;
        SDL_Scancode key;
        int to;
    } rows[] = {
        {11, SDL_SCANCODE_RIGHT, 11}, {0, SDL_SCANCODE_LEFT, 0},  {2, SDL_SCANCODE_UP, 0},
        {9, SDL_SCANCODE_DOWN, 11},   {5, SDL_SCANCODE_DOWN, 9},  {5, SDL_SCANCODE_UP, 1},
    };
    for (const Row& r : rows) {
        cyc_states.selected_slot = r.from;
        SDL_Event e = key(r.key, true);  // arrows count when repeated
        cyc_states_event(&e);
        EXPECT_EQ(cyc_states.selected_slot, r.to) << r.from;
    }
    cyc_states.selected_slot = 3;
    SDL_Event d = button(SDL_CONTROLLER_BUTTON_DPAD_DOWN);
    cyc_states_event(&d);
    EXPECT_EQ(cyc_states.selected_slot, 7);

    SDL_Event s = key(SDL_SCANCODE_S, true);  // a repeated S is ignored
    cyc_states_event(&s);
    // The status is still the one from opening, so neither the moves nor the repeated S changed
    // it.
    EXPECT_STREQ(cyc_states.status, "Save-state browser opened");
    s = key(SDL_SCANCODE_S);
    cyc_states_event(&s);
    EXPECT_STREQ(cyc_states.status, "State saved");
    SDL_Event x = button(SDL_CONTROLLER_BUTTON_B);
    cyc_states_event(&x);
    EXPECT_STREQ(cyc_states.status, "Closed without loading a state");
    EXPECT_EQ(cyc_states.selected_slot, 7);  // kept between openings

    // The text has no braces because it is a run of members that goes inside a larger JSON object.
    // state_slot counts from one, so selected slot 7 is reported as 8.
    char json[320];
    cyc_states_json(json, sizeof json);
    EXPECT_STREQ(json, "\"state_panel\":\"closed\",\"state_slot\":8,\"rewind_count\":0,\"rewind_frame\":-1,"
                       "\"rewind_enabled\":true");
}

// A damaged slot file is refused by the machine's own loader and the running
// game goes on unchanged.
TEST(StatesMachine, DamagedSlotLeavesTheGameRunning) {
    std::vector<uint8_t> img;
    ASSERT_TRUE(read_file(asm_image_path("state_scroll"), &img));
    ASSERT_TRUE(cart_load_ines(img.data(), img.size()));
    mach_power_on(0);
    // Zeroed here so that the final 13 is the 10 frames before the save plus the 3 after it.
    frame_counter = 0;
    for (int i = 0; i < 10; i++) cyc_run_frame();
    std::string dir = fresh_temp_dir("states_machine");
    // This test doesn't use the Slots fixture, so it calls states_setup and states_teardown
    // itself.
    states_setup(dir + "/game.cycstate", true);
    cyc_states_save_slot();
    ASSERT_STREQ(cyc_states.status, "State saved");
    std::string path = dir + "/game.slot01.cycstate";
    std::string bytes = read_text_file(path);
    ASSERT_GT(bytes.size(), 100u);
    bytes.resize(bytes.size() / 2);  // cut short
    write_all(path, bytes);
    // Moves the game past the saved frame. Without these frames, a load that wrongly took effect
    // could leave the same hashes and go unnoticed.
    for (int i = 0; i < 3; i++) cyc_run_frame();
    uint64_t hash = mach_state_hash(), mem = mach_mem_hash();
    ASSERT_TRUE(cyc_states_open(0));
    cyc_states_load_slot();
    EXPECT_STRNE(cyc_states.status, "State loaded");
    EXPECT_EQ(mach_state_hash(), hash);
    EXPECT_EQ(mach_mem_hash(), mem);
    EXPECT_EQ(frame_counter, 13u);
    states_teardown();
}
