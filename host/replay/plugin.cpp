// Mod catalog gate of the recorder: a catalog that declares the replay
// capture feature lets recording run only while the trusted plugin
// "corvane.replay-capture" was started by the current plan.
#include "host/game_mods.h"
#include "host/replay/internal.h"
#include "host/replay/replay.h"
#include "mods/api.h"

bool cyc_replay_allowed = true;
static bool plugin_started;

void cyc_replay_plugin_reset() { plugin_started = false; }
void cyc_replay_plugin_start() { plugin_started = true; }

void cyc_replay_sync_feature() {
    if (game_module_mods_ready() && mod_feature_exists("corvane.developer.replay", "replay-capture"))
        cyc_replay_allowed = plugin_started;
    else
        cyc_replay_allowed = true;
}

// Registration with the mod manager's trusted plugins at start-up.
static bool cyc_replay_register_plugin() {
    mod_plugin_add_starter(cyc_replay_plugin_reset);
    return mod_plugin_register("corvane.replay-capture", cyc_replay_plugin_start);
}
static const bool registered = cyc_replay_register_plugin();
