// Capture starters and ends.
#include "launcher/capture.h"
#include "launcher/model.h"
#include "launcher/profiles.h"
#include <cstring>

namespace {

// The PlayStation buttons in the order "Map All Bindings" visits them.
constexpr int kMapAllOrder[24] = {0, 1, 2, 3, 16, 17, 18, 19, 6, 5, 7, 4, 20, 21, 22, 23, 8, 9, 10, 11, 14, 15, 12, 13};

// A null profile counts as not PlayStation, so map-all runs never start without a profile.
bool psx(const QuiModel* m) { return m->profile && strcmp(m->profile->id, "psx") == 0; }

bool player_has_pad(const QuiModel* m) {
    int p = m->config_player < 0 ? 0 : m->config_player > 7 ? 7 : m->config_player;
    return m->block.input_source[p] == 2 && m->block.pad_guid[p][0];
}

// Sets the fields common to every button capture and leaves the map_all fields alone, so a run can
// re-arm for its next button. A pad capture takes precedence over the slot when the kind is
// chosen.
void arm(QuiModel* m, int target, int slot, bool pad) {
    QuiCapture& c = m->capture;
    c.active = true;
    c.kind = pad ? QUI_CAPTURE_PAD : slot ? QUI_CAPTURE_SLOT : QUI_CAPTURE_KEY;
    c.target = target;
    c.slot = slot;
    c.pad = pad;
    c.keyboard = !pad;
    c.shortcut_row = false;
    // The filter drops pad input until the pad is idle, so a button still held from opening the
    // capture is not bound.
    c.wait_release = pad;
    c.mouse_allowed = !pad;
}

}  // namespace

int qui_capture_button_count(const QuiModel* m) {
    if (!m || !m->profile) return 12;
    int n = m->profile->button_count;
    return n < 0 ? 0 : n > QUI_MAX_BUTTONS ? QUI_MAX_BUTTONS : n;
}

bool qui_capture_running(const QuiModel* m) {
    return m && (m->capture.active || m->capture.camera || m->capture.hotkey);
}

int qui_capture_key_begin(QuiModel* m, int i) {
    if (!m) return 0;
    int count = qui_capture_button_count(m);
    if (i >= 0 && i < count) arm(m, i, 0, false);
    return count;
}

int qui_capture_key_slot_begin(QuiModel* m, int i, int slot) {
    if (!m) return 0;
    int count = qui_capture_button_count(m);
    if (i < 0 || i >= count) return count;
    // Any slot other than 1 falls back to slot 0.
    arm(m, i, slot == 1 ? 1 : 0, false);
    return slot == 1 ? 1 : 0;
}

int qui_capture_pad_begin(QuiModel* m, int i) {
    if (!m) return 0;
    int count = qui_capture_button_count(m);
    if (i >= 0 && i < count) arm(m, i, 0, true);
    return count;
}

void qui_capture_shortcut_begin(QuiModel* m, int row, int pad) {
    if (!m || !m->desc.shortcut_rows || row < 0 || row >= m->desc.shortcut_count) return;
    arm(m, row, 0, pad != 0);
    // These overrides must follow arm(), which has just set the player-button values. A shortcut
    // may be a combination, so it does not wait for release.
    m->capture.kind = QUI_CAPTURE_SHORTCUT;
    m->capture.shortcut_row = true;
    m->capture.wait_release = false;
    m->capture.mouse_allowed = false;
}

void qui_capture_camera_begin(QuiModel* m, int i) {
    if (!m || i < 0 || i > 11) return;
    m->capture.camera = true;
    m->capture.camera_index = i;
}

void qui_capture_hotkey_begin(QuiModel* m, int i) {
    if (!m || i < 0 || i > 17) return;
    m->capture.hotkey = true;
    m->capture.hotkey_index = i;
}

void qui_capture_map_all_begin(QuiModel* m) {
    if (!m || !psx(m)) return;
    bool pad = player_has_pad(m);
    // Only a keyboard run needs the profile to have buttons; a pad run starts regardless.
    if (!pad && qui_capture_button_count(m) <= 0) return;
    arm(m, kMapAllOrder[0], 0, pad);
    m->capture.map_all = true;
    m->capture.map_all_pad = pad;
    m->capture.map_all_step = 0;
}

void qui_capture_map_all_next(QuiModel* m) {
    if (!m || !m->capture.map_all) return;
    int step = m->capture.map_all_step + 1;
    // Steps run 0..23: after step 3 (button 3) comes step 4 (button 16), and leaving step 23 gives
    // 24, which ends the run.
    if (step >= 24) {
        m->capture.map_all = false;
        qui_capture_end(m);
        return;
    }
    bool pad = m->capture.map_all_pad;
    // Arming again also restarts the release wait, so one pad press cannot fill two buttons in a
    // row.
    arm(m, kMapAllOrder[step], 0, pad);
    m->capture.map_all_pad = pad;
    m->capture.map_all_step = step;
}

void qui_capture_advance(QuiModel* m) {
    if (!m) return;
    if (m->capture.map_all) qui_capture_map_all_next(m);
    else qui_capture_end(m);
}

// Camera and hotkey captures have their own ends and stay running here. Target, slot and kind keep
// their old values until the next arm().
void qui_capture_end(QuiModel* m) {
    if (!m) return;
    QuiCapture& c = m->capture;
    c.active = false;
    c.pad = false;
    c.shortcut_row = false;
    c.map_all = false;
    c.map_all_pad = false;
    c.map_all_step = 0;
}

void qui_capture_camera_end(QuiModel* m) {
    if (m) m->capture.camera = false;
}

void qui_capture_hotkey_end(QuiModel* m) {
    if (m) m->capture.hotkey = false;
}
