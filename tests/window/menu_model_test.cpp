// Runtime settings menu model: schema, categories, navigation wrap, value
// stepping (wrap for choices, clamp for ranges), repeat rules and toasts.
#include "window/settings_menu.h"
#include <gtest/gtest.h>
#include <map>
#include <string>

namespace {

struct Store {
    std::map<std::string, int> values;
    int sets = 0, changes = 0, opens = 0, closes = 0, activations = 0;
    // Returned by activate(); ActionsToastsAndHud sets it to 0 to see an action that gives no
    // toast.
    int activate_result = 1;
};
Store store;

int get(void*, const QuiSettingsMenuItem* item, int* out) {
    auto it = store.values.find(item->key);
    // A key that was not stored counts as a failed read and leaves *out untouched. The last test
    // relies on this to check that a row without a value is not stepped.
    if (it == store.values.end()) return 0;
    *out = it->second;
    return 1;
}
int set(void*, const QuiSettingsMenuItem* item, int value) {
    // Counted apart from the value, so a test can tell a skipped write from a write of the same
    // value.
    store.sets++;
    store.values[item->key] = value;
    return 1;
}
int activate(void*, const QuiSettingsMenuItem*) {
    store.activations++;
    return store.activate_result;
}
void changed(void*) { store.changes++; }
// A nonzero open counts as an opening and zero as a closing, so one callback feeds both counters.
void on_open(void*, int open) { (open ? store.opens : store.closes)++; }

// Fills in the five callbacks and the capability mask that decides which rows the schema gets. The
// braces zero the remaining fields, so a test that needs extra_items, view_modes or enabled sets
// them on the returned copy.
QuiSettingsMenuDesc desc(uint64_t caps) {
    QuiSettingsMenuDesc d{};
    d.get = get;
    d.set = set;
    d.activate = activate;
    d.changed = changed;
    d.open = on_open;
    d.capabilities = caps;
    return d;
}

// Owns the built menu and frees it at the end of the scope. m is null when the schema has no rows,
// as with desc(0), so nav() and go() need a description that yields at least one.
struct Menu {
    QuiSettingsMenu* m;
    explicit Menu(const QuiSettingsMenuDesc& d) : m(qui_settings_menu_schema_build(&d)) {}
    ~Menu() { qui_settings_menu_free(m); }
    void nav(int code, int repeat = 0) { qui_settings_menu_input(m, code, 1, repeat); }
    // Opens the menu on the row with this key.
    void go(const char* key) {
        // Walks the categories and their rows until the key matches, then selects the category
        // before writing the row index. FAIL() returns from this helper alone: the calling test
        // goes on with the menu open on whatever row it had.
        qui_settings_menu_open(m);
        for (size_t c = 0; c < m->category_count; c++)
            for (size_t r = 0; r < qui_settings_menu_category_count(m, c); r++)
                if (std::string(qui_settings_menu_find_item(m, c, r)->key) == key) {
                    qui_settings_menu_select_category(m, c);
                    m->item_index = r;
                    return;
                }
        FAIL() << key;
    }
};

}  // namespace

TEST(MenuModel, SchemaAndCategories) {
    // No capabilities and no extra items leave nothing to show, so no menu is built.
    Menu none(desc(0));
    EXPECT_EQ(none.m, nullptr);
    store = Store{};
    Menu menu(desc(0x1C33));
    ASSERT_NE(menu.m, nullptr);
    std::vector<std::string> keys;
    for (size_t i = 0; i < menu.m->spec.item_count; i++) keys.push_back(menu.m->spec.items[i].key);
    // Comparing the whole list checks both which rows the mask 0x1C33 yields and their order; the
    // indexes 1 and 5 used below depend on that order.
    EXPECT_EQ(keys, (std::vector<std::string>{"display.fullscreen", "display.window_scale", "graphics.integer_scale",
                                              "graphics.linear_filter", "audio.enabled", "audio.volume",
                                              "system.resume"}));
    ASSERT_EQ(menu.m->category_count, 4u);
    EXPECT_STREQ(menu.m->categories[0], "Display");
    EXPECT_STREQ(menu.m->categories[3], "System");
    EXPECT_EQ(menu.m->spec.items[1].max, 8);  // window scale maximum 0 means 8
    EXPECT_EQ(menu.m->spec.items[5].step, 5);
    EXPECT_EQ(menu.m->open, 0);

    // One host item is enough for a menu even with no capabilities. It names no category here, and
    // is listed under "Settings".
    QuiSettingsMenuItem extra{};
    extra.key = "x";
    extra.label = "Extra";
    extra.kind = QUI_ITEM_ACTION;
    QuiSettingsMenuDesc d = desc(0);
    d.extra_items = &extra;
    d.extra_count = 1;
    Menu only(d);
    ASSERT_NE(only.m, nullptr);
    EXPECT_STREQ(only.m->categories[0], "Settings");
}

TEST(MenuModel, NavigationWraps) {
    store = Store{};
    Menu menu(desc(0x1C33));
    menu.nav(QUI_NAV_DOWN);  // closed: nothing
    EXPECT_EQ(menu.m->open, 0);
    menu.nav(QUI_NAV_MENU, 1);  // a repeat does not open
    EXPECT_EQ(menu.m->open, 0);
    menu.nav(QUI_NAV_MENU);
    EXPECT_EQ(menu.m->open, 1);
    EXPECT_EQ(store.opens, 1);
    // Opening starts at category 0 of 4, so one step up lands on index 3.
    menu.nav(QUI_NAV_UP);
    EXPECT_EQ(menu.m->category_index, 3u);  // first to last
    menu.nav(QUI_NAV_DOWN);
    EXPECT_EQ(menu.m->category_index, 0u);  // last to first
    // Accept moves from the category list into the rows of the category. Display has two rows, so
    // a step up from row 0 wraps to row 1.
    menu.nav(QUI_NAV_ACCEPT);
    EXPECT_EQ(menu.m->in_items, 1);
    menu.nav(QUI_NAV_UP, 1);  // repeats move too
    EXPECT_EQ(menu.m->item_index, 1u);
    menu.nav(QUI_NAV_BACK, 1);  // a repeated back does nothing
    EXPECT_EQ(menu.m->in_items, 1);
    // Back leaves one level at a time: first from the rows to the categories, which also resets
    // the row index, then out of the menu, which calls the open callback with 0.
    menu.nav(QUI_NAV_BACK);
    EXPECT_EQ(menu.m->in_items, 0);
    EXPECT_EQ(menu.m->item_index, 0u);
    menu.nav(QUI_NAV_BACK);
    EXPECT_EQ(menu.m->open, 0);
    EXPECT_EQ(store.closes, 1);
}

TEST(MenuModel, ValueStepping) {
    // Choices wrap: fullscreen has values 0 to 2, so 2 goes right to 0 and 0 goes left to 2.
    // Ranges clamp: volume moves by 5, so 3 going left would be -2 and stops at 0. A repeated key
    // moves a range (50 to 55) but leaves the on/off row alone.
    struct Row {
        const char* key;
        int start, code, repeat, want;
    } rows[] = {
        {"display.fullscreen", 2, QUI_NAV_RIGHT, 0, 0},  {"display.fullscreen", 0, QUI_NAV_LEFT, 0, 2},
        {"display.fullscreen", 1, QUI_NAV_ACCEPT, 0, 2}, {"audio.volume", 100, QUI_NAV_RIGHT, 0, 100},
        {"audio.volume", 0, QUI_NAV_LEFT, 0, 0},         {"audio.volume", 3, QUI_NAV_LEFT, 0, 0},
        {"audio.volume", 50, QUI_NAV_RIGHT, 1, 55},      {"audio.enabled", 1, QUI_NAV_LEFT, 0, 0},
        {"audio.enabled", 0, QUI_NAV_RIGHT, 1, 0},       {"audio.enabled", 0, QUI_NAV_ACCEPT, 0, 1},
        {"display.window_scale", 8, QUI_NAV_RIGHT, 0, 8}, {"display.window_scale", 1, QUI_NAV_LEFT, 0, 1},
    };
    for (const Row& r : rows) {
        // A fresh store and menu for each row keep the counters at 0 or 1 and the toast empty at
        // the start.
        store = Store{};
        store.values[r.key] = r.start;
        Menu menu(desc(0x1C33));
        menu.go(r.key);
        menu.nav(r.code, r.repeat);
        EXPECT_EQ(store.values[r.key], r.want) << r.key << " from " << r.start;
        bool changed = r.want != r.start;
        // A step that ends on the same value must write nothing. Volume 100 going right stays at
        // 100, so there is no set, no change callback and no toast.
        EXPECT_EQ(store.sets, changed ? 1 : 0) << r.key;
        EXPECT_EQ(store.changes, changed ? 1 : 0) << r.key;
        EXPECT_STREQ(menu.m->toast, changed ? "Saved" : "") << r.key;
        EXPECT_EQ(menu.m->toast_frames, changed ? 90 : 0);
    }
}

TEST(MenuModel, ViewModeStepsOverOfferedValues) {
    struct Row {
        // The mask 0x4 has bit 2 set, and the row offers the values 0 and 2. Stepping skips 1: 0
        // goes to 2 and 2 wraps to 0. A stored 1, which is not offered, goes to 2 in both
        // directions.
        int start, code, want;
    } rows[] = {{0, QUI_NAV_RIGHT, 2}, {2, QUI_NAV_RIGHT, 0}, {1, QUI_NAV_RIGHT, 2}, {1, QUI_NAV_LEFT, 2}};
    for (const Row& r : rows) {
        store = Store{};
        store.values["display.view_mode"] = r.start;
        QuiSettingsMenuDesc d = desc(0x4);
        d.view_modes = 0x4;
        Menu menu(d);
        ASSERT_EQ(menu.m->spec.items[0].option_count, 2u);
        // The option's index and its stored value differ: index 1 in the labels stands for the
        // value 2.
        EXPECT_STREQ(menu.m->spec.items[0].option_labels[1], "Adaptive");
        menu.go("display.view_mode");
        menu.nav(r.code);
        EXPECT_EQ(store.values["display.view_mode"], r.want) << r.start;
    }
}

TEST(MenuModel, ActionsToastsAndHud) {
    store = Store{};
    Menu menu(desc(0x1000));
    menu.go("system.resume");
    // The action runs and is counted, but its result of 0 must not raise the "Done" toast.
    store.activate_result = 0;
    menu.nav(QUI_NAV_ACCEPT);
    EXPECT_EQ(store.activations, 1);
    EXPECT_EQ(menu.m->toast_frames, 0);
    menu.nav(QUI_NAV_RIGHT);  // actions run only on accept
    menu.nav(QUI_NAV_ACCEPT, 1);
    EXPECT_EQ(store.activations, 1);
    store.activate_result = 1;
    menu.nav(QUI_NAV_ACCEPT);
    EXPECT_STREQ(menu.m->toast, "Done");
    EXPECT_EQ(menu.m->toast_frames, 90);
    // A toast set by the host stays for 180 frames, twice the 90 of the menu's own toasts. An
    // empty text ends it at once.
    qui_settings_menu_toast(menu.m, "Host says hi");
    EXPECT_EQ(menu.m->toast_frames, 180);
    qui_settings_menu_toast(menu.m, "");
    EXPECT_EQ(menu.m->toast_frames, 0);
    EXPECT_FALSE(qui_settings_menu_has_hud(menu.m));
    // A body alone is enough for a HUD; it goes away when both texts are null.
    qui_settings_menu_set_hud(menu.m, nullptr, "body");
    EXPECT_TRUE(qui_settings_menu_has_hud(menu.m));
    qui_settings_menu_set_hud(menu.m, nullptr, nullptr);
    EXPECT_FALSE(qui_settings_menu_has_hud(menu.m));
}

TEST(MenuModel, DisabledRowsAndFailedGetsChangeNothing) {
    store = Store{};
    QuiSettingsMenuDesc d = desc(0x800);
    // Reports each row as disabled. The stored 50 can be read, so the disabled state is what must
    // stop the step here, not a failed read.
    d.enabled = [](void*, const QuiSettingsMenuItem*) { return 0; };
    Menu menu(d);
    store.values["audio.volume"] = 50;
    menu.go("audio.volume");
    menu.nav(QUI_NAV_RIGHT);
    EXPECT_EQ(store.values["audio.volume"], 50);
    EXPECT_FALSE(qui_settings_menu_item_enabled(menu.m, menu.m->spec.items));
    // With the value gone, get() returns 0 and the step has no value to start from. The row is
    // enabled this time, so the failed read alone must prevent the write.
    store = Store{};  // no value: get fails
    Menu plain(desc(0x800));
    plain.go("audio.volume");
    plain.nav(QUI_NAV_RIGHT);
    EXPECT_EQ(store.sets, 0);
}
