// Capture starters and ends.
#include "launcher/capture.h"
#include "launcher/model.h"
#include "launcher/profiles.h"

int qui_capture_button_count(const QuiModel* m) {
    if (!m || !m->profile) return 12;
    int n = m->profile->button_count;
    return n < 0 ? 0 : n > QUI_MAX_BUTTONS ? QUI_MAX_BUTTONS : n;
}

int qui_capture_key_begin(QuiModel* m, int i) {
    if (!m) return 0;
    int count = qui_capture_button_count(m);
    if (i >= 0 && i < count) {
        QuiCapture& c = m->capture;
        c.active = true;
        c.kind = QUI_CAPTURE_KEY;
        c.target = i;
        c.slot = 0;
        c.pad = false;
        c.keyboard = true;
        c.shortcut_row = false;
        c.wait_release = false;
    }
    return count;
}

void qui_capture_hotkey_begin(QuiModel* m, int i) {
    if (!m || i < 0 || i > 17) return;
    m->capture.hotkey = true;
    m->capture.hotkey_index = i;
}

void qui_capture_end(QuiModel* m) {
    if (!m) return;
    QuiCapture& c = m->capture;
    c.active = false;
    c.pad = false;
    c.shortcut_row = false;
    c.map_all_pad = false;
    c.map_all_step = 0;
}

void qui_capture_camera_end(QuiModel* m) {
    if (m) m->capture.camera = false;
}

void qui_capture_hotkey_end(QuiModel* m) {
    if (m) m->capture.hotkey = false;
}
