// What the binding tables and shortcut tables show, apart from drawing:
// slot counts and column geometry, the psx cell order, duplicate keys,
// shortcut pad texts and the Auto Map run.
#pragma once
#include <cstddef>
#include <cstdint>

struct QuiConsoleProfile;

// Cell order of both psx grids (3 columns, filled row by row).
extern const int32_t qui_psx_bind_order[24];

// The profile binds pad buttons (binding_slots 1).
bool qui_profile_binds_pads(const QuiConsoleProfile* p);
// Slots per button of the generic table: 1 with host rows, else the
// profile's key columns (2 with an alternate slot, at least 1).
int qui_binding_slots(const QuiConsoleProfile* p, bool host_rows);
// Name column: at least `min_width`, else the widest name + 20.
float qui_binding_label_width(float widest_name, float min_width);
// Generic table column: label + one 160-px button or two 118-px buttons.
float qui_binding_column_width(int slots, float label_width);
// Columns of the generic table and its cell order: the profile's grid when
// it has exactly one cell per button (order set to the grid), else as many
// columns as fit, 1..4, in button order (order set to null).
int qui_binding_columns(const QuiConsoleProfile* p, int button_count, float available, float column_width,
                        const int32_t** order);

// A key label that holds no key: empty or "(unbound)".
bool qui_bind_label_empty(const char* label);

// Whether key text `key[button]` (slot 0) or `alt[button]` (slot 1) is also
// held by another slot of the seat's `count` buttons (unbound never is); if so `out` lists the
// names of the holders, ", "-separated, cut at size - 1 (at most 159).
bool qui_key_also_bound(const char (*key)[32], const char (*alt)[32], const char* const* names, int count,
                        int button, int slot, char* out, size_t size);

// Pad text of a shortcut row: psx shows single buttons and axes as
// "select + %s".
void qui_shortcut_pad_text(int code, bool psx, char* out, size_t size);
// The chord hint is due: psx and some row's pad code is 1..999.
bool qui_shortcut_chord_hint_due(bool psx, const int32_t* pad_codes, int count);

// Auto Map: the next step (-1 idle) and the seat it runs for.
struct QuiAutoMap {
    int step = -1;
    int seat = 0;
};
enum class QuiAutoMapTurn {
    Idle,     // not running for this seat
    Busy,     // a capture is still active
    Release,  // gamepad mode and the pad is held: wait
    Capture,  // start capturing the button at table position `*position`
};
// One frame of the run for `seat`: Esc ends it; after the last button it
// ends once no capture is active.
QuiAutoMapTurn qui_auto_map_turn(QuiAutoMap* a, int seat, int total, bool esc, bool capturing, bool gamepad,
                                 bool pad_idle, int* position);
