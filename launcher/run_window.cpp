// run_window: window, model, bindings, theme, frame loop and hand-back.
#include "launcher/run_window.h"
#include "launcher/actions.h"
#include "launcher/binds/bind_model.h"
#include "launcher/model.h"
#include "launcher/model_init.h"
#include "launcher/pages/probe.h"
#include "launcher/shell/page_loop.h"
#include "launcher/shell/pickers.h"
#include "launcher/shell/theme.h"
#include "launcher/shell/window_shell.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <strings.h>

namespace {
// Outlives the visit so the host can read it after run_window returns. It is emptied at the start
// of each visit and filled only for a restart.
char g_restart_command[512];
}

// The sense is inverted: a nonzero keep sets the platform's SDL owner flag to false.
void qui_set_keep_sdl(int keep) { qui_platform_sdl_owner_set(keep == 0); }
const char* qui_restart_command() { return g_restart_command; }

int run_window(const char* title, QuiSettingsBlock* block, const QuiHostDesc* desc, const char* game_path,
               char* chosen, size_t chosen_size) {
    g_restart_command[0] = 0;
    if (qui_picker_selftest()) return 2;
    qui_boot_mark("qui:run_window:enter");
    QuiPlatform platform;
    if (!platform_open(&platform, title ? title : "Launcher", 1100, 880)) return 2;
    // The descriptor's icon is an image path.
    if (desc && desc->window_icon) qui_window_icon_set(&platform, (const char*)desc->window_icon);
    // Runs before the model is initialised from the block, so the loaded values reach the model.
    // It is skipped for an in-game visit.
    if (block && (!desc || !desc->in_game)) qui_config_ini_load(block, desc);
    auto model = std::make_unique<QuiModel>();
    QuiModel* m = model.get();
    qui_model_init(m, block, desc, game_path);
    m->snes = desc && desc->console_name && strcasecmp(desc->console_name, "SUPER NINTENDO") == 0;
    qui_binds_load(m, desc ? desc->settings_path : nullptr, desc ? desc->binds_path : nullptr);
    // Taken after settings and bindings are loaded but before the user can edit, so the save below
    // receives both the starting and the final state.
    auto before = std::make_unique<QuiSettingsBlock>(m->block);
    qui_boot_mark("qui:model+binds_ready");
    QuiTheme theme;
    qui_theme_for(&theme, desc ? desc->console_id : nullptr);
    // PROBE_OUT: the item rectangles of the visit's last frame, for tests.
    const char* probe_out = getenv("PROBE_OUT");
    if (probe_out && *probe_out) qui_probe_enable(true);
    int action = backend_run(&platform, m, &theme);
    if (probe_out && *probe_out) qui_probe_write(probe_out);
    qui_platform_close(&platform);
    qui_boot_mark("qui:platform_closed");
    qui_model_store(m, block);
    if (block) qui_config_ini_save(block, before.get(), desc);
    // Action 1 is play and 3 is restart; everything else counts as quit. Settings were stored and
    // saved above, so edits survive a quit, while the lobby launch data is wiped.
    if (action != 1 && action != 3) {
        if (block) memset(&block->lobby_launch, 0, sizeof block->lobby_launch);
        return 1;
    }
    if (chosen && chosen_size) {
        // Falls back from the model's play path to the game_path argument, then to an empty
        // string.
        const char* play = qui_play_path(m);
        snprintf(chosen, chosen_size, "%s", play && play[0] ? play : game_path ? game_path : "");
    }
    if (action == 3) {
        if (m->restart_path[0]) snprintf(g_restart_command, sizeof g_restart_command, "%s", m->restart_path);
        return 3;
    }
    return 0;
}
