// Hook sites and hook plugins: the plugin registry, binding of plugins to
// the declared sites (hook_sites), the arrival test and dispatch used by the
// frame runner and translated code, per-site statistics and frame events.
#pragma once
#include <cstdint>

typedef int (*HookPluginFn)(uint16_t pc);  // nonzero: the plugin took the routine

struct HookSiteStats {
    uint64_t calls;
    uint64_t taken;
    uint64_t check_failures;
};

enum { CYC_HOOK_PLUGIN_MAX = 128, CYC_HOOK_SITE_PLUGINS = 8 };

extern uint8_t hooks_active;  // sites are bound, not suspended, and a plugin is enabled
extern uint8_t hook_exit;     // a site asked native code to return to the runner
extern int32_t last_hook_pc;  // site dispatched without a taker; -1 = none

// Registry.
int cyc_hook_plugin_register(const char* name, uint16_t pc, HookPluginFn callback);
int cyc_hook_plugin_enable(const char* name, int on);
int cyc_hook_plugin_info(int index, const char** name, uint16_t* pc, uint32_t* enabled, HookPluginFn* callback);
int cyc_hook_plugin_count();
int cyc_hook_plugins_enabled();
void cyc_hook_plugin_set_changed(void (*changed)());

// Sites.
bool cyc_hooks_bind();
void cyc_hooks_refresh();
void cyc_hooks_suspend(bool flag);
int cyc_hook_site_count();  // declared sites of this build
// Tests install their own site table (unbound until the next bind); null
// restores the build's.
struct HookSite;
void cyc_hook_sites_install(const HookSite* sites, int count);
bool cyc_hook_site_at(uint16_t pc);
void cyc_hook_site_run(uint16_t pc);
bool cyc_hook_site_check(int site);
void cyc_hook_site_frame_flush();
void cyc_hook_site_stats(int index, HookSiteStats* out);
