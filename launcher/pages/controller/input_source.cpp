// The input-source list of a seat, shared by the controller page and the
// player cards: None, the keyboard entries, and the gamepads, either every
// open pad (nes) or the choice list of stored and open controllers.
#include "launcher/binds/bind_model.h"
#include "launcher/binds/pad_profiles.h"
#include "launcher/binds/snes_config_controls.h"
#include "launcher/model.h"
#include "launcher/page_ops.h"
#include "launcher/pages/outside_text.h"
#include "launcher/pages/controller/controller_page.h"
#include "launcher/pages/pages.h"
#include "launcher/pages/probe.h"
#include "launcher/profiles.h"
#include "launcher/setting_ops.h"
#include "platform/text_copy.h"
#include "ui/imgui_compat.h"
#include <cstdio>
#include <cstring>

namespace {

bool profile_is(const QuiModel* m, const char* id) { return m->profile && strcmp(m->profile->id, id) == 0; }

// The source codes used throughout: 0 is None, 1 the keyboard, 2 a gamepad.
bool on_pad(const QuiModel* m, int seat) { return m->block.input_source[seat] == 2; }

// The seat's instance reference is set: a non-zero id, or id 0 with the
// slot chosen for it.
bool instance_known(const QuiModel* m, int seat) {
    // Zero is both a valid instance id and the unset value, so pad_index decides: id 3 counts as
    // known at once, id 0 only if pad_index is 1.
    const int id = m->labels.instance_id[seat];
    return id != 0 || m->block.pad_index[seat] == id + 1;
}

// A seat other than this one (among the seats in play) uses the GUID.
bool guid_taken(const QuiModel* m, int seat, const char* guid) {
    const int seats = qui_seat_count(m);
    // An empty GUID is never reported as taken, because it identifies no particular gamepad.
    for (int q = 0; q < seats && q < QUI_MAX_PLAYERS; q++)
        if (q != seat && on_pad(m, q) && guid[0] && strcmp(m->block.pad_guid[q], guid) == 0) return true;
    return false;
}

// One entry; a click gives true (never while disabled).
bool entry(const char* label, bool selected, bool disabled) {
    qui_push_text_id(label);  // ours or a pad's name: the row's id
    const bool chosen = qui_selectable_text("##source", label, selected, disabled ? ImGuiSelectableFlags_Disabled : 0);
    ImGui::PopID();
    qui_probe(label);
    if (selected) ImGui::SetItemDefaultFocus();
    return chosen && !disabled;
}

// A disabled row that explains the empty list; it cannot be clicked, so the result is dropped.
void no_gamepad() { entry(qui_text("(no gamepad connected)"), false, true); }

void keyboard_entries(QuiModel* m, int seat) {
    const bool keyboard = m->block.input_source[seat] == 1;
    // Only the first seat can combine keyboard and mouse. Any other seat, or a profile without
    // that feature, gets one plain entry that sets source 1 with no instance, name or GUID.
    if (seat != 0 || !m->desc.keyboard_mouse) {
        if (entry(qui_text("Keyboard"), keyboard, false)) qui_player_source_set(m, seat, 1, 0, nullptr, nullptr);
        return;
    }
    // Both entries stand for source 1; mouse_look tells which of them is marked as selected.
    const bool mouse = m->block.mouse_look != 0;
    if (entry(qui_text("Keyboard + Mouse"), keyboard && mouse, false)) qui_p1_keyboard_select(m, 1);
    if (entry(qui_text("Keyboard"), keyboard && !mouse, false)) qui_p1_keyboard_select(m, 0);
}

void open_pad_entries(QuiModel* m, int seat) {
    // At most eight of the open pads are looked at, here and in the other functions of this file.
    // Change the limit in all of them together, or the list and the current mark will disagree.
    const int count = m->pad_count < 8 ? m->pad_count : 8;
    if (count <= 0) return no_gamepad();
    // This is -1 when the seat has no open pad, which matches no row.
    const int current = qui_seat_open_pad(m, seat);
    for (int i = 0; i < count; i++) {
        const QuiPadInfo& pad = m->pads[i];
        // Two pads of the same model can have the same name, so the index keeps their rows apart.
        ImGui::PushID(i);
        if (entry(pad.name, i == current, false))
            qui_player_source_set(m, seat, 2, pad.instance_id, pad.name, pad.guid);
        ImGui::PopID();
    }
}

void choice_entries(QuiModel* m, int seat) {
    QuiPadChoice list[QUI_PAD_CHOICE_MAX];
    const int count = qui_pad_choices_build(m, seat, list);
    if (count == 0) return no_gamepad();
    for (int i = 0; i < count; i++) {
        const QuiPadChoice& c = list[i];
        char label[96];
        if (c.connected) plat_copy_text(label, sizeof label, c.name);
        else snprintf(label, sizeof label, "%s %s", c.name, qui_text("(disconnected)"));
        // The list holds each GUID once, so no more than one row is marked as current.
        const bool current = on_pad(m, seat) && strcmp(m->block.pad_guid[seat], c.guid) == 0;
        ImGui::PushID(i);
        // A gamepad that another seat in play uses is listed but cannot be chosen.
        const bool chosen = entry(label, current, guid_taken(m, seat, c.guid));
        ImGui::PopID();
        if (!chosen) continue;
        // The order matters: the seat gets its new gamepad first, since the profile calls after it
        // are told only the seat. The binding labels are refreshed last, when the mapping is in
        // place.
        qui_player_source_set(m, seat, 2, c.instance_id, c.name, c.guid);
        if (profile_is(m, "psx")) qui_psx_pad_profile_apply(m, seat);
        if (profile_is(m, "snes")) qui_snes_pad_profile_apply(m, seat + 1);
        if (profile_is(m, "psx") || profile_is(m, "snes") || profile_is(m, "n64")) qui_bind_labels_refresh_all(m);
    }
}

}  // namespace

// The first entry for a GUID wins and later ones are refused, so the order of the calls decides
// whose name and instance are shown. It also refuses when the list is full; in each refusal the
// list and count stay unchanged.
bool qui_pad_choice_add(QuiPadChoice* list, int* count, const char* guid, const char* name, int instance_id,
                        bool connected) {
    if (!list || !count || *count < 0 || *count >= QUI_PAD_CHOICE_MAX) return false;
    if (!guid) guid = "";
    for (int i = 0; i < *count; i++)
        if (strcmp(list[i].guid, guid) == 0) return false;
    QuiPadChoice& c = list[(*count)++];
    plat_copy_text(c.guid, sizeof c.guid, guid);
    // An empty name or the generic "Gamepad" is listed as "Controller"; any other name is copied
    // as it is.
    plat_copy_text(c.name, sizeof c.name, !name || !*name || strcmp(name, "Gamepad") == 0 ? "Controller" : name);
    c.instance_id = instance_id;
    c.connected = connected;
    return true;
}

int qui_seat_open_pad(const QuiModel* m, int seat) {
    if (!m || seat < 0 || seat >= QUI_MAX_PLAYERS || !on_pad(m, seat)) return -1;
    const int count = m->pad_count < 8 ? m->pad_count : 8;
    // The instance goes first because identical pads can share a GUID. With two such pads of
    // instances 3 and 5 and a seat holding 5, this finds index 1, where the GUID alone would give
    // index 0.
    if (instance_known(m, seat))
        for (int i = 0; i < count; i++)
            if (m->pads[i].instance_id == m->labels.instance_id[seat]) return i;
    // If the instance is not among the open pads, for example after a reconnect, the first pad
    // with the same GUID is taken. An empty GUID ends the loop before it starts, giving -1.
    const char* guid = m->block.pad_guid[seat];
    for (int i = 0; guid[0] && i < count; i++)
        if (strcmp(m->pads[i].guid, guid) == 0) return i;
    return -1;
}

int qui_pad_choices_build(const QuiModel* m, int seat, QuiPadChoice* list) {
    int n = 0;
    if (!m || !list || seat < 0 || seat >= QUI_MAX_PLAYERS) return 0;
    const int pads = m->pad_count < 8 ? m->pad_count : 8;
    if (profile_is(m, "psx")) {
        const int stored = qui_psx_pad_entry_count();
        for (int i = 0; i < stored && n < QUI_PAD_CHOICE_MAX; i++) {
            char guid[40], name[64];
            if (!qui_psx_pad_entry(i, guid, sizeof guid, name, sizeof name)) continue;
            const QuiPadInfo* pad = qui_pad_connected(m->pads, pads, guid);
            // The stored name is shown unless the pad is connected, the name was not customised
            // and the pad reports something better than an empty name or "Gamepad".
            const char* shown = name;
            if (pad && !qui_psx_pad_name_custom(guid) && pad->name[0] && strcmp(pad->name, "Gamepad") != 0)
                shown = pad->name;
            qui_pad_choice_add(list, &n, guid, shown, pad ? pad->instance_id : -1, pad != nullptr);
        }
    }
    // Adds the seat's own gamepad even when it is unplugged, so the current choice stays in the
    // list as disconnected. If the psx entries already hold its GUID, the add is refused and the
    // stored entry remains.
    if (on_pad(m, seat) && m->block.pad_guid[seat][0]) {
        const char* guid = m->block.pad_guid[seat];
        const QuiPadInfo* pad = qui_pad_connected(m->pads, pads, guid);
        qui_pad_choice_add(list, &n, guid, m->block.pad_name[seat], pad ? pad->instance_id : m->labels.instance_id[seat],
                           pad != nullptr);
    }
    // Open pads go last; those listed above are dropped by their GUID.
    for (int i = 0; i < pads; i++)
        qui_pad_choice_add(list, &n, m->pads[i].guid, m->pads[i].name, m->pads[i].instance_id, true);
    return n;
}

void qui_input_source_combo(QuiModel* m, int seat) {
    if (!m || seat < 0 || seat >= QUI_MAX_PLAYERS) return;
    if (entry(qui_text("None"), m->block.input_source[seat] == 0, false)) {
        qui_player_source_set(m, seat, 0, 0, nullptr, nullptr);
        // For psx the binding labels are refreshed after leaving a gamepad too, not just after
        // choosing one.
        if (profile_is(m, "psx")) qui_bind_labels_refresh_all(m);
    }
    keyboard_entries(m, seat);
    if (profile_is(m, "nes")) open_pad_entries(m, seat);
    else choice_entries(m, seat);
}
