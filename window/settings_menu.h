// Runtime settings menu model: item and descriptor records, the built-in
// schema chosen by capability bits, categories, navigation, value stepping,
// rows armed for a confirming press, toasts and the HUD texts. Knows nothing
// of the NES; drawing is in window/settings_menu_draw.cpp.
#pragma once
#include <cstddef>
#include <cstdint>

enum {
    QUI_ITEM_TOGGLE = 0,
    QUI_ITEM_RANGE = 1,
    QUI_ITEM_CHOICE = 2,
    QUI_ITEM_ACTION = 3,
    QUI_ITEM_TEXT = 4,
};

// Navigation codes of qui_settings_menu_input.
enum {
    QUI_NAV_MENU = 0,
    QUI_NAV_BACK = 1,
    QUI_NAV_UP = 2,
    QUI_NAV_DOWN = 3,
    QUI_NAV_LEFT = 4,
    QUI_NAV_RIGHT = 5,
    QUI_NAV_ACCEPT = 6,
};

struct QuiSettingsMenuItem {
    const char* key;
    const char* category;  // null or empty: "Settings"
    const char* label;
    const char* help;
    int32_t kind;
    int32_t min, max, step;
    const char* const* option_labels;
    uint64_t option_count;
    const int32_t* option_values;  // null: option i is min + i
};

struct QuiSettingsMenuDesc {
    const char* title;
    const char* subtitle;
    const QuiSettingsMenuItem* items;
    size_t item_count;
    void* context;
    int (*get)(void* context, const QuiSettingsMenuItem* item, int* out);
    int (*set)(void* context, const QuiSettingsMenuItem* item, int value);
    int (*activate)(void* context, const QuiSettingsMenuItem* item);
    int (*enabled)(void* context, const QuiSettingsMenuItem* item);
    void (*changed)(void* context);
    void (*open)(void* context, int open);
    int (*text_get)(void* context, const QuiSettingsMenuItem* item, char* buffer, size_t capacity);
    int (*text_set)(void* context, const QuiSettingsMenuItem* item, const char* text);
    const char* platform;
    const char* accept_hint;
    const char* back_hint;
    uint32_t touch_layout;
    uint64_t capabilities;
    uint32_t view_modes;
    const char* view_label_native;
    const char* view_label_fixed;
    const char* view_label_adaptive;
    int32_t max_window_scale;
    int32_t max_resolution_scale;
    const QuiSettingsMenuItem* extra_items;
    size_t extra_count;
    // A row waiting for a second press to confirm: the text shown in place of
    // its label while it waits (drawn in the warning colour), null otherwise.
    const char* (*armed)(void* context, const QuiSettingsMenuItem* item);
};

struct QuiSettingsMenu {
    QuiSettingsMenuDesc spec;  // title .. touch_layout are used; items point at the built list
    const char** categories;
    size_t category_count;
    uint64_t category_index;
    uint64_t item_index;
    int32_t open;
    int32_t in_items;
    int32_t toast_frames;
    char toast[96];
    QuiSettingsMenuItem* owned_items;
    const char** view_labels;
    int32_t* view_values;
    int32_t editing;
    char edit_buffer[128];
    float backdrop_alpha;
    float opacity;
    char hud_title[96];
    char hud_body[320];
};

QuiSettingsMenu* qui_settings_menu_schema_build(const QuiSettingsMenuDesc* desc);
QuiSettingsMenu* qui_settings_menu_new(const QuiSettingsMenuDesc* spec);
void qui_settings_menu_free(QuiSettingsMenu* menu);
void qui_settings_menu_open(QuiSettingsMenu* menu);
void qui_settings_menu_close(QuiSettingsMenu* menu);
int qui_settings_menu_is_open(const QuiSettingsMenu* menu);
void qui_settings_menu_input(QuiSettingsMenu* menu, int code, int pressed, int repeat);
void qui_settings_menu_adjust(QuiSettingsMenu* menu, int direction, int accept, int repeat);
void qui_settings_menu_select_category(QuiSettingsMenu* menu, size_t index);
void qui_settings_menu_leave_items(QuiSettingsMenu* menu);
const QuiSettingsMenuItem* qui_settings_menu_find_item(const QuiSettingsMenu* menu, size_t category, size_t row);
size_t qui_settings_menu_category_count(const QuiSettingsMenu* menu, size_t category);
int qui_settings_menu_item_enabled(const QuiSettingsMenu* menu, const QuiSettingsMenuItem* item);
// The confirmation text of a row waiting for a second press, null otherwise.
const char* qui_settings_menu_item_armed(const QuiSettingsMenu* menu, const QuiSettingsMenuItem* item);
int qui_settings_menu_get_value(const QuiSettingsMenu* menu, const QuiSettingsMenuItem* item, int* out);
void qui_settings_menu_item_text(const QuiSettingsMenu* menu, const QuiSettingsMenuItem* item, char* buffer,
                                 size_t size);
int qui_settings_menu_commit_text(QuiSettingsMenu* menu, const QuiSettingsMenuItem* item, const char* text);
void qui_settings_menu_toast(QuiSettingsMenu* menu, const char* text);
void qui_settings_menu_set_hud(QuiSettingsMenu* menu, const char* title, const char* body);
int qui_settings_menu_has_hud(const QuiSettingsMenu* menu);
// Category name of an item ("Settings" for none).
const char* qui_settings_menu_item_category(const QuiSettingsMenuItem* item);

// Drawing (window/settings_menu_draw.cpp), between the start and end of a
// Dear ImGui frame.
struct QuiTheme;
// Default theme with the palette of a known platform id ("nes").
void qui_runtime_ui_theme(const char* platform, QuiTheme* out);
void qui_runtime_ui_draw(QuiSettingsMenu* menu);
void qui_runtime_ui_value_text(const QuiSettingsMenu* menu, const QuiSettingsMenuItem* item, char* buffer,
                               size_t size);
