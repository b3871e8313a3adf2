// SNES GamepadMap lists and "Controller.<guid>" profiles in the settings file.
#include "launcher/binds/snes_config_controls.h"
#include "launcher/binds/bind_model.h"
#include "launcher/binds/ini_set.h"
#include "launcher/binds/pad_profiles.h"
#include "launcher/media_paths.h"
#include "launcher/model.h"
#include "launcher/profiles.h"
#include "launcher/setting_ops.h"
#include "platform/text_copy.h"
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

namespace {

// Turns the SNES button lists and controller profiles in the settings file into names, labels and
// settings-block fields, and writes changes back. The lists live only in that file: a bind, label
// or profile save first reads the list over the defaults below, and a bind rewrites it whole.
// Profile functions take players 1 to 2, while the list functions take 0 to 1. Binding a pad
// copies its saved list into the player's list, so the list has to be written before a profile
// save can pick it up.
const char* const kDefaults[QUI_SNES_CONTROLS] = {"DpadUp", "DpadDown", "DpadLeft", "DpadRight", "Back", "Start",
                                                  "B",      "A",        "Y",        "X",         "Lb",   "Rb"};
// List position of each launcher button.
const int kListPos[QUI_SNES_CONTROLS] = {0, 1, 2, 3, 6, 7, 8, 9, 10, 11, 5, 4};
// Indexed by the captured button number 0 to 14, so the order must not change; the strings are
// what goes into the file.
const char* const kButtonNames[15] = {"A",  "B",  "X",      "Y",        "Back",     "Guide",    "Start",    "L3",
                                      "R3", "Lb", "Rb",     "DpadUp",   "DpadDown", "DpadLeft", "DpadRight"};

// Players here count from 0.
const char* list_key(int player) { return player == 0 ? "Controls" : "ControlsP2"; }

std::string controller_section(const char* guid) { return std::string("Controller.") + guid; }

// The trimmed value of the first "key = value" line in the section (names
// compared ignoring case); false when there is none.
bool ini_value(const char* section, const char* key, std::string* out) {
    // The whole file is read on each call, so a value written just before is seen by the next
    // read.
    size_t size = 0;
    char* text = qui_file_read_all(qui_settings_path(), &size);
    if (!text) return false;
    bool in = false, found = false;
    for (char* line = text; line && !found;) {
        char* next = strchr(line, '\n');
        if (next) *next++ = 0;
        char* s = qui_trim_space(line);
        // The step to the next line is taken before any continue below; moved to the end of the
        // loop, a blank line would repeat forever.
        line = next;
        if (!*s) continue;
        // Each header switches the match on or off, so a section that appears twice is searched in
        // both places.
        if (*s == '[') {
            char* end = strchr(s, ']');
            if (end) *end = 0;
            in = qui_str_equal_ci(s + 1, section);
            continue;
        }
        char* eq = strchr(s, '=');
        if (!in || !eq) continue;
        *eq = 0;
        // The name has to match whole once trimmed, so a commented line such as "#Controls = A" is
        // passed over: its name is "#Controls".
        if (!qui_str_equal_ci(qui_trim_space(s), key)) continue;
        *out = qui_trim_space(eq + 1);
        // A key with nothing after the equals sign still counts as found, with an empty value.
        // Callers that need text test for that themselves.
        found = true;
    }
    free(text);
    return found;
}

// The profile functions below write to the shared settings file, so they do nothing unless the
// SNES profile is the active one.
bool player_ok(const QuiModel* m, int player) {
    return m && m->profile && strcmp(m->profile->id, "snes") == 0 && player >= 1 && player <= 2;
}

}  // namespace

// The defaults go in first, so a missing list, a short list or a player out of range still leaves
// twelve filled names.
void qui_snes_controls_read(int player, char names[QUI_SNES_CONTROLS][48]) {
    for (int i = 0; i < QUI_SNES_CONTROLS; i++) plat_copy_text(names[i], 48, kDefaults[i]);
    std::string value;
    if (player < 0 || player > 1 || !ini_value("GamepadMap", list_key(player), &value)) return;
    // A trailing comment after '#' is dropped here, since ini_value keeps it as part of the value.
    value = value.substr(0, value.find('#'));
    size_t at = 0;
    // The test allows at to equal the size, so a trailing comma adds one empty slot. "A, , X"
    // gives A, an unbound slot and X, and slots 3 to 11 keep their defaults.
    for (int i = 0; i < QUI_SNES_CONTROLS && at <= value.size(); i++) {
        size_t comma = value.find(',', at);
        std::string item = value.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        char buf[768];
        plat_copy_text(buf, sizeof buf, item.c_str());
        plat_copy_text(names[i], 48, qui_trim_space(buf));
        if (comma == std::string::npos) break;
        at = comma + 1;
    }
}

void qui_snes_controls_write(int player, const char names[QUI_SNES_CONTROLS][48]) {
    if (player < 0 || player > 1) return;
    std::string text;
    // An empty name still gets its separators, which keeps the later names in their slots when the
    // list is read back.
    for (int i = 0; i < QUI_SNES_CONTROLS; i++) (text += i ? ", " : "") += names[i];
    if (text.size() > 767) text.resize(767);
    qui_ini_set(qui_settings_path(), "GamepadMap", list_key(player), text.c_str());
}

// Stores the defaults as an explicit list instead of removing the key.
void qui_snes_controls_reset(int player) {
    char names[QUI_SNES_CONTROLS][48];
    for (int i = 0; i < QUI_SNES_CONTROLS; i++) plat_copy_text(names[i], 48, kDefaults[i]);
    qui_snes_controls_write(player, names);
}

// The caller's array needs twelve rows. Launcher button 4 (A), for example, takes list slot 6,
// whose default is the pad button "B".
void qui_snes_controls_labels(int player, char labels[][32]) {
    char names[QUI_SNES_CONTROLS][48];
    qui_snes_controls_read(player, names);
    for (int b = 0; b < QUI_SNES_CONTROLS; b++) qui_snes_pad_button_label(names[kListPos[b]], labels[b], 32);
}

void qui_snes_pad_button_label(const char* name, char* out, size_t size) {
    // Two spellings share one text, so "Lb" and "L1" both show as L1. Names not in the table, such
    // as "A" or "X", are shown as they are.
    static const struct {
        const char* name;
        const char* text;
    } kTexts[] = {{"DpadUp", "D-Pad Up"}, {"DpadDown", "D-Pad Down"}, {"DpadLeft", "D-Pad Left"},
                  {"DpadRight", "D-Pad Right"}, {"Back", "Back"}, {"Guide", "Guide"}, {"Start", "Start"},
                  {"L1", "L1"}, {"Lb", "L1"}, {"R1", "R1"}, {"Rb", "R1"}, {"L2", "L2"}, {"R2", "R2"},
                  {"L3", "L3"}, {"R3", "R3"}};
    if (!name || !*name) {
        plat_copy_text(out, size, "(unbound)");
        return;
    }
    for (const auto& t : kTexts)
        if (strcasecmp(name, t.name) == 0) {
            plat_copy_text(out, size, t.text);
            return;
        }
    plat_copy_text(out, size, name);
}

// Type 0 clears the button, type 1 takes a pad button and type 2 an axis. Input that is refused
// returns 0 before the file is touched.
int qui_snes_controls_bind(QuiModel* m, int player, int button, int type, int number, int sign) {
    if (!m || player < 0 || player > 1 || button < 0 || button >= QUI_SNES_CONTROLS) return 0;
    const char* name = "";
    if (type == 1) {
        if (number < 0 || number > 14) return 0;
        name = kButtonNames[number];
    } else if (type == 2) {
        // Only axes 4 and 5 in the positive direction can be bound, as L2 and R2; stick movement
        // is refused.
        if (sign < 0 || (number != 4 && number != 5)) return 0;
        name = number == 4 ? "L2" : "R2";
    } else if (type != 0) {
        return 0;
    }
    char names[QUI_SNES_CONTROLS][48];
    // The other eleven names are read first because the list is stored as one value; slots the
    // file lacked are written out as defaults.
    qui_snes_controls_read(player, names);
    plat_copy_text(names[kListPos[button]], 48, name);
    qui_snes_controls_write(player, names);
    qui_snes_pad_button_label(name, m->labels.pad[player][button], 32);
    return 1;
}

// ---- Controller profiles ----

bool qui_snes_controller_key_read(const char* guid, const char* key, char* out, size_t size) {
    std::string value;
    // Cleared before the checks, so the caller gets an empty string on failure and not old text.
    if (out && size) out[0] = 0;
    if (!guid || !*guid || !key || !ini_value(controller_section(guid).c_str(), key, &value)) return false;
    if (out) plat_copy_text(out, size, value.c_str());
    return !value.empty();
}

// Without a saved list the player's current one stays, and without a saved name the block keeps
// its own.
void qui_snes_pad_profile_apply(QuiModel* m, int player) {
    if (!player_ok(m, player)) return;
    const int p = player - 1;
    const char* guid = m->block.pad_guid[p];
    if (!guid[0]) return;
    // A list saved below has at most 12 names of 47 characters and 11 two-character separators,
    // 586 in all, so it fits whole.
    char value[768];
    if (qui_snes_controller_key_read(guid, "Controls", value, sizeof value))
        qui_ini_set(qui_settings_path(), "GamepadMap", list_key(p), value);
    // The dead zone is always set, to 10 when none is saved, so the previous pad's value does not
    // carry over. A saved 150 becomes 100.
    m->block.deadzone[p] =
        qui_snes_controller_key_read(guid, "Deadzone", value, sizeof value) ? std::clamp(atoi(value), 0, 100) : 10;
    if (qui_snes_controller_key_read(guid, "Name", value, sizeof value))
        plat_copy_text(m->block.pad_name[p], sizeof m->block.pad_name[p], value);
    // Comes last, once the file holds the new list.
    qui_bind_labels_refresh(m, player);
}

// Saves the list as the file has it, defaults included, under the pad's guid.
void qui_snes_pad_profile_save(QuiModel* m, int player) {
    if (!player_ok(m, player) || !m->block.pad_guid[player - 1][0]) return;
    const int p = player - 1;
    const std::string section = controller_section(m->block.pad_guid[p]);
    char names[QUI_SNES_CONTROLS][48];
    qui_snes_controls_read(p, names);
    std::string list;
    for (int i = 0; i < QUI_SNES_CONTROLS; i++) (list += i ? ", " : "") += names[i];
    qui_ini_set(qui_settings_path(), section.c_str(), "Controls", list.c_str());
    qui_ini_set(qui_settings_path(), section.c_str(), "Deadzone",
                std::to_string(std::clamp((int)m->block.deadzone[p], 0, 100)).c_str());
    // An empty name is not written, so it cannot blank one saved earlier.
    if (m->block.pad_name[p][0]) qui_ini_set(qui_settings_path(), section.c_str(), "Name", m->block.pad_name[p]);
}

void qui_snes_pad_rename(QuiModel* m, int player, const char* name) {
    if (!player_ok(m, player) || !name || !*name || !m->block.pad_guid[player - 1][0]) return;
    const std::string section = controller_section(m->block.pad_guid[player - 1]);
    qui_ini_set(qui_settings_path(), section.c_str(), "Name", name);
    qui_ini_set(qui_settings_path(), section.c_str(), "NameCustom", "1");
    plat_copy_text(m->block.pad_name[player - 1], sizeof m->block.pad_name[0], name);
}

void qui_snes_pad_forget(QuiModel* m, int player) {
    if (!player_ok(m, player) || !m->block.pad_guid[player - 1][0]) return;
    const std::string section = controller_section(m->block.pad_guid[player - 1]);
    // The key reader treats an empty value like a missing one, so a later apply finds no list or
    // name and uses a dead zone of 10. The block keeps its current values.
    for (const char* key : {"Controls", "Name", "Deadzone"}) qui_ini_set(qui_settings_path(), section.c_str(), key, "");
    qui_ini_set(qui_settings_path(), section.c_str(), "NameCustom", "0");
}

void qui_snes_pads_assign(QuiModel* m, const QuiPadInfo* pads, int count) {
    if (!player_ok(m, 1)) return;
    count = std::clamp(count, 0, 8);
    QuiSettingsBlock& b = m->block;
    for (int p = 0; p < 2; p++) {
        // Only a player set to a gamepad (source 2) who has none yet gets one; an existing
        // assignment is left alone even if that pad is absent from the list.
        if (b.input_source[p] != 2 || b.pad_guid[p][0]) continue;
        const int other = 1 - p;
        for (int i = 0; i < count; i++) {
            if (!pads[i].guid[0]) continue;
            // A pad the other player holds is skipped. With two pads and two waiting players, the
            // first gets pads[0] and the second pads[1]; with one pad the second keeps waiting.
            if (b.input_source[other] == 2 && strcmp(b.pad_guid[other], pads[i].guid) == 0) continue;
            qui_player_source_set(m, p, 2, pads[i].instance_id, pads[i].name, pads[i].guid);
            // Follows the source change because the profile is looked up by the guid in the block.
            qui_snes_pad_profile_apply(m, p + 1);
            break;
        }
    }
    for (int p = 0; p < 2; p++) {
        if (b.input_source[p] != 2 || !b.pad_guid[p][0]) continue;
        char name[64];
        // A saved name wins over the one the connected pad reports.
        if (qui_snes_controller_key_read(b.pad_guid[p], "Name", name, sizeof name)) {
            plat_copy_text(b.pad_name[p], sizeof b.pad_name[p], name);
        } else if (const QuiPadInfo* pad = qui_pad_connected(pads, count, b.pad_guid[p])) {
            plat_copy_text(b.pad_name[p], sizeof b.pad_name[p], pad->name);
            m->labels.instance_id[p] = pad->instance_id;
        }
    }
}
