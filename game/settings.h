// Snapshot of every enhancement setting (Bk1Settings), its capture from the
// live state, its apply through the option router, and its profile text.
#pragma once
#include <cstddef>
#include <cstdint>

struct Bk1Settings {
    int32_t coop;
    int32_t independent_views;
    int32_t coop_p1_rook;
    int32_t coop_wait_both;
    int32_t rook_requested;
    int32_t rook_full;
    int32_t rook_start_as;
    int32_t weapon_cycle;
    int32_t widescreen;
    int32_t widescreen_viewport_enemies;
    int32_t no_flicker;
    int32_t slowdown_lines;
    int32_t charge;
    int32_t slide;
};

Bk1Settings* bk1_settings_capture(Bk1Settings* out);
bool bk1_settings_apply(const Bk1Settings* settings, int seat);
bool bk1_settings_backports_ready(int charge, int slide);
// "1:" and the fourteen fields; false when the buffer is too small.
bool bk1_settings_text(const Bk1Settings* settings, char* buffer, size_t capacity);
