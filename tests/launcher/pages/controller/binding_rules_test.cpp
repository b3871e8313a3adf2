// The binding and shortcut tables' rules without drawing: column geometry,
// the psx cell order, duplicate keys, shortcut pad texts and Auto Map.
#include <gtest/gtest.h>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>
#include "launcher/pages/controller/binding_rules.h"
#include "launcher/profiles.h"

namespace {

// Checks the table rules with plain values and no window: which cell holds which button, how many
// columns fit, who else holds a key, how a shortcut reads and when Auto Map moves on. The rules
// take their state as arguments and answer through return values, buffers and out pointers. Auto
// Map alone carries state from call to call, in a QuiAutoMap that the caller keeps, so the order
// of the calls in its test matters.
const QuiConsoleProfile* profile(const char* id) {
    const QuiConsoleProfile* p = qui_console_profile_by_id(id);
    EXPECT_NE(p, nullptr) << id;
    return p;
}

TEST(BindingRules, PsxGridColumnsHoldTheirButtons) {
    const std::vector<std::vector<int>> columns = {
        {0, 1, 2, 3, 16, 17, 18, 19}, {6, 5, 7, 4, 20, 21, 22, 23}, {8, 9, 10, 11, 14, 15, 12, 13}};
    // The order array is stored row by row with three cells to a row, while the table above lists
    // columns. Row 1 of column 2 is entry 1 * 3 + 2 = 5, button 9.
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 8; ++r) EXPECT_EQ(qui_psx_bind_order[r * 3 + c], columns[c][r]) << c << "," << r;
}

TEST(BindingRules, SlotsFollowTheProfileAndHostRows) {
    // Host rows bring gb and psx down from two slots to one. Whether a profile binds pads does not
    // change with them.
    struct Case { const char* id; bool host_rows; int slots; bool pads; };
    const Case cases[] = {{"psx", false, 2, false}, {"snes", false, 1, true}, {"n64", false, 1, true},
                          {"genesis", false, 1, true}, {"nes", false, 1, false}, {"gb", false, 2, false},
                          {"gb", true, 1, false}, {"psx", true, 1, false}};
    for (const Case& c : cases) {
        EXPECT_EQ(qui_binding_slots(profile(c.id), c.host_rows), c.slots) << c.id << c.host_rows;
        EXPECT_EQ(qui_profile_binds_pads(profile(c.id)), c.pads) << c.id;
    }
}

TEST(BindingRules, GenericColumnsAtFourWidths) {
    const float label = qui_binding_label_width(30, 70);
    EXPECT_EQ(label, 70);
    // Both results fit a margin of 20 around the text with 70 as the minimum: 30 + 20 stays below
    // 70, and 90 + 20 gives 110.
    EXPECT_EQ(qui_binding_label_width(90, 70), 110);
    const float one = qui_binding_column_width(1, label), two = qui_binding_column_width(2, label);
    EXPECT_EQ(one, 160 + 70 + 16);
    EXPECT_EQ(two, 70 + 118 + 6 + 118 + 16);
    struct Case { float width; int columns; };
    // With one column at 246 the widths are 100, 493, 738 and 4920. Too little room still gives
    // one column, an exact fit counts, and space for twenty is capped at four.
    const Case cases[] = {{100, 1}, {2 * one + 1, 2}, {3 * one, 3}, {20 * one, 4}};
    for (const Case& c : cases) {
        // A non-null marker that is never dereferenced. Finding null afterwards proves that the
        // function wrote the pointer itself.
        const int32_t* order = reinterpret_cast<const int32_t*>(1);
        EXPECT_EQ(qui_binding_columns(profile("nes"), 8, c.width, one, &order), c.columns) << c.width;
        EXPECT_EQ(order, nullptr);
    }
}

TEST(BindingRules, SnesUsesItsGridOnlyWhenItCoversEveryButton) {
    const QuiConsoleProfile* snes = profile("snes");
    const int cells = snes->layout_rows * snes->layout_columns;
    const int32_t* order = nullptr;
    // The profile's own grid ignores the available width: 100 is less than one column of 246, yet
    // the full column count comes back.
    EXPECT_EQ(qui_binding_columns(snes, cells, 100, 246, &order), snes->layout_columns);
    EXPECT_EQ(order, snes->layout_order);
    // One button more than the grid has cells, so the generic rule applies. It gives one column at
    // this width and clears the order left by the previous call.
    EXPECT_EQ(qui_binding_columns(snes, cells + 1, 100, 246, &order), 1);
    EXPECT_EQ(order, nullptr);
}

// One player's two key slots for 24 buttons, all empty at first. Only buttons 5 and 6 have names
// of their own, so a wrong holder shows up as "Button".
struct Seat {
    char key[24][32] = {};
    char alt[24][32] = {};
    const char* names[24] = {};
    Seat() {
        for (int i = 0; i < 24; ++i) names[i] = i == 5 ? "Circle" : i == 6 ? "Cross" : "Button";
    }
};

TEST(BindingRules, KeyHeldTwiceNamesTheOtherHolders) {
    Seat s;
    std::snprintf(s.key[6], 32, "X");
    std::snprintf(s.alt[5], 32, "X");
    std::snprintf(s.key[5], 32, "C");
    char out[160];
    // The two numbers after the count are the button and its slot, 0 for the key and 1 for the
    // alternate. The slot asked about is left out of the answer.
    EXPECT_TRUE(qui_key_also_bound(s.key, s.alt, s.names, 24, 6, 0, out, sizeof out));
    EXPECT_STREQ(out, "Circle");
    EXPECT_TRUE(qui_key_also_bound(s.key, s.alt, s.names, 24, 5, 1, out, sizeof out));
    EXPECT_STREQ(out, "Cross");
    // "C" is held once, and the buffer must be emptied as well, or "Cross" from the call before
    // would remain.
    EXPECT_FALSE(qui_key_also_bound(s.key, s.alt, s.names, 24, 5, 0, out, sizeof out));
    EXPECT_STREQ(out, "");
    // An unbound slot is never a duplicate of the other unbound slots.
    EXPECT_FALSE(qui_key_also_bound(s.key, s.alt, s.names, 24, 0, 1, out, sizeof out));
    // Unbound slots come in two forms, empty text and this literal. Neither may count as a shared
    // key.
    std::snprintf(s.key[1], 32, "(unbound)");
    std::snprintf(s.key[2], 32, "(unbound)");
    EXPECT_FALSE(qui_key_also_bound(s.key, s.alt, s.names, 24, 1, 0, out, sizeof out));
    // The same button's other slot counts; a button holding it twice is named once.
    std::snprintf(s.alt[6], 32, "X");
    EXPECT_TRUE(qui_key_also_bound(s.key, s.alt, s.names, 24, 6, 0, out, sizeof out));
    // Holders are listed in button order, 5 before 6, even though the question came from button 6.
    EXPECT_STREQ(out, "Circle, Cross");
    std::snprintf(s.key[5], 32, "X");
    EXPECT_TRUE(qui_key_also_bound(s.key, s.alt, s.names, 24, 6, 0, out, sizeof out));
    EXPECT_STREQ(out, "Circle, Cross");
}

TEST(BindingRules, LongHolderListIsCutAt159) {
    Seat s;
    static char long_names[24][32];
    for (int i = 0; i < 24; ++i) {
        std::snprintf(long_names[i], 32, "Button number %02d", i);
        s.names[i] = long_names[i];
        std::snprintf(s.key[i], 32, "K");
    }
    char out[160];
    ASSERT_TRUE(qui_key_also_bound(s.key, s.alt, s.names, 24, 0, 0, out, sizeof out));
    // The 23 other holders need 23 * 16 + 22 * 2 = 412 characters. The buffer takes 159 and the
    // terminator. The list starts at 01 because button 00 is the one asking.
    EXPECT_EQ(std::strlen(out), 159u);
    EXPECT_EQ(std::string(out).rfind("Button number 01, Button number 02", 0), 0u);
}

TEST(BindingRules, ShortcutPadTexts) {
    char out[128];
    qui_shortcut_pad_text(1000 + 1 + 2, false, out, sizeof out);
    const std::string chord = out;
    EXPECT_NE(chord.find(" + "), std::string::npos) << chord;
    qui_shortcut_pad_text(1000 + 1 + 2, true, out, sizeof out);
    EXPECT_EQ(chord, out) << "chords need no Select";
    char plain[128];
    qui_shortcut_pad_text(1, false, plain, sizeof plain);
    qui_shortcut_pad_text(1, true, out, sizeof out);
    // The flag puts "select + " before a single button's text and leaves the rest unchanged. An
    // unbound code gets no prefix.
    EXPECT_EQ(std::string(out), std::string("select + ") + plain);
    qui_shortcut_pad_text(0, true, out, sizeof out);
    EXPECT_STREQ(out, "(unbound)");

    // The hint concerns single buttons: 0 and 1003 do not call for it, 101 does, and then only
    // with the flag set.
    const int32_t chords[] = {0, 1003}, single[] = {1003, 101};
    EXPECT_FALSE(qui_shortcut_chord_hint_due(true, chords, 2));
    EXPECT_TRUE(qui_shortcut_chord_hint_due(true, single, 2));
    EXPECT_FALSE(qui_shortcut_chord_hint_due(false, single, 2));
}

TEST(BindingRules, AutoMapWaitsForReleaseAndWalksTheTable) {
    QuiAutoMap a;
    int pos = -1;
    EXPECT_EQ(qui_auto_map_turn(&a, 0, 3, false, false, true, true, &pos), QuiAutoMapTurn::Idle);
    a.step = 0;
    a.seat = 1;
    EXPECT_EQ(qui_auto_map_turn(&a, 0, 3, false, false, true, true, &pos), QuiAutoMapTurn::Idle)
        << "another seat's run";
    // In pad mode a button that is still held blocks the run, and the step does not advance while
    // waiting.
    EXPECT_EQ(qui_auto_map_turn(&a, 1, 3, false, false, true, false, &pos), QuiAutoMapTurn::Release);
    EXPECT_EQ(a.step, 0);
    for (int i = 0; i < 3; ++i) {
        // Capture reports the current position and already moves the step on. The Busy turns in
        // between leave it alone, so three captures give positions 0 to 2 and step 3.
        ASSERT_EQ(qui_auto_map_turn(&a, 1, 3, false, false, true, true, &pos), QuiAutoMapTurn::Capture);
        EXPECT_EQ(pos, i);
        EXPECT_EQ(qui_auto_map_turn(&a, 1, 3, false, true, true, true, &pos), QuiAutoMapTurn::Busy);
    }
    EXPECT_EQ(a.step, 3);
    EXPECT_EQ(qui_auto_map_turn(&a, 1, 3, false, false, true, true, &pos), QuiAutoMapTurn::Idle);
    // The turn after the last button ends the run by setting the step back to -1.
    EXPECT_EQ(a.step, -1);

    a.step = 1;
    // Cancelling wins even while a capture is still marked as running.
    EXPECT_EQ(qui_auto_map_turn(&a, 1, 3, true, true, false, true, &pos), QuiAutoMapTurn::Idle) << "Esc";
    EXPECT_EQ(a.step, -1);
    // Keyboard mode ignores the pad.
    a.step = 0;
    EXPECT_EQ(qui_auto_map_turn(&a, 1, 3, false, false, false, false, &pos), QuiAutoMapTurn::Capture);
}

}  // namespace
