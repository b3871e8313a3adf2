// The NES game's in-game menu: the host's rows (shortcuts, the game module's
// settings, mod features and options, Zapper, quit, save states, rewind),
// the menu callbacks with their online refusals, and the menu key handling.
#pragma once
#include "window/settings_menu.h"
#include "window/window.h"

enum { CYC_MENU_MAX_ITEMS = 128, CYC_MENU_MAX_MOD_ROWS = 48 };

// Whether online play runs (nes_netplay_active; tests put their own probe here).
extern bool (*cyc_menu_online)();

QuiSettingsMenu* cyc_menu_create(const CycMenuHostConfig* host);
void cyc_menu_destroy();
QuiSettingsMenu* cyc_menu_get();
bool cyc_menu_is_open();
void cyc_menu_nav(int code, int repeat);
void cyc_menu_toggle();
bool cyc_menu_open_states(int rewind);
void cyc_menu_refresh_labels();
void cyc_menu_set_hud(const char* title, const char* body);

int cyc_menu_get_value(void* context, const QuiSettingsMenuItem* item, int* out);
int cyc_menu_set_value(void* context, const QuiSettingsMenuItem* item, int value);
int cyc_menu_activate(void* context, const QuiSettingsMenuItem* item);
int cyc_menu_item_enabled(void* context, const QuiSettingsMenuItem* item);
void cyc_menu_on_change(void* context);
void cyc_menu_on_open(void* context, int open);
// The Quit row's confirmation text while it waits for its second press.
const char* cyc_menu_armed(void* context, const QuiSettingsMenuItem* item);

// Mod rows over the Mods page provider table (window/menu_mods.cpp).
size_t cyc_menu_mods_build(const void* page_ops, QuiSettingsMenuItem* out, size_t room);
void cyc_menu_mods_clear();
int cyc_menu_mod_index(const char* key);  // -1 when the key is not a mod row
bool cyc_menu_mod_get(int index, int* out);
// Writes and commits; posts its own toast through the menu.
bool cyc_menu_mod_set(int index, int value, const CycMenuHostConfig* host, QuiSettingsMenu* menu);
bool cyc_menu_mod_enabled(int index);
// Switches a feature through the Mods page provider and commits the selection
// for the image: 1 done, 0 refused (error holds the catalog's text, maybe
// empty), -1 the provider lacks the switch or the commit.
int cyc_mod_page_switch_feature(const void* page_ops, const char* package, const char* feature, int on,
                                const char* image, char* error, size_t capacity);
