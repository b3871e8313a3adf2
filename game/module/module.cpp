// Host glue around the game module record: every slot is guarded, the
// record is fetched once and options taken from the command line are kept in
// order. The host's own services come in through the two observers.
#include "game/module/module.h"
#include "engine/hooks.h"
#include "engine/modapi.h"
#include "engine/present.h"
#include "engine/ring.h"
#include "game/module/module_testing.h"
#include "mods/api.h"
#include <cstdlib>
#include <cstring>

namespace {

// Forwards the host's frame, input, audio and option calls to the game module, skipping slots the
// record leaves null. Options go through two stages: game_options_take stores them while the
// command line is read, and game_options_apply later parses them and starts the module. Two
// observer pointers let the host add work at frame end and on a test reset without this code
// depending on it.
struct TakenOption {
    const char* name;
    const char* value;  // null when the option takes none
};

// fetched tells a record not yet asked for from one that came back null.
struct GlueState {
    const GameModule* record;
    bool fetched;
    TakenOption* taken;
    size_t taken_count;
    size_t taken_capacity;
} glue;

// Installed by the host; they outlive a test's reset of the glue.
void (*frame_observer)();
// Kept outside GlueState so that assigning a fresh GlueState does not remove it.
void (*reset_observer)();

// Stores pointers only, so the argument text and the option names must stay alive as long as the
// list. The array doubles from 8, and the old one is kept if growing fails.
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

const GameModule* game_module_ops() {
    if (!glue.fetched) {
        glue.record = bk1_plugin_get();
        glue.fetched = true;
    }
    return glue.record;
}

// Ports not covered by count are set to 0, and entries past the fourth are ignored.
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

// A port outside 0 to 3 reads as 0, the same as a pad with nothing pressed.
uint8_t game_module_published_pad(int port) { return port >= 0 && port < 4 ? frame_pads[port] : 0; }
uint32_t game_module_published_ext(int port) { return port >= 0 && port < 4 ? frame_ext_pads[port] : 0; }

void game_module_set_frame_observer(void (*observer)()) { frame_observer = observer; }
void game_module_set_reset_observer(void (*observer)()) { reset_observer = observer; }

// The published copy is written first, so the module's slot can already read this frame's pads
// through game_module_published_pad.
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

// The observer runs ahead of the module's frame_end slot and sees the state before the module
// changes it; the event flush closes the frame.
void game_module_frame_end() {
    const GameModule* m = game_module_ops();
    if (frame_observer) frame_observer();
    cyc_present_invalidate();
    if (m && m->frame_end) m->frame_end(m->context);
    cyc_mod_call_events_flush();
}

void game_module_audio(const int16_t* samples, int count) {
    const GameModule* m = game_module_ops();
    if (m && m->audio) m->audio(m->context, samples, count);
}

// Returns the record's rate if it is nonzero, else default_rate, also when there is no module.
int game_module_audio_rate(int default_rate) {
    const GameModule* m = game_module_ops();
    return m && m->audio_rate ? m->audio_rate : default_rate;
}

void game_module_sdl_event(const SDL_Event* event, int player) {
    const GameModule* m = game_module_ops();
    if (m && m->sdl_event) m->sdl_event(m->context, event, player);
}

// The invalidate runs even without a module, since a loaded state affects the picture either way.
void game_module_state_loaded() {
    const GameModule* m = game_module_ops();
    if (m && m->state_loaded) m->state_loaded(m->context);
    cyc_present_invalidate();
}

// Check needs_value when this returns true: it is set if the value is missing or the option could
// not be stored. Names must match exactly, so "--x=5" does not match "--x".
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
        if (!take_option(opt.name, value)) *needs_value = true;
        return true;
    }
    return false;
}

// Parses in command line order, so a later option reaches the module after an earlier one. The
// list is not emptied, which lets game_options_format still write it out afterwards.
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

// Writes one line per taken option and stops at the first that does not fit, so the text ends on a
// complete line. Needs a nonzero capacity even for the empty string.
size_t game_options_format(char* buffer, size_t capacity) {
    if (!buffer || capacity == 0) return 0;
    buffer[0] = 0;
    size_t used = 0;
    for (size_t i = 0; i < glue.taken_count && capacity - used >= 2; i++) {
        const TakenOption& t = glue.taken[i];
        int n = snprintf(buffer + used, capacity - used, "OPTION %s%s%s\n", t.name, t.value ? " " : "",
                         t.value ? t.value : "");
        // n excludes the terminator, so n must be smaller than the room left.
        if (n < 0 || (size_t)n >= capacity - used) {
            buffer[used] = 0;  // a line that does not fit is dropped whole
            break;
        }
        used += (size_t)n;
    }
    return used;
}

// Drops the taken options along with the record. The reset observer is called after the glue is
// cleared but before the new record is in place, so it should not rely on that record.
void game_module_install_for_test(const GameModule* record) {
    free(glue.taken);
    glue = GlueState{};
    if (reset_observer) reset_observer();
    memset(frame_pads, 0, sizeof frame_pads);
    memset(frame_ext_pads, 0, sizeof frame_ext_pads);
    if (record) {
        glue.record = record;
        glue.fetched = true;
    }
}
