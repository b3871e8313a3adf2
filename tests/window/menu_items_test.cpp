// In-game menu rows and callbacks against a fake host: settings clamps, the
// window-scale row greyed in fullscreen, quit arming, the states rows, the
// rows refused online, mod rows from a fake Mods page provider, and a save the
// settings file refuses.
#include "host/netplay.h"
#include "states_fixture.h"
#include "support/fixtures.h"
#include "support/temp_folder.h"
#include "window/menu_items.h"
#include "window/states.h"
#include "window/settings_merge.h"
#include "window/window.h"
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The menu gets a pointer to this object, so tests can change a field directly and the rows see it
// at once.
CycSettings menu_settings;
// A clock that moves only when a test adds to it, which lets the quit limit be checked to the
// millisecond without waiting.
uint64_t now_ms = 1000;
// Counts of the host callbacks. SetUp clears them, so each test can expect exact numbers.
int quits, applies, saves, mod_changes;
bool online_now;

uint64_t fake_ms() { return now_ms; }
void fake_quit() { quits++; }
void fake_apply() { applies++; }
void fake_save() { saves++; }
void fake_mod_change() { mod_changes++; }
bool fake_online() { return online_now; }

// Fake Mods page provider: `features` features, each with one boolean and
// one choice option.
struct FeatureRow {
    // The provider functions are stored as void pointers, so the compiler can't compare this
    // layout with the one the menu uses. Field order, array sizes and integer widths must
    // therefore stay in step with the menu's side.
    char feature_id[96], package_id[96], version[32], package_name[128], feature_name[128], author[96];
    char links[8][320];
    int32_t link_count;
    char description[512], source_label[128], source_address[256], group[96], status[256];
    int32_t enabled, option_count, needs_attention, camera_controls, developer_only, maturity;
};
struct OptionRow {
    // Bound by layout in the same way as FeatureRow. In this fake, type 0 is the boolean option
    // and type 1 the choice.
    char id[96], label[128], description[512], group[96], value[128], default_value[128];
    int32_t type;
    int64_t min, max, step;
    int32_t choice_count, disabled;
};
struct ChoiceRow {
    char value[128], label[128];
};
int features = 2;
// SetUp gives this 64 entries and the fake indexes it without a check, so a test may set features
// to 64 at most.
std::vector<int> feature_on;
// Option values are kept once and shared by all features, because option_row and set_option ignore
// which feature is asked for.
std::string bool_value = "false", choice_value = "b";
std::string last_set;
int plays;
bool play_ok = true;

int feature_count(void*) { return features; }
int feature_row(void*, int i, FeatureRow* row) {
    // A return of 0 says that there is no such row. Fields not written below keep whatever the
    // caller had in them.
    if (i < 0 || i >= features) return 0;
    snprintf(row->feature_id, 96, "f%d", i);
    snprintf(row->package_id, 96, "pkg");
    snprintf(row->feature_name, 128, "Feature %d", i);
    snprintf(row->description, 512, "About %d", i);
    row->enabled = feature_on[(size_t)i];
    return 1;
}
int option_row(void*, const char*, const char*, int i, OptionRow* row) {
    // The flag has no description, which lets a test see what help text the menu makes without
    // one.
    if (i == 0) {
        snprintf(row->id, 96, "flag");
        snprintf(row->label, 128, "Flag");
        snprintf(row->value, 128, "%s", bool_value.c_str());
        row->type = 0;
        return 1;
    }
    if (i == 1) {
        snprintf(row->id, 96, "pick");
        snprintf(row->label, 128, "Pick");
        snprintf(row->description, 512, "choose one");
        snprintf(row->value, 128, "%s", choice_value.c_str());
        row->type = 1;
        return 1;
    }
    // Index 2 and up end the list, so each feature has exactly two options.
    return 0;
}
int option_choice(void*, const char*, const char*, const char*, int i, ChoiceRow* row) {
    if (i < 0 || i > 2) return 0;
    // Index 0 gives "a" with "Choice A", index 2 gives "c" with "Choice C". The values differ from
    // the labels, so a test can tell which of the two the menu writes back.
    snprintf(row->value, 128, "%c", 'a' + i);
    snprintf(row->label, 128, "Choice %c", 'A' + i);
    return 1;
}
int set_feature(void*, const char*, const char* feature, int on) {
    // The index is read back from the id made in feature_row: "f12" without its first letter is
    // 12.
    feature_on[(size_t)atoi(feature + 1)] = on;
    return 1;
}
int set_option(void*, const char*, const char*, const char* option, const char* value) {
    // Keeps the exact text the menu sent, such as "pick=c", before the value is stored.
    last_set = std::string(option) + "=" + value;
    if (std::string(option) == "flag") bool_value = value;
    else choice_value = value;
    return 1;
}
int play(void*, const char*) {
    // Counted even when the call is told to fail, so the number is attempts and not successes.
    plays++;
    return play_ok ? 1 : 0;
}
const char* last_error(void*) { return "catalog says no"; }

// The provider is passed as a bare table where the position decides the meaning. Entries that
// SetUp doesn't fill stay null.
void* page_ops[31];

class MenuItems : public testing::Test {
protected:
    void SetUp() override {
        // Comes first because it prepares the cyc_states.host that create copies as its starting
        // point.
        states_setup(fresh_temp_dir("menu_items") + "/game.cycstate");
        cyc_settings_defaults(&menu_settings);
        quits = applies = saves = mod_changes = plays = 0;
        online_now = false;
        now_ms = 1000;
        features = 2;
        feature_on.assign(64, 0);
        bool_value = "false";
        choice_value = "b";
        play_ok = true;
        memset(page_ops, 0, sizeof page_ops);
        page_ops[12] = (void*)play;
        page_ops[13] = (void*)last_error;
        page_ops[14] = (void*)feature_count;
        page_ops[15] = (void*)feature_row;
        page_ops[16] = (void*)option_row;
        page_ops[17] = (void*)option_choice;
        page_ops[18] = (void*)set_feature;
        page_ops[19] = (void*)set_option;
        // The online check is a global hook, not part of the host, so it is replaced here and must
        // be restored in TearDown.
        cyc_menu_online = fake_online;
    }
    void TearDown() override {
        // The menu goes before the states, since its host was copied from theirs and its rows act
        // on them.
        cyc_menu_destroy();
        cyc_menu_online = nes_netplay_active;
        states_teardown();
    }
    QuiSettingsMenu* create(bool with_mods, bool back_to_room = false, void (*save)() = fake_save,
                            const char* (*refusal)() = nullptr) {
        // Starts from the states fixture's host, so the state rows work against the fake game,
        // then replaces the parts these tests watch. A null mods_page gives a menu without mod
        // rows.
        CycMenuHostConfig host = cyc_states.host;
        host.back_to_room = back_to_room;
        host.settings = &menu_settings;
        host.milliseconds = fake_ms;
        host.request_quit = fake_quit;
        host.apply_display_mode = fake_apply;
        host.save_settings = save;
        host.settings_refusal = refusal;
        host.after_mod_change = fake_mod_change;
        host.title = "game";
        host.image_path = "game.nes";
        host.mods_page = with_mods ? page_ops : nullptr;
        return cyc_menu_create(&host);
    }
    // Returns null for a key that isn't there, which tests use to show that a row is absent. The
    // pointer leads into the current menu's item array, so look it up again after another create.
    const QuiSettingsMenuItem* item(const char* key) {
        QuiSettingsMenu* m = cyc_menu_get();
        for (size_t i = 0; i < m->spec.item_count; i++)
            if (strcmp(m->spec.items[i].key, key) == 0) return &m->spec.items[i];
        return nullptr;
    }
    int get(const char* key) {
        // A value no row uses, so a failed read can't pass for a real setting.
        int v = -999;
        EXPECT_TRUE(cyc_menu_get_value(nullptr, item(key), &v)) << key;
        return v;
    }
};

}  // namespace

TEST_F(MenuItems, RowsOfACartridgeImage) {
    QuiSettingsMenu* m = create(false);
    ASSERT_NE(m, nullptr);
    std::vector<std::string> cats;
    for (size_t c = 0; c < m->category_count; c++) cats.push_back(m->categories[c]);
    EXPECT_EQ(cats, (std::vector<std::string>{"Display", "Graphics", "Audio", "System", "Controls"}));
    EXPECT_EQ(item("cyc.shortcut.0"), nullptr);  // the disk button only for a disk image
    ASSERT_NE(item("cyc.shortcut.1"), nullptr);
    // rfind with position 0 tests for a prefix. The text after it is left open, and is only
    // printed on failure.
    EXPECT_EQ(std::string(item("cyc.shortcut.1")->label).rfind("Menu: ", 0), 0u) << item("cyc.shortcut.1")->label;
    EXPECT_FALSE(cyc_menu_item_enabled(nullptr, item("cyc.shortcut.1")));
    EXPECT_EQ(item("cyc.zapper.mouse"), nullptr);
    EXPECT_STREQ(m->spec.subtitle, "NES");
    ASSERT_NE(item("cyc.quit"), nullptr);
    // The order inside System matters beyond this test: keyboard navigation reaches Quit as the
    // second row.
    EXPECT_EQ(qui_settings_menu_find_item(m, 3, 0), item("system.resume"));
    EXPECT_EQ(qui_settings_menu_find_item(m, 3, 1), item("cyc.quit"));
}

TEST_F(MenuItems, SettingsRowsClampAndSave) {
    create(false);
    struct Row {
        const char* key;
        // Values outside a range are accepted and moved to the nearest limit, not refused: volume
        // 150 becomes 100, scale 0 becomes 1 and 12 becomes 8.
        int value, stored;
    } rows[] = {{"audio.volume", 150, 100}, {"display.window_scale", 0, 1}, {"display.window_scale", 12, 8},
                {"display.fullscreen", 5, 2}, {"graphics.linear_filter", 7, 1}, {"audio.enabled", 0, 0}};
    for (const Row& r : rows) {
        EXPECT_TRUE(cyc_menu_set_value(nullptr, item(r.key), r.value));
        EXPECT_EQ(get(r.key), r.stored) << r.key;
    }
    // One call per change, including the audio and filter rows, so display settings are applied
    // again whichever row was set.
    EXPECT_EQ(applies, 6);
    // Depends on the table above, where fullscreen 5 was stored as 2.
    EXPECT_FALSE(cyc_menu_item_enabled(nullptr, item("display.window_scale")));  // fullscreen is 2
    menu_settings.fullscreen = 0;
    EXPECT_TRUE(cyc_menu_item_enabled(nullptr, item("display.window_scale")));
    // Through the model: an accepted change saves the settings.
    QuiSettingsMenu* m = cyc_menu_get();
    qui_settings_menu_open(m);
    qui_settings_menu_select_category(m, 2);  // Audio
    m->item_index = 1;                         // Volume
    menu_settings.volume = 50;
    qui_settings_menu_input(m, QUI_NAV_RIGHT, 1, 0);
    EXPECT_EQ(menu_settings.volume, 55);
    // Only this last change was saved. The six direct cyc_menu_set_value calls above did not save
    // anything, because saving belongs to the menu model's input path.
    EXPECT_EQ(saves, 1);
}

// A change the settings file cannot take (a config.ini near the size cap)
// says why in the menu in place of "Saved", through the window's own save,
// and the file stays as it was.
TEST_F(MenuItems, RefusedSaveSaysWhyWhereTheSettingChanged) {
    TempFolder dir("menu_refusal");
    const std::string path = dir.file("config.ini");
    // The fixed text adds 12 bytes to the CYC_SETTINGS_FILE_MAX - 1012 filler, so the file is
    // exactly 1000 bytes below the cap. It is still readable, but the settings to be added no
    // longer fit.
    const std::string near_cap = "[Display]\n#" + std::string(CYC_SETTINGS_FILE_MAX - 1012, 'x') + "\n";
    write_text_file(path, near_cap);
    snprintf(cyc_win.settings_path, sizeof cyc_win.settings_path, "%s", path.c_str());
    cyc_win.settings_unreadable = false;
    // Uses the window's real save and refusal functions in place of the fakes, so this test writes
    // to the file named in cyc_win.
    create(false, false, cyc_window_save_settings, cyc_window_settings_refusal);
    QuiSettingsMenu* m = cyc_menu_get();
    qui_settings_menu_open(m);
    qui_settings_menu_select_category(m, 2);  // Audio
    m->item_index = 1;                         // Volume
    menu_settings.volume = 50;
    testing::internal::CaptureStderr();  // the log line, once per reason
    qui_settings_menu_input(m, QUI_NAV_RIGHT, 1, 0);
    EXPECT_STREQ(m->toast, "config.ini would pass 1 MiB with this program's settings; left as it is");
    // Compares the whole text, so a partial write would show as well as a full one.
    EXPECT_EQ(read_text_file(path), near_cap);
    // Room again: the next change is saved and says so.
    write_text_file(path, "[Display]\n");
    qui_settings_menu_input(m, QUI_NAV_RIGHT, 1, 0);
    testing::internal::GetCapturedStderr();
    EXPECT_STREQ(m->toast, "Saved");
    EXPECT_NE(read_text_file(path).find("Volume = "), std::string::npos);
    // cyc_win is global and outlives the test, so the path is cleared to keep later saves away
    // from this folder.
    cyc_win.settings_path[0] = 0;
}

// The row stays armed (its confirmation shown in place of its label) until
// the second press, the 3 s limit or the menu closing.
TEST_F(MenuItems, QuitNeedsTwoPressesWithinThreeSeconds) {
    QuiSettingsMenu* m = create(false);
    const QuiSettingsMenuItem* quit = item("cyc.quit");
    qui_settings_menu_open(m);
    EXPECT_EQ(qui_settings_menu_item_armed(m, quit), nullptr);
    // The first press returns false because nothing has been carried out yet; only the confirming
    // press returns true and calls request_quit.
    EXPECT_FALSE(cyc_menu_activate(nullptr, quit));
    EXPECT_STREQ(m->toast, "Press again to quit");
    EXPECT_STREQ(qui_settings_menu_item_armed(m, quit), "Press again to quit");
    EXPECT_EQ(qui_settings_menu_item_armed(m, item("cyc.states")), nullptr) << "only the Quit row";
    // Armed at 1000, now 3999: the last millisecond in which the second press still counts.
    now_ms += 2999;
    EXPECT_STREQ(qui_settings_menu_item_armed(m, quit), "Press again to quit");
    EXPECT_TRUE(cyc_menu_activate(nullptr, quit));
    EXPECT_EQ(quits, 1);
    EXPECT_EQ(qui_settings_menu_item_armed(m, quit), nullptr) << "confirmed";

    qui_settings_menu_close(m);
    qui_settings_menu_open(m);
    EXPECT_FALSE(cyc_menu_activate(nullptr, quit));
    qui_settings_menu_close(m);  // closing and opening disarms
    EXPECT_EQ(qui_settings_menu_item_armed(m, quit), nullptr);
    qui_settings_menu_open(m);
    now_ms += 10;
    EXPECT_FALSE(cyc_menu_activate(nullptr, quit));
    EXPECT_EQ(quits, 1);
    // Armed at 4009, now 7009. Exactly 3000 ms is already too late, so the limit itself is outside
    // the window.
    now_ms += 3000;  // too late: the row shows its label again and the press arms it anew
    EXPECT_EQ(qui_settings_menu_item_armed(m, quit), nullptr);
    EXPECT_FALSE(cyc_menu_activate(nullptr, quit));
    EXPECT_EQ(quits, 1);
    // The menu was made offline, yet the confirmation text follows the online state at the moment
    // of the press. The row's label does not, as QuitRowSaysWhereItLeads checks.
    online_now = true;
    qui_settings_menu_close(m);
    qui_settings_menu_open(m);
    EXPECT_FALSE(cyc_menu_activate(nullptr, quit));
    EXPECT_STREQ(m->toast, "Press again to leave the match");
    EXPECT_STREQ(qui_settings_menu_item_armed(m, quit), "Press again to leave the match");
}

// The row names where it leads: the program closes, or the match ends and
// the launcher's room comes back when the launcher arranged the match.
TEST_F(MenuItems, QuitRowSaysWhereItLeads) {
    const struct {
        bool online, back_to_room;
        const char *label, *help;
    } rows[] = {
        {false, false, "Quit", "Close the program (the game's save is written first)."},
        {false, true, "Quit", "Close the program (the game's save is written first)."},
        {true, true, "Leave match", "Leave the match and go back to the room in the launcher."},
        {true, false, "Leave match", "Leave the match and close the program."},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::string(r.online ? "online" : "offline") + (r.back_to_room ? ", from the launcher" : ""));
        online_now = r.online;
        // Each case makes a new menu over the previous one, so the item is looked up again
        // afterwards.
        create(false, r.back_to_room);
        EXPECT_STREQ(item("cyc.quit")->label, r.label);
        EXPECT_STREQ(item("cyc.quit")->help, r.help);
    }
    online_now = false;
    create(false, true);
    online_now = true;
    EXPECT_STREQ(item("cyc.quit")->label, "Quit") << "the rows are made once, when the menu is";
}

TEST_F(MenuItems, StatesRowsOpenThePanelAndCloseTheMenu) {
    QuiSettingsMenu* m = create(false);
    qui_settings_menu_open(m);
    EXPECT_TRUE(cyc_menu_item_enabled(nullptr, item("cyc.states")));
    EXPECT_TRUE(cyc_menu_activate(nullptr, item("cyc.rewind")));
    // Mode 2 is the rewind panel and 0 means that no panel is open.
    EXPECT_EQ(cyc_states.mode, 2);
    EXPECT_FALSE(qui_settings_menu_is_open(m));
    EXPECT_TRUE(cyc_menu_is_open());  // the panel counts as open
    cyc_menu_nav(QUI_NAV_MENU, 0);    // ignored while the panel is open
    EXPECT_FALSE(qui_settings_menu_is_open(m));
    cyc_menu_toggle();  // the menu key closes the panel first
    EXPECT_EQ(cyc_states.mode, 0);
    EXPECT_STREQ(cyc_states.status, "Closed without loading a state");
    cyc_menu_toggle();
    EXPECT_TRUE(qui_settings_menu_is_open(m));
    // The host can forbid states at any time. The row is greyed, and activating it anyway is
    // refused too, so the menu stays open instead of giving way to a panel.
    fake_host.allowed = false;
    EXPECT_FALSE(cyc_menu_item_enabled(nullptr, item("cyc.states")));
    EXPECT_FALSE(cyc_menu_activate(nullptr, item("cyc.states")));
    EXPECT_TRUE(qui_settings_menu_is_open(m));
}

TEST_F(MenuItems, ModRowsReadWriteAndCommit) {
    create(true);
    // Mod rows are numbered in one run: 0 is Feature 0, 1 its flag, 2 its pick, and 3 to 5 repeat
    // this for Feature 1.
    ASSERT_NE(item("cyc.mod.5"), nullptr);  // 2 features x (feature + 2 options)
    EXPECT_EQ(item("cyc.mod.6"), nullptr);
    const QuiSettingsMenuItem* feature = item("cyc.mod.0");
    EXPECT_STREQ(feature->label, "Feature 0");
    EXPECT_STREQ(feature->help, "About 0");
    EXPECT_EQ(feature->kind, QUI_ITEM_TOGGLE);
    const QuiSettingsMenuItem* pick = item("cyc.mod.2");
    EXPECT_EQ(pick->kind, QUI_ITEM_CHOICE);
    // An option's help starts with its feature's name, as labels such as "Pick" repeat between
    // features. Without a description only the name is left.
    EXPECT_STREQ(pick->help, "Feature 0: choose one");
    EXPECT_STREQ(item("cyc.mod.1")->help, "Feature 0");
    ASSERT_EQ(pick->option_count, 3u);
    EXPECT_STREQ(pick->option_labels[2], "Choice C");

    EXPECT_EQ(get("cyc.mod.0"), 0);
    EXPECT_FALSE(cyc_menu_item_enabled(nullptr, item("cyc.mod.1")));  // feature off
    EXPECT_TRUE(cyc_menu_set_value(nullptr, feature, 1));
    // A change is written to the provider first and then committed by play. The host's
    // after_mod_change follows, here once.
    EXPECT_EQ(plays, 1);
    EXPECT_EQ(mod_changes, 1);
    EXPECT_STREQ(cyc_menu_get()->toast, "Mod setting applied");
    EXPECT_TRUE(cyc_menu_item_enabled(nullptr, item("cyc.mod.1")));
    // The menu works with indexes while the provider works with texts: "b" is second in a, b, c
    // and reads as 1, and writing 2 sends "c".
    EXPECT_EQ(get("cyc.mod.2"), 1);  // "b"
    EXPECT_TRUE(cyc_menu_set_value(nullptr, pick, 2));
    EXPECT_EQ(last_set, "pick=c");
    EXPECT_FALSE(cyc_menu_set_value(nullptr, pick, 3));  // outside the list
    EXPECT_TRUE(cyc_menu_set_value(nullptr, item("cyc.mod.1"), 1));
    EXPECT_EQ(last_set, "flag=true");
    EXPECT_EQ(get("cyc.mod.1"), 1);

    play_ok = false;
    EXPECT_FALSE(cyc_menu_set_value(nullptr, item("cyc.mod.1"), 0));
    // When the commit fails the setter returns false and the provider's own error text becomes the
    // toast.
    EXPECT_STREQ(cyc_menu_get()->toast, "catalog says no");

    online_now = true;
    EXPECT_FALSE(cyc_menu_item_enabled(nullptr, feature));
    // Greying the row is not the only barrier: a direct set is refused as well while online. The
    // volume row shows that ordinary settings stay open.
    EXPECT_FALSE(cyc_menu_set_value(nullptr, feature, 0));
    EXPECT_TRUE(cyc_menu_item_enabled(nullptr, item("audio.volume")));
}

TEST_F(MenuItems, AtMostFortyEightModRows) {
    // 60 features with 3 rows each would make 180 rows. The first 48 cover 48 / 3 = 16 whole
    // features, so row 45 is Feature 15 and row 47 is its pick.
    features = 60;
    create(true);
    EXPECT_NE(item("cyc.mod.47"), nullptr);
    EXPECT_EQ(item("cyc.mod.48"), nullptr);
    EXPECT_STREQ(item("cyc.mod.45")->label, "Feature 15");
    EXPECT_STREQ(item("cyc.mod.47")->label, "Pick");
    // The limit cuts only the mod rows; the menu's own rows must still be there.
    EXPECT_NE(item("cyc.quit"), nullptr);
}
