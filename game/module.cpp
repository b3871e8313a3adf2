// Host glue around the game module record: every slot is guarded, the
// record is fetched once, options taken from the command line are kept in
// order, and the mod catalog is opened and started for this game.
#include "game/module.h"
#include "engine/descriptor.h"
#include "engine/hooks.h"
#include "engine/modapi.h"
#include "engine/present.h"
#include "engine/ring.h"
#include "engine/runner.h"
#include "game/module_testing.h"
#include "host/diag/diag.h"
#include "host/netplay.h"
#include "host/replay/replay.h"
#include "machine/machine.h"
#include "mods/api.h"
#include "mods/catalog.h"
#include "mods/page.h"
#include "mods/romid.h"
#include "platform/log_text.h"
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Passes the host's calls on to the game module's optional slots and ties the mod catalog to the
// image being run. Options are first collected by game_options_take, then handed to the module by
// game_options_apply, which also starts it. The catalog is opened by game_module_mods_open, and
// game_module_mods_start then follows the image, commits the mods and starts the plugins. The
// record, the options and the catalog's ready flag share one static glue object.
struct TakenOption {
    const char* name;
    const char* value;  // null when the option takes none
};

// Starts zeroed: nothing fetched, no options, catalog not ready. A null record with fetched set
// means the game has no module.
struct GlueState {
    const GameModule* record;
    bool fetched;
    TakenOption* taken;
    size_t taken_count;
    size_t taken_capacity;
    bool mods_ready;
    uint32_t mod_generation;
} glue;

// Keeps the two pointers, not copies of the text, so name and value must outlive the list.
// Capacity goes 8, 16, 32 and so on; if realloc fails, the old array and its entries stay in use.
bool take_option(const char* name, const char* value) {
    if (glue.taken_count == glue.taken_capacity) {
        size_t cap = glue.taken_capacity ? glue.taken_capacity * 2 : 8;
        auto* grown = (TakenOption*)realloc(glue.taken, cap * sizeof(TakenOption));
        if (!grown) return false;
        glue.taken = grown;
        glue.taken_capacity = cap;
    }
    glue.taken[glue.taken_count++] = {name, value};
    return true;
}

}  // namespace

// The separate fetched flag makes a null record count as an answer too, so bk1_plugin_get is not
// asked again.
const GameModule* game_module_ops() {
    if (!glue.fetched) {
        glue.record = bk1_plugin_get();
        glue.fetched = true;
    }
    return glue.record;
}

// Clears first, so ports beyond count read as 0: with count 2, ports 2 and 3 are released. A null
// bytes releases them all.
void game_module_set_pads(const uint8_t* bytes, int count) {
    memset(frame_pads, 0, sizeof frame_pads);
    if (!bytes) return;
    for (int i = 0; i < count && i < 4; i++) frame_pads[i] = bytes[i];
}

void game_module_set_ext_pads(const uint32_t* words, int count) {
    memset(frame_ext_pads, 0, sizeof frame_ext_pads);
    if (!words) return;
    for (int i = 0; i < count && i < 4; i++) frame_ext_pads[i] = words[i];
}

uint8_t game_module_published_pad(int port) { return port >= 0 && port < 4 ? frame_pads[port] : 0; }
uint32_t game_module_published_ext(int port) { return port >= 0 && port < 4 ? frame_ext_pads[port] : 0; }
uint32_t game_module_mod_generation() { return glue.mod_generation; }

// Publishes ports 0 and 1 before the module's slot runs; ports 2 and 3 keep what
// game_module_set_pads gave them.
void game_module_input(uint8_t bytes[2]) {
    frame_pads[0] = bytes[0];
    frame_pads[1] = bytes[1];
    const GameModule* m = game_module_ops();
    if (m && m->input) m->input(m->context, bytes);
}

void game_module_frame_begin() {
    const GameModule* m = game_module_ops();
    if (m && m->frame_begin) m->frame_begin(m->context);
}

// The heartbeat comes first, so it reports the counters and program counter as they stood before
// the module's frame_end slot. The call events are flushed last, after that slot has run.
void game_module_frame_end() {
    const GameModule* m = game_module_ops();
    if (cyc_diag_active()) {
        ModRegs regs;
        cyc_mod_get_regs(&regs);
        cyc_diag_heartbeat(frame_counter, mach_cycles(), regs.pc);
    }
    cyc_present_invalidate();
    if (m && m->frame_end) m->frame_end(m->context);
    cyc_mod_call_events_flush();
}

void game_module_audio(const int16_t* samples, int count) {
    const GameModule* m = game_module_ops();
    if (m && m->audio) m->audio(m->context, samples, count);
}

// audio_rate is a plain number in the record, not a callback; 0 means the module has no wish and
// the host's default stands.
int game_module_audio_rate(int default_rate) {
    const GameModule* m = game_module_ops();
    return m && m->audio_rate ? m->audio_rate : default_rate;
}

void game_module_sdl_event(const SDL_Event* event, int player) {
    const GameModule* m = game_module_ops();
    if (m && m->sdl_event) m->sdl_event(m->context, event, player);
}

// Invalidates after the module's slot, so the picture is dropped once the module has taken in the
// loaded state.
void game_module_state_loaded() {
    const GameModule* m = game_module_ops();
    if (m && m->state_loaded) m->state_loaded(m->context);
    cyc_present_invalidate();
}

// True means the argument belongs to the module, even if it could not be taken; false leaves it to
// the caller. An option with a value moves *index onto that value: for "--x 5" at index 1, it ends
// at 2.
bool game_options_take(int argc, char** argv, int* index, bool* needs_value) {
    *needs_value = false;
    const GameModule* m = game_module_ops();
    if (!m || !m->options || !m->option_count || *index < 0 || *index >= argc) return false;
    const char* arg = argv[*index];
    for (size_t i = 0; i < m->option_count; i++) {
        const GameModuleOption& opt = m->options[i];
        if (!opt.name || strcmp(arg, opt.name) != 0) continue;
        const char* value = nullptr;
        if (opt.takes_value) {
            if (*index + 1 >= argc) {
                *needs_value = true;
                return true;
            }
            value = argv[++*index];
        }
        // A failed allocation is reported through the same flag as a missing value, the only
        // failure signal the caller gets.
        if (!take_option(opt.name, value)) *needs_value = true;
        return true;
    }
    return false;
}

// Hooks are bound before the module sees an option, and the module starts only after all its
// options were accepted. The first refusal ends the run of options, so start is not called.
bool game_options_apply() {
    if (!cyc_hooks_bind()) {
        fprintf(stderr,
                "[cyc hooks] a mod plugin is registered for a hook site this program does not "
                "declare; fix game.toml [[mod_function_hook]] or the plugin\n");
        return false;
    }
    const GameModule* m = game_module_ops();
    for (size_t i = 0; i < glue.taken_count; i++) {
        const TakenOption& t = glue.taken[i];
        // Options taken without a parse_option slot to receive them count as refused.
        if (!m || !m->parse_option || !m->parse_option(m->context, t.name, t.value)) {
            fprintf(stderr, "%s: invalid value%s%s\n", t.name, t.value ? " " : "", t.value ? t.value : "");
            return false;
        }
    }
    if (m && m->start) m->start(m->context);
    cyc_present_invalidate();
    return true;
}

void game_options_print(FILE* f) {
    const GameModule* m = game_module_ops();
    if (!m || !m->options || !m->option_count) return;
    fprintf(f, "       game options:\n");
    for (size_t i = 0; i < m->option_count; i++) {
        const GameModuleOption& o = m->options[i];
        fprintf(f, "         %s%s  %s\n", o.name, o.takes_value ? " VALUE" : "", o.help ? o.help : "");
    }
}

// Returns the length without the terminator. With capacity 16, "OPTION --a 5" and its newline use
// 13 bytes; a second such line finds 3 left and is left out, so the result is 13.
size_t game_options_format(char* buffer, size_t capacity) {
    if (!buffer || capacity == 0) return 0;
    buffer[0] = 0;
    size_t used = 0;
    for (size_t i = 0; i < glue.taken_count && capacity - used >= 2; i++) {
        const TakenOption& t = glue.taken[i];
        int n = snprintf(buffer + used, capacity - used, "OPTION %s%s%s\n", t.name, t.value ? " " : "",
                         t.value ? t.value : "");
        // snprintf returns the length the whole line needs, so a result equal to the room left
        // already means a cut line.
        if (n < 0 || (size_t)n >= capacity - used) {
            buffer[used] = 0;  // a line that does not fit is dropped whole
            break;
        }
        used += (size_t)n;
    }
    return used;
}

// ---- mod catalog bridge ------------------------------------------------------

static const char* const kCatalogGame = "bolt-runner-usa";
static std::string mods_root_opened;  // the folder the catalog was opened on

// A program without a game descriptor follows the image it is about to run,
// also one chosen after the catalog opened (the launcher's pick). The
// catalog keeps the player's choices: one the new image cannot take stays
// chosen and stops PLAY with its reason.
static bool mods_follow_image(const char* image_path, char* message, size_t capacity) {
    if (cyc_descriptor()->program_name || !image_path || !*image_path) return true;
    std::string identity, ignored;
    if (!mod_rom_identity(image_path, &identity, &ignored)) return true;  // the commit reports it
    ModCatalog& c = mod_catalog_get();
    // The same image needs no new resolve.
    if (identity == c.target_crc32) return true;
    // Opening works out the target from image_path itself, so nothing more is left to do here.
    if (!c.is_open) return game_module_mods_open(mods_root_opened.c_str(), message, capacity, image_path);
    c.target_crc32 = identity;
    // Emptied before the resolve below, because the target has just changed.
    c.rom_checks.clear();
    mod_catalog_reresolve(c);
    cyc_diag_log("mod catalog follows the image target_crc32=%s", identity.c_str());
    return true;
}

// Has no way to report a failure, so the message and the result are dropped.
void game_module_mods_follow(const char* image_path) {
    if (glue.mods_ready) mods_follow_image(image_path, nullptr, 0);
}

// A null root means no catalog is wanted: that succeeds but leaves mods_ready unset, so later
// calls skip the catalog.
bool game_module_mods_open(const char* root, char* message, size_t capacity, const char* image_path) {
    if (!root) return true;
    char crc[16];
    // Eight digits with leading zeros, so 0x1a2b becomes "00001a2b".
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
    // Set only once the catalog has opened; a first open that fails leaves the bridge off.
    glue.mods_ready = true;
    mods_root_opened = root;
    cyc_diag_apply_feature();
    cyc_diag_log("mod catalog ready game=%s target_crc32=%s", kCatalogGame, crc);
    return true;
}

bool game_module_mods_ready() { return glue.mods_ready; }

// The launcher's PLAY commits before the host starts the game, so the
// catalog follows the image first, as game_module_mods_start does.
static int mods_play_following_image(void*, const char* image_path) {
    char message[600];
    if (!mods_follow_image(image_path, message, sizeof message)) {
        // The follow step fails only through a failed open, which has filled message by then.
        mod_catalog_get().last_error = message;  // what the launcher's mods line shows
        return 0;
    }
    const ModPageOps* ops = mod_catalog_page_ops();
    return ops && ops->play ? ops->play(ops->context, image_path) : 0;
}

// Hands out a copy of the catalog's operations with play replaced, leaving the catalog's own table
// untouched. The copy is static, so the pointer stays valid after the return, and it is refreshed
// on each successful call.
const ModPageOps* game_module_mods_page_ops() {
    const ModPageOps* ops = glue.mods_ready ? mod_catalog_page_ops() : nullptr;
    if (!ops) return nullptr;
    static ModPageOps following;
    following = *ops;
    following.play = mods_play_following_image;
    return &following;
}

// Without an open catalog this succeeds and starts nothing. Otherwise the order matters: the
// target must match the image before the commit, and plugins start only after a commit that
// succeeded.
bool game_module_mods_start(const char* image_path, char* message, size_t capacity) {
    cyc_diag_apply_feature();
    cyc_diag_log("starting selected mod plugins");
    if (!glue.mods_ready) return true;
    if (!mods_follow_image(image_path, message, capacity)) return false;
    NesNetplayConfig cfg;
    nes_netplay_config_defaults(&cfg);
    nes_netplay_config_from_env(&cfg);
    // Either source of netplay settings is enough to replace the player's mod selection with the
    // empty commit.
    bool online = nes_netplay_has_launch_config() || cfg.enabled;
    int ok = online ? mod_catalog_commit_empty(image_path) : mod_catalog_commit(image_path);
    if (!ok) {
        if (message && capacity) snprintf(message, capacity, "mods: %s", plat_log_string(mod_catalog_last_error()).c_str());
        return false;
    }
    mod_catalog_start_plugins();
    cyc_replay_sync_feature();
    glue.mod_generation++;
    return true;
}

// Starts the plugins again without following an image or committing, so the earlier commit stands.
// The generation rises even when no catalog is open.
void game_module_mods_restart() {
    cyc_diag_apply_feature();
    if (glue.mods_ready) mod_catalog_start_plugins();
    cyc_replay_sync_feature();
    glue.mod_generation++;
}

// The option array is freed before the reset, which would lose its pointer. With a null record,
// fetched stays false and the next game_module_ops call asks bk1_plugin_get again.
void game_module_install_for_test(const GameModule* record) {
    free(glue.taken);
    glue = GlueState{};
    mods_root_opened.clear();
    memset(frame_pads, 0, sizeof frame_pads);
    memset(frame_ext_pads, 0, sizeof frame_ext_pads);
    if (record) {
        glue.record = record;
        glue.fetched = true;
    }
}
