// What the binding and shortcut tables show, apart from drawing.
#include "launcher/pages/controller/binding_rules.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "launcher/pages/widgets.h"
#include "launcher/profiles.h"

// Works out slot counts, widths, cell order, duplicate keys and the next Auto Map turn from the
// arguments. Results leave through return values and out pointers, and the progress of a run stays
// in the caller's QuiAutoMap.
const int32_t qui_psx_bind_order[24] = {0,  6,  8,  1,  5,  9,  2,  7,  10, 3,  4,  11,
                                        16, 20, 14, 17, 21, 15, 18, 22, 12, 19, 23, 13};

bool qui_profile_binds_pads(const QuiConsoleProfile* p) { return p && p->binding_slots == 1; }

int qui_binding_slots(const QuiConsoleProfile* p, bool host_rows) {
    if (host_rows || !p) return 1;
    return p->binding_slots == 2 ? 2 : 1;
}

float qui_binding_label_width(float widest_name, float min_width) { return std::max(min_width, widest_name + 20.0f); }

float qui_binding_column_width(int slots, float label_width) {
    // With a 90-px label, one slot gives 160 + 90 + 16 = 266 and two give 90 + 118 + 6 + 118 + 16
    // = 348.
    return (slots < 2 ? 160.0f + label_width : label_width + 118.0f + 6.0f + 118.0f) + 16.0f;
}

int qui_binding_columns(const QuiConsoleProfile* p, int button_count, float available, float column_width,
                        const int32_t** order) {
    // A 3 by 4 grid is taken for exactly 12 buttons; with another count its order would skip
    // buttons or be read past its end.
    if (p && p->layout_order && p->layout_rows > 0 && p->layout_columns > 0 &&
        p->layout_rows * p->layout_columns == button_count) {
        *order = p->layout_order;
        return p->layout_columns;
    }
    *order = nullptr;
    // 800 px with 266-px columns gives 3; 100 px gives 0, which the clamp lifts to 1.
    int fit = column_width > 0 ? (int)std::floor(available / column_width) : 1;
    return std::clamp(fit, 1, 4);
}

bool qui_bind_label_empty(const char* label) { return !label[0] || std::strcmp(label, "(unbound)") == 0; }

bool qui_key_also_bound(const char (*key)[32], const char (*alt)[32], const char* const* names, int count,
                        int button, int slot, char* out, size_t size) {
    if (size) out[0] = 0;
    const char* text = slot ? alt[button] : key[button];
    if (qui_bind_label_empty(text)) return false;
    bool found = false;
    size_t len = 0;
    for (int b = 0; b < count; ++b) {
        // Only the asked slot itself is left out, so the same button's other slot still counts as
        // a holder.
        bool in_key = !(b == button && slot == 0) && std::strcmp(key[b], text) == 0;
        bool in_alt = !(b == button && slot == 1) && std::strcmp(alt[b], text) == 0;
        if (!in_key && !in_alt) continue;
        if (size > len + 1) {
            int n = std::snprintf(out + len, size - len, "%s%s", found ? ", " : "", names[b]);
            // snprintf returns the length it wanted to write, so the cap keeps len inside the
            // buffer after a cut.
            len = std::min(size - 1, len + (n > 0 ? (size_t)n : 0));
        }
        found = true;
    }
    return found;
}

void qui_shortcut_pad_text(int code, bool psx, char* out, size_t size) {
    char text[96];
    qui_pad_binding_text(code, text, sizeof text);
    if (psx && code >= 1 && code <= 999)
        std::snprintf(out, size, "select + %s", text);
    else
        std::snprintf(out, size, "%s", text);
}

bool qui_shortcut_chord_hint_due(bool psx, const int32_t* pad_codes, int count) {
    if (!psx) return false;
    for (int i = 0; i < count; ++i)
        if (pad_codes[i] >= 1 && pad_codes[i] <= 999) return true;
    return false;
}

QuiAutoMapTurn qui_auto_map_turn(QuiAutoMap* a, int seat, int total, bool esc, bool capturing, bool gamepad,
                                 bool pad_idle, int* position) {
    if (a->step < 0 || a->seat != seat) return QuiAutoMapTurn::Idle;
    if (esc) {
        a->step = -1;
        return QuiAutoMapTurn::Idle;
    }
    // This comes before the end test: after the last button step equals total, and the run must
    // outlive that final capture.
    if (capturing) return QuiAutoMapTurn::Busy;
    if (a->step >= total) {
        a->step = -1;
        return QuiAutoMapTurn::Idle;
    }
    // Leaves step unchanged, so the same button is tried again next frame.
    if (gamepad && !pad_idle) return QuiAutoMapTurn::Release;
    *position = a->step++;
    return QuiAutoMapTurn::Capture;
}
