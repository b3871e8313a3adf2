// The simulation-profile session keys "timing", "vw", "bk1" and "sheet":
// offers, descriptions, the apply steps of an agreed session text and the
// restore at the session's end.
#include "engine/present.h"
#include "engine/session.h"
#include "game/character/rook.h"
#include "game/coop/coop.h"
#include "game/coop/play.h"
#include "game/module/net_timing.h"
#include "game/online.h"
#include "game/online_state.h"
#include "game/plugin.h"
#include "game/settings.h"
#include "host/game_mods.h"
#include "host/netplay.h"
#include "machine/machine.h"
#include "mods/api.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const char* const kCoopDevelopmentLabel = "Boltrunner 1 co-op development";
const char* const kUnqualifiedLabel = "Boltrunner 1 unqualified simulation profile";
// The 15 numbers are the leading 1 and the fourteen fields that bk1_settings_text writes; the 64
// digits are a 32-byte digest at two hex digits a byte.
enum { PROFILE_NUMBERS = 15, SHEET_DIGITS = 64 };

bool is_bit(int32_t v) { return v == 0 || v == 1; }

// Fifteen numbers of 0..262 separated by colons, nothing after the last.
bool parse_profile(const char* value, int32_t numbers[PROFILE_NUMBERS]) {
    // p moves through the text as bk1_net_read_number consumes digits, so each separator check
    // looks at the character right after a number. The caller must pass a non-null value.
    const char* p = value;
    for (int i = 0; i < PROFILE_NUMBERS; i++) {
        uint32_t n;
        if (!bk1_net_read_number(&p, 262, &n)) return false;
        numbers[i] = static_cast<int32_t>(n);
        // Only the first fourteen numbers need a colon after them. "1:1:0" fails at the third
        // number, where the text ends instead of going on.
        if (i + 1 < PROFILE_NUMBERS) {
            if (*p != ':') return false;
            p++;
        }
    }
    // Refuses trailing text, so a sixteenth number makes the whole profile invalid instead of
    // being ignored.
    return *p == 0;
}

// The index order is the text format: it must match bk1_settings_text field by field, or the two
// sides would agree on one text and apply different settings. n[0], the leading 1, is not a
// setting and is left to profile_acceptable.
Bk1Settings settings_from(const int32_t n[PROFILE_NUMBERS]) {
    Bk1Settings s;
    s.coop = n[1];
    s.independent_views = n[2];
    s.coop_p1_rook = n[3];
    s.coop_wait_both = n[4];
    s.rook_requested = n[5];
    s.rook_full = n[6];
    s.rook_start_as = n[7];
    s.weapon_cycle = n[8];
    s.widescreen = n[9];
    s.widescreen_viewport_enemies = n[10];
    s.no_flicker = n[11];
    s.slowdown_lines = n[12];
    s.charge = n[13];
    s.slide = n[14];
    return s;
}

// Judges a parsed profile without changing any setting, so the caller can refuse it with nothing
// to undo.
bool profile_acceptable(const int32_t n[PROFILE_NUMBERS]) {
    if (n[0] != 1) return false;
    // Index 12 is slowdown_lines, which holds 0 or 262 instead of a flag, so it skips the 0/1 test
    // and gets its own check below.
    for (int i = 1; i < PROFILE_NUMBERS; i++)
        if (i != 12 && !is_bit(n[i])) return false;
    Bk1Settings s = settings_from(n);
    if (!s.coop || !s.rook_requested) return false;  // online always plays co-op with both characters
    if (s.slowdown_lines != 0 && s.slowdown_lines != 262) return false;
    // Compares with the width that bk1_net_vw_apply stored, so "vw" has to be applied before this
    // key for the check to see the agreed width.
    if (s.independent_views && bk1_net_state().width != 256) return false;
    // A profile asking for charge or slide is refused here when the local donor is not ready,
    // before the snapshot is taken and before any option is routed.
    if ((s.charge || s.slide) && !bk1_settings_backports_ready(s.charge, s.slide)) {
        fprintf(stderr, "[netplay] verify the Boltrunner 4 USA donor before enabling charge or slide\n");
        return false;
    }
    return true;
}

// Pushes settings into the enhancements as this Part's own change.
bool apply_settings(const Bk1Settings* s, int seat) {
    Bk1NetState& net = bk1_net_state();
    net.applying = true;
    bool ok = bk1_settings_apply(s, seat);
    net.applying = false;
    return ok;
}

// Picks the local input device for a session. "device1" gives 0 and "device2" gives 1; any other
// text, an unavailable option or mods that are not ready give the seat number itself.
int online_input_player(int seat) {
    char value[32];
    if (!game_module_mods_ready() || !mod_option_copy("bolt-runner-usa.coop", "coop", "online-input", value, sizeof value))
        snprintf(value, sizeof value, "seat");
    if (strcmp(value, "device1") == 0) return 0;
    if (strcmp(value, "device2") == 0) return 1;
    return seat;
}

// Turns a view number into the word --coop-view takes, the reverse of the mapping in
// bk1_view_setting_set; 0 and unknown numbers become "shared".
const char* view_name(int view) {
    switch (view) {
    case 1: return "split";
    case 2: return "p1";
    case 3: return "p2";
    default: return "shared";
    }
}

// A text that does not fit becomes an empty string, because a truncated profile could otherwise be
// taken for a real one.
void profile_text(const Bk1Settings* s, char* buffer, size_t capacity) {
    if (!buffer || !capacity) return;
    if (!bk1_settings_text(s, buffer, capacity)) buffer[0] = 0;
}

}  // namespace

// ---- timing -----------------------------------------------------------------

void bk1_net_timing_current(char* buffer, size_t capacity) {
    Bk1Settings s;
    bk1_net_effective_settings(&s);
    if (buffer && capacity) snprintf(buffer, capacity, "%d:%d", mach_region(), s.slowdown_lines);
}

int bk1_net_timing_apply(const char* value) {
    int region, lines;
    // The region has to equal this machine's own, since it is only compared and never changed; the
    // line count may be 0 or 262.
    if (!bk1_net_timing_parse(value, &region, &lines) || region != mach_region() || (lines != 0 && lines != 262))
        return 0;
    bk1_net_snapshot();
    // Changes the machine alone. The slowdown module's own selection follows when "bk1" is
    // applied, and that step compares the two.
    return mach_set_extra_scanlines(lines) ? 1 : 0;
}

// ---- vw -----------------------------------------------------------------------

void bk1_net_vw_current(char* buffer, size_t capacity) {
    Bk1Settings s;
    bk1_net_effective_settings(&s);
    int width = 256;
    // Independent views keep the offer at 256 even with widescreen on. Otherwise a present width
    // that is not yet wide is offered as 426: 256 becomes 426, while 398 stays 398.
    if (!s.independent_views && s.widescreen) {
        width = cyc_present_width();
        if (width <= 256) width = 426;
    }
    if (buffer && capacity) snprintf(buffer, capacity, "%d", width);
}

void bk1_net_vw_describe(char* buffer, size_t capacity) {
    const Bk1NetState& net = bk1_net_state();
    // In a session this is the agreed width, whatever the window shows; outside one it comes from
    // the live view and presentation.
    int width = net.online ? net.width : bk1_coop_independent_views() ? 256 : cyc_present_width();
    if (buffer && capacity) snprintf(buffer, capacity, "%d", width);
}

int bk1_net_vw_apply(const char* value) {
    int width;
    if (!bk1_net_vw_parse(value, &width)) return 0;
    bk1_net_snapshot();
    // Only records the width; the picture itself is not resized here.
    bk1_net_state().width = width;
    return 1;
}

// ---- bk1 ----------------------------------------------------------------------

void bk1_net_profile_current(char* buffer, size_t capacity) {
    Bk1Settings s;
    profile_text(bk1_net_effective_settings(&s), buffer, capacity);
}

// Describes the settings in force now, while bk1_net_profile_current offers the ones a session
// would start with, so the two texts can differ.
void bk1_net_profile_describe(char* buffer, size_t capacity) {
    Bk1Settings s;
    profile_text(bk1_settings_capture(&s), buffer, capacity);
}

// Applies an agreed profile. Every check comes before the snapshot and the first change, so a
// refused text leaves the settings as they were.
int bk1_net_profile_apply(const char* value) {
    Bk1NetState& net = bk1_net_state();
    int32_t numbers[PROFILE_NUMBERS];
    if ((net.cli_mask & 0x40) || !bk1_net_qualify_features()) return 0;
    if (!value || !parse_profile(value, numbers) || !profile_acceptable(numbers)) return 0;
    Bk1Settings s = settings_from(numbers);
    bk1_net_snapshot();

    int seat = nes_netplay_local_slot();
    net.applying = true;
    // bk1_settings_apply stops at the first refused option and may leave earlier ones changed, so
    // a failure puts the snapshot's settings back.
    if (!bk1_settings_apply(&s, seat)) {
        net.applying = false;
        apply_settings(&net.snapshot.settings, 0);
        return 0;
    }
    bk1_plugin_start(nullptr);  // every enhancement restarts with the new settings
    net.applying = false;

    // Set only after the settings and the restart have gone through, because an online session
    // makes the option router refuse everything but --coop-view.
    net.online = true;
    nes_netplay_set_spectators_unqualified(1);
    nes_netplay_set_profile_seats(2);
    // The environment variable wins over the mod option: when it is set, the input player is left
    // alone.
    if (!getenv("NES_NET_INPUT_PLAYER")) nes_netplay_set_input_player(online_input_player(seat));
    mod_local_only_set(kCoopDevelopmentLabel, 0);
    // The machine can refuse the extra lines while the slowdown module still holds them as
    // selected, so success is judged by what the machine reports.
    return mach_extra_scanlines() == s.slowdown_lines ? 1 : 0;
}

// ---- sheet --------------------------------------------------------------------

void bk1_net_sheet_describe(char* buffer, size_t capacity) {
    // Needs 65 bytes, 64 digits and the terminator; a smaller buffer is left untouched.
    if (!buffer || capacity < SHEET_DIGITS + 1) return;
    uint8_t digest[32];
    bk1_rook_sheet_digest(digest);
    // Each call writes two digits and a terminator that the next call overwrites. Byte 3 lands at
    // offsets 6 and 7, and the last terminator at 64.
    for (int i = 0; i < 32; i++) snprintf(buffer + 2 * i, 3, "%02x", digest[i]);
}

// Changes nothing: the session is accepted only if the other digest text equals the local one
// exactly, in lowercase hex.
int bk1_net_sheet_apply(const char* value) {
    char own[SHEET_DIGITS + 1];
    bk1_net_sheet_describe(own, sizeof own);
    return value && strcmp(value, own) == 0;
}

// ---- end of a session -----------------------------------------------------------

void bk1_net_profile_restore() {
    // Three keys share this function, so it can run several times for one session. The first run
    // uses up the snapshot; later ones only repeat the plain resets below.
    Bk1NetState& net = bk1_net_state();
    net.online = false;
    Bk1NetSnapshot& snap = net.snapshot;
    if (snap.taken) {
        net.applying = true;
        bool settings = bk1_settings_apply(&snap.settings, 0);
        // Bk1Settings records only whether views are independent, so the exact view is restored
        // separately, after the settings.
        bool view = bk1_coop_parse_option(nullptr, "--coop-view", view_name(snap.view));
        net.applying = false;
        if (snap.mode != 0 || snap.settings.independent_views) cyc_present_set_mode(snap.mode);
        else cyc_present_request_width(snap.width);
        // The snapshot, the live state and the next offer are written out as texts, so the log
        // line shows whether the restore really brought everything back.
        Bk1Settings live;
        char expected[96], actual[96], next_offer[96];
        profile_text(&snap.settings, expected, sizeof expected);
        profile_text(bk1_settings_capture(&live), actual, sizeof actual);
        bk1_net_profile_current(next_offer, sizeof next_offer);
        fprintf(stderr,
                "BK1_NET_RESTORE applied=%d expected=%s actual=%s expected_offer=%s next_offer=%s expected_view=%d "
                "actual_view=%d expected_lines=%d actual_lines=%u\n",
                settings && view ? 1 : 0, expected, actual, snap.offer, next_offer, snap.view, bk1_coop_view(),
                snap.settings.slowdown_lines, static_cast<unsigned>(mach_extra_scanlines()));
        // Clearing taken lets the next session save a new snapshot.
        snap = Bk1NetSnapshot{};
    }
    net.width = 256;
    nes_netplay_set_spectators_unqualified(0);
    nes_netplay_set_profile_seats(0);
    nes_netplay_set_input_player(-1);
    mod_local_only_set(kUnqualifiedLabel, 0);
}

// ---- registration -----------------------------------------------------------------

void bk1_net_register_profiles() {
    nes_netplay_register_session_hooks();
    // The describe function reports the live value and the override supplies the offer. The first
    // three keys share one restore; "sheet" has none because its apply step changes nothing.
    cyc_session_key_register("timing", bk1_net_timing_describe, bk1_net_timing_apply, bk1_net_profile_restore);
    cyc_session_key_override("timing", bk1_net_timing_current);
    cyc_session_key_register("vw", bk1_net_vw_describe, bk1_net_vw_apply, bk1_net_profile_restore);
    cyc_session_key_override("vw", bk1_net_vw_current);
    cyc_session_key_register("bk1", bk1_net_profile_describe, bk1_net_profile_apply, bk1_net_profile_restore);
    cyc_session_key_override("bk1", bk1_net_profile_current);
    cyc_session_key_register("sheet", bk1_net_sheet_describe, bk1_net_sheet_apply, nullptr);
}
