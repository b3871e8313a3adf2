// Game Boy keyboard bindings in runtime_prefs.ini.
#include "launcher/binds/gb_prefs.h"
#include "launcher/binds/ini_set.h"
#include "launcher/file_write.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// Keeps two keys for each of the eight Game Boy buttons in one process-wide table, backed by
// "keyboard.<button>.<slot>" lines in an ini file. Loading starts from the defaults, lays the file
// over them and then removes duplicate keys. The getter and setter load the table on first use;
// after that it answers from memory, whatever path is passed, until the next explicit load.
// Setting a key takes it from any other holder and writes the table back, leaving unrelated lines
// of the file in place. Code 0 means unbound throughout.
GbPrefs qui_gb_prefs;

namespace {

const char* const kButtons[8] = {"up", "down", "left", "right", "a", "b", "start", "select"};
// Same button order as kButtons; the columns are slots 0 and 1. The 0 leaves start without a
// second key.
const int32_t kDefaults[8][2] = {{82, 26}, {81, 22}, {80, 4}, {79, 7}, {29, 13}, {27, 14}, {40, 0}, {42, 229}};

std::string key_of(int button, int slot) { return std::string("keyboard.") + kButtons[button] + "." + std::to_string(slot); }

bool in_range(int button, int slot) { return button >= 0 && button < 8 && slot >= 0 && slot < 2; }

void defaults() { memcpy(qui_gb_prefs.keys, kDefaults, sizeof kDefaults); }

// Keeps one holder of each key: a non-default slot beats a default one,
// then slot 0 beats slot 1, then the lower button.
void remove_duplicates() {
    auto& k = qui_gb_prefs.keys;
    for (int b = 0; b < 8; b++)
        for (int s = 0; s < 2; s++) {
            const int code = k[b][s];
            if (!code) continue;
            int wb = -1, ws = -1;
            // Slots form the outer loop so that slot 0 is met first, and a later holder replaces
            // the winner only if it is custom and the winner is not. If the file gives a slot 0
            // the code 82, up's default, a keeps it and up slot 0 becomes 0.
            for (int s2 = 0; s2 < 2; s2++)
                for (int b2 = 0; b2 < 8; b2++) {
                    if (k[b2][s2] != code) continue;
                    const bool custom = code != kDefaults[b2][s2];
                    const bool best_custom = wb >= 0 && code != kDefaults[wb][ws];
                    if (wb < 0 || (custom && !best_custom)) {
                        wb = b2;
                        ws = s2;
                    }
                }
            for (int b2 = 0; b2 < 8; b2++)
                for (int s2 = 0; s2 < 2; s2++)
                    if (k[b2][s2] == code && (b2 != wb || s2 != ws)) k[b2][s2] = 0;
        }
}

void ensure_loaded(const char* path) {
    if (!qui_gb_prefs.loaded) qui_gb_prefs_load(path);
}

}  // namespace

// Changes only the entries the file names, so the table must already hold the defaults. Neither
// removes duplicates nor sets loaded; qui_gb_prefs_load does both.
void qui_gb_prefs_read(const char* path) {
    FILE* f = path ? qui_file_open_text(path) : nullptr;
    if (!f) return;
    char line[256];
    while (fgets(line, sizeof line, f)) {
        char* s = line;
        while (*s == ' ' || *s == '\t') s++;
        if (*s == '#' || *s == ';') continue;
        char* eq = strchr(s, '=');
        if (!eq) continue;
        *eq = 0;
        char* key = qui_trim(s);
        char* value = eq + 1;
        while (*value == ' ' || *value == '\t') value++;
        value = qui_trim(value);
        for (int b = 0; b < 8; b++)
            for (int sl = 0; sl < 2; sl++) {
                if (key_of(b, sl) != key) continue;
                // "key:82" stores 82. A value that is neither form leaves the entry unchanged.
                if (strncmp(value, "key:", 4) == 0) qui_gb_prefs.keys[b][sl] = atoi(value + 4);
                else if (strcmp(value, "none") == 0) qui_gb_prefs.keys[b][sl] = 0;
            }
    }
    fclose(f);
}

void qui_gb_prefs_load(const char* path) {
    defaults();
    if (path) qui_gb_prefs_read(path);
    // Has to run after the read, as a key from the file may still be another button's default.
    remove_duplicates();
    qui_gb_prefs.loaded = 1;
}

void qui_gb_prefs_write(const char* path) {
    if (!path) return;
    std::vector<std::string> lines;
    size_t size = 0;
    if (char* text = qui_file_read_all(path, &size)) {
        std::string all(text, size);
        free(text);
        size_t start = 0;
        while (start < all.size()) {
            size_t nl = all.find('\n', start);
            std::string l = all.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
            if (nl != std::string::npos && !l.empty() && l.back() == '\r') l.pop_back();
            lines.push_back(l);
            if (nl == std::string::npos) break;
            start = nl + 1;
        }
    }
    for (int b = 0; b < 8; b++)
        for (int s = 0; s < 2; s++) {
            const std::string key = key_of(b, s);
            const int code = qui_gb_prefs.keys[b][s];
            // An unbound slot is written as "none" rather than left out, because a missing line
            // would bring its default back on the next load.
            const std::string line = code ? key + "=key:" + std::to_string(code) : key + "=none";
            bool replaced = false;
            for (std::string& l : lines) {
                size_t p = l.find_first_not_of(" \t");
                if (p == std::string::npos || l.compare(p, key.size(), key) != 0) continue;
                // The next character after the key and any blanks must be "=", so a longer key
                // with the same beginning is not overwritten.
                size_t q = l.find_first_not_of(" \t", p + key.size());
                if (q == std::string::npos || l[q] != '=') continue;
                l = line;
                replaced = true;
                break;
            }
            if (!replaced) lines.push_back(line);
        }
    std::string out;
    for (const std::string& l : lines) out += l + "\n";
    qui_file_write_atomic(path, out);
}

int qui_gb_key_get(const char* path, int button, int slot) {
    if (!in_range(button, slot)) return 0;
    ensure_loaded(path);
    return qui_gb_prefs.keys[button][slot];
}

void qui_gb_key_unbind_elsewhere(int code, int button, int slot) {
    if (!code) return;
    for (int b = 0; b < 8; b++)
        for (int s = 0; s < 2; s++)
            if ((b != button || s != slot) && qui_gb_prefs.keys[b][s] == code) qui_gb_prefs.keys[b][s] = 0;
}

void qui_gb_key_set(const char* path, int button, int slot, int code) {
    if (!in_range(button, slot) || code < 0 || code > 511) return;
    // Without this, a first call would save a table that never held the defaults or the file's
    // keys.
    ensure_loaded(path);
    qui_gb_key_unbind_elsewhere(code, button, slot);
    qui_gb_prefs.keys[button][slot] = code;
    if (path) qui_gb_prefs_write(path);
}

void qui_gb_prefs_reset(const char* path) {
    defaults();
    // Stops the next get or set from loading the file over the defaults.
    qui_gb_prefs.loaded = 1;
    qui_gb_prefs_write(path);
}
