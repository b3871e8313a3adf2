// Enhancement aggregator: the composite GameModule the hosts see, fanning
// every slot out to the eight sub-modules in a fixed order, the option
// router and the runtime-menu row "bk1.coop.view".
#pragma once
#include "game/module/module.h"

enum { BK1_SUBMODULE_COUNT = 8, BK1_OPTION_CAPACITY = 32 };

void bk1_plugin_start(void* ctx);
void bk1_plugin_frame_begin(void* ctx);
void bk1_plugin_frame_end(void* ctx);
void bk1_plugin_state_loaded(void* ctx);
void bk1_plugin_register_commands(void* ctx);
void bk1_plugin_input(void* ctx, uint8_t pads[2]);
void bk1_plugin_audio(void* ctx, const int16_t* samples, int count);
bool bk1_plugin_parse_option(void* ctx, const char* name, const char* value);

bool bk1_view_setting_get(void* ctx, const QuiSettingsMenuItem* item, int* out);
bool bk1_view_setting_set(void* ctx, const QuiSettingsMenuItem* item, int value);
bool bk1_view_setting_enabled(void* ctx, const QuiSettingsMenuItem* item);
bool bk1_plugin_setting_allowed(void* ctx, const QuiSettingsMenuItem* item, int choice);

// Registers every enhancement's plugins, starters and sections in fan-out
// order, then the session keys (run once by a static initialiser).
void bk1_plugin_register_all();

// Test seam: eight records in fan-out order replace the sub-modules (null:
// the build's); the composite is rebuilt.
void bk1_plugin_install_for_test(const GameModule* const* records);
