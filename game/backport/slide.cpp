// Slide: switch and options, tile probes and headroom, the player hook
// (start, hurt slide, jump, reverse, forged pad bytes), the after step's
// endings, the value hooks, reset, frame end and the section.
#include "game/backport/slide.h"
#include "game/character/rook.h"
#include "engine/hooks.h"
#include "engine/modapi.h"
#include "engine/runner.h"
#include "engine/state.h"
#include "game/coop/coop.h"
#include "game/online.h"
#include "game/report.h"
#include "game/weapons.h"
#include "game/widescreen/widescreen.h"
#include "mods/api.h"
#include <cstring>
#include <initializer_list>

// [SECTION] The record, options and seat helpers

namespace {

// Steers the game's own walking code to make a timed dash for either of two seats. The player hook
// starts or continues a slide, forges the pad bytes and notes the player's x; the value hooks then
// change speed, width and probe numbers, and the after step compares x to decide whether the slide
// goes on. The moved flag links the two halves, so the after step has to follow the player hook.
// Saved pad bytes must be put back before the next forging. The overlay getters, report and save
// section read the same seat records.
struct Plugin {
    const char* name;
    uint16_t pc;
    HookPluginFn fn;
};
// The names are the keys for switching, so registration and apply_hooks both walk this table. The
// two width rows share one function, as do the two ending rows.
const Plugin kPlugins[] = {
    {"bk1.slide.player", 0x94A8, bk1_slide_player_hook},
    {"bk1.slide.after", 0x918D, bk1_slide_after_hook},
    {"bk1.slide.speed", 0xC567, bk1_slide_speed_hook},
    {"bk1.slide.right-width", 0x9E42, bk1_slide_width_hook},
    {"bk1.slide.left-width", 0x9EC2, bk1_slide_width_hook},
    {"bk1.slide.side-probe", 0xCB83, bk1_slide_side_probe_hook},
    {"bk1.slide.feet", 0xCC44, bk1_slide_feet_hook},
    {"bk1.slide.contact", 0xA1A8, bk1_slide_contact_hook},
    {"bk1.slide.player-killed", 0xC219, bk1_slide_end_hook},
    {"bk1.slide.stage-clear", 0xC05A, bk1_slide_end_hook},
};

const uint8_t kA = 0x01, kDown = 0x20, kLeft = 0x40, kRight = 0x80;

// set_enabled turns enabled on only together with usable, so a running slide has its donor art.
struct Slide {
    bool enabled, usable;
    FILE* report;
    DonorSlideArt art;
    Bk1SlideSeat seats[2];
} slide;

const GameModuleOption kOptions[] = {
    {"--slide", 1, "on|off: BK4 slide (set --bk4-rom first)"},
    {"--slide-report", 1, "FILE: slide observations"},
};

GameModule make_record() {
    GameModule m = {};
    m.start = bk1_slide_start;
    m.frame_end = bk1_slide_frame_end;
    m.options = kOptions;
    m.option_count = sizeof kOptions / sizeof kOptions[0];
    m.parse_option = bk1_slide_parse_option;
    return m;
}

const GameModule kRecord = make_record();

uint8_t peek(uint16_t a) { return cyc_mod_peek(a); }
void poke(uint16_t a, uint8_t v) { cyc_mod_poke(a, v); }

// The mask keeps the index inside the two records whatever seat number arrives.
Bk1SlideSeat& seat() { return slide.seats[bk1_coop_current_seat() & 1]; }

void object_reset() {
    poke(0x0400, 0);
    poke(0x0440, 0);
    poke(0x0640, 0);
}

// Leaves timer, direction, pad bytes and dust alone. With reset the object bytes are zeroed, as
// when the time runs out; without it they stay as the game set them, as for a jump or a fall.
void end_slide(Bk1SlideSeat& s, bool reset) {
    s.sliding = 0;
    s.moved = 0;
    s.hurt_timer = 0;
    if (reset) object_reset();
}

bool try_start(Bk1SlideSeat& s) {
    uint8_t held = peek(0x0014), pressed = peek(0x0018), type = peek(0x0400);
    if (!bk1_player_in_control() || (peek(0x0420) & 0x1F) || !(held & kDown) || !(pressed & kA)) return false;
    if (!(type == 0 || type == 3 || type == 6 || type == 12 || type == 15)) return false;
    // Right wins when both directions are held. With neither held, bit 6 of $0420 decides, set
    // meaning right.
    int direction = (held & kRight) ? 1 : (held & kLeft) ? 0 : (peek(0x0420) >> 6) & 1;
    int x = bk1_player_x();
    // A wall directly ahead refuses the start, and so does a probe that returns -1. Going right
    // from x 100, the tile at 115 is tested.
    if (!bk1_tile_passable(bk1_tile_probe(direction ? x + 15 : x - 15, peek(0x0600) + 4))) return false;
    s.sliding = 1;
    s.timer = 26;
    s.direction = (uint8_t)direction;
    s.hurt_timer = 0;
    s.starts++;
    // Dust still showing from an earlier slide keeps its place and timer, so a quick second slide
    // adds none.
    if (!s.dust_shown) {
        s.dust_shown = 1;
        s.dust_timer = 0;
        s.dust_direction = (peek(0x0420) >> 6) & 1;
        s.dust_x = (uint16_t)x;
        s.dust_y = (uint8_t)(peek(0x0600) + 2);
    }
    return true;
}

// Shows the game one held direction in place of the player's input. Of the held and pressed bytes
// only bits 2 and 3 survive, which hides A and Down from the walk. The real bytes go to saved
// first; forging twice over the same bytes without restore_pads between would save the forged
// ones.
void forge_pads(Bk1SlideSeat& s) {
    uint8_t button = s.direction ? kRight : kLeft;
    s.saved[0] = peek(0x0014);
    s.saved[1] = peek(0x0018);
    s.saved[2] = peek(0x0016);
    s.pads_saved = 1;
    poke(0x0014, (uint8_t)(button | (s.saved[0] & 0x0C)));
    poke(0x0018, (uint8_t)(s.saved[1] & 0x0C));
    poke(0x0016, (uint8_t)(button | (s.saved[2] & 0x3F)));
}

// $002F holds the slot being processed, and 0 is the player. Without this test the width and probe
// changes would also reach other objects during a slide.
bool sliding_player() { return slide.enabled && seat().sliding && peek(0x002F) == 0; }

void restore_pads(Bk1SlideSeat& s) {
    if (!s.pads_saved) return;
    poke(0x0014, s.saved[0]);
    poke(0x0018, s.saved[1]);
    poke(0x0016, s.saved[2]);
    s.pads_saved = 0;
}

// Pads go back before the flags are cleared. Counters, timer and direction survive, so the
// report's totals run on across resets.
void reset_seat(Bk1SlideSeat& s) {
    restore_pads(s);
    s.sliding = s.moved = s.hurt_timer = 0;
    s.dust_shown = 0;
}

void apply_hooks() {
    for (const Plugin& p : kPlugins) cyc_hook_plugin_enable(p.name, slide.enabled);
    bk1_weapons_refresh_hooks();
    bk1_ws_refresh_hooks();
}

// Returns whether the request was met: asking for on without usable art switches the slide off and
// gives false. The hooks are refreshed last, once the flag is final.
bool set_enabled(bool on) {
    if (bk1_net_session_active()) return false;
    slide.enabled = on && slide.usable;
    if (!slide.enabled)
        for (Bk1SlideSeat& s : slide.seats) reset_seat(s);
    apply_hooks();
    return slide.enabled == on;
}

// A record must match the current switch as well as the ranges. The limits follow the code: timer
// starts at 26, and the hurt counters stay within 27.
bool seat_ok(const Bk1SlideSeat& s) {
    return memcmp(s.magic, "BS02", 4) == 0 && s.enabled == slide.enabled && s.sliding <= 1 && s.timer <= 26 &&
           s.direction <= 1 && s.moved <= 1 && s.hurt_timer <= 27 && s.hurt_frames <= 27 && s.dust_shown <= 1 &&
           s.dust_timer <= 26 && s.dust_direction <= 1 && s.pads_saved <= 1;
}

}  // namespace

const GameModule* bk1_slide_module() { return &kRecord; }
bool bk1_slide_enabled() { return slide.enabled; }
bool bk1_slide_active() { return slide.enabled && seat().sliding; }
const Bk1SlideSeat* bk1_slide_seat() { return &seat(); }
int bk1_player_x() { return peek(0x0460) * 256 + peek(0x0480); }

// [SECTION] Tile probes and slide settings

int bk1_tile_probe(int x, int y) {
    if (x < 0 || x > 0x2FFF || y < 0 || y > 239) return 1;
    // Inside an isolated scope the answer comes from the widescreen lookup, so this function opens
    // no scope within another.
    if (cyc_mod_isolated()) return bk1_ws_block_class(x, y);
    if (!cyc_mod_isolate_begin()) return -1;
    poke(0x002F, 0);
    poke(0x000C, (uint8_t)(x >> 8));
    poke(0x000D, (uint8_t)x);
    poke(0x000E, (uint8_t)y);
    ModRegs regs;
    cyc_mod_get_regs(&regs);
    // The second routine starts from the registers the first one left. The scope is closed whether
    // or not both calls succeed, and a failed call gives -1.
    bool ok = cyc_mod_call(0xC39C, &regs) && cyc_mod_call(0xCCB7, &regs);
    cyc_mod_isolate_end();
    return ok ? regs.a : -1;
}

// Bit 7 marks a type as impassable, with 132 (0x84) as the one exception. Types 1 and 4 are
// impassable without it.
bool bk1_tile_passable(int type) {
    if (type < 0) return false;
    return (!(type & 0x80) && type != 1 && type != 4) || type == 132;
}

bool bk1_slide_headroom(bool strict) {
    // Looks 12 above the player at both edges and the middle. With y below 12 the probe is out of
    // range and reads as solid, so there is no headroom. Type 3 is refused though it is passable;
    // strict accepts type 0 alone.
    int x = bk1_player_x(), y = peek(0x0600) - 12;
    for (int dx : {-14, 0, 14}) {
        int t = bk1_tile_probe(x + dx, y);
        if (!bk1_tile_passable(t) || t == 3 || (strict && t != 0)) return false;
    }
    return true;
}

bool bk1_slide_parse_option(void*, const char* name, const char* value) {
    if (!name || !value || bk1_net_session_active()) return false;
    if (strcmp(name, "--slide") == 0) {
        if (strcmp(value, "off") == 0) return set_enabled(false);
        if (strcmp(value, "on") != 0 || !bk4_donor_ready("slide")) return false;
        slide.usable = bk1_slide_extract(&slide.art);
        return set_enabled(true);
    }
    if (strcmp(name, "--slide-report") == 0) return bk1_report_open(&slide.report, value);
    return false;
}

void bk1_slide_configure() {
    if (bk1_net_session_active() || !bk4_donor_ready("slide")) return;
    slide.usable = bk1_slide_extract(&slide.art);
    set_enabled(slide.usable);
}

void bk1_slide_deselect() {
    if (bk1_net_session_active()) return;
    set_enabled(false);
}

// Clears the counters too, and drops saved pad bytes without writing them back.
void bk1_slide_start(void*) { memset(slide.seats, 0, sizeof slide.seats); }

void bk1_slide_restore_input() { restore_pads(seat()); }

bool bk1_slide_stand_up() {
    Bk1SlideSeat& s = seat();
    if (!s.sliding) return true;
    if (!bk1_slide_headroom(false)) return false;
    end_slide(s, true);
    return true;
}

void bk1_slide_reset() { reset_seat(seat()); }

// ---- hooks ---------------------------------------------------------------------

// [SECTION] Hooks of the slide

int bk1_slide_player_hook(uint16_t) {
    if (!slide.enabled) return 0;
    Bk1SlideSeat& s = seat();
    if (!s.sliding && !try_start(s)) return 0;
    if (!bk1_player_in_control()) {
        end_slide(s, false);
        return 0;
    }
    // A hit during a slide turns it into a 27-step hurt slide, except with Rook, whose slide ends
    // at once. The test for a running hurt_timer keeps it from restarting.
    if ((peek(0x0420) & 0x0F) == 3 && !s.hurt_timer) {
        if (bk1_rook_played()) {
            end_slide(s, false);
            return 0;
        }
        s.hurt_timer = 27;
        s.hurt_frames = 0;
        s.hurt_slides++;
    }
    if (s.hurt_timer) {
        poke(0x0420, s.direction ? 0x40 : 0);
        poke(0x0400, 6);
        for (uint16_t a : {0x0640, 0x04C0, 0x04E0, 0x0680, 0x0660}) poke(a, 0);
        if (s.hurt_frames < 27) s.hurt_frames++;
        // With the timer at 0, the first moving step after the hurt phase ends the slide if there
        // is headroom.
        if (s.hurt_timer == 1) s.timer = 0;
        s.hurt_timer--;
        s.moved = 0;
        return 1;
    }
    if ((peek(0x0420) & 0x1F) == 0 && !bk1_rook_teleporting()) {
        uint8_t held = peek(0x0014);
        // A press without Down leaves the slide before any pad is forged in this call, so the game
        // sees the real A press. Strict headroom is required, or the slide simply continues.
        if ((peek(0x0018) & kA) && !(held & kDown) && bk1_slide_headroom(true)) {
            end_slide(s, false);
            s.jumps++;
            return 0;
        }
        uint8_t opposite = s.direction ? kLeft : kRight;
        // Both directions held together do not count as a reversal. A reversal zeroes the timer,
        // so the slide lasts one more moving step, or longer under a low ceiling.
        if ((held & (kLeft | kRight)) == opposite) {
            s.direction ^= 1;
            s.reverse++;
            s.timer = 0;
        }
        forge_pads(s);
        poke(0x0420, (uint8_t)((peek(0x0420) & 0xA0) | (s.direction ? 0x40 : 0)));
        poke(0x0400, 6);
        poke(0x0640, 0);
        // Taken before the game walks; the after step treats an unchanged x as a wall.
        s.start_x = (uint16_t)bk1_player_x();
        s.moved = 1;
        return 0;
    }
    end_slide(s, false);
    return 0;
}

void bk1_slide_after_step() {
    Bk1SlideSeat& s = seat();
    if (!s.sliding || !s.moved || s.hurt_timer) return;
    // Cleared before the exits below, so one forged step is judged once.
    s.moved = 0;
    if (peek(0x0095)) return;
    if (peek(0x0026) || peek(0x001E)) {
        end_slide(s, true);
        return;
    }
    if (peek(0x0400) == 9) {
        end_slide(s, false);
        s.falls++;
        return;
    }
    if (peek(0x0420) & 0x1F) {
        end_slide(s, false);
        return;
    }
    // A blocked step does not use up time, but tries to end the slide whatever the timer says.
    // From 26, the 26th moving step brings the timer to 0 and ends the slide.
    bool blocked = bk1_player_x() == s.start_x;
    if (!blocked && s.timer) s.timer--;
    if (!blocked && s.timer) return;
    if (bk1_slide_headroom(false)) {
        end_slide(s, true);
        if (blocked) s.walls++;
        else s.timed++;
    } else {
        // Too low to stand: the slide stays on with its timer as it is, and the next step tries
        // again.
        s.blocked++;
    }
}

int bk1_slide_after_hook(uint16_t) {
    if (slide.enabled) bk1_slide_after_step();
    return 0;
}

int bk1_slide_speed_hook(uint16_t) {
    if (!bk1_slide_active() || seat().hurt_timer) return 0;
    ModRegs r;
    cyc_mod_get_regs(&r);
    if (r.x != 0) return 0;
    r.a = 0x82;
    // The flags follow the new A as a 6502 load would set them: 0x82 has bit 7 set and is not
    // zero.
    r.p = (uint8_t)((r.p | 0x80) & ~0x02);
    cyc_mod_set_regs(&r);
    return 0;
}

int bk1_slide_width_hook(uint16_t) {
    if (!sliding_player()) return 0;
    ModRegs r;
    cyc_mod_get_regs(&r);
    r.a = 15;
    r.p = (uint8_t)(r.p & ~0x82);
    cyc_mod_set_regs(&r);
    return 0;
}

int bk1_slide_side_probe_hook(uint16_t) {
    if (!sliding_player()) return 0;
    ModRegs r;
    cyc_mod_get_regs(&r);
    static const uint8_t kAdd[3] = {12, 13, 0};
    // X picks the amount to add, 12, 13 or 0; a larger X leaves A alone.
    if (r.x >= 3) return 0;
    r.a = (uint8_t)(r.a + kAdd[r.x]);
    cyc_mod_set_regs(&r);
    return 0;
}

int bk1_slide_feet_hook(uint16_t) {
    if (!sliding_player()) return 0;
    ModRegs r;
    cyc_mod_get_regs(&r);
    if (r.x != 1 && r.x != 3) return 0;
    // 242 is -14 in eight bits, so the two probes lie 14 to either side. From 100, X 1 gives 114,
    // and X 3 gives 342, which wraps to 86 with carry set.
    uint8_t a = peek(0x0000), m = r.x == 1 ? 14 : 242;
    unsigned sum = (unsigned)a + m;
    uint8_t result = (uint8_t)sum;
    // Signed overflow as in a 6502 ADC: both operands share a sign that the result lacks. The
    // other flag bits are kept through the 0x3C mask.
    bool overflow = (~(a ^ m) & (a ^ result) & 0x80) != 0;
    r.a = result;
    r.p = (uint8_t)((r.p & 0x3C) | (result & 0x80) | (overflow ? 0x40 : 0) | (result == 0 ? 0x02 : 0) |
                    (sum > 0xFF ? 0x01 : 0));
    cyc_mod_set_regs(&r);
    return 0;
}

// Applies during a hurt slide too, unlike the speed change.
int bk1_slide_contact_hook(uint16_t) {
    if (!bk1_slide_active()) return 0;
    poke(0x0003, (uint8_t)(peek(0x0600) - 1));
    poke(0x0002, (uint8_t)(peek(0x0600) + 5));
    return 0;
}

int bk1_slide_end_hook(uint16_t) {
    bk1_slide_reset();
    return 0;
}

// ---- for the overlay -----------------------------------------------------------

// [SECTION] Dust and frame art

bool bk1_slide_dust(int* x, int* y, int* direction, int* timer) {
    const Bk1SlideSeat& s = seat();
    if (!slide.enabled || !s.dust_shown) return false;
    if (x) *x = s.dust_x;
    if (y) *y = s.dust_y;
    if (direction) *direction = s.dust_direction;
    if (timer) *timer = s.dust_timer;
    return true;
}

const uint8_t* bk1_slide_dust_pattern(int timer) {
    if (!slide.usable) return nullptr;
    return slide.art.dust[timer < 9 ? 0 : timer < 18 ? 1 : 2];
}

const uint8_t* bk1_slide_palette(int palette) { return slide.usable ? slide.art.palettes + 4 * (palette & 1) : nullptr; }

const DonorSlideFrame* bk1_slide_frame_art(int frame) {
    return slide.usable && frame >= 0 && frame <= 2 ? &slide.art.frames[frame] : nullptr;
}

int bk1_slide_art_frame() {
    const Bk1SlideSeat& s = seat();
    if (!s.hurt_timer) return 0;
    // The picture changes every three steps: hurt_frames 1 to 3 give frame 1, 4 to 6 give frame 2,
    // 7 to 9 give frame 1 again.
    return s.hurt_frames <= 1 ? 1 : 1 + (((s.hurt_frames - 1) / 3) & 1);
}

// ---- frame end and section -----------------------------------------------------

void bk1_slide_frame_end(void*) {
    for (int i = 0; i < 2; i++) {
        Bk1SlideSeat& s = slide.seats[i];
        // Runs for both seats even with the slide off, so dust ages by frames and not by slide
        // steps. It shows up to timer 25 and is cleared on reaching 26.
        if (s.dust_shown && ++s.dust_timer > 25) {
            s.dust_shown = 0;
            s.dust_timer = 0;
        }
        if (!slide.report) continue;
        fprintf(slide.report,
                "{\"frame\":%llu,\"seat\":%d,\"active\":%u,\"timer\":%u,\"hurt\":%u,\"x\":%d,\"y\":%u,\"starts\":%llu,"
                "\"timed\":%llu,\"walls\":%llu,\"falls\":%llu,\"jumps\":%llu,\"reverse\":%llu,\"blocked\":%llu}\n",
                (unsigned long long)frame_counter, i, s.sliding, s.timer, s.hurt_timer,
                bk1_coop_peek(i, 0x0460) * 256 + bk1_coop_peek(i, 0x0480), bk1_coop_peek(i, 0x0600),
                (unsigned long long)s.starts, (unsigned long long)s.timed, (unsigned long long)s.walls,
                (unsigned long long)s.falls, (unsigned long long)s.jumps, (unsigned long long)s.reverse,
                (unsigned long long)s.blocked);
    }
    if (slide.report) fflush(slide.report);
}

// [SECTION] Save state and registration

int bk1_slide_save(uint8_t* buffer, int capacity) {
    if (!buffer || capacity < BK1_SLIDE_SECTION_SIZE) return -1;
    for (Bk1SlideSeat& s : slide.seats) {
        // The stamp goes into the live records, so magic and enabled are current only after a
        // save.
        memcpy(s.magic, "BS02", 4);
        s.enabled = slide.enabled;
    }
    memcpy(buffer, slide.seats, BK1_SLIDE_SECTION_SIZE);
    return BK1_SLIDE_SECTION_SIZE;
}

bool bk1_slide_check(const uint8_t* data, int length) {
    // A state without this section is accepted only while the slide is off.
    if (!data || length == 0) return !slide.enabled;
    if (length != BK1_SLIDE_SECTION_SIZE) return false;
    Bk1SlideSeat seats[2];
    memcpy(seats, data, sizeof seats);
    return seat_ok(seats[0]) && seat_ok(seats[1]);
}

// No hook refresh is needed, because the check has already matched enabled with the current
// switch. A missing section clears both seats.
bool bk1_slide_load(const uint8_t* data, int length) {
    if (!bk1_slide_check(data, length)) return false;
    if (data && length)
        memcpy(slide.seats, data, sizeof slide.seats);
    else
        memset(slide.seats, 0, sizeof slide.seats);
    return true;
}

void bk1_slide_register() {
    for (const Plugin& p : kPlugins) {
        cyc_hook_plugin_register(p.name, p.pc, p.fn);
        // Hooks start disabled; configuring or the option switches them on.
        cyc_hook_plugin_enable(p.name, 0);
    }
    mod_plugin_add_starter(bk1_slide_deselect);
    mod_plugin_register("bk1.backport.slide", bk1_slide_configure);
    cyc_state_register_section("bk1.slide", bk1_slide_save, bk1_slide_load);
    cyc_state_section_set_check("bk1.slide", bk1_slide_check);
}
