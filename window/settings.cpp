// config.ini: defaults, reader with clamps and warnings, atomic writer that
// keeps the user's comments and unknown keys.
#include "window/settings.h"
#include "game/module/module.h"
#include "platform/fs.h"
#include "platform/text_copy.h"
#include "window/settings_merge.h"
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

// [SECTION] Text trim, defaults and the default path

char* cyc_text_trim(char* text) {
    while (*text && isspace((unsigned char)*text)) text++;
    // Trims in place: the end is cut by writing zeros and the result points inside the caller's
    // buffer, so the text must be writable and the result must not be freed. Characters are cast
    // to unsigned char because isspace is undefined for negative values.
    size_t n = strlen(text);
    while (n > 0 && isspace((unsigned char)text[n - 1])) text[--n] = 0;
    return text;
}

bool cyc_text_equal_nocase(const char* a, const char* b) { return strcasecmp(a, b) == 0; }

// Gives each field a starting value. Run it before cyc_settings_load, which stores only the keys
// it finds in the file and leaves the rest as they are.
void cyc_settings_defaults(CycSettings* s) {
    memset(s, 0, sizeof *s);
    // -1 stands for "default" in these two three-way fields; 0 is off and 1 is on.
    s->auto_swap = s->fast_load = -1;
    s->window_scale = 3;
    s->integer_scale = 1;
    s->audio_enabled = 1;
    s->volume = 100;
    s->rewind_enabled = 1;
    s->rewind_depth = 100;
    s->rewind_interval = 4;
    s->zapper_mouse = s->zapper_crosshair = 1;
    s->hd_pack_enabled = 1;
    cyc_bindings_defaults(&s->bindings);
}

// Puts config.ini beside the executable: "/opt/game/nes" gives "/opt/game/config.ini". When the
// executable's path is unknown or holds no slash, the current directory is used. The result points
// to a static buffer that the next call rewrites.
const char* cyc_settings_default_path() {
    static char path[1024];
    char exe[900];
    char folder[900] = ".";
    if (plat_exe_path(exe, sizeof exe)) {
        // Ends up at the last separator of either style, so paths with backslashes work too.
        char* slash = nullptr;
        for (char* p = exe; *p; p++)
            if (*p == '/' || *p == '\\') slash = p;
        if (slash) {
            *slash = 0;
            snprintf(folder, sizeof folder, "%s", exe);
        }
    }
    snprintf(path, sizeof path, "%s/config.ini", folder);
    return path;
}

// ---- reader ------------------------------------------------------------------

// [SECTION] Reading config.ini: sections and keys

enum Section {
    // Covers keys before the first header and keys under unknown headers; read_key ignores them.
    SEC_NONE,
    SEC_DISPLAY,
    SEC_ZAPPER,
    SEC_AUDIO,
    SEC_INPUT,
    SEC_LAUNCHER,
    SEC_NETPLAY,
    SEC_REWIND,
    SEC_FDS,
    SEC_GAME,
    SEC_KEYS_PLAYER,
    SEC_PADS_PLAYER,
    SEC_KEYS_SHORTCUTS,
    SEC_PADS_SHORTCUTS,
};

// Maps a header's name to its section. player is written only for the two Player sections, as 0 or
// 1, and otherwise keeps its earlier value.
static Section section_from_name(const char* name, int* player) {
    static const struct {
        const char* name;
        Section section;
    } kNames[] = {{"Display", SEC_DISPLAY}, {"Zapper", SEC_ZAPPER},   {"Audio", SEC_AUDIO},
                  {"Input", SEC_INPUT},     {"Launcher", SEC_LAUNCHER}, {"Netplay", SEC_NETPLAY},
                  {"Rewind", SEC_REWIND},   {"FDS", SEC_FDS},         {"Game", SEC_GAME}};
    for (const auto& n : kNames)
        if (strcasecmp(name, n.name) == 0) return n.section;
    bool keys = strncmp(name, "Keyboard.", 9) == 0;
    bool pads = strncmp(name, "Gamepad.", 8) == 0;
    if (!keys && !pads) return SEC_NONE;
    // Skips the matched prefix: 9 characters for "Keyboard.", 8 for "Gamepad.".
    const char* rest = name + (keys ? 9 : 8);
    if (strcasecmp(rest, "Shortcuts") == 0) return keys ? SEC_KEYS_SHORTCUTS : SEC_PADS_SHORTCUTS;
    // The character after the digit must be the terminator, so "Player1" matches while "Player3"
    // and "Player12" do not.
    if (strncmp(rest, "Player", 6) == 0 && (rest[6] == '1' || rest[6] == '2') && rest[7] == 0) {
        *player = rest[6] - '1';
        return keys ? SEC_KEYS_PLAYER : SEC_PADS_PLAYER;
    }
    return SEC_NONE;
}

// Accepts only a complete decimal number that fits 32 bits. Empty text, "12abc" and "3000000000"
// are refused and leave out unchanged.
static bool parse_int(const char* value, int32_t* out) {
    if (!*value) return false;
    errno = 0;
    char* end;
    long v = strtol(value, &end, 10);
    // ERANGE catches overflow of long itself; the comparisons matter where long is wider than 32
    // bits.
    if (*end || errno == ERANGE || v < INT32_MIN || v > INT32_MAX) return false;
    *out = (int32_t)v;
    return true;
}

static int32_t clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

struct Reader {
    const char* path;
    // Counted from 1 while a line's keys are read, so warnings name the line as an editor shows
    // it.
    int line;
    FILE* warnings;
};

// The field keeps whatever it held before the load, which is the default when
// cyc_settings_defaults ran first. A null stream silences the warnings.
static void warn(const Reader* r, const char* key, const char* value) {
    if (r->warnings) fprintf(r->warnings, "%s:%d: cannot read %s = %s (kept the default)\n", r->path, r->line, key, value);
}

// Integer key: parses or warns; returns whether the value was accepted.
static bool read_int(const Reader* r, const char* key, const char* value, int32_t* out) {
    if (parse_int(value, out)) return true;
    warn(r, key, value);
    return false;
}

// Any nonzero number is stored as 1, so 7 and -1 both mean on.
static void read_flag(const Reader* r, const char* key, const char* value, int32_t* field) {
    int32_t v;
    if (read_int(r, key, value, &v)) *field = v != 0;
}

// A number outside the range is moved to the nearest limit without a warning: WindowScale = 20 is
// stored as 8. Only text that is not a number warns and leaves the field alone.
static void read_clamped(const Reader* r, const char* key, const char* value, int32_t* field, int32_t lo, int32_t hi) {
    int32_t v;
    if (read_int(r, key, value, &v)) *field = clamp(v, lo, hi);
}

// An empty value counts as "default" and gives -1. Other unknown text returns false and leaves out
// unchanged.
static bool read_tristate(const char* value, int8_t* out) {
    if (strcasecmp(value, "on") == 0 || strcmp(value, "1") == 0) *out = 1;
    else if (strcasecmp(value, "off") == 0 || strcmp(value, "0") == 0) *out = 0;
    else if (strcasecmp(value, "default") == 0 || !*value) *out = -1;
    else return false;
    return true;
}

// Finds the binding named by the key, then stores either its keyboard half or its pad half
// depending on the section. Both halves live in the same CycBinding, so reading one section leaves
// the other's bindings alone. player is used only for the Player sections.
static void read_binding_key(const Reader* r, Section sec, int player, const char* key, const char* value,
                             CycBindings* b) {
    CycBinding* target = nullptr;
    if (sec == SEC_KEYS_SHORTCUTS || sec == SEC_PADS_SHORTCUTS) {
        for (int i = 0; i < CYC_SHORTCUTS; i++)
            if (strcasecmp(key, cyc_input_shortcut_name(i)) == 0) target = &b->shortcuts[i];
    } else {
        for (int i = 0; i < CYC_PAD_BUTTONS; i++)
            if (strcasecmp(key, cyc_input_button_name(i)) == 0) target = &b->buttons[player][i];
        for (int i = 0; i < CYC_GAME_BUTTONS; i++)
            if (strcasecmp(key, cyc_input_game_button_name(i)) == 0) target = &b->game_buttons[player][i];
    }
    // An unknown name is skipped without a warning.
    if (!target) return;
    // The code goes through a local, so text that does not parse leaves the earlier binding in
    // place.
    int32_t code;
    if (sec == SEC_KEYS_SHORTCUTS || sec == SEC_KEYS_PLAYER) {
        if (cyc_binding_parse_key(value, &code)) target->key = code;
        else warn(r, key, value);
    } else {
        if (cyc_binding_parse_pad(value, &code)) target->pad = code;
        else warn(r, key, value);
    }
}

static void read_input_key(const Reader* r, const char* key, const char* value, CycSettings* s) {
    if (strcasecmp(key, "GameProfile") == 0) {
        plat_copy_text(s->game_profile, sizeof s->game_profile, value);
        return;
    }
    // Per-player keys carry the digit at index 6: "Player2Deadzone" gives p = 1 and the rest
    // "Deadzone".
    if (strncmp(key, "Player", 6) != 0 || (key[6] != '1' && key[6] != '2')) return;
    int p = key[6] - '1';
    const char* rest = key + 7;
    CycBindings* b = &s->bindings;
    if (strcasecmp(rest, "Source") == 0) read_clamped(r, key, value, &b->source[p], 0, 2);
    else if (strcasecmp(rest, "Deadzone") == 0) read_clamped(r, key, value, &b->deadzone[p], 0, 100);
    else if (strcasecmp(rest, "Device") == 0) plat_copy_text(b->device[p], sizeof b->device[p], value);
}

// Stores one key in the field its section and name select. Names are compared without regard to
// case, and a name that the section does not know is ignored.
static void read_key(const Reader* r, Section sec, int player, const char* key, const char* value, CycSettings* s,
                     const CycSettingsHooks* hooks) {
    auto is = [&](const char* name) { return strcasecmp(key, name) == 0; };
    switch (sec) {
    case SEC_DISPLAY:
        if (is("WindowScale")) read_clamped(r, key, value, &s->window_scale, 1, 8);
        else if (is("Fullscreen")) read_clamped(r, key, value, &s->fullscreen, 0, 2);
        else if (is("IntegerScale")) read_flag(r, key, value, &s->integer_scale);
        else if (is("LinearFilter")) read_flag(r, key, value, &s->linear_filter);
        else if (is("VSync")) read_flag(r, key, value, &s->vsync);
        else if (is("HdPackEnabled")) read_flag(r, key, value, &s->hd_pack_enabled);
        else if (is("HdPackDir")) plat_copy_text(s->hd_pack_dir, sizeof s->hd_pack_dir, value);
        break;
    case SEC_AUDIO:
        if (is("Volume")) read_clamped(r, key, value, &s->volume, 0, 100);
        else if (is("Enabled")) read_flag(r, key, value, &s->audio_enabled);
        break;
    case SEC_INPUT: read_input_key(r, key, value, s); break;
    case SEC_LAUNCHER:
        if (is("SkipLauncher")) read_flag(r, key, value, &s->skip_launcher);
        break;
    case SEC_REWIND:
        if (is("Enabled")) read_flag(r, key, value, &s->rewind_enabled);
        else if (is("Depth")) read_clamped(r, key, value, &s->rewind_depth, 4, 240);
        else if (is("Interval")) read_clamped(r, key, value, &s->rewind_interval, 1, 60);
        break;
    case SEC_NETPLAY:
        if (is("PlayerName")) plat_copy_text(s->player_name, sizeof s->player_name, value);
        break;
    case SEC_ZAPPER: {
        int32_t v;
        // This section also takes words for its flags; other text goes through read_int, which
        // warns when it is not a number.
        if (strcasecmp(value, "true") == 0 || strcasecmp(value, "on") == 0) v = 1;
        else if (strcasecmp(value, "false") == 0 || strcasecmp(value, "off") == 0) v = 0;
        else if (!read_int(r, key, value, &v)) break;
        v = v != 0;
        if (is("Mouse")) {
            s->zapper_mouse = v;
            // Records that the file set this key, as bit 0 for Mouse and bit 1 for Crosshair, so a
            // value from the file can be told from a default.
            s->zapper_keys_set |= 1;
        } else if (is("Crosshair")) {
            s->zapper_crosshair = v;
            s->zapper_keys_set |= 2;
        }
        break;
    }
    case SEC_FDS:
        if (is("Bios")) plat_copy_text(s->bios, sizeof s->bios, value);
        else if (is("AutoSwap") || is("FastLoad")) {
            int8_t v;
            // The conditional picks the field itself, so one assignment serves both keys.
            if (read_tristate(value, &v)) (is("AutoSwap") ? s->auto_swap : s->fast_load) = v;
            else warn(r, key, value);
        }
        break;
    case SEC_GAME:
        if (is("ViewMode")) read_clamped(r, key, value, &s->view_mode, 0, 2);
        else if (hooks && hooks->read_key) hooks->read_key(hooks->context, key, value);
        break;
    case SEC_KEYS_PLAYER:
    case SEC_PADS_PLAYER:
    case SEC_KEYS_SHORTCUTS:
    case SEC_PADS_SHORTCUTS: read_binding_key(r, sec, player, key, value, &s->bindings); break;
    case SEC_NONE: break;
    }
}

// [SECTION] Loading and saving

static_assert(CYC_SETTINGS_FILE_MAX == 1 << 20, "the refusal below names the cap");

// Turns the errno left by a failed load or save into text. EOVERFLOW and EILSEQ get their own
// wording because here they carry meanings set by this code.
const char* cyc_settings_error_text(int error) {
    if (error == EOVERFLOW) return "config.ini would pass 1 MiB with this program's settings; left as it is";
    return error == EILSEQ ? "not a text file" : plat_error_text(error);
}

// The whole file when it is a text the reader can use; else false with
// errno set (EFBIG past the size cap, EILSEQ for a binary file).
static bool read_whole(const char* path, std::string* out) {
    size_t size = 0;
    char* data = plat_read_regular(path, CYC_SETTINGS_FILE_MAX, &size);
    if (!data) return false;
    out->assign(data, size);
    // The string has its own copy by now, so the buffer can go before the text is checked.
    free(data);
    if (!cyc_settings_text_unusable(*out)) return true;
    errno = EILSEQ;
    return false;
}

// Applies the file line by line on top of what s already holds; a later line for the same key
// wins. False means that the file could not be read, with s untouched and errno telling why. A bad
// value only produces a warning.
bool cyc_settings_load(CycSettings* s, const char* path, FILE* warnings, const CycSettingsHooks* hooks) {
    // Set in advance so that a null path reports the same error as a missing file.
    errno = ENOENT;
    std::string whole;
    if (!path || !read_whole(path, &whole)) return false;
    Reader r{path, 0, warnings};
    Section sec = SEC_NONE;
    int player = 0;
    for (std::string& line : cyc_settings_lines(whole)) {
        // Only the first line is passed through cyc_settings_unmarked.
        if (r.line == 0) line = cyc_settings_unmarked(line);
        if (line.size() > 1023) line.resize(1023);  // overlong line: keep its first part
        r.line++;
        // From here the line is cut up in place: name, key and value all point into its buffer,
        // which lasts only until the loop ends.
        char* text = cyc_text_trim(line.data());
        if (!*text || *text == '#' || *text == ';') continue;
        if (*text == '[') {
            char* name = text + 1;
            // Text after the bracket is dropped, and a header with no closing bracket is still
            // read, so "[Audio" selects Audio.
            char* close = strchr(name, ']');
            if (close) *close = 0;
            sec = section_from_name(name, &player);
            continue;
        }
        // Splits at the first equals sign, so a value may contain more of them: "HdPackDir = a=b"
        // gives "a=b". A line without one is skipped.
        char* eq = strchr(text, '=');
        if (!eq) continue;
        *eq = 0;
        char* key = cyc_text_trim(text);
        char* value = cyc_text_trim(eq + 1);
        read_key(&r, sec, player, key, value, s, hooks);
    }
    return true;
}

// ---- writer ------------------------------------------------------------------

static void write_settings(FILE* f, const CycSettings* s) {
    // Writes every setting under the section and key names that read_key and its helpers look for,
    // so a name changed here must change there too.
    fputs("# Corvane cycle-backend settings: the launcher, the in-game menu and the\n"
          "# window write this file. Keys are SDL key and controller names.\n",
          f);
    fprintf(f, "[Display]\n");
    fprintf(f, "%s = %d\n", "WindowScale", s->window_scale);
    fprintf(f, "%s = %d\n", "Fullscreen", s->fullscreen);
    fprintf(f, "%s = %d\n", "IntegerScale", s->integer_scale);
    fprintf(f, "%s = %d\n", "LinearFilter", s->linear_filter);
    fprintf(f, "%s = %d\n", "VSync", s->vsync);
    fprintf(f, "%s = %d\n", "HdPackEnabled", s->hd_pack_enabled);
    fprintf(f, "%s = %s\n", "HdPackDir", s->hd_pack_dir);
    fprintf(f, "[Audio]\n");
    fprintf(f, "%s = %d\n", "Enabled", s->audio_enabled);
    fprintf(f, "%s = %d\n", "Volume", s->volume);
    fprintf(f, "[Input]\n");
    // Left out while no profile has been applied; cyc_settings_apply_profile compares against this
    // name.
    if (s->game_profile[0]) fprintf(f, "GameProfile = %s\n", s->game_profile);
    for (int p = 0; p < 2; p++)
        fprintf(f, "Player%dSource = %d\nPlayer%dDevice = %s\nPlayer%dDeadzone = %d\n", p + 1,
                s->bindings.source[p], p + 1, s->bindings.device[p], p + 1, s->bindings.deadzone[p]);
    fprintf(f, "[Launcher]\n");
    fprintf(f, "%s = %d\n", "SkipLauncher", s->skip_launcher);
    fprintf(f, "[Rewind]\n");
    fprintf(f, "%s = %d\n", "Enabled", s->rewind_enabled);
    fprintf(f, "%s = %d\n", "Depth", s->rewind_depth);
    fprintf(f, "%s = %d\n", "Interval", s->rewind_interval);
    fprintf(f, "[Netplay]\n");
    fprintf(f, "%s = %s\n", "PlayerName", s->player_name);
    fprintf(f, "[Zapper]\n");
    fprintf(f, "%s = %d\n", "Mouse", s->zapper_mouse);
    fprintf(f, "%s = %d\n", "Crosshair", s->zapper_crosshair);
    // Produces the words read_tristate accepts, so all three states survive a save and a load.
    auto tri = [](int8_t v) { return v > 0 ? "on" : v == 0 ? "off" : "default"; };
    fprintf(f, "[FDS]\n");
    fputs("# on, off, or default (the game's own setting)\n", f);
    fprintf(f, "%s = %s\n", "AutoSwap", tri(s->auto_swap));
    fprintf(f, "%s = %s\n", "FastLoad", tri(s->fast_load));
    fputs("# the FDS BIOS file, any name (checked by size and CRC); empty: the launcher asks for it\n", f);
    fprintf(f, "Bios = %s\n", s->bios);
    char name[128];
    for (int p = 0; p < 2; p++) {
        fprintf(f, "[Keyboard.Player%d]\n", p + 1);
        // One index runs over the pad buttons and then the game buttons; subtracting
        // CYC_PAD_BUTTONS gives the position in the second table.
        for (int i = 0; i < CYC_PAD_BUTTONS + CYC_GAME_BUTTONS; i++) {
            const CycBinding& b = i < CYC_PAD_BUTTONS ? s->bindings.buttons[p][i]
                                                      : s->bindings.game_buttons[p][i - CYC_PAD_BUTTONS];
            cyc_binding_format_key(b.key, name, sizeof name);
            fprintf(f, "%s = %s\n",
                    i < CYC_PAD_BUTTONS ? cyc_input_button_name(i) : cyc_input_game_button_name(i - CYC_PAD_BUTTONS),
                    name);
        }
        // The same bindings are written again with their pad half, since the reader keeps keyboard
        // and pad codes in separate sections.
        fprintf(f, "[Gamepad.Player%d]\n", p + 1);
        for (int i = 0; i < CYC_PAD_BUTTONS + CYC_GAME_BUTTONS; i++) {
            const CycBinding& b = i < CYC_PAD_BUTTONS ? s->bindings.buttons[p][i]
                                                      : s->bindings.game_buttons[p][i - CYC_PAD_BUTTONS];
            cyc_binding_format_pad(b.pad, name, sizeof name);
            fprintf(f, "%s = %s\n",
                    i < CYC_PAD_BUTTONS ? cyc_input_button_name(i) : cyc_input_game_button_name(i - CYC_PAD_BUTTONS),
                    name);
        }
    }
    fprintf(f, "[Keyboard.Shortcuts]\n");
    for (int i = 0; i < CYC_SHORTCUTS; i++) {
        cyc_binding_format_key(s->bindings.shortcuts[i].key, name, sizeof name);
        fprintf(f, "%s = %s\n", cyc_input_shortcut_name(i), name);
    }
    fprintf(f, "[Gamepad.Shortcuts]\n");
    for (int i = 0; i < CYC_SHORTCUTS; i++) {
        cyc_binding_format_pad(s->bindings.shortcuts[i].pad, name, sizeof name);
        fprintf(f, "%s = %s\n", cyc_input_shortcut_name(i), name);
    }
    // This section must stay last: cyc_settings_save lets write_extra append right after it, and
    // the reader hands unknown keys of Game to the read_key hook.
    fprintf(f, "[Game]\n");
    fprintf(f, "ViewMode = %d\n", s->view_mode);
}

// Produces the complete text in memory, merges it into the existing file's text and replaces the
// file in one step. An existing file that cannot be read, or a result over the size cap, makes it
// return false without writing.
bool cyc_settings_save(const CycSettings* s, const char* path, const CycSettingsHooks* hooks) {
    if (!path || !*path) return false;
    // Built in memory, then written through an exclusive temporary and a rename.
    char* text = nullptr;
    size_t length = 0;
    FILE* f = open_memstream(&text, &length);
    if (!f) return false;
    write_settings(f, s);
    if (hooks && hooks->write_extra) hooks->write_extra(hooks->context, f);
    bool ok = !ferror(f);
    // Closing flushes the stream and settles text and length, so it must come before either is
    // used. It runs even after a write error, to release the stream.
    ok = (fclose(f) == 0) && ok;
    if (ok) {
        // The user's comments and unknown keys stay; only the keys written
        // here change.
        // A file that exists but cannot be read as settings text stays
        // as it is: rewriting it would lose every line it holds.
        std::string existing, merged(text, length);
        // Cleared so that an ENOENT left by an earlier call cannot pass for a missing file.
        errno = 0;
        // A missing file is the one read failure that still leads to a write; the generated text
        // is then used alone.
        if (read_whole(path, &existing)) merged = cyc_settings_merge(existing, merged);
        else if (errno != ENOENT) ok = false;
        // Kept so that the caller learns why the existing file was refused.
        const int read_error = errno;
        // A text past the reader's cap would be refused at the next start.
        // EOVERFLOW: the file itself is within the cap (EFBIG says it is not).
        if (ok && merged.size() > CYC_SETTINGS_FILE_MAX) {
            errno = EOVERFLOW;
            ok = false;
        } else if (ok) {
            ok = plat_write_file_atomic(path, merged.data(), merged.size());
        } else {
            errno = read_error;
        }
    }
    // open_memstream allocates this buffer and leaves it to the caller, so it is freed on success
    // and failure alike.
    free(text);
    return ok;
}

// [SECTION] Game binding profiles

void cyc_settings_apply_profile(CycSettings* s, const GameBindingProfile* profile) {
    // The stored name marks a profile as already applied. Without this check, a shortcut the user
    // had set back to its default would be overwritten at the next call.
    if (!profile || !profile->name || !*profile->name || strcmp(s->game_profile, profile->name) == 0) return;
    CycBindings defaults, laid;
    cyc_bindings_defaults(&defaults);
    // The profile is laid over a fresh set of defaults, so defaults and laid differ only by what
    // the profile changes.
    laid = defaults;
    cyc_bindings_apply_profile(&laid, profile);
    for (int i = 0; i < CYC_SHORTCUTS; i++) {
        if (!profile->shortcut[i]) continue;
        // Only pad shortcuts still at their default take the profile's code. If the user has moved
        // one elsewhere the comparison fails and that choice stays. Keyboard shortcuts and player
        // buttons are not touched.
        if (s->bindings.shortcuts[i].pad == defaults.shortcuts[i].pad) s->bindings.shortcuts[i].pad = laid.shortcuts[i].pad;
    }
    // Recorded even when no shortcut changed, so the same profile is not considered again.
    plat_copy_text(s->game_profile, sizeof s->game_profile, profile->name);
}
