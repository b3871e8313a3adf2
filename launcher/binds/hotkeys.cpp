// Hotkey labels and capture into the settings file's KeyMap section.
#include "launcher/binds/hotkeys.h"
#include "launcher/binds/bind_model.h"
#include "launcher/binds/ini_scan.h"
#include "launcher/binds/ini_set.h"
#include "launcher/media_paths.h"
#include "launcher/model.h"
#include "platform/text_copy.h"
#include <SDL2/SDL.h>
#include <cstdio>
#include <cstring>
#include <strings.h>

namespace {

// Shows and changes the shortcuts of eighteen hotkeys, which are stored as text in one section of
// the settings file. Loading fills the model's labels with the built-in texts and then lays the
// file's lines over them. Capturing builds the text from a key and its modifiers, writes it to the
// file and updates the label. The index of a hotkey links this table, the built-in texts and the
// model's labels, so their order must stay the same.
const char* const kKeyNames[18] = {"Fullscreen",    "Reset",         "Pause",         "PauseDimmed",  "Turbo",
                                   "WindowBigger",  "WindowSmaller", "VolumeUp",      "VolumeDown",   "DisplayPerf",
                                   "ToggleRenderer", "SolarBrighter", "SolarDimmer",  "SolarLive",    "Rewind",
                                   "SaveStateMenu", "OpenLauncher",  "TurboToggle"};
const char* const kBuiltIn[18] = {"Alt+Return", "Ctrl+R", "Shift+P", "P",  "Tab", "",   "",   "Keypad +", "Keypad -",
                                  "F",          "R",      "",        "",   "",    "F8", "F7", "Ctrl+L",   "F9"};

bool unbound_text(const char* v) {
    return !*v || strcasecmp(v, "None") == 0 || strcasecmp(v, "(unbound)") == 0;
}

}  // namespace

const char* qui_hotkey_key_name(int i) { return i >= 0 && i < 18 ? kKeyNames[i] : nullptr; }

void qui_hotkey_labels_load(QuiModel* m) {
    if (!m) return;
    for (int i = 0; i < 18; i++) plat_copy_text(m->labels.hotkey[i], sizeof m->labels.hotkey[i], kBuiltIn[i]);
    bool in_keymap = false;
    // If the file cannot be read, nothing is handed over and the built-in labels stay.
    qui_text_lines_each(qui_settings_path(), 512, [&](char* line) {
        char* s = qui_trim(line);
        if (!*s || *s == '#') return;
        if (*s == '[') {
            char* end = strchr(s, ']');
            if (end) *end = 0;
            in_keymap = qui_str_equal_ci(s + 1, "KeyMap");
            return;
        }
        char* eq = strchr(s, '=');
        if (!in_keymap || !eq) return;
        *eq = 0;
        char* key = qui_trim(s);
        char* value = eq + 1;
        while (*value == ' ' || *value == '\t') value++;
        // A '#' starts a comment even after a value: "Ctrl+R # restart" becomes "Ctrl+R" once
        // trimmed again.
        if (char* hash = strchr(value, '#')) *hash = 0;
        value = qui_trim(value);
        for (int i = 0; i < 18; i++) {
            if (!qui_str_equal_ci(key, kKeyNames[i])) continue;
            char* label = m->labels.hotkey[i];
            // An empty value or "None" shows as "(unbound)", while a hotkey the file does not name
            // keeps its built-in label, which may be empty. A later copy of the key overwrites an
            // earlier one.
            snprintf(label, sizeof m->labels.hotkey[i], "%.31s", unbound_text(value) ? "(unbound)" : value);
        }
    });
}

void qui_hotkey_bind_set(QuiModel* m, int hotkey, int32_t key, uint32_t modifiers) {
    if (!m || hotkey < 0 || hotkey >= 18) return;
    char text[64] = "";
    // Key 0 and a key SDL has no name for both leave text empty, which is saved as "None" whatever
    // the modifiers are.
    const char* name = key ? SDL_GetKeyName(key) : "";
    if (name && *name)
        snprintf(text, sizeof text, "%s%s%s%s", (modifiers & KMOD_CTRL) ? "Ctrl+" : "",
                 (modifiers & KMOD_ALT) ? "Alt+" : "", (modifiers & KMOD_SHIFT) ? "Shift+" : "", name);
    // A settings file left alone keeps its binding, and so does the label.
    const char* path = qui_settings_path();
    // Without a settings path only the label changes.
    if (path && *path && !qui_ini_set(path, "KeyMap", kKeyNames[hotkey], text[0] ? text : "None")) return;
    plat_copy_text(m->labels.hotkey[hotkey], sizeof m->labels.hotkey[hotkey], text[0] ? text : "(unbound)");
}
