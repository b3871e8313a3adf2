// N64 input.cfg.
#include "launcher/binds/n64_input_cfg.h"
#include "launcher/binds/ini_set.h"
#include "launcher/file_write.h"
#include <SDL2/SDL.h>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// Holds the N64 key and pad bindings in one process-wide table and keeps a text file in step with
// it. Getters and setters load the table on first use: the defaults go in first, then valid lines
// of the file replace single slots. Setters change the table and then rewrite the whole file from
// it. The label function stands apart and only turns a kind and value into display text.
N64InputCfg qui_n64_input_cfg;

namespace {

// The position in these lists is the table index, so the lists must keep the order of kDefaults.
// The same strings are the names used in the file, matched exactly, case included.
const char* const kDevices[2] = {"kb", "pad"};
const char* const kInputs[QUI_N64_INPUTS] = {"A",         "B",          "Z",      "START",   "DPAD_UP",  "DPAD_DOWN",
                                             "DPAD_LEFT", "DPAD_RIGHT", "L",      "R",       "C_UP",     "C_DOWN",
                                             "C_LEFT",    "C_RIGHT",    "STICK_UP", "STICK_DOWN", "STICK_LEFT",
                                             "STICK_RIGHT"};
const char* const kKinds[8] = {"none", "key", "button", "axis+", "axis-", "joybtn", "joyaxis+", "joyaxis-"};

// The empty slot: kind 0, with -1 as its value.
constexpr N64InputBinding N{0, -1};
// Defaults: [device][input][slot].
const N64InputBinding kDefaults[2][QUI_N64_INPUTS][2] = {
    {{{1, 27}, N}, {{1, 29}, N}, {{1, 225}, {1, 44}}, {{1, 40}, {1, 88}}, {{1, 82}, N}, {{1, 81}, N}, {{1, 80}, N},
     {{1, 79}, N}, {{1, 20}, N}, {{1, 8}, N}, {{1, 12}, N}, {{1, 14}, N}, {{1, 13}, N}, {{1, 15}, N}, {{1, 26}, N},
     {{1, 22}, N}, {{1, 4}, N}, {{1, 7}, N}},
    {{{2, 0}, N}, {{2, 1}, N}, {{3, 4}, {3, 5}}, {{2, 6}, N}, {{2, 11}, N}, {{2, 12}, N}, {{2, 13}, N}, {{2, 14}, N},
     {{2, 9}, N}, {{2, 10}, N}, {{4, 3}, N}, {{3, 3}, N}, {{4, 2}, N}, {{3, 2}, N}, {{4, 1}, N}, {{3, 1}, N},
     {{4, 0}, N}, {{3, 0}, N}},
};

// A null or empty path means input.cfg in the working directory.
const char* file_or_default(const char* path) { return path && *path ? path : "input.cfg"; }

// Guards the table indexing in the getter and setter.
bool in_range(int device, int input, int slot) {
    return device >= 0 && device < 2 && input >= 0 && input < QUI_N64_INPUTS && slot >= 0 && slot < 2;
}

// The path matters only for the first load; later calls use the table as it stands, whatever path
// they pass.
void ensure_loaded(const char* path) {
    if (!qui_n64_input_cfg.loaded) qui_n64_input_cfg_load(path);
}

// A whole decimal number (optional sign); false for anything else.
bool read_int(const char* text, int* out) {
    // On failure the output keeps its old value, so callers must check the result.
    if (!*text) return false;
    char* end = nullptr;
    long v = strtol(text, &end, 10);
    // Text left over after the digits rejects the whole string, so "12a" fails instead of giving
    // 12.
    if (*end || end == text) return false;
    *out = (int)v;
    return true;
}

int index_of(const char* const* list, int count, const std::string& name) {
    for (int i = 0; i < count; i++)
        if (name == list[i]) return i;
    return -1;
}

}  // namespace

// The table and kDefaults have the same shape, so one copy fills both devices. The loaded flag
// stays as it was.
void qui_n64_input_cfg_defaults() { memcpy(qui_n64_input_cfg.b, kDefaults, sizeof kDefaults); }

void qui_n64_input_cfg_read(const char* path) {
    // Defaults go in first because the file need not name each binding; without a readable file
    // they simply remain.
    qui_n64_input_cfg_defaults();
    FILE* f = qui_file_open_text(file_or_default(path));
    if (!f) return;
    char buf[256];
    while (fgets(buf, sizeof buf, f)) {
        std::string line = buf;
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string key = line.substr(0, eq), field = line.substr(eq + 1);
        // A blank before "=" is harmless.
        while (!key.empty() && (key.back() == ' ' || key.back() == '\t')) key.pop_back();
        // Splits at the first and last dot and needs two different ones. In "kb.DPAD_UP.0" they
        // are at 2 and 10, which leaves the seven characters of DPAD_UP between them.
        size_t first = key.find('.'), last = key.rfind('.');
        if (first == std::string::npos || first == last) continue;
        int device = index_of(kDevices, 2, key.substr(0, first));
        int input = index_of(kInputs, QUI_N64_INPUTS, key.substr(first + 1, last - first - 1));
        int slot = -1;
        if (device < 0 || input < 0 || !read_int(key.substr(last + 1).c_str(), &slot) || slot < 0 || slot > 1) continue;
        N64InputBinding b{0, -1};
        // The field is not trimmed, so it must follow the "=" directly.
        if (field != "none") {
            size_t colon = field.find(':');
            if (colon == std::string::npos) continue;
            int kind = index_of(kKinds, 8, field.substr(0, colon));
            int value = 0;
            // An index of 0 is "none" and -1 an unknown word; neither may carry a number. Such a
            // line is skipped and the slot keeps what it had.
            if (kind <= 0 || !read_int(field.substr(colon + 1).c_str(), &value)) continue;
            b = {kind, value};
        }
        qui_n64_input_cfg.b[device][input][slot] = b;
        // A slot 0 line empties slot 1, so a default second binding does not survive beside a
        // first one from the file. With only kb.Z.0=key:4 the default key:44 in slot 1 goes. A
        // slot 1 line must therefore follow its slot 0 line, which is the order the writer uses.
        if (slot == 0) qui_n64_input_cfg.b[device][input][1] = {0, -1};
    }
    fclose(f);
}

void qui_n64_input_cfg_load(const char* path) {
    qui_n64_input_cfg_read(path);
    qui_n64_input_cfg.loaded = 1;
}

void qui_n64_input_cfg_write(const char* path) {
    std::string text =
        "# ArenafoldVintrel input bindings - managed by the launcher's\n"
        "# per-controller rebinding menu. Format: <dev>.<input>.<idx>=<field>\n"
        "#   dev:   kb (keyboard) | pad (controller, shared by all gamepads)\n"
        "#   field: key:<scancode> | button:<n> | axis+:<n> | axis-:<n> | none\n";
    char line[96];
    for (int d = 0; d < 2; d++)
        for (int i = 0; i < QUI_N64_INPUTS; i++)
            for (int s = 0; s < 2; s++) {
                const N64InputBinding& b = qui_n64_input_cfg.b[d][i][s];
                if (b.kind == 0) continue;
                // A kind outside the list is written as none, which also keeps the kKinds lookup
                // within its eight names.
                if (b.kind < 0 || b.kind > 7) snprintf(line, sizeof line, "%s.%s.%d=none\n", kDevices[d], kInputs[i], s);
                else snprintf(line, sizeof line, "%s.%s.%d=%s:%d\n", kDevices[d], kInputs[i], s, kKinds[b.kind], b.value);
                text += line;
            }
    // The text is built from the table alone, so comments added to the file by hand are not
    // carried over.
    qui_file_write_atomic(file_or_default(path), text);
}

void qui_n64_input_get(const char* path, int device, int input, int slot, int* kind, int* value) {
    // An index out of range reports an empty slot, without loading anything.
    int k = 0, v = -1;
    if (in_range(device, input, slot)) {
        ensure_loaded(path);
        k = qui_n64_input_cfg.b[device][input][slot].kind;
        v = qui_n64_input_cfg.b[device][input][slot].value;
    }
    if (kind) *kind = k;
    if (value) *value = v;
}

void qui_n64_input_set(const char* path, int device, int input, int slot, int kind, int value) {
    if (!in_range(device, input, slot)) return;
    // Loading must come before the change: a later first load would overwrite it, and the write
    // below would save defaults over the other bindings.
    ensure_loaded(path);
    qui_n64_input_cfg.b[device][input][slot] = {kind, value};
    qui_n64_input_cfg_write(path);
}

void qui_n64_input_reset_device(const char* path, int device) {
    if (device < 0 || device > 1) return;
    // The other device's bindings must be in the table first, since the write below covers both
    // devices.
    ensure_loaded(path);
    memcpy(qui_n64_input_cfg.b[device], kDefaults[device], sizeof kDefaults[device]);
    qui_n64_input_cfg_write(path);
}

void qui_n64_input_label(int kind, int value, char* out, size_t size) {
    if (!out || !size) return;
    static const char* const kButtons[15] = {"A",  "B",  "X",        "Y",          "Back",       "Guide",      "Start", "L3",
                                             "R3", "LB", "RB", "D-Pad Up", "D-Pad Down", "D-Pad Left", "D-Pad Right"};
    static const char* const kAxisPlus[6] = {"L-Stick Right", "L-Stick Down", "R-Stick Right", "R-Stick Down", "LT", "RT"};
    static const char* const kAxisMinus[6] = {"L-Stick Left", "L-Stick Up", "R-Stick Left", "R-Stick Up", "LT", "RT"};
    // The axis tables have six names, in SDL's controller axis order. Value 1 gives "L-Stick Down"
    // for kind 3 and "L-Stick Up" for kind 4; the triggers read the same either way.
    const bool axis = value >= 0 && value <= 5;
    switch (kind) {
    case 1: {
        // The range check comes before the cast, so SDL is asked only about codes within its
        // table; a code without a name shows as its number.
        const char* n = value > 0 && value < SDL_NUM_SCANCODES ? SDL_GetScancodeName((SDL_Scancode)value) : "";
        if (n && *n) snprintf(out, size, "%s", n);
        else snprintf(out, size, "Key %d", value);
        break;
    }
    case 2: snprintf(out, size, "%s", value >= 0 && value <= 14 ? kButtons[value] : "Button"); break;
    case 3: snprintf(out, size, "%s", axis ? kAxisPlus[value] : "Axis+"); break;
    case 4: snprintf(out, size, "%s", axis ? kAxisMinus[value] : "Axis-"); break;
    case 5: snprintf(out, size, "Btn %d", value); break;
    case 6: snprintf(out, size, "Axis %d+", value); break;
    case 7: snprintf(out, size, "Axis %d-", value); break;
    // Kind 0 and unknown kinds show a dash, given as UTF-8 bytes.
    default: snprintf(out, size, "%s", "\xE2\x80\x94"); break;
    }
}
