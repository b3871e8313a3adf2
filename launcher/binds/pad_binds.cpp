// Gamepad mapping store and its input.ini.
#include "launcher/binds/pad_binds.h"
#include "launcher/binds/ini_scan.h"
#include "launcher/binds/ini_set.h"
#include "launcher/file_write.h"
#include "launcher/media_paths.h"
#include "platform/text_copy.h"
#include <SDL2/SDL.h>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>

// [SECTION] PlayStation and N64 mapping tables, text helpers

namespace {

// Stores gamepad mappings, one store for each spec, with shared default sources and one entry for
// each pad GUID, and keeps them in an ini file. Queries and edits go through pad_binds_open, which
// picks the store, reads the file when needed, repairs clashing directions and creates or updates
// the file. Edits then find or create the pad's entry, change it and write at once. The writer
// replaces only its own sections and carries the others over. The functions at the end pass in the
// PlayStation or N64 spec.
const char* const kPsxNames[24] = {"up",     "down",    "left",    "right",    "triangle", "circle",
                                   "cross",  "square",  "l1",      "l2",       "r1",       "r2",
                                   "l3",     "r3",      "start",   "select",   "ls_up",    "ls_down",
                                   "ls_left", "ls_right", "rs_up", "rs_down",  "rs_left",  "rs_right"};
// Runs parallel to kPsxNames, so action 4, triangle, starts on "y". The words are SDL's controller
// names; a sign after an axis picks its direction, as in "lefty-" for stick up.
const char* const kPsxDefaults[24] = {"dpup",         "dpdown",       "dpleft",      "dpright",     "y",
                                      "b",            "a",            "x",           "leftshoulder", "lefttrigger",
                                      "rightshoulder", "righttrigger", "leftstick",  "rightstick",  "start",
                                      "back",         "lefty-",       "lefty+",      "leftx-",      "leftx+",
                                      "righty-",      "righty+",      "rightx-",     "rightx+"};
// Starts of the stick action names. A file with no line that begins with one of them is written
// again on opening, which adds the stick actions.
const char* const kPsxMarkers[2] = {"ls_", "rs_"};
// Used only when the file has nothing else to keep. The writer does not own [controller], so from
// then on its values pass through unchanged.
const char kPsxHeader[] =
    "; PSXVintrel input mapping. PSX buttons are active when any listed\n"
    "; source is pressed. Per-device overrides live in [mapping.<guid>].\n"
    "; [gamepads] lists previously used pads (guid = display name).\n"
    "\n"
    "[controller]\n"
    "enabled = true\n"
    "device = 0\n"
    "deadzone = 3277\n"
    "\n";

const char* const kN64Names[18] = {"a",          "b",         "z",        "start",     "dpad_up",   "dpad_down",
                                   "dpad_left",  "dpad_right", "l",       "r",         "c_up",      "c_down",
                                   "c_left",     "c_right",   "stick_up", "stick_down", "stick_left", "stick_right"};
// Runs parallel to kN64Names; the z action at index 2 starts on "lefttrigger+".
const char* const kN64Defaults[18] = {"a",            "b",       "lefttrigger+", "start",   "dpup",    "dpdown",
                                      "dpleft",       "dpright", "leftshoulder", "rightshoulder", "righty-", "righty+",
                                      "rightx-",      "rightx+", "lefty-",       "lefty+",  "leftx-",  "leftx+"};
// Comment lines only, with no section, so the writer keeps them at the top on later writes.
const char kN64Header[] =
    "; n64pyx input mapping. An N64 input is active when its listed source is\n"
    "; pressed. Per-device overrides live in [mapping.<guid>], keyed by SDL\n"
    "; joystick GUID so each controller keeps its own layout.\n"
    "; [gamepads] lists previously used pads (guid = display name).\n"
    "; Keyboard binds are NOT here \xE2\x80\x94 they stay in the runners' own input.cfg.\n"
    "\n";

// Static storage starts zeroed, and a null spec marks a free slot. Slots are not given back, so
// pointers to stores stay valid.
PadBindsStore g_pool[QUI_PAD_MAX_STORES];

// Cuts the text to fit and always ends it, so the size must be at least 1. The cast keeps bytes
// above 127 valid for tolower.
void lower_copy(char* out, size_t size, const char* text) {
    size_t n = 0;
    for (; text[n] && n + 1 < size; n++) out[n] = (char)tolower((unsigned char)text[n]);
    out[n] = 0;
}

// "Gamepad" says nothing about the device, so it counts as no name and does not replace a real
// one.
bool generic_name(const char* name) { return !name || !*name || strcmp(name, "Gamepad") == 0; }

// Accepts a null store, so queries can pass on the result of a failed open unchecked.
PadBindsEntry* find(PadBindsStore* s, const char* guid) {
    if (!s || !guid || !*guid) return nullptr;
    for (PadBindsEntry& e : s->entries)
        if (e.in_use && strcmp(e.guid, guid) == 0) return &e;
    return nullptr;
}

// A name line must stay one line: CR and LF become spaces.
std::string one_line(const char* text) {
    std::string s = text;
    std::replace(s.begin(), s.end(), '\r', ' ');
    std::replace(s.begin(), s.end(), '\n', ' ');
    return s;
}

// Tells whether a section line belongs to the writer, which drops such sections and builds them
// anew. Case is ignored: "[Mapping.0300]" is managed, "[controller]" is not.
bool managed_section(const char* line) {
    while (*line == ' ' || *line == '\t') line++;
    if (*line != '[') return false;
    char name[96];
    size_t n = 0;
    // A long name is cut to fit, but the start that decides the match is still there.
    for (const char* p = line + 1; *p && *p != ']' && n + 1 < sizeof name; p++) name[n++] = (char)tolower((unsigned char)*p);
    name[n] = 0;
    return strcmp(name, "mapping") == 0 || strncmp(name, "mapping.", 8) == 0 || strcmp(name, "gamepads") == 0;
}

bool has_marker_line(const PadBindsStore* s) {
    size_t size = 0;
    // The buffer is this function's to free, so it may be cut into lines in place.
    char* text = qui_file_read_all(s->path, &size);
    if (!text) return false;
    bool found = false;
    for (char* line = text; line && !found;) {
        char* next = strchr(line, '\n');
        if (next) *next++ = 0;
        while (*line == ' ' || *line == '\t') line++;
        for (int i = 0; i < s->spec->marker_count && !found; i++)
            found = strncmp(line, s->spec->markers[i], strlen(s->spec->markers[i])) == 0;
        line = next;
    }
    free(text);
    return found;
}

void action_lines(std::string& out, const PadBindsSpec* spec, int width, const char (*src)[48]) {
    char line[160];
    for (int a = 0; a < pad_binds_action_count(spec); a++) {
        // Pads the names to a common width so the equals signs line up. An empty source is written
        // as "none", which pad_binds_source_set turns back into an empty one.
        snprintf(line, sizeof line, "%-*s = %s\n", width, spec->names[a], src[a][0] ? src[a] : "none");
        out += line;
    }
}

}  // namespace

// [SECTION] Specs, sources and entries

const PadBindsSpec qui_psx_pad_spec = {kPsxNames, kPsxDefaults, 24, 0, 4, 10, 9, kPsxHeader, kPsxMarkers, 2};
const PadBindsSpec qui_n64_pad_spec = {kN64Names, kN64Defaults, 18, 4, 4, 15, 0, kN64Header, nullptr, 0};

int pad_binds_action_count(const PadBindsSpec* spec) {
    // The clamp keeps loops over the actions inside the fixed arrays; a null spec has no actions.
    return spec ? std::clamp(spec->count, 0, QUI_PAD_MAX_ACTIONS) : 0;
}

void pad_binds_defaults_copy(const PadBindsSpec* spec, char (*src)[48]) {
    // Runs over the full array, not just the spec's actions, so rows past the count end up empty.
    // For a null spec the count is 0 and the spec is not touched.
    for (int a = 0; a < QUI_PAD_MAX_ACTIONS; a++)
        plat_copy_text(src[a], 48, a < pad_binds_action_count(spec) && spec->defaults[a] ? spec->defaults[a] : "");
}

PadBindsStore* pad_binds_store_for(const PadBindsSpec* spec) {
    if (!spec) return nullptr;
    // Stores are matched by the address of the spec, not its contents, so callers must pass the
    // same object each time.
    for (PadBindsStore& s : g_pool)
        if (s.spec == spec) return &s;
    for (PadBindsStore& s : g_pool)
        if (!s.spec) {
            // Also clears the loaded flag, so the first open reads the file.
            memset(&s, 0, sizeof s);
            s.spec = spec;
            return &s;
        }
    // With the pool full the result is null, which the open passes on; queries then give their
    // fallback values and edits do nothing.
    fprintf(stderr, "[pad_binds] no free store for spec %p \xE2\x80\x94 raise QUI_PAD_MAX_STORES\n", (const void*)spec);
    return nullptr;
}

bool pad_binds_source_set(const PadBindsSpec* spec, char (*src)[48], const char* action, const char* value) {
    char name[32];
    // The table names are lower case, so lowering the action lets the file spell it in any case.
    lower_copy(name, sizeof name, action);
    int a = 0, n = pad_binds_action_count(spec);
    while (a < n && strcmp(spec->names[a], name) != 0) a++;
    // An unknown action returns false and changes nothing.
    if (a >= n) return false;
    char v[48];
    plat_copy_text(v, sizeof v, value);
    if (char* comma = strchr(v, ',')) *comma = 0;  // only the first source of a list
    // Trimming comes after the cut at the comma, so "DpUp , a" ends up as "dpup".
    char* t = qui_trim_space(v);
    lower_copy(src[a], 48, t);
    // Both words mean no source, and an empty string stands for that in memory.
    if (strcmp(src[a], "none") == 0 || strcmp(src[a], "disabled") == 0) src[a][0] = 0;
    return true;
}

// Repairs a direction that holds another direction's default source while that other one still
// uses it, as one press would then trigger both. If up and down are both "dpdown", up goes back to
// "dpup". A real swap stays, because then neither direction holds its own default. Returns whether
// anything changed, so the caller knows to write.
bool pad_binds_dedupe(const PadBindsSpec* spec, char (*src)[48]) {
    bool changed = false;
    // The end is held to the action count, in case the range of the spec reaches past it.
    int start = spec->dir_start, end = std::min(spec->dir_start + spec->dir_len, pad_binds_action_count(spec));
    for (int i = start; i < end; i++) {
        // Empty sources and a direction's own default cannot be the wrong half of a clash.
        if (!src[i][0] || strcmp(src[i], spec->defaults[i]) == 0) continue;
        for (int j = start; j < end; j++) {
            if (j == i || strcmp(src[i], spec->defaults[j]) != 0 || strcmp(src[j], spec->defaults[j]) != 0) continue;
            plat_copy_text(src[i], 48, spec->defaults[i]);
            changed = true;
            break;
        }
    }
    return changed;
}

// Finds the pad's entry or creates it in the first free slot. Returns null for a null store, an
// empty GUID or a full table, so callers must check.
PadBindsEntry* pad_binds_entry_get(PadBindsStore* s, const char* guid) {
    if (!s || !guid || !*guid) return nullptr;
    if (PadBindsEntry* e = find(s, guid)) return e;
    for (PadBindsEntry& e : s->entries) {
        if (e.in_use) continue;
        // Clears what a forgotten pad may have left in the slot.
        memset(&e, 0, sizeof e);
        e.in_use = 1;
        e.deadzone = s->spec->default_deadzone;
        plat_copy_text(e.guid, sizeof e.guid, guid);
        pad_binds_defaults_copy(s->spec, e.src);
        // Lays the [mapping] sources over the spec's defaults; an empty one leaves the spec's
        // default. The entry gets a copy, so later changes to the shared sources do not reach it.
        for (int a = 0; a < pad_binds_action_count(s->spec); a++)
            if (s->defaults[a][0]) plat_copy_text(e.src[a], 48, s->defaults[a]);
        return &e;
    }
    return nullptr;
}

// [SECTION] input.ini: read, write and open

void pad_binds_read(PadBindsStore* s) {
    // Starts from defaults and no pads, so a pad that is no longer in the file disappears on a
    // reload. The path must already be set.
    pad_binds_defaults_copy(s->spec, s->defaults);
    memset(s->entries, 0, sizeof s->entries);
    std::string section;
    PadBindsEntry* entry = nullptr;
    qui_ini_scan(
        s->path,
        [&](const char* name) {
            char low[96];
            // The GUID part is lowered as well, which still matches because SDL writes GUIDs in
            // lower-case hex.
            lower_copy(low, sizeof low, name);
            section = low;
            // The length test turns away "mapping." with no GUID. When no entry can be had the
            // pointer is null, and the section's keys are ignored.
            entry = section.size() > 8 && section.compare(0, 8, "mapping.") == 0
                        ? pad_binds_entry_get(s, section.c_str() + 8)
                        : nullptr;
        },
        [&](const char* key, const char* value) {
            if (section == "mapping") {
                pad_binds_source_set(s->spec, s->defaults, key, value);
            } else if (entry) {
                char k[32];
                plat_copy_text(k, sizeof k, key);
                // Text that is not a number gives 0, and values outside 0 to 100 are moved to the
                // nearer end.
                if (strcmp(k, "deadzone") == 0) entry->deadzone = std::clamp(atoi(value), 0, 100);
                else if (strcmp(k, "name_custom") == 0) entry->name_custom = atoi(value) != 0;
                else if (strcmp(k, "name") == 0) {
                    // Fills the name only when there is none yet, while a [gamepads] line replaces
                    // it, so [gamepads] wins in either order.
                    if (!entry->name[0]) plat_copy_text(entry->name, sizeof entry->name, value);
                } else pad_binds_source_set(s->spec, entry->src, k, value);
            } else if (section == "gamepads") {
                char guid[40];
                plat_copy_text(guid, sizeof guid, key);
                // A pad listed only in [gamepads] still gets an entry, with default sources.
                if (PadBindsEntry* e = pad_binds_entry_get(s, guid)) plat_copy_text(e->name, sizeof e->name, value);
            }
        });
}

bool pad_binds_write(PadBindsStore* s) {
    const PadBindsSpec* spec = s->spec;
    int width = spec->key_width;
    if (width <= 0) {
        // Eleven is the length of "name_custom", the longest fixed key; longer action names widen
        // the column further.
        width = 11;
        for (int a = 0; a < pad_binds_action_count(spec); a++) width = std::max(width, (int)strlen(spec->names[a]));
    }
    // Lines of other sections stay, in order; empty lines go.
    std::string kept;
    size_t size = 0;
    // The file is read again for each write, so changes made to other sections in the meantime are
    // kept. A file that cannot be read leaves nothing to keep.
    if (char* text = qui_file_read_all(s->path, &size)) {
        // Starts false, so comments above the first section are kept.
        bool dropping = false;
        for (char* line = text; line;) {
            char* next = strchr(line, '\n');
            if (next) *next++ = 0;
            size_t n = strlen(line);
            // Drops the CR of a CRLF file, so kept lines end in LF like the new ones.
            if (n && line[n - 1] == '\r') line[--n] = 0;
            const char* t = line;
            while (*t == ' ' || *t == '\t') t++;
            // Only a section line changes the state, so keys and comments below a managed section
            // go with it until the next section starts.
            if (*t == '[') dropping = managed_section(t);
            if (n && !dropping) (kept += line) += '\n';
            line = next;
        }
        free(text);
    }
    // Kept text goes first, so a foreign section that stood after [mapping] moves above it. The
    // header is used only when nothing was kept, as otherwise it would appear twice.
    std::string out = kept.empty() ? std::string(spec->header) : kept;
    // The [gamepads] section is written only when at least one pad has a name.
    bool named = false;
    for (const PadBindsEntry& e : s->entries) named |= e.in_use && e.name[0];
    if (named) {
        out += "[gamepads]\n";
        for (const PadBindsEntry& e : s->entries)
            if (e.in_use && e.name[0]) out += one_line(e.guid) + " = " + one_line(e.name) + "\n";
        out += "\n";
    }
    // Written for each file, even when no pad has its own section.
    out += "[mapping]\n";
    action_lines(out, spec, width, s->defaults);
    out += "\n";
    char line[160];
    for (const PadBindsEntry& e : s->entries) {
        if (!e.in_use) continue;
        out += "[mapping." + one_line(e.guid) + "]\n";
        // These two keys share the column width of the actions that follow.
        snprintf(line, sizeof line, "%-*s = %d\n%-*s = %d\n", width, "deadzone", e.deadzone, width, "name_custom",
                 e.name_custom);
        out += line;
        action_lines(out, spec, width, e.src);
        out += "\n";
    }
    return qui_file_write_atomic(s->path, out.data(), out.size());
}

PadBindsStore* pad_binds_open(const PadBindsSpec* spec, const char* path) {
    PadBindsStore* s = pad_binds_store_for(spec);
    if (!s) return nullptr;
    if (!path) path = "input.ini";
    // The same path again costs no file access, so a change made to the file from outside shows
    // only after pad_binds_reload. Another path makes the same store read anew.
    if (s->loaded && strcmp(s->path, path) == 0) return s;
    // The reader, the marker check and the writer all take the path from the store, so it must be
    // set first.
    plat_copy_text(s->path, sizeof s->path, path);
    pad_binds_read(s);
    // The shared sources and each pad's own are repaired, and any repair leads to a write below.
    bool changed = pad_binds_dedupe(spec, s->defaults);
    for (PadBindsEntry& e : s->entries)
        if (e.in_use) changed |= pad_binds_dedupe(spec, e.src);
    struct stat st;
    bool exists = stat(s->path, &st) == 0;
    // Writes when the file is missing, a repair was made or the marker lines are absent. Specs
    // without markers skip the extra read of the file.
    if (!exists || changed || (spec->marker_count > 0 && !has_marker_line(s))) pad_binds_write(s);
    s->loaded = 1;
    return s;
}

PadBindsStore* pad_binds_reload(const PadBindsSpec* spec, const char* path) {
    // With the flag cleared, the open reads the file even for the same path and replaces the
    // entries in memory.
    if (PadBindsStore* s = pad_binds_store_for(spec)) s->loaded = 0;
    return pad_binds_open(spec, path);
}

// [SECTION] Queries of the stored pads

int pad_binds_count(const PadBindsSpec* spec, const char* path) {
    // Like the other queries, this may read the file, and even create it, on the first call.
    PadBindsStore* s = pad_binds_open(spec, path);
    int n = 0;
    if (s)
        for (const PadBindsEntry& e : s->entries) n += e.in_use != 0;
    return n;
}

int pad_binds_entry_at(const PadBindsSpec* spec, const char* path, int i, char* guid, size_t guid_size, char* name,
                       size_t name_size) {
    PadBindsStore* s = pad_binds_open(spec, path);
    if (!s || i < 0) return 0;
    for (const PadBindsEntry& e : s->entries) {
        // Counts down only on used slots. For i = 1 the first used entry lowers it to 0 and is
        // skipped, and the second is returned. Forgetting a pad therefore shifts the index of
        // those after it.
        if (!e.in_use || i-- > 0) continue;
        if (guid) plat_copy_text(guid, guid_size, e.guid);
        if (!name) return 1;
        size_t n = strlen(e.guid);
        // A pad without a useful name is shown by the last eight characters of its GUID, after an
        // ellipsis. A shorter GUID gives just "Controller", which keeps the pointer inside the
        // string.
        if (!generic_name(e.name)) plat_copy_text(name, name_size, e.name);
        else if (n < 8) plat_copy_text(name, name_size, "Controller");
        else snprintf(name, name_size, "Controller \xE2\x80\xA6%s", e.guid + n - 8);
        return 1;
    }
    return 0;
}

void pad_binds_name(const PadBindsSpec* spec, const char* path, const char* guid, char* out, size_t size) {
    PadBindsEntry* e = find(pad_binds_open(spec, path), guid);
    plat_copy_text(out, size, e ? e->name : "");
}

int pad_binds_name_custom(const PadBindsSpec* spec, const char* path, const char* guid) {
    PadBindsEntry* e = find(pad_binds_open(spec, path), guid);
    return e ? e->name_custom : 0;
}

int pad_binds_deadzone(const PadBindsSpec* spec, const char* path, const char* guid) {
    PadBindsEntry* e = find(pad_binds_open(spec, path), guid);
    // An unknown pad gets the spec's default, and a null spec gives 0.
    return e ? std::clamp((int)e->deadzone, 0, 100) : spec ? spec->default_deadzone : 0;
}

void pad_binds_label(const PadBindsSpec* spec, const char* path, const char* guid, int action, char* out,
                     size_t size) {
    PadBindsStore* s = pad_binds_open(spec, path);
    const char* text = "(unbound)";
    if (s && action >= 0 && action < pad_binds_action_count(spec)) {
        PadBindsEntry* e = find(s, guid);
        // Looks at the pad's own source, then the shared one, then the spec's default. "(unbound)"
        // remains when all three are empty or the action is out of range.
        if (e && e->src[action][0]) text = e->src[action];
        else if (s->defaults[action][0]) text = s->defaults[action];
        else if (spec->defaults[action] && spec->defaults[action][0]) text = spec->defaults[action];
    }
    plat_copy_text(out, size, text);
}

// [SECTION] Edits of one pad, each written at once

void pad_binds_remember(const PadBindsSpec* spec, const char* path, const char* guid, const char* name,
                        int deadzone) {
    PadBindsStore* s = pad_binds_open(spec, path);
    PadBindsEntry* e = pad_binds_entry_get(s, guid);
    if (!e) return;
    // A name the user chose stays, unless it is empty; a generic name is not stored at all.
    if (!generic_name(name) && (!e->name_custom || !e->name[0])) plat_copy_text(e->name, sizeof e->name, name);
    // A negative value leaves the stored dead zone alone; anything above 100 becomes 100.
    if (deadzone >= 0) e->deadzone = std::min(deadzone, 100);
    pad_binds_write(s);
}

void pad_binds_rename(const PadBindsSpec* spec, const char* path, const char* guid, const char* name) {
    if (!name || !*name) return;
    PadBindsStore* s = pad_binds_open(spec, path);
    PadBindsEntry* e = pad_binds_entry_get(s, guid);
    if (!e) return;
    plat_copy_text(e->name, sizeof e->name, name);
    // The flag keeps pad_binds_remember from replacing this name with the one the device reports.
    e->name_custom = 1;
    pad_binds_write(s);
}

void pad_binds_save_profile(const PadBindsSpec* spec, const char* path, const char* guid, const char* name,
                            int name_custom, int deadzone) {
    PadBindsStore* s = pad_binds_open(spec, path);
    PadBindsEntry* e = pad_binds_entry_get(s, guid);
    if (!e) return;
    // An empty name keeps the old one, but the custom flag below is set from the argument either
    // way.
    if (name && *name) plat_copy_text(e->name, sizeof e->name, name);
    e->name_custom = name_custom ? 1 : 0;
    // Unlike in pad_binds_remember, a negative value here restores the spec's default.
    if (deadzone < 0) deadzone = std::max(spec->default_deadzone, 0);
    e->deadzone = std::min(deadzone, 100);
    pad_binds_write(s);
}

void pad_binds_reset(const PadBindsSpec* spec, const char* path, const char* guid) {
    PadBindsStore* s = pad_binds_open(spec, path);
    PadBindsEntry* e = pad_binds_entry_get(s, guid);
    if (!e) return;
    // Goes back to the spec's defaults, not to the shared [mapping] sources. Name and dead zone
    // stay.
    pad_binds_defaults_copy(spec, e->src);
    pad_binds_write(s);
}

// Stores the input as SDL's name for it: type 1 is a button, type 2 an axis with a sign, and any
// other type unbinds the action. Type 2 with number 1 and sign -1 gives "lefty-".
void pad_binds_bind(const PadBindsSpec* spec, const char* path, const char* guid, int action, int type, int number,
                    int sign) {
    if (action < 0 || action >= pad_binds_action_count(spec)) return;
    PadBindsStore* s = pad_binds_open(spec, path);
    PadBindsEntry* e = pad_binds_entry_get(s, guid);
    if (!e) return;
    char* src = e->src[action];
    if (type == 1) {
        const char* n = SDL_GameControllerGetStringForButton((SDL_GameControllerButton)number);
        // A button number SDL has no name for leaves the action unbound.
        plat_copy_text(src, 48, n ? n : "");
    } else if (type == 2) {
        const char* n = SDL_GameControllerGetStringForAxis((SDL_GameControllerAxis)number);
        // A sign of 0 counts as positive; an axis without a name is stored as "axis" plus the
        // sign.
        snprintf(src, 48, "%s%c", n ? n : "axis", sign < 0 ? '-' : '+');
    } else {
        src[0] = 0;
    }
    pad_binds_write(s);
}

void pad_binds_forget(const PadBindsSpec* spec, const char* path, const char* guid) {
    PadBindsStore* s = pad_binds_open(spec, path);
    // Only looks the pad up, since pad_binds_entry_get would create an entry for an unknown one.
    PadBindsEntry* e = find(s, guid);
    if (!e) return;
    // Clearing the entry frees its slot, and the write below then leaves the pad out of both
    // [gamepads] and the mapping sections.
    memset(e, 0, sizeof *e);
    pad_binds_write(s);
}

// [SECTION] PlayStation and N64 facades

int qui_psx_pads_deadzone(const char* path, const char* guid) { return pad_binds_deadzone(&qui_psx_pad_spec, path, guid); }
// These wrappers supply the address of the PlayStation spec, which selects its store; checks and
// fallbacks are those of the shared functions.
void qui_psx_pads_forget(const char* path, const char* guid) { pad_binds_forget(&qui_psx_pad_spec, path, guid); }
void qui_psx_pads_reload(const char* path) { pad_binds_reload(&qui_psx_pad_spec, path); }
int qui_psx_pads_entry_at(const char* path, int i, char* guid, size_t guid_size, char* name, size_t name_size) {
    return pad_binds_entry_at(&qui_psx_pad_spec, path, i, guid, guid_size, name, name_size);
}
int qui_psx_pads_count(const char* path) { return pad_binds_count(&qui_psx_pad_spec, path); }
void qui_psx_pads_label(const char* path, const char* guid, int action, char* out, size_t size) {
    pad_binds_label(&qui_psx_pad_spec, path, guid, action, out, size);
}
void qui_psx_pads_name(const char* path, const char* guid, char* out, size_t size) {
    pad_binds_name(&qui_psx_pad_spec, path, guid, out, size);
}
int qui_psx_pads_name_custom(const char* path, const char* guid) {
    return pad_binds_name_custom(&qui_psx_pad_spec, path, guid);
}
void qui_psx_pads_remember(const char* path, const char* guid, const char* name, int deadzone) {
    pad_binds_remember(&qui_psx_pad_spec, path, guid, name, deadzone);
}
void qui_psx_pads_rename(const char* path, const char* guid, const char* name) {
    pad_binds_rename(&qui_psx_pad_spec, path, guid, name);
}
void qui_psx_pads_reset(const char* path, const char* guid) { pad_binds_reset(&qui_psx_pad_spec, path, guid); }
void qui_psx_pads_save_profile(const char* path, const char* guid, const char* name, int name_custom, int deadzone) {
    pad_binds_save_profile(&qui_psx_pad_spec, path, guid, name, name_custom, deadzone);
}
// The action is an index into kPsxNames, so 4 means triangle.
void qui_psx_pads_bind(const char* path, const char* guid, int action, int type, int number, int sign) {
    pad_binds_bind(&qui_psx_pad_spec, path, guid, action, type, number, sign);
}

// The same wrappers for the N64 spec. It has a store of its own, so both mappings can be loaded at
// the same time.
void qui_n64_pads_forget(const char* path, const char* guid) { pad_binds_forget(&qui_n64_pad_spec, path, guid); }
void qui_n64_pads_reload(const char* path) { pad_binds_reload(&qui_n64_pad_spec, path); }
void qui_n64_pads_label(const char* path, const char* guid, int action, char* out, size_t size) {
    pad_binds_label(&qui_n64_pad_spec, path, guid, action, out, size);
}
int qui_n64_pads_name_custom(const char* path, const char* guid) {
    return pad_binds_name_custom(&qui_n64_pad_spec, path, guid);
}
void qui_n64_pads_remember(const char* path, const char* guid, const char* name, int deadzone) {
    pad_binds_remember(&qui_n64_pad_spec, path, guid, name, deadzone);
}
void qui_n64_pads_rename(const char* path, const char* guid, const char* name) {
    pad_binds_rename(&qui_n64_pad_spec, path, guid, name);
}
void qui_n64_pads_reset(const char* path, const char* guid) { pad_binds_reset(&qui_n64_pad_spec, path, guid); }
void qui_n64_pads_save_profile(const char* path, const char* guid, const char* name, int name_custom, int deadzone) {
    pad_binds_save_profile(&qui_n64_pad_spec, path, guid, name, name_custom, deadzone);
}
// The action is an index into kN64Names, so 2 means z.
void qui_n64_pads_bind(const char* path, const char* guid, int action, int type, int number, int sign) {
    pad_binds_bind(&qui_n64_pad_spec, path, guid, action, type, number, sign);
}
