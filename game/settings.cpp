// Capture and apply of the enhancement settings snapshot.
#include "game/settings.h"
#include "game/backport/charge.h"
#include "game/backport/donor.h"
#include "game/backport/slide.h"
#include "game/character/rook.h"
#include "game/coop/coop.h"
#include "game/noflicker.h"
#include "game/plugin.h"
#include "game/slowdown.h"
#include "game/weapons.h"
#include "game/widescreen/widescreen.h"
#include <cstdio>

namespace {

// Any nonzero value counts as on, so the 262 in slowdown_lines becomes "on".
const char* on_off(int32_t v) { return v ? "on" : "off"; }

// Keeps an independent view that is already chosen. From the shared view the seat decides: seat 1
// gets "p2", any other seat "p1".
const char* view_text(int seat) {
    switch (bk1_coop_view()) {
    case 1: return "split";
    case 2: return "p1";
    case 3: return "p2";
    default: return seat == 1 ? "p2" : "p1";
    }
}

// The settings hold only a widescreen flag, so switching it on reuses the aspect currently
// selected.
const char* aspect_text() {
    switch (bk1_ws_aspect()) {
    case 1: return "16:9";
    case 2: return "21:9";
    case 3: return "32:9";
    default: return "fit";
    }
}

}  // namespace

// Reads every value from the live modules and returns out, so a call can be passed straight to
// bk1_settings_text. out must not be null.
Bk1Settings* bk1_settings_capture(Bk1Settings* out) {
    Bk1Settings s = {};
    s.coop = bk1_coop_enabled();
    s.independent_views = bk1_coop_independent_views();
    s.coop_p1_rook = bk1_coop_p1_rook();
    s.coop_wait_both = bk1_coop_wait_both();
    int requested = 0, full = 0, start_as = 0;
    bk1_rook_get_settings(&requested, &full, &start_as);
    s.rook_requested = requested;
    s.rook_full = full;
    s.rook_start_as = start_as;
    s.weapon_cycle = bk1_weapons_enabled();
    s.widescreen = bk1_ws_enabled();
    s.widescreen_viewport_enemies = bk1_ws_viewport_enemies();
    s.no_flicker = bk1_noflicker_enabled();
    s.slowdown_lines = bk1_slowdown_selected();
    s.charge = bk1_charge_enabled();
    s.slide = bk1_slide_enabled();
    *out = s;
    return out;
}

// Checks only what is asked for: with both arguments zero it succeeds without a donor.
bool bk1_settings_backports_ready(int charge, int slide) {
    if (charge && !bk4_donor_ready("charge")) return false;
    if (slide && !bk4_donor_ready("slide")) return false;
    return true;
}

// Stops at the first refused step and does not undo the earlier ones, so a caller that needs all
// or nothing must apply a saved snapshot on false.
bool bk1_settings_apply(const Bk1Settings* s, int seat) {
    if (!s) return false;
    // Tested before the first route, so a missing donor cannot leave half the settings applied.
    if ((s->charge || s->slide) && !bk1_settings_backports_ready(s->charge, s->slide)) return false;
    auto route = [](const char* name, const char* value) { return bk1_plugin_parse_option(nullptr, name, value); };
    if (!route("--coop", on_off(s->coop))) return false;
    if (!route("--coop-p1", s->coop_p1_rook ? "ironrook" : "boltrunner")) return false;
    if (!route("--coop-view", s->independent_views ? view_text(seat) : "shared")) return false;
    if (!route("--coop-wait-both", on_off(s->coop_wait_both))) return false;
    // The three values go in with one direct call instead of the option router, so the router's
    // session check does not cover this step.
    if (!bk1_rook_set_settings(s->rook_requested, s->rook_full, s->rook_start_as)) return false;
    if (!route("--weapon-cycle", on_off(s->weapon_cycle))) return false;
    if (!route("--widescreen", s->widescreen ? aspect_text() : "off")) return false;
    if (!route("--widescreen-enemies", s->widescreen_viewport_enemies ? "viewport" : "classic")) return false;
    if (!route("--no-flicker", on_off(s->no_flicker))) return false;
    // Only on or off is passed along, and the slowdown parser turns "on" into 262, so any other
    // nonzero count would also end up as 262.
    if (!route("--slowdown", on_off(s->slowdown_lines))) return false;
    if (!route("--charge", on_off(s->charge))) return false;
    if (!route("--slide", on_off(s->slide))) return false;
    return true;
}

bool bk1_settings_text(const Bk1Settings* s, char* buffer, size_t capacity) {
    if (!s || !buffer || !capacity) return false;
    // The field order must match settings_from, which reads the text back by position.
    int n = snprintf(buffer, capacity, "1:%d:%d:%d:%d:%d:%d:%d:%d:%d:%d:%d:%d:%d:%d", s->coop, s->independent_views,
                     s->coop_p1_rook, s->coop_wait_both, s->rook_requested, s->rook_full, s->rook_start_as,
                     s->weapon_cycle, s->widescreen, s->widescreen_viewport_enemies, s->no_flicker,
                     s->slowdown_lines, s->charge, s->slide);
    // snprintf returns the length the full text needs, so a value at or above capacity means it
    // was cut. With every field 0 the text has 29 characters and needs 30 bytes.
    return n > 0 && (size_t)n < capacity;
}
