// Online play of the game through the session-key registry, as the netplay
// side drives it: the values each key accepts, the offers built from the
// Mods selection, feature qualification, and a whole session on the bench
// (apply, the online refusals, the restore at its end).
#include "engine/descriptor.h"
#include "engine/hooks.h"
#include "engine/present.h"
#include "engine/session.h"
#include "game/backport/donor.h"
#include "game/coop/coop.h"
#include "game/coop/play.h"
#include "game/module/module_testing.h"
#include "host/game_mods.h"
#include "game/module/net_timing.h"
#include "game/online.h"
#include "game/online_state.h"
#include "game/plugin.h"
#include "game/settings.h"
#include "game/widescreen/widescreen.h"
#include "host/netplay_internal.h"
#include "machine/machine.h"
#include "mods/api.h"
#include "mods/catalog.h"
#include "support/mods/mods_root.h"
#include "support/bench.h"
#include "window/settings_menu.h"
#include <gtest/gtest.h>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Co-op with both characters, shared view, slowdown on: acceptable to "bk1".
const char* const kProfile = "1:1:0:0:0:1:1:1:0:0:0:0:262:0:0";

void reset_all() {
    // Cleared first, because a running session refuses option changes and the settings apply below
    // goes through those options; cleared again after it, so that the test starts from an empty
    // net state.
    bk1_net_reset_for_test();
    // The fourteen values stand in the order of the profile text after its version number; with
    // them in force the description reads 1:0:0:0:0:0:1:1:0:0:1:0:0:0:0, which the offers test
    // expects.
    const Bk1Settings initial = {0, 0, 0, 0, 0, 1, 1, 0, 0, 1, 0, 0, 0, 0};  // as the process starts
    bk1_settings_apply(&initial, 0);
    bk1_net_reset_for_test();
    bk1_coop_set_hooks(false);
    bk1_coop_deselect();
    bk1_coop_clear_test_pokes_for_test();
    memset(&bk1_coop_state()->s, 0, sizeof(CoopState));
    nes_netplay_set_spectators_unqualified(0);
    nes_netplay_set_profile_seats(0);
    nes_netplay_set_input_player(-1);
    mod_catalog_get() = ModCatalog{};
    game_module_install_for_test(nullptr);
    bk4_donor_install_for_test(nullptr);
    bk4_donor_set_rom_path("");
    cyc_present_reset();
}

std::string target_crc() {
    char crc[16];
    snprintf(crc, sizeof crc, "%08x", cyc_descriptor()->target_crc32);
    return crc;
}

// `values` has to be whole TOML lines, each ending in a newline, as it is appended as it stands.
// The result ends in a newline too, so several calls can be joined with +.
std::string enabled(const std::string& package, const std::string& feature, const std::string& values = "") {
    std::string t = "[[feature]]\npackage_id = \"" + package + "\"\nid = \"" + feature + "\"\nenabled = true\n";
    return values.empty() ? t : t + "[feature.values]\n" + values;
}

// In TOML each `[[option.choice]]` belongs to the `[[option]]` last opened, so the choices must
// follow directly. The callers pass a `fallback` that is among `values`.
std::string choice_option(const std::string& feature, const std::string& id, const std::string& fallback,
                          const std::vector<std::string>& values) {
    std::string t = "[[option]]\nfeature = \"" + feature + "\"\nid = \"" + id + "\"\nlabel = \"" + id +
                    "\"\ntype = \"choice\"\ndefault = \"" + fallback + "\"\n";
    for (const std::string& v : values) t += "[[option.choice]]\nvalue = \"" + v + "\"\nlabel = \"" + v + "\"\n";
    return t;
}

// A mods root for the bench's game, opened through the game glue.
struct Catalog {
    ModsRoot root;
    void add(const std::string& id, const std::string& tables) { root.add(id, "1", tables, target_crc()); }
    void open(const std::string& state) {
        root.state(state);
        char message[256] = "";
        ASSERT_TRUE(game_module_mods_open(root.root.c_str(), message, sizeof message)) << message;
        ASSERT_TRUE(game_module_mods_ready());
    }
};

std::string offer(void (*get)(char*, size_t)) {
    // Zeroed, so a function that writes nothing gives an empty string. The longest offer, the
    // 64-digit sheet digest with its terminator, needs 65 of the 96 bytes.
    char text[96] = "";
    get(text, sizeof text);
    return text;
}

// The registry's effective text with some values replaced.
std::string session_text(const std::vector<std::pair<std::string, std::string>>& values) {
    char text[512];
    int n = cyc_session_write_effective(text, sizeof text);
    EXPECT_GT(n, 0);
    EXPECT_LT(n, (int)sizeof text);
    std::string out, rest = text;
    size_t at = 0;
    // Relies on each line, the last one included, ending in a newline, as `at` moves to one past
    // it. The match takes in the `=`, so a key is not mistaken for a longer one with the same
    // start. A name that the text lacks is passed over without notice.
    while (at < rest.size()) {
        size_t end = rest.find('\n', at);
        std::string line = rest.substr(at, end - at);
        at = end + 1;
        for (const auto& v : values)
            if (line.rfind(v.first + "=", 0) == 0) line = v.first + "=" + v.second;
        out += line + "\n";
    }
    return out;
}

class GameOnline : public ::testing::Test {
protected:
    void SetUp() override { reset_all(); }
    void TearDown() override { reset_all(); }
};

}  // namespace

TEST_F(GameOnline, KeysAreRegisteredInOrderOverTheDefaults) {
    char text[512];
    ASSERT_GT(cyc_session_write(text, sizeof text), 0);
    std::string t = text;
    // The newline in front ties each search to the start of a line, so the name inside another key
    // or value is not found.
    size_t timing = t.find("\ntiming="), vw = t.find("\nvw="), bk1 = t.find("\nbk1="), sheet = t.find("\nsheet=");
    ASSERT_NE(timing, std::string::npos);
    // The order matters: the profile's check on independent views reads the width that `vw` has
    // stored, so `vw` must be applied before `bk1`.
    EXPECT_LT(timing, vw);
    EXPECT_LT(vw, bk1);
    EXPECT_LT(bk1, sheet);
    EXPECT_NE(sheet, std::string::npos);
    // This game's operations replaced the netplay side's.
    EXPECT_FALSE(bk1_net_timing_apply("0:100"));
    char message[160];
    EXPECT_FALSE(cyc_session_apply(session_text({{"timing", "0:100"}}).c_str(), message, sizeof message));
    EXPECT_STREQ(message, "cannot apply timing=0:100");
}

TEST_F(GameOnline, NumbersAreDigitsOnlyAndBounded) {
    struct Case {
        const char* text;
        uint32_t max;
        bool ok;
        uint32_t value;
        const char* rest;
    } cases[] = {
        {"262", 262, true, 262, ""},     {"0:1", 262, true, 0, ":1"},   {"000000262", 262, true, 262, ""},
        {"263", 262, false, 0, ""},      {"+1", 262, false, 0, ""},     {"-1", 262, false, 0, ""},
        {" 1", 262, false, 0, ""},       {"", 262, false, 0, ""},       {"0000000001", 262, false, 0, ""},
        {"4294967558", 4294967295u, false, 0, ""},  {"999999999", 999999999, true, 999999999, ""},
    };
    // At most nine digits are read, so ten are refused even when the value is 1. 4294967558 is
    // 2^32 + 262 and would pass as 262 if it wrapped in 32 bits. Reading stops at the first
    // character that is not a digit and leaves the rest, as with 0:1, for the caller.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const char* p = c.text;
        uint32_t v = 12345;
        ASSERT_EQ(bk1_net_read_number(&p, c.max, &v), c.ok);
        if (c.ok) {
            EXPECT_EQ(v, c.value);
            EXPECT_STREQ(p, c.rest);
        } else {
            EXPECT_EQ(p, c.text) << "not advanced";
        }
    }
}

TEST_F(GameOnline, ProfileValuesRefused) {
    const char* const refused[] = {
        "1:1:0:0:0:1:1:1:0:0:0:0:262:0",        // 14 numbers
        "1:1:0:0:0:1:1:1:0:0:0:0:262:0:0:",     // trailing colon
        "1:1:0:0:0:1:1:1:0:0:0:0:263:0:0",      // above 262
        "1:1:0:0:0:1:1:1:0:0:0:0:4294967558:0:0",
        "+1:1:0:0:0:1:1:1:0:0:0:0:262:0:0",     // sign
        "1:1:0:0:0:1:1:1:0:0:0:0: 262:0:0",     // blank
        "1:1:0:0:0:1:1:1:0:0:0:0:-0:0:0",
        "1:0:0:0:0:1:1:1:0:0:0:0:262:0:0",      // coop 0
        "1:1:0:0:0:0:1:1:0:0:0:0:262:0:0",      // rook_requested 0
        "1:1:0:0:0:1:1:1:0:0:0:0:100:0:0",      // slowdown_lines 100
        "2:1:0:0:0:1:1:1:0:0:0:0:262:0:0",      // version
        "1:1:0:2:0:1:1:1:0:0:0:0:262:0:0",      // a switch of 2
        "1:1:0:0:0:1:1:1:0:0:0:0:262:0:0:0",    // 16 numbers
        "1:1:0:0:0:1:1:1:0:0:0:0:262:0:0x",
        "",
    };
    // An accepted value is fifteen numbers joined by colons with nothing after the last. The
    // checks below also hold that the text is judged before the snapshot is taken, so a refused
    // one leaves the live settings alone.
    for (const char* v : refused) {
        SCOPED_TRACE(v);
        EXPECT_FALSE(bk1_net_profile_apply(v));
        EXPECT_FALSE(bk1_net_state().snapshot.taken) << "refused before anything changed";
        EXPECT_FALSE(bk1_net_state().online);
    }
    EXPECT_FALSE(bk1_net_profile_apply(nullptr));
}

TEST_F(GameOnline, ProfileWithBackportsNeedsTheDonor) {
    testing::internal::CaptureStderr();
    // The 1 in fourteenth place asks for a backport, and `reset_all` has cleared the donor, so the
    // profile is refused with a message although its form is right. `find` is used because other
    // lines may surround it.
    EXPECT_FALSE(bk1_net_profile_apply("1:1:0:0:0:1:1:1:0:0:0:0:262:1:0"));
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[netplay] verify the Boltrunner 4 USA donor before enabling charge or slide\n"),
              std::string::npos)
        << err;
    EXPECT_FALSE(bk1_net_state().snapshot.taken);
}

TEST_F(GameOnline, IndependentViewsNeedTheStockSessionWidth) {
    ASSERT_TRUE(bk1_net_vw_apply("426"));
    // The third number asks for independent views, which need a session width of 256; 426 was
    // accepted by `vw` on its own. The refused profile leaves that width as it was.
    EXPECT_FALSE(bk1_net_profile_apply("1:1:1:0:0:1:1:1:0:0:0:0:262:0:0"));
    EXPECT_FALSE(bk1_net_state().online);
    EXPECT_EQ(bk1_net_state().width, 426);
}

TEST_F(GameOnline, TimingValues) {
    std::string ntsc = std::to_string(mach_region());
    const char* const refused[] = {"0:262x", "0:262:", "1:0", "0:100", "0: 262", "0:+262", "0:-4294967034",
                                   " 0:262",  "0",      "",    ":262",  "0:",     "2:0",    "00000000000:0"};
    ASSERT_EQ(mach_region(), 0) << "the bench machine is NTSC";
    // The form is region, colon, extra lines. The region has to equal the machine's, 0 here, and 0
    // and 262 are the line counts accepted below; -4294967034 is listed because it is 262 when
    // taken modulo 2^32.
    for (const char* v : refused) {
        SCOPED_TRACE(v);
        EXPECT_FALSE(bk1_net_timing_apply(v));
        EXPECT_FALSE(bk1_net_state().snapshot.taken);
    }
    std::string err;
    ASSERT_TRUE(bench_load(true, &err)) << err;
    ASSERT_TRUE(bk1_net_timing_apply("0:262"));
    EXPECT_EQ(mach_extra_scanlines(), 262);
    // The first key accepted takes the snapshot of the local settings, which the end of a session
    // puts back.
    EXPECT_TRUE(bk1_net_state().snapshot.taken);
    EXPECT_EQ(offer(bk1_net_timing_describe), "0:262");
    ASSERT_TRUE(bk1_net_timing_apply("0:0"));
    EXPECT_EQ(mach_extra_scanlines(), 0);
}

TEST_F(GameOnline, WidthValues) {
    for (const char* v : {"427", "866", "254", "0x100", "", "+256", " 256", "256 ", "-256", "0000000256"}) {
        SCOPED_TRACE(v);
        EXPECT_FALSE(bk1_net_vw_apply(v));
        EXPECT_FALSE(bk1_net_state().snapshot.taken);
    }
    EXPECT_TRUE(bk1_net_vw_apply("864"));
    EXPECT_EQ(bk1_net_state().width, 864);
    EXPECT_TRUE(bk1_net_vw_apply("256"));
    EXPECT_EQ(bk1_net_width(300), 300) << "not online yet";

    // Describe: the session width online, else 256 for independent views,
    // else the presentation width.
    cyc_present_set_width(512);
    EXPECT_EQ(offer(bk1_net_vw_describe), "512");
    bk1_coop_set_for_test(true, false, 1);
    EXPECT_EQ(offer(bk1_net_vw_describe), "256");
    bk1_net_set_session_for_test(true, false, 600);
    EXPECT_EQ(offer(bk1_net_vw_describe), "600");
    EXPECT_EQ(bk1_net_width(300), 600);
}

TEST_F(GameOnline, SheetIsTheArtDigest) {
    std::string own = offer(bk1_net_sheet_describe);
    ASSERT_EQ(own.size(), 64u);
    EXPECT_EQ(own.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_TRUE(bk1_net_sheet_apply(own.c_str()));
    std::string upper = own;
    for (char& c : upper) c = (char)toupper(c);
    if (upper != own) {
        EXPECT_FALSE(bk1_net_sheet_apply(upper.c_str()));
    }
    EXPECT_FALSE(bk1_net_sheet_apply(own.substr(0, 63).c_str()));
    EXPECT_FALSE(bk1_net_sheet_apply((own + "0").c_str()));
    // 64 digits and the terminator need 65 bytes, so this buffer is one short; the filled first
    // byte shows that the function wrote nothing rather than a cut-off digest.
    char small[64];
    memset(small, 'x', sizeof small);
    bk1_net_sheet_describe(small, sizeof small);
    EXPECT_EQ(small[0], 'x') << "nothing written below 65 characters";
}

TEST_F(GameOnline, OffersComeFromTheModsSelectionForGroupsNotGiven) {
    Catalog c;
    c.add("bolt-runner-usa.enhancement.widescreen",
          feature_table("widescreen") + choice_option("widescreen", "enemy_activation", "viewport", {"viewport", "classic"}));
    c.add("bolt-runner-usa.coop", feature_table("coop") + choice_option("coop", "coop-view", "shared", {"shared", "split"}) +
                                      choice_option("coop", "player-one", "boltrunner", {"boltrunner", "ironrook"}));
    c.add("bolt-runner-usa.enhancement.slowdown", feature_table("slowdown"));
    c.open(enabled("bolt-runner-usa.enhancement.widescreen", "widescreen") +
           enabled("bolt-runner-usa.coop", "coop", "player-one = \"ironrook\"\n") +
           enabled("bolt-runner-usa.enhancement.slowdown", "slowdown"));
    ASSERT_FALSE(bk1_ws_enabled());
    cyc_present_set_width(256);

    Bk1Settings s;
    bk1_net_effective_settings(&s);
    EXPECT_EQ(s.widescreen, 1);
    EXPECT_EQ(s.widescreen_viewport_enemies, 1);
    EXPECT_EQ(s.coop, 1);
    EXPECT_EQ(s.independent_views, 0);
    EXPECT_EQ(s.coop_p1_rook, 1);
    EXPECT_EQ(s.rook_requested, 1) << "co-op plays both characters";
    EXPECT_EQ(s.slowdown_lines, 262);
    EXPECT_EQ(offer(bk1_net_vw_current), "426") << "the stock width is raised";
    EXPECT_EQ(offer(bk1_net_timing_current), "0:262");
    // The selection shows at the second number (co-op), the fourth (player one as Ironrook), the
    // sixth (both characters), the tenth (widescreen) and the thirteenth (262 lines). The
    // description below, from the live settings, has 0 in all five.
    EXPECT_EQ(offer(bk1_net_profile_current), "1:1:0:1:0:1:1:1:0:1:1:0:262:0:0");
    EXPECT_EQ(offer(bk1_net_profile_describe), "1:0:0:0:0:0:1:1:0:0:1:0:0:0:0") << "describe reads the live state";
    cyc_present_set_width(512);
    EXPECT_EQ(offer(bk1_net_vw_current), "512");

    // Groups given on the command line keep their live values.
    bk1_cli_note_option("--widescreen-enemies");
    bk1_cli_note_option("--slowdown");
    bk1_cli_note_option("--coop-report");  // report options set no bit
    EXPECT_EQ(bk1_cli_option_mask(), 0x28u);
    // One option is enough to take its whole group from the live settings: the widescreen number
    // falls from 1 to 0, and the width offered is 256 although the presentation is still set to
    // 512. Co-op, whose group has no bit set, still comes from the selection.
    EXPECT_EQ(offer(bk1_net_vw_current), "256");
    EXPECT_EQ(offer(bk1_net_timing_current), "0:0");
    EXPECT_EQ(offer(bk1_net_profile_current), "1:1:0:1:0:1:1:1:0:0:1:0:0:0:0");
}

TEST_F(GameOnline, QualificationWalksTheEnabledFeatures) {
    Catalog c;
    c.add("bolt-runner-usa.coop", feature_table("coop"));
    c.add("bolt-runner-usa.extra.toy", feature_table("toy") + feature_table("other"));
    c.open(enabled("bolt-runner-usa.coop", "coop") +
           "[[feature]]\npackage_id = \"bolt-runner-usa.extra.toy\"\nid = \"other\"\nenabled = false\n");
    // `toy` has no state entry and `other` is disabled, so the walk finds co-op alone to judge; a
    // feature counts only when it is enabled.
    testing::internal::CaptureStderr();
    EXPECT_TRUE(bk1_net_qualify_features()) << "a disabled feature outside the table is ignored";
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    mod_catalog_get() = ModCatalog{};
    Catalog d;
    d.add("bolt-runner-usa.coop", feature_table("coop"));
    d.add("bolt-runner-usa.extra.toy", feature_table("toy"));
    d.open(enabled("bolt-runner-usa.coop", "coop") + enabled("bolt-runner-usa.extra.toy", "toy"));
    testing::internal::CaptureStderr();
    // `kProfile` is well formed, so the refusal can come only from the enabled `toy` feature.
    // Stderr is compared whole: co-op, which qualifies, must not be named.
    EXPECT_FALSE(bk1_net_profile_apply(kProfile));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[netplay] unqualified feature: bolt-runner-usa.extra.toy/toy\n");
    EXPECT_FALSE(bk1_net_state().snapshot.taken);
}

TEST_F(GameOnline, TestPokeOnTheCommandLineBlocksTheProfile) {
    bk1_plugin_install_for_test(nullptr);
    bk1_plugin_parse_option(nullptr, "--coop-test-poke", "5:2:006A:10");
    // The option is noted when it is parsed, and its bit 0x40 alone is enough to refuse a profile
    // that is otherwise valid; the refusal again comes before the snapshot.
    EXPECT_EQ(bk1_cli_option_mask(), 0x40u);
    EXPECT_FALSE(bk1_net_profile_apply(kProfile));
    EXPECT_FALSE(bk1_net_state().snapshot.taken);
}

// A session on the bench: the host's text applied through the registry,
// the online refusals while it runs, then the end of the session.
TEST_F(GameOnline, SessionOnTheBench) {
    std::string err;
    ASSERT_TRUE(bench_load(true, &err)) << err;
    ASSERT_TRUE(cyc_hooks_bind());
    bk1_plugin_install_for_test(nullptr);
    Catalog c;
    c.add("bolt-runner-usa.coop", feature_table("coop") +
                                      choice_option("coop", "online-input", "seat", {"seat", "device1", "device2"}));
    c.open(enabled("bolt-runner-usa.coop", "coop", "online-input = \"device2\"\n"));
    cyc_present_set_mode(CYC_PRESENT_16_9);
    bench_frames(2);
    Bk1Settings before;
    char before_text[96];
    ASSERT_TRUE(bk1_settings_text(bk1_settings_capture(&before), before_text, sizeof before_text));
    int32_t mode_before = cyc_present_mode();

    char message[160] = "";
    // The 1 in third place of the profile asks for independent views, which is why `vw` is set to
    // 256 here. Keys that are not listed, such as `sheet`, keep their effective value and so match
    // this machine's own.
    std::string text = session_text({{"timing", "0:262"}, {"vw", "256"}, {"bk1", "1:1:1:0:0:1:1:1:0:0:0:0:262:0:0"}});
    ASSERT_TRUE(cyc_session_apply(text.c_str(), message, sizeof message)) << message << "\n" << text;

    EXPECT_TRUE(bk1_net_session_active());
    EXPECT_TRUE(bk1_coop_enabled());
    EXPECT_EQ(bk1_coop_view(), 2) << "no local seat: player one's view";
    EXPECT_EQ(mach_extra_scanlines(), 262);
    EXPECT_EQ(bk1_net_width(864), 256);
    EXPECT_EQ(nes_net_profile_seats(), 2);
    EXPECT_EQ(nes_net_spectators_unqualified(), 1);
    // The stored choice `device2` becomes player index 1, counted from 0; with no session the
    // override is -1.
    EXPECT_EQ(nes_net_input_override(), 1) << "online-input device2";
    EXPECT_EQ(mod_local_only_first(), nullptr) << "the co-op development label is gone";

    // Online: only the view may change, and only between independent views.
    EXPECT_FALSE(bk1_plugin_parse_option(nullptr, "--coop", "off"));
    EXPECT_FALSE(bk1_plugin_parse_option(nullptr, "--slowdown", "off"));
    EXPECT_TRUE(bk1_plugin_parse_option(nullptr, "--coop-view", "p2"));
    EXPECT_EQ(bk1_cli_option_mask(), 0u) << "nothing noted online";
    const GameModule* m = bk1_plugin_get();
    ASSERT_EQ(m->setting_count, 1u);
    // Choice 0 is the shared view, which does not fit a session of independent views; 1 to 3 are
    // split, player one and player two.
    EXPECT_FALSE(m->setting_allowed(m->context, &m->settings[0], 0));
    for (int choice = 1; choice <= 3; choice++) EXPECT_TRUE(m->setting_allowed(m->context, &m->settings[0], choice));
    bench_frames(3);
    EXPECT_TRUE(bk1_coop_enabled());

    testing::internal::CaptureStderr();
    // Both calls fall inside one capture and the output is compared whole, so the restore has to
    // report once: exactly one line may appear over the two.
    cyc_session_notify_keys();  // the restore of "timing", "vw" and "bk1"
    cyc_session_notify_keys();
    std::string out = testing::internal::GetCapturedStderr();
    char want[512];
    // `before_text` is used for both expected and actual, so the settings must come back exactly.
    // The offers still begin 1:1 because co-op stays enabled in the Mods selection, though the
    // live setting is off again.
    snprintf(want, sizeof want,
             "BK1_NET_RESTORE applied=1 expected=%s actual=%s expected_offer=%s next_offer=%s expected_view=0 "
             "actual_view=0 expected_lines=0 actual_lines=0\n",
             before_text, before_text, "1:1:0:0:0:1:1:1:0:0:1:0:0:0:0", "1:1:0:0:0:1:1:1:0:0:1:0:0:0:0");
    EXPECT_EQ(out, want);
    EXPECT_FALSE(bk1_net_session_active());
    EXPECT_FALSE(bk1_coop_enabled());
    EXPECT_EQ(bk1_coop_view(), 0);
    EXPECT_EQ(cyc_present_mode(), mode_before);
    EXPECT_EQ(mach_extra_scanlines(), 0);
    EXPECT_EQ(nes_net_profile_seats(), 0);
    EXPECT_EQ(nes_net_spectators_unqualified(), 0);
    EXPECT_EQ(nes_net_input_override(), -1);
    EXPECT_TRUE(bk1_plugin_parse_option(nullptr, "--coop", "on")) << "local changes pass again";
}

namespace {

std::vector<std::string> routed;

bool refuse_no_flicker_on(void*, const char* name, const char* value) {
    // Logged before the verdict, so the refused call is in the list too.
    routed.push_back(std::string(name) + " " + value);
    return !(strcmp(name, "--no-flicker") == 0 && strcmp(value, "on") == 0);
}

// Goes into the same list as the options, so a restart at any point would add an entry that `want`
// does not have.
void count_start(void*) { routed.push_back("start"); }

}  // namespace

// A refused option inside the "bk1" apply: the snapshot's settings go back
// through the router for seat 0, nothing restarts, and the key is refused.
TEST_F(GameOnline, FailedSettingsApplyPutsTheSnapshotBack) {
    static const GameModuleOption kTable[] = {
        {"--coop", 1, nullptr},       {"--coop-p1", 1, nullptr},    {"--coop-view", 1, nullptr},
        {"--coop-wait-both", 1, nullptr}, {"--weapon-cycle", 1, nullptr}, {"--widescreen", 1, nullptr},
        {"--widescreen-enemies", 1, nullptr}, {"--no-flicker", 1, nullptr}, {"--slowdown", 1, nullptr},
        {"--charge", 1, nullptr},     {"--slide", 1, nullptr},
    };
    static GameModule records[8];
    const GameModule* list[8];
    for (int i = 0; i < 8; i++) {
        records[i] = GameModule{};
        records[i].start = count_start;
        list[i] = &records[i];
    }
    // Only record 5 carries options, so the calls that the router passes on land in
    // `refuse_no_flicker_on`; the other records are there to log a start.
    records[5].options = kTable;
    records[5].option_count = sizeof kTable / sizeof kTable[0];
    records[5].parse_option = refuse_no_flicker_on;
    bk1_plugin_install_for_test(list);
    routed.clear();
    // The twelfth number turns no-flicker on, the eighth option to be routed. That one is refused,
    // so slowdown, charge and slide are not tried, and all eleven options are then routed again
    // with the snapshot's values.
    EXPECT_FALSE(bk1_net_profile_apply("1:1:0:0:0:1:1:1:0:0:0:1:262:0:0"));
    bk1_plugin_install_for_test(nullptr);
    std::vector<std::string> want = {
        "--coop on", "--coop-p1 boltrunner", "--coop-view shared", "--coop-wait-both off", "--weapon-cycle off",
        "--widescreen off", "--widescreen-enemies classic", "--no-flicker on",
        // the snapshot: the live settings as the process starts
        "--coop off", "--coop-p1 boltrunner", "--coop-view shared", "--coop-wait-both off", "--weapon-cycle off",
        "--widescreen off", "--widescreen-enemies viewport", "--no-flicker off", "--slowdown off", "--charge off",
        "--slide off",
    };
    EXPECT_EQ(routed, want);
    EXPECT_FALSE(bk1_net_state().online);
    EXPECT_FALSE(bk1_net_state().applying);
    EXPECT_EQ(bk1_cli_option_mask(), 0u) << "a peer's settings are not command-line options";
}

TEST_F(GameOnline, CompositeIsComplete) {
    bk1_plugin_install_for_test(nullptr);
    const GameModule* m = bk1_plugin_get();
    // A frozen count: an option added to a module or lost in joining the tables shows here, and
    // the two names pin the ends of the order.
    EXPECT_EQ(m->option_count, 22u);
    EXPECT_STREQ(m->options[0].name, "--widescreen");
    EXPECT_STREQ(m->options[m->option_count - 1].name, "--flicker-report");

    std::string err;
    ASSERT_TRUE(bench_load(true, &err)) << err;
    ASSERT_TRUE(cyc_hooks_bind());
    Bk1Settings s = {};
    s.coop = s.independent_views = s.rook_requested = s.rook_full = s.rook_start_as = 1;
    ASSERT_TRUE(bk1_plugin_parse_option(nullptr, "--coop", "on"));
    ASSERT_TRUE(bk1_plugin_parse_option(nullptr, "--coop-view", "split"));
    // The second argument is the local seat. The settings say only that views are independent, so
    // the view itself depends on what was chosen before: split, 1, is kept, while shared, 0,
    // cannot stay and becomes the seat's own, 2 + 1 = 3.
    ASSERT_TRUE(bk1_settings_apply(&s, 1));
    EXPECT_EQ(bk1_coop_view(), 1) << "a split local view stays split";
    ASSERT_TRUE(bk1_plugin_parse_option(nullptr, "--coop-view", "shared"));
    ASSERT_TRUE(bk1_settings_apply(&s, 1));
    EXPECT_EQ(bk1_coop_view(), 3) << "seat 1 from the shared view: player two";
}
