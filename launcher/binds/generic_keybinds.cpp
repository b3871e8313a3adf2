// Generic two-player keybinds.ini.
#include "launcher/binds/generic_keybinds.h"
#include "launcher/binds/ini_scan.h"
#include "launcher/binds/nes_keybinds.h"
#include "launcher/binds/ini_set.h"
#include "launcher/file_write.h"
#include "platform/fs.h"
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

// Keeps two blocks of sixteen key codes in memory and mirrors them to a text file with one section
// per player. Loading fixes the path that a later save uses, then reads the file over the codes in
// memory or, when there is none, creates it from them. Getting, setting and resetting touch memory
// only, so a change reaches the file once qui_keybinds_ini_save is called. The row names are both
// the keys written and the keys matched on reading, and their order is the column order of the
// code tables.
const char* const qui_keybinds_rows[QUI_GENERIC_ROWS] = {"a",  "b",    "x",    "y",     "l",  "r",  "start", "select",
                                                         "up", "down", "left", "right", "l2", "r2", "l3",    "r3"};
static const int kDefaults[QUI_GENERIC_ROWS] = {27, 29, 22, 4, 6, 25, 40, 229, 82, 81, 80, 79, 20, 8, 0, 0};

// Starts out equal to kDefaults, so a first load without a file writes the defaults. A changed
// default has to be changed in both blocks here as well.
static int g_keys[2][QUI_GENERIC_ROWS] = {{27, 29, 22, 4, 6, 25, 40, 229, 82, 81, 80, 79, 20, 8, 0, 0},
                                          {27, 29, 22, 4, 6, 25, 40, 229, 82, 81, 80, 79, 20, 8, 0, 0}};
static std::string g_path;

static int block_of(int player) { return player == 2 ? 1 : 0; }

// After a load the pointer belongs to g_path and holds only until the next load assigns it.
const char* qui_keybinds_ini_path() { return g_path.empty() ? "keybinds.ini" : g_path.c_str(); }

void qui_keybinds_ini_load(const char* path) {
    g_path = "keybinds.ini";
    if (path) {
        const char* a = strrchr(path, '/');
        const char* b = strrchr(path, '\\');
        const char* sep = a > b ? a : b;
        if (sep) {
            // The separator is kept: "saves/snes.ini" gives "saves/keybinds.ini".
            std::string p = std::string(path, (size_t)(sep - path + 1)) + "keybinds.ini";
            if (p.size() <= 510) g_path = p;
        }
    }
    FILE* f = qui_file_open_text(g_path.c_str());
    if (!f) {
        // Only a missing file is created. One that exists but fails to open is reported and left
        // alone, so its bindings are not replaced by those in memory.
        if (errno == ENOENT) qui_keybinds_ini_write(g_path.c_str());
        else printf("[Keybinds] Cannot read %s: %s\n", g_path.c_str(), plat_error_text(errno));
        return;
    }
    // The handle only told a missing file from an unreadable one; the read opens the path again.
    fclose(f);
    qui_keybinds_ini_read(g_path.c_str());
}

void qui_keybinds_ini_read(const char* path) {
    int player = -1;
    bool opened = qui_ini_scan(
        path,
        [&](const char* name) {
            // Names must match exactly. Another section sets -1, so its pairs are skipped.
            player = strcmp(name, "player1") == 0 ? 0 : strcmp(name, "player2") == 0 ? 1 : -1;
        },
        [&](const char* key, const char* value) {
            if (player < 0) return;
            // The scanner has lower-cased the key, so "Start" in the file finds "start". Rows the
            // file lacks keep their code, and the last copy of a repeated row wins.
            for (int r = 0; r < QUI_GENERIC_ROWS; r++)
                if (strcmp(key, qui_keybinds_rows[r]) == 0) g_keys[player][r] = qui_nes_key_parse(value);
        });
    if (opened) printf("[Keybinds] Loaded %s\n", path);
}

void qui_keybinds_ini_write(const char* path) {
    std::string s =
        "# Controller Keybinds\n"
        "# Edit values to customize. Restart the game to apply.\n"
        "# Use SDL key names. Common: A B C ... Z, 0-9, F1-F12, Up Down Left Right,\n"
        "# Return, Tab, Space, Left Shift, Right Shift, Left Ctrl, Right Ctrl,\n"
        "# Backspace, Escape, Backslash. Use \"None\" to leave a button unbound.\n"
        "#\n"
        "# l2/r2/l3/r3 are only used by systems with a deeper button set than\n"
        "# SNES (e.g. PSX L2/R2 shoulders, L3/R3 stick clicks); harmless if unused.\n"
        "#\n"
        "# Both players default to the same keys. Only a player whose Input\n"
        "# source is Keyboard reads them, so this is not a conflict unless you\n"
        "# put BOTH players on the keyboard -- rebind one if you do.\n"
        "\n";
    char line[160];
    for (int p = 0; p < 2; p++) {
        snprintf(line, sizeof line, "[%s]\n", p ? "player2" : "player1");
        s += line;
        for (int r = 0; r < QUI_GENERIC_ROWS; r++) {
            snprintf(line, sizeof line, "%-7s = %s\n", qui_keybinds_rows[r], qui_nes_key_name(g_keys[p][r]));
            s += line;
        }
        s += "\n";
    }
    if (qui_file_write_atomic(path, s)) printf("[Keybinds] Wrote %s\n", path);
}

void qui_keybinds_ini_save() { qui_keybinds_ini_write(qui_keybinds_ini_path()); }

int qui_keybinds_key_get(int player, int row) {
    if (row < 0 || row >= QUI_GENERIC_ROWS) return 0;
    return g_keys[block_of(player)][row];
}

void qui_keybinds_key_set(int player, int row, int code) {
    if (row < 0 || row >= QUI_GENERIC_ROWS) return;
    g_keys[block_of(player)][row] = code;
}

// sizeof kDefaults is exactly one player's block, so the other player's codes stay.
void qui_keybinds_player_defaults(int player) { memcpy(g_keys[block_of(player)], kDefaults, sizeof kDefaults); }
