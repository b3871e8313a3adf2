// The enhancement aggregator over recording sub-module records: fan-out
// order, shared input bytes, the option router, apply's option texts, the
// settings text and the runtime-menu row.
#include "game/character/rook.h"
#include "game/online.h"
#include "game/plugin.h"
#include "game/settings.h"
#include "window/settings_menu.h"
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Shared log for the whole fixture. The recording callbacks append one string per call, and the
// tests compare the vector as a whole, so a missing, extra or reordered call fails. SetUp clears
// it, and tests with several phases clear it again in between.
std::vector<std::string> calls;

// The context pointer is a small number in disguise: SetUp casts the record's index 0 to 7 into
// it, and this casts it back. It must not be dereferenced, and record 0 has a null context.
int index_of(void* ctx) { return (int)(intptr_t)ctx; }
void note(void* ctx, const char* what) { calls.push_back(std::to_string(index_of(ctx)) + what); }
void rec_start(void* ctx) { note(ctx, "start"); }
void rec_frame_end(void* ctx) { note(ctx, "end"); }
void rec_state_loaded(void* ctx) { note(ctx, "loaded"); }
// Logs the byte before raising it. If the aggregator hands all records the same array, a start
// value of 10 gives "0:10", "1:11" and so on; private copies would log 10 eight times.
void rec_input(void* ctx, uint8_t pads[2]) {
    calls.push_back(std::to_string(index_of(ctx)) + ":" + std::to_string(pads[0]));
    pads[0] = (uint8_t)(pads[0] + 1);  // later sub-modules see the change
}
// Accepts whatever it is given, so a false result in the router tests cannot come from a record. A
// null value is left out of the logged text.
bool rec_parse(void* ctx, const char* name, const char* value) {
    calls.push_back(std::to_string(index_of(ctx)) + " " + name + (value ? std::string(" ") + value : ""));
    return true;
}

// One row per record, indexed by record number. "--shared" appears at 2 and 5 on purpose, so the
// log can show which of two records with the same option gets the call.
const GameModuleOption kOwn[8][1] = {
    {{"--own0", 1, nullptr}}, {{"--own1", 1, nullptr}}, {{"--shared", 1, nullptr}}, {{"--own3", 1, nullptr}},
    {{"--own4", 1, nullptr}}, {{"--shared", 1, nullptr}}, {{"--own6", 1, nullptr}}, {{"--own7", 1, nullptr}},
};

// Every option apply routes lives in the co-op position's table.
const GameModuleOption kApplyOptions[] = {
    {"--coop", 1, nullptr},         {"--coop-p1", 1, nullptr},    {"--coop-view", 1, nullptr},
    {"--coop-wait-both", 1, nullptr}, {"--weapon-cycle", 1, nullptr}, {"--widescreen", 1, nullptr},
    {"--widescreen-enemies", 1, nullptr}, {"--no-flicker", 1, nullptr}, {"--slowdown", 1, nullptr},
    {"--charge", 1, nullptr},       {"--slide", 1, nullptr},
};

// Record 1 points here and the fan-out test compares the address, not the strings.
const GameBindingProfile kProfile = {"test-profile", "L", "R", "Q", "E", "leftshoulder", "rightshoulder", {}};

// Static storage, because the installed list holds pointers to these records and is used after
// SetUp has returned.
GameModule records[8];

class GamePlugin : public ::testing::Test {
protected:
    void SetUp() override {
        calls.clear();
        // As the tests use it, the first flag puts the session online, the second marks a profile
        // being applied, and the number is the session's width. Each test here starts offline at
        // 256.
        bk1_net_set_session_for_test(false, false, 256);
        const GameModule* list[8];
        for (int i = 0; i < 8; i++) {
            GameModule& m = records[i];
            m = GameModule{};
            m.context = (void*)(intptr_t)i;
            m.start = rec_start;
            // Even records leave this callback null, so the aggregate has to skip them: the
            // expected log has loads from 1, 3, 5 and 7.
            m.state_loaded = i % 2 ? rec_state_loaded : nullptr;
            m.frame_end = rec_frame_end;
            m.input = rec_input;
            m.parse_option = rec_parse;
            m.options = i == 5 ? kApplyOptions : kOwn[i];
            m.option_count = i == 5 ? sizeof kApplyOptions / sizeof kApplyOptions[0] : 1;
            list[i] = &m;
        }
        records[1].binding_profile = &kProfile;
        records[5].options = nullptr;  // set below with both tables
        // Static because record 5 keeps a pointer to it. Row 0 is that record's "--shared" and the
        // eleven apply options follow, so 12 of the 16 entries are in use.
        static GameModuleOption coop_table[16];
        coop_table[0] = kOwn[5][0];
        for (size_t k = 0; k < sizeof kApplyOptions / sizeof kApplyOptions[0]; k++) coop_table[k + 1] = kApplyOptions[k];
        records[5].options = coop_table;
        records[5].option_count = 1 + sizeof kApplyOptions / sizeof kApplyOptions[0];
        // Comes last, so the records and their tables are complete by the time the install can
        // read them.
        bk1_plugin_install_for_test(list);
    }
    void TearDown() override {
        bk1_plugin_install_for_test(nullptr);
        // The router test ends with an online session. Without this reset that state would carry
        // over into later tests in the same process.
        bk1_net_set_session_for_test(false, false, 256);
    }
};

}  // namespace

TEST_F(GamePlugin, CompositeFansOutInOrderWithSharedInputBytes) {
    const GameModule* c = bk1_plugin_get();
    c->start(c->context);
    c->state_loaded(c->context);
    uint8_t pads[2] = {10, 0};
    c->input(c->context, pads);
    // Eight starts, four loads, then eight inputs that each see the byte one higher than the
    // record before. The last one logs 17 and leaves 18 behind.
    std::vector<std::string> want = {"0start", "1start", "2start", "3start", "4start", "5start", "6start", "7start",
                                     "1loaded", "3loaded", "5loaded", "7loaded",
                                     "0:10", "1:11", "2:12", "3:13", "4:14", "5:15", "6:16", "7:17"};
    EXPECT_EQ(calls, want);
    EXPECT_EQ(pads[0], 18);
    // SetUp gives the records neither an audio rate nor settings, so these values have to come
    // from the aggregate itself, while the binding profile is passed through from record 1.
    EXPECT_EQ(c->audio_rate, 48000);
    EXPECT_EQ(c->binding_profile, &kProfile);
    ASSERT_EQ(c->setting_count, 1u);
    EXPECT_STREQ(c->settings[0].key, "bk1.coop.view");
    EXPECT_EQ(c->settings[0].option_count, 4u);
    // Options concatenated in fan-out order.
    ASSERT_EQ(c->option_count, 7u + 1 + sizeof kApplyOptions / sizeof kApplyOptions[0]);
    // Record 5 brings twelve rows and the others one each, 19 in total. Its "--shared" lands at
    // index 5, "--own6" at 17 and "--own7" at 18.
    EXPECT_STREQ(c->options[0].name, "--own0");
    EXPECT_STREQ(c->options[2].name, "--shared");
    EXPECT_STREQ(c->options[5].name, "--shared");
    EXPECT_STREQ(c->options[c->option_count - 1].name, "--own7");
}

TEST_F(GamePlugin, RouterTakesTheFirstMatchingRowAndRefusesOnline) {
    // Records 2 and 5 both list this name. The log below has it once, from record 2, so the search
    // ends at the first match even though a later record would accept it too.
    EXPECT_TRUE(bk1_plugin_parse_option(nullptr, "--shared", "x"));
    EXPECT_TRUE(bk1_plugin_parse_option(nullptr, "--own7", "y"));
    EXPECT_FALSE(bk1_plugin_parse_option(nullptr, "--unknown", "z"));
    EXPECT_FALSE(bk1_plugin_parse_option(nullptr, "--own", "z"));  // exact names only
    std::vector<std::string> want = {"2 --shared x", "7 --own7 y"};
    EXPECT_EQ(calls, want);

    calls.clear();
    bk1_net_set_session_for_test(true, false, 512);
    // Online, "--coop" is refused before its record is called, which is why the log below holds
    // just the view change. The refusal depends on the option: "--coop-view" still goes through.
    EXPECT_FALSE(bk1_plugin_parse_option(nullptr, "--coop", "on"));
    EXPECT_TRUE(bk1_plugin_parse_option(nullptr, "--coop-view", "split"));
    EXPECT_EQ(calls, std::vector<std::string>{"5 --coop-view split"});
    // The session's width replaces the 256 passed in.
    EXPECT_EQ(bk1_net_width(256), 512);
    bk1_net_set_session_for_test(true, true, 512);  // applying: local changes pass
    EXPECT_TRUE(bk1_plugin_parse_option(nullptr, "--coop", "on"));
}

// All eleven options are sent on each apply, including those whose field is zero, which go out as
// "off" or a default name. That way an apply also switches off what was on before.
TEST_F(GamePlugin, ApplyRoutesEveryOptionAsTheCommandLineWould) {
    Bk1Settings s = {};
    s.coop = 1;
    s.independent_views = 1;
    s.weapon_cycle = 1;
    s.widescreen = 1;
    s.slowdown_lines = 262;
    ASSERT_TRUE(bk1_settings_apply(&s, 1));
    std::vector<std::string> want = {
        "5 --coop on",           "5 --coop-p1 boltrunner",   "5 --coop-view p2",
        "5 --coop-wait-both off", "5 --weapon-cycle on",      "5 --widescreen fit",
        "5 --widescreen-enemies classic", "5 --no-flicker off", "5 --slowdown on",
        "5 --charge off",        "5 --slide off",
    };
    EXPECT_EQ(calls, want);

    calls.clear();
    s.independent_views = 0;
    ASSERT_TRUE(bk1_settings_apply(&s, 0));
    // Index 2 because "--coop-view" is routed third and the log was just cleared. Zero
    // independent_views gives "shared"; otherwise the second argument picks the view, 0 for "p1"
    // and 1 for "p2".
    EXPECT_EQ(calls[2], "5 --coop-view shared");
    calls.clear();
    s.independent_views = 1;
    ASSERT_TRUE(bk1_settings_apply(&s, 0));
    EXPECT_EQ(calls[2], "5 --coop-view p1");
}

TEST_F(GamePlugin, ApplyWithABackportAndNoDonorChangesNothing) {
    // The first pass asks for charge, the second for slide. Co-op is set as well, so an apply that
    // routed options before checking the backports would leave "--coop on" in the log.
    for (int which = 0; which < 2; which++) {
        Bk1Settings s = {};
        s.coop = 1;
        (which ? s.slide : s.charge) = 1;
        EXPECT_FALSE(bk1_settings_backports_ready(s.charge, s.slide));
        EXPECT_FALSE(bk1_settings_apply(&s, 0));
    }
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(bk1_settings_backports_ready(0, 0));
}

TEST_F(GamePlugin, ViewRowNeedsCoopAndItsOwnKey) {
    const GameModule* c = bk1_plugin_get();
    const QuiSettingsMenuItem* item = &c->settings[0];
    // Starts at -1 so that a get which reports success without writing the value is noticed.
    int value = -1;
    EXPECT_TRUE(c->setting_ops->get(nullptr, item, &value));
    EXPECT_EQ(value, 0);
    // Covers the row's four choices. Choice 0 is refused too, although it is the current value, so
    // the refusal comes from co-op being off and not from the choice.
    for (int choice = 0; choice <= 3; choice++) {
        EXPECT_FALSE(c->setting_ops->set(nullptr, item, choice));  // co-op is off
        EXPECT_FALSE(c->setting_allowed(nullptr, item, choice));
    }
    EXPECT_FALSE(c->setting_ops->enabled(nullptr, item));
    QuiSettingsMenuItem other = *item;
    other.key = "bk1.coop.other";
    EXPECT_FALSE(c->setting_ops->get(nullptr, &other, &value));
    EXPECT_TRUE(calls.empty());
}

TEST(GameSettings, ProfileTextAndCaptureOfTheInitialState) {
    bk1_rook_deselect();  // earlier tests in this process may have set Ironrook's modes
    Bk1Settings s;
    bk1_settings_capture(&s);
    char text[96];
    ASSERT_TRUE(bk1_settings_text(&s, text, sizeof text));
    // Ironrook defaults to full mode, starting as him; viewport enemies start on.
    EXPECT_STREQ(text, "1:0:0:0:0:0:1:1:0:0:1:0:0:0:0");
    // The text is a leading 1 followed by the fourteen fields in declaration order, joined by
    // colons. The mixed values make most swaps visible, and 262 must show up third from the end.
    Bk1Settings t = {1, 1, 0, 1, 1, 0, 1, 1, 1, 0, 1, 262, 0, 1};
    ASSERT_TRUE(bk1_settings_text(&t, text, sizeof text));
    EXPECT_STREQ(text, "1:1:1:0:1:1:0:1:1:1:0:1:262:0:1");
    // The full text is 31 characters plus the terminator, so ten bytes cannot hold it and the call
    // has to fail.
    EXPECT_FALSE(bk1_settings_text(&t, text, 10));
}

TEST(GameSettings, CommandLineMaskRecordsGroupsOutsideOnlinePlay) {
    bk1_net_set_session_for_test(false, false, 256);
    // The mask lasts for the whole process and earlier tests may have set bits, so the checks
    // compare with a snapshot instead of zero.
    uint32_t before = bk1_cli_option_mask();
    bk1_cli_note_option("--slowdown-report");  // report options set no bit
    EXPECT_EQ(bk1_cli_option_mask(), before);
    bk1_cli_note_option("--slowdown");
    bk1_cli_note_option("--widescreen-enemies");
    // Tests bits 3 and 5 together, one for each group just noted, and ignores the rest of the
    // mask.
    EXPECT_EQ(bk1_cli_option_mask() & 0x28u, 0x28u);
    uint32_t noted = bk1_cli_option_mask();
    bk1_net_set_session_for_test(true, true, 256);  // a peer's profile being applied
    bk1_cli_note_option("--slide");
    bk1_cli_note_option("--coop");
    EXPECT_EQ(bk1_cli_option_mask(), noted);
    bk1_net_set_session_for_test(false, false, 256);
}
