// NES keybinds.ini: table, reader, writer and setters.
#include "launcher/binds/nes_keybinds.h"
#include "launcher/binds/bind_model.h"
#include "launcher/binds/ini_scan.h"
#include "launcher/binds/ini_set.h"
#include "launcher/file_write.h"
#include "launcher/media_paths.h"
#include "launcher/model.h"
#include "launcher/profiles.h"
#include "platform/text_copy.h"
#include <SDL.h>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

// Keeps the NES keys as SDL scancodes in memory and as key names in an ini file. Loading lays down
// the defaults, reads the file over them and fills in absent camera keys, or creates the file when
// it cannot be opened. After that an edit changes the table and updates just its own key in the
// file, so the rest of the user's text is not rebuilt. The launcher functions at the end sit on
// top of these getters and setters and copy the resulting key labels into the model.
NesKeybinds qui_nes_keybinds;

// The position here is the column in the players table, and the names are the keys in the file, so
// the order must match kDefaultPlayers.
static const char* const kButtonKeys[8] = {"up", "down", "left", "right", "a", "b", "start", "select"};
// The writer's order: a, b, select, start, up, down, left, right.
static const int kWriteOrder[8] = {4, 5, 7, 6, 0, 1, 2, 3};
// Rows for players 1 and 2 only, with columns in kButtonKeys order; players 3 and 4 start without
// keys.
static const int32_t kDefaultPlayers[2][8] = {{82, 81, 80, 79, 29, 27, 40, 49}, {26, 22, 4, 7, 14, 15, 49, 229}};
// Runs parallel to kCameraDefaults: look_up at index 0 starts as 96, toggle at index 11 as 98.
static const char* const kCameraKeys[12] = {"look_up",   "look_down", "look_left",      "look_right",
                                            "roll_left", "roll_right", "zoom_in",       "zoom_out",
                                            "sprite_smaller", "sprite_larger", "reset", "toggle"};
static const int32_t kCameraDefaults[12] = {96, 90, 92, 94, 95, 97, 87, 86, 89, 91, 93, 98};

// The text belongs to SDL or is a literal, so callers must not free it. "None" reads back as 0
// through qui_nes_key_parse, so an unbound key survives a round trip.
const char* qui_nes_key_name(int code) {
    if (code <= 0 || code >= SDL_NUM_SCANCODES) return "None";
    const char* n = SDL_GetScancodeName((SDL_Scancode)code);
    return n && *n ? n : "None";
}

int qui_nes_key_parse(const char* name) {
    if (!name || !*name) return 0;
    // SDL's own names are tried first; the aliases cover short forms that SDL does not know, such
    // as "lshift" for its "Left Shift".
    SDL_Scancode sc = SDL_GetScancodeFromName(name);
    if (sc != SDL_SCANCODE_UNKNOWN) return (int)sc;
    static const struct {
        const char* alias;
        int code;
    } kAliases[] = {{"enter", 40},  {"return", 40}, {"tab", 43},       {"space", 44},  {"lshift", 225},
                    {"rshift", 229}, {"lctrl", 224}, {"rctrl", 228},    {"backslash", 49}, {"escape", 41},
                    {"esc", 41},     {"backspace", 42}};
    // Longer names are cut at 31 characters, which is harmless because the aliases are all far
    // shorter.
    char low[32];
    size_t n = 0;
    for (; name[n] && n < 31; n++) low[n] = (char)tolower((unsigned char)name[n]);
    low[n] = 0;
    for (const auto& a : kAliases)
        if (strcmp(low, a.alias) == 0) return a.code;
    // An unknown name gives 0, the same as no key, so a misspelled name in the file unbinds that
    // button.
    return 0;
}

static void set_defaults() {
    NesKeybinds& t = qui_nes_keybinds;
    // The defaults cover two of the four rows, so the whole table is cleared first to leave
    // players 3 and 4 unbound.
    memset(t.players, 0, sizeof t.players);
    memcpy(t.players, kDefaultPlayers, sizeof kDefaultPlayers);
    memcpy(t.camera, kCameraDefaults, sizeof t.camera);
    // The marks must start empty so that, after a read, they show only which camera keys this file
    // holds.
    memset(t.camera_present, 0, sizeof t.camera_present);
    t.zapper_mouse = 1;
    t.zapper_crosshair = 1;
}

void qui_nes_keybinds_read(const char* path) {
    NesKeybinds& t = qui_nes_keybinds;
    // The section and player are shared by both callbacks: the first sets them at a section line,
    // the second uses them for the keys that follow.
    enum { NONE, PLAYER, ZAPPER, CAMERA } section = NONE;
    int player = 0;
    qui_ini_scan(
        path,
        [&](const char* name) {
            // An unknown section, such as [gamepad1], stays at NONE and its keys are ignored.
            section = NONE;
            // Accepts exactly player1 to player4; the test for the end of the name turns away
            // "player10". The digit becomes a zero-based row, so player3 is row 2.
            if (strncmp(name, "player", 6) == 0 && name[6] >= '1' && name[6] <= '4' && !name[7]) {
                section = PLAYER;
                player = name[6] - '1';
            } else if (strcmp(name, "zapper") == 0) {
                section = ZAPPER;
            } else if (strcmp(name, "camera") == 0) {
                section = CAMERA;
            }
        },
        [&](const char* key, const char* value) {
            if (section == PLAYER) {
                for (int b = 0; b < 8; b++)
                    if (strcmp(key, kButtonKeys[b]) == 0) t.players[player][b] = qui_nes_key_parse(value);
            } else if (section == CAMERA) {
                for (int i = 0; i < 12; i++)
                    if (strcmp(key, kCameraKeys[i]) == 0) {
                        t.camera[i] = qui_nes_key_parse(value);
                        // Set even when the value parses to 0, so a camera key the user has set to
                        // None is not given its default again by the load.
                        t.camera_present[i] = 1;
                    }
            } else if (section == ZAPPER) {
                char low[16];
                size_t n = 0;
                for (; value[n] && n < 15; n++) low[n] = (char)tolower((unsigned char)value[n]);
                low[n] = 0;
                // True, 1 and yes in any case switch the option on; any other value switches it
                // off.
                int on = strcmp(low, "true") == 0 || strcmp(low, "1") == 0 || strcmp(low, "yes") == 0;
                if (strcmp(key, "mouse") == 0) t.zapper_mouse = on;
                if (strcmp(key, "crosshair") == 0) t.zapper_crosshair = on;
            }
        });
}

void qui_nes_keybinds_write(const char* path) {
    // The load calls this straight after setting the defaults, when players 3 and 4 have no keys
    // to write. Later edits go through qui_ini_set instead.
    const NesKeybinds& t = qui_nes_keybinds;
    std::string s =
        "# NES Controller Keybinds\n"
        "# Edit key names to customize. Use SDL key names.\n"
        "# Common keys: Z, X, Tab, Return, Up, Down, Left, Right\n"
        "# A, B, C, ..., W, S, D, K, L, Space, Left Shift, Right Shift\n"
        "\n";
    char line[160];
    for (int p = 0; p < 2; p++) {
        snprintf(line, sizeof line, "[player%d]\n", p + 1);
        s += line;
        // Turns the order of lines into table columns: the first entry is column 4, "a", which for
        // player 1 holds 29 and is written as "a = Z".
        for (int b : kWriteOrder) {
            snprintf(line, sizeof line, "%s = %s\n", kButtonKeys[b], qui_nes_key_name(t.players[p][b]));
            s += line;
        }
        s += "\n";
    }
    s += "[zapper]\n"
         "# Mouse as the Zapper light gun (default on for Zapper games):\n"
         "# left click = trigger, mouse position = aim.  Set false to disable.\n";
    s += std::string("mouse = ") + (t.zapper_mouse ? "true" : "false") + "\n";
    s += "# Show a crosshair at the aim point (and hide the OS cursor).\n";
    s += std::string("crosshair = ") + (t.zapper_crosshair ? "true" : "false") + "\n\n";
    s += "[camera]\n# Optional Voxel/3D camera keys. Gamepad look defaults to the right stick.\n";
    for (int i = 0; i < 12; i++) {
        snprintf(line, sizeof line, "%s = %s\n", kCameraKeys[i], qui_nes_key_name(t.camera[i]));
        s += line;
    }
    s += "\n"
         "# Gamepad bindings (SDL game-controller button names).\n"
         "# Values may list multiple buttons separated by commas, e.g. \"a, b\".\n"
         "# Valid names: a b x y back start guide leftshoulder rightshoulder\n"
         "#   leftstick rightstick dpup dpdown dpleft dpright (use \"none\" to unbind).\n"
         "# deadzone: left-stick threshold 0-32767.  analog: stick also moves the d-pad.\n"
         "# Names are positional (a=bottom, b=right, x=left, y=top on an Xbox pad).\n"
         "\n";
    // The table has no gamepad fields, so both sections get the same fixed text.
    for (int n = 1; n <= 2; n++) {
        snprintf(line, sizeof line, "[gamepad%d]\n", n);
        s += line;
        s += "a = a,b\nb = x,y\nselect = back\nstart = start\nup = dpup\ndown = dpdown\nleft = dpleft\n"
             "right = dpright\ndeadzone = 16000\nanalog = true\n\n";
    }
    qui_file_write_atomic(path, s);
}

void qui_nes_keybinds_load(const char* path) {
    // The reader touches only keys it finds, so the defaults must already be in place.
    set_defaults();
    if (qui_file_opens(path)) {
        qui_nes_keybinds_read(path);
        // Adds only the camera keys the file lacks, each on its own, so an older file gains them
        // without losing the user's edits.
        for (int i = 0; i < 12; i++)
            if (!qui_nes_keybinds.camera_present[i])
                qui_ini_set(path, "camera", kCameraKeys[i], qui_nes_key_name(qui_nes_keybinds.camera[i]));
    } else {
        qui_nes_keybinds_write(path);
    }
    // Set even if the file could not be written, so later calls go on with the table in memory.
    qui_nes_keybinds.loaded = 1;
}

// Once loaded, the table is used for any path; another path is read only by calling the load
// directly.
static void ensure_loaded(const char* path) {
    if (!qui_nes_keybinds.loaded) qui_nes_keybinds_load(path);
}

static void write_key(const char* path, int player, int button) {
    char section[24];
    // Rows count from 0 and section names from 1, so row 0 goes to [player1].
    snprintf(section, sizeof section, "player%d", player + 1);
    qui_ini_set(path, section, kButtonKeys[button], qui_nes_key_name(qui_nes_keybinds.players[player][button]));
}

int qui_nes_key_get(const char* path, int player, int button) {
    ensure_loaded(path);
    // Out of range gives 0, which callers cannot tell from an unbound button.
    if (player < 0 || player > 3 || button < 0 || button > 7) return 0;
    return qui_nes_keybinds.players[player][button];
}

void qui_nes_key_set(const char* path, int player, int button, int code) {
    ensure_loaded(path);
    if (player < 0 || player > 3 || button < 0 || button > 7) return;
    // The code is stored unchecked; one that SDL cannot name is written to the file as None.
    qui_nes_keybinds.players[player][button] = code;
    write_key(path, player, button);
}

void qui_nes_keybinds_reset_player(const char* path, int player) {
    ensure_loaded(path);
    if (player < 0 || player > 3) return;
    for (int b = 0; b < 8; b++) {
        // Rows 2 and 3 have no defaults and are cleared; the test also keeps the index within the
        // two default rows.
        qui_nes_keybinds.players[player][b] = player < 2 ? kDefaultPlayers[player][b] : 0;
        write_key(path, player, b);
    }
}

int qui_nes_camera_key_get(const char* path, int index) {
    ensure_loaded(path);
    // As with the buttons, 0 stands for both an unbound key and a bad index.
    return index >= 0 && index < 12 ? qui_nes_keybinds.camera[index] : 0;
}

void qui_nes_camera_key_set(const char* path, int index, int code) {
    ensure_loaded(path);
    if (index < 0 || index >= 12) return;
    qui_nes_keybinds.camera[index] = code;
    qui_ini_set(path, "camera", kCameraKeys[index], qui_nes_key_name(code));
}

void qui_nes_camera_keys_reset(const char* path) {
    // Loading first matters: a load after the reset would read the file over the table again.
    ensure_loaded(path);
    for (int i = 0; i < 12; i++) {
        qui_nes_keybinds.camera[i] = kCameraDefaults[i];
        qui_ini_set(path, "camera", kCameraKeys[i], qui_nes_key_name(kCameraDefaults[i]));
    }
}

void qui_nes_zapper_get(const char* path, int* mouse, int* crosshair) {
    ensure_loaded(path);
    // Either output may be null when the caller wants only one of the switches.
    if (mouse) *mouse = qui_nes_keybinds.zapper_mouse;
    if (crosshair) *crosshair = qui_nes_keybinds.zapper_crosshair;
}

void qui_nes_zapper_set(const char* path, int mouse, int crosshair) {
    // A nonzero argument is stored as 1 and written as "true", so the table holds only 0 or 1.
    qui_nes_keybinds.zapper_mouse = mouse != 0;
    qui_nes_keybinds.zapper_crosshair = crosshair != 0;
    qui_ini_set(path, "zapper", "mouse", mouse ? "true" : "false");
    qui_ini_set(path, "zapper", "crosshair", crosshair ? "true" : "false");
}

// ---- Launcher layer ----

static bool nes_file_in_use(const QuiModel* m) {
    // The order of the tests lets a null model, or one without a profile, count as not in use.
    return m && m->profile && strcmp(m->profile->id, "nes") == 0 && !m->desc.shortcut_rows;
}

void qui_nes_camera_labels_load(QuiModel* m) {
    if (!nes_file_in_use(m)) return;
    // The getter loads the table if needed, so this can be the first call for the file.
    for (int i = 0; i < 12; i++)
        plat_copy_text(m->labels.camera[i], 32, qui_key_label(qui_nes_camera_key_get(qui_binds_path(), i)));
}

void qui_nes_camera_reset(QuiModel* m) {
    if (!nes_file_in_use(m)) return;
    qui_nes_camera_keys_reset(qui_binds_path());
    // Refreshes all twelve labels, so the model shows the defaults just restored.
    qui_nes_camera_labels_load(m);
}

void qui_nes_camera_bind_set(QuiModel* m, int index, int code) {
    // The index is checked here too, because the label below is written directly, outside the
    // setter's own check.
    if (!nes_file_in_use(m) || index < 0 || index >= 12) return;
    qui_nes_camera_key_set(qui_binds_path(), index, code);
    plat_copy_text(m->labels.camera[index], 32, qui_key_label(code));
}
