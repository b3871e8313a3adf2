// Mod catalog bridge: the catalog opened for this game, the image it
// follows, the plugins started for a run and the count of their restarts;
// and the observers it installs in the game glue.
#include "host/game_mods.h"
#include "engine/descriptor.h"
#include "engine/modapi.h"
#include "game/module/module.h"
#include "host/diag/diag.h"
#include "host/netplay.h"
#include "host/replay/replay.h"
#include "machine/machine.h"
#include "mods/catalog.h"
#include "mods/page.h"
#include "mods/romid.h"
#include "platform/log_text.h"
#include <cstdio>
#include <string>

static const char* const kCatalogGame = "bolt-runner-usa";

static struct ModsGlue {
    bool ready;
    uint32_t generation;
    std::string root_opened;  // the folder the catalog was opened on
} mods;

// A test that installs a game record starts with no catalog either.
static void mods_glue_clear() { mods = ModsGlue{}; }

// The diagnostics session's heartbeat after every frame.
static void frame_beat() {
    if (!cyc_diag_active()) return;
    ModRegs regs;
    cyc_mod_get_regs(&regs);
    cyc_diag_heartbeat(frame_counter, mach_cycles(), regs.pc);
}

// Diagnostics start only through the catalog (its feature or its trusted
// plugin), so the glue's observers are in place before each call that may
// start a session.
static void glue_observers_install() {
    game_module_set_frame_observer(frame_beat);
    game_module_set_reset_observer(mods_glue_clear);
}

// A program without a game descriptor follows the image it is about to run,
// also one chosen after the catalog opened (the launcher's pick). The
// catalog keeps the player's choices: one the new image cannot take stays
// chosen and stops PLAY with its reason.
static bool mods_follow_image(const char* image_path, char* message, size_t capacity) {
    if (cyc_descriptor()->program_name || !image_path || !*image_path) return true;
    std::string identity, ignored;
    if (!mod_rom_identity(image_path, &identity, &ignored)) return true;  // the commit reports it
    ModCatalog& c = mod_catalog_get();
    if (identity == c.target_crc32) return true;
    if (!c.is_open) return game_module_mods_open(mods.root_opened.c_str(), message, capacity, image_path);
    c.target_crc32 = identity;
    c.rom_checks.clear();
    mod_catalog_reresolve(c);
    cyc_diag_log("mod catalog follows the image target_crc32=%s", identity.c_str());
    return true;
}

void game_module_mods_follow(const char* image_path) {
    if (mods.ready) mods_follow_image(image_path, nullptr, 0);
}

bool game_module_mods_open(const char* root, char* message, size_t capacity, const char* image_path) {
    if (!root) return true;
    char crc[16];
    snprintf(crc, sizeof crc, "%08x", cyc_descriptor()->target_crc32);
    // A program without a game descriptor runs any cartridge: the one it was
    // given is its target.
    std::string identity, ignored;
    if (!cyc_descriptor()->program_name && image_path && *image_path &&
        mod_rom_identity(image_path, &identity, &ignored))
        snprintf(crc, sizeof crc, "%s", identity.c_str());
    if (!mod_catalog_open(root, kCatalogGame, crc)) {
        if (message && capacity)
            snprintf(message, capacity, "cannot read the mod catalog %s: %s", root,
                     plat_log_string(mod_catalog_last_error()).c_str());
        return false;
    }
    mods.ready = true;
    mods.root_opened = root;
    glue_observers_install();
    cyc_diag_apply_feature();
    cyc_diag_log("mod catalog ready game=%s target_crc32=%s", kCatalogGame, crc);
    return true;
}

bool game_module_mods_ready() { return mods.ready; }

// The launcher's PLAY commits before the host starts the game, so the
// catalog follows the image first, as game_module_mods_start does.
static int mods_play_following_image(void*, const char* image_path) {
    char message[600];
    if (!mods_follow_image(image_path, message, sizeof message)) {
        mod_catalog_get().last_error = message;  // what the launcher's mods line shows
        return 0;
    }
    const ModPageOps* ops = mod_catalog_page_ops();
    return ops && ops->play ? ops->play(ops->context, image_path) : 0;
}

const ModPageOps* game_module_mods_page_ops() {
    const ModPageOps* ops = mods.ready ? mod_catalog_page_ops() : nullptr;
    if (!ops) return nullptr;
    static ModPageOps following;
    following = *ops;
    following.play = mods_play_following_image;
    return &following;
}

bool game_module_mods_start(const char* image_path, char* message, size_t capacity) {
    glue_observers_install();
    cyc_diag_apply_feature();
    cyc_diag_log("starting selected mod plugins");
    if (!mods.ready) return true;
    if (!mods_follow_image(image_path, message, capacity)) return false;
    NesNetplayConfig cfg;
    nes_netplay_config_defaults(&cfg);
    nes_netplay_config_from_env(&cfg);
    bool online = nes_netplay_has_launch_config() || cfg.enabled;
    int ok = online ? mod_catalog_commit_empty(image_path) : mod_catalog_commit(image_path);
    if (!ok) {
        if (message && capacity) snprintf(message, capacity, "mods: %s", plat_log_string(mod_catalog_last_error()).c_str());
        return false;
    }
    mod_catalog_start_plugins();
    cyc_replay_sync_feature();
    mods.generation++;
    return true;
}

void game_module_mods_restart() {
    glue_observers_install();
    cyc_diag_apply_feature();
    if (mods.ready) mod_catalog_start_plugins();
    cyc_replay_sync_feature();
    mods.generation++;
}

uint32_t game_module_mod_generation() { return mods.generation; }
