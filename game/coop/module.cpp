// Co-op sub-module: its record and options, the switch that enables the
// co-op hook sites, registration at program start, the picture width of each
// view, the per-stage reset and the TCP command "coop_view".
#include "game/coop/coop.h"
#include "game/coop/play.h"
#include "game/coop/menu.h"
#include "engine/hooks.h"
#include "engine/present.h"
#include "engine/runner.h"
#include "engine/state.h"
#include "game/backport/charge.h"
#include "game/backport/slide.h"
#include "game/character/rook.h"
#include "game/online.h"
#include "game/report.h"
#include "game/weapons.h"
#include "game/widescreen/views.h"
#include "game/widescreen/widescreen.h"
#include "mods/api.h"
#include "window/tcp_server.h"
#include <cstdlib>
#include <cstring>

namespace {

using Site = CoopSite;

// Registration order: the first two, the state section, then the rest.
const Site kSites[] = {
    {"bk1.coop.death", 0xC219, bk1_coop_death_hook},
    {"bk1.coop.draw-part", 0xD293, bk1_coop_draw_part_hook},
    {"bk1.coop.step", 0x98F2, bk1_coop_step_hook},
    {"bk1.coop.next", 0x998A, bk1_coop_next_hook},
    {"bk1.coop.return", 0xC3BE, bk1_coop_return_hook},
    {"bk1.coop.weapon-begin", 0xA277, bk1_coop_weapon_begin_hook},
    {"bk1.coop.weapon-end", 0x91B9, bk1_coop_weapon_end_hook},
    {"bk1.coop.boss-killed", 0xCA2D, bk1_coop_stage_end_hook},
    {"bk1.coop.stage-clear", 0xC05A, bk1_coop_stage_end_hook},
    {"bk1.coop.contact-local", 0xC9BE, bk1_coop_local_hook},
    {"bk1.coop.weapon-local", 0xC9C2, bk1_coop_local_hook},
    {"bk1.coop.stage-select", 0xD846, bk1_coop_stage_select_hook},
    {"bk1.coop.refill", 0x915E, bk1_coop_refill_hook},
    {"bk1.coop.pre-shoot", 0x91A7, bk1_coop_pre_shoot_hook},
    {"bk1.coop.game-over", 0x9038, bk1_coop_game_over_hook},
    {"bk1.coop.checkpoint", 0xC26B, bk1_coop_checkpoint_hook},
    {"bk1.coop.contact", 0xA18B, bk1_coop_contact_hook},
    {"bk1.coop.magnet-ride", 0x9634, bk1_coop_magnet_ride_hook},
    {"bk1.coop.private-oam-full", 0xD2A6, bk1_coop_private_oam_full_hook},
    {"bk1.coop.room-next", 0x92A6, bk1_coop_room_link_hook},
    {"bk1.coop.room-previous", 0x925B, bk1_coop_room_link_hook},
    {"bk1.coop.room-gate", 0x9207, bk1_coop_room_gate_hook},
    {"bk1.coop.controller-completed", 0x918A, bk1_coop_controller_completed_hook},
    {"bk1.coop.shared-after-controller", 0x918D, bk1_coop_shared_after_controller_hook},
    {"bk1.coop.boss-ai-begin", 0xDC6F, bk1_coop_boss_ai_begin_hook},
    {"bk1.coop.boss-ai-end", 0x91AD, bk1_coop_boss_ai_end_hook},
    {"bk1.coop.pit-continuation", 0x9251, bk1_coop_pit_continuation_hook},
    {"bk1.coop.private-scroll-left", 0x9F9E, bk1_coop_private_scroll_hook},
    {"bk1.coop.private-scroll-right", 0x9F6D, bk1_coop_private_scroll_hook},
};
const int kSiteCount = (int)(sizeof kSites / sizeof kSites[0]);
// Named apart because this site is on only with an independent view, unlike the rest, which follow
// the co-op switch alone. The switch loop finds it by comparing names, so the text must match its
// row in the table.
const char* const kPrivateOamFull = "bk1.coop.private-oam-full";
const char* const kDevelopmentLabel = "Boltrunner 1 co-op development";
const char* const kTestInputsLabel = "Boltrunner 1 scripted test inputs";
const char* const kPackage = "bolt-runner-usa.coop";

const GameModuleOption kOptions[] = {
    {"--coop", 1, "on|off: simultaneous Boltrunner and Ironrook"},
    {"--coop-p1", 1, "boltrunner|ironrook: complementary character roster"},
    {"--coop-view", 1, "shared|split|p1|p2: co-op view"},
    {"--coop-wait-both", 1, "on|off: wait for both players at native room links (default off)"},
    {"--coop-test-poke", 1, "FRAME:SEAT:ADDRESS:VALUE: bounded personal RAM precondition"},
    {"--coop-report", 1, "FILE: personal controller observations"},
};

GameModule make_record() {
    GameModule m = {};
    m.start = bk1_coop_start;
    m.frame_end = bk1_coop_report_frame;
    m.options = kOptions;
    m.option_count = sizeof kOptions / sizeof kOptions[0];
    m.parse_option = bk1_coop_parse_option;
    m.register_commands = bk1_coop_register_tcp;
    m.input = bk1_coop_input;
    m.state_loaded = bk1_coop_after_load;
    return m;
}

const GameModule kRecord = make_record();

// Entries fill from the front; the first count of them are valid, and bk1_coop_test_poke gives
// null beyond that.
struct TestPokes {
    CoopTestPoke pokes[BK1_COOP_TEST_POKES];
    int count;
} test_pokes;

CoopModuleState& coop() { return *bk1_coop_state(); }

bool on_off(const char* value, bool* out) {
    if (strcmp(value, "on") == 0) *out = true;
    else if (strcmp(value, "off") == 0) *out = false;
    else return false;
    return true;
}

// The index in the list is the stored view number, so the order is fixed: 0 is shared and non-zero
// means independent views. For example "p1" gives 2, and an unknown word gives -1.
int view_number(const char* value) {
    const char* const names[] = {"shared", "split", "p1", "p2"};
    for (int i = 0; i < 4; i++)
        if (strcmp(value, names[i]) == 0) return i;
    return -1;
}

// Digits of one base up to the next colon or the end; false for none, for a
// foreign character or for a value above max.
bool number(const char** text, int base, uint32_t max, uint32_t* out) {
    const char* p = *text;
    uint64_t v = 0;
    int digits = 0;
    for (;; p++, digits++) {
        int d;
        char c = *p;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else break;
        v = v * (uint64_t)base + (uint64_t)d;
        // Testing after each digit stops long input before the 64-bit sum can overflow. With base
        // 16, "2A0" runs through 2, 42 and 672; with a maximum of 255 it fails at the third digit.
        if (v > max) return false;
    }
    if (!digits) return false;
    *out = (uint32_t)v;
    *text = p;
    return true;
}

bool colon(const char** text) {
    if (**text != ':') return false;
    (*text)++;
    return true;
}

// Reads the frame and seat in decimal and the address and value in hexadecimal. "120:2:00AD:05"
// stores frame 120, seat index 1, address $00AD and value 5. A full table, a bad field, trailing
// text or an address outside the personal list adds nothing.
bool parse_test_poke(const char* value) {
    // The address check below reads the reverse table, which is empty until the list has been
    // built.
    bk1_coop_build_personal_list();
    if (test_pokes.count >= BK1_COOP_TEST_POKES) return false;
    uint32_t frame, seat, address, byte;
    const char* p = value;
    if (!number(&p, 10, 0xFFFFFFFFu, &frame) || !colon(&p) || !number(&p, 10, 2, &seat) || seat < 1 ||
        !colon(&p) || !number(&p, 16, 0x7FF, &address) || !colon(&p) || !number(&p, 16, 0xFF, &byte) || *p)
        return false;
    if (!bk1_coop_personal_index((uint16_t)address)) return false;
    test_pokes.pokes[test_pokes.count++] = {frame, (uint16_t)address, (uint8_t)(seat - 1), (uint8_t)byte};
    mod_local_only_set(kTestInputsLabel, 1);
    return true;
}

bool set_view(int view) {
    CoopModuleState& c = coop();
    // Once play is ready or a net session is active, the change may not cross between shared and
    // independent views: 1 to 3 is allowed, 0 to 1 is refused.
    if ((c.s.ready || bk1_net_session_active()) && (view != 0) != (c.view != 0)) return false;
    // Taken before the view changes, so the comparison below can tell a crossing from a move such
    // as split to p1, which keeps the pending split and capture state.
    bool independent = bk1_coop_independent_views();
    c.view = (uint32_t)view;
    cyc_hook_plugin_enable(kPrivateOamFull, c.enabled && view != 0);
    if (independent != bk1_coop_independent_views()) {
        c.s.split_request = c.s.split_done = c.s.capture_valid = 0;
        bk1_views_reset();
    }
    bk1_ws_refresh_hooks();
    bk1_coop_apply_width();
    return true;
}

void clear_split_layers() {
    CoopState& s = coop().s;
    memset(s.split_pending, 0, sizeof s.split_pending);
    memset(s.split_shown, 0, sizeof s.split_shown);
}

}  // namespace

const GameModule* bk1_coop_module() { return &kRecord; }
bool bk1_coop_enabled() { return bk1_coop_state()->enabled; }
bool bk1_coop_ready() { return bk1_coop_state()->s.ready; }
bool bk1_coop_independent_views() { return bk1_coop_state()->enabled && bk1_coop_state()->view != 0; }
bool bk1_coop_p1_rook() { return bk1_coop_state()->p1_rook; }
bool bk1_coop_wait_both() { return bk1_coop_state()->wait_both; }
int bk1_coop_view() { return (int)bk1_coop_state()->view; }
int bk1_coop_test_poke_count() { return test_pokes.count; }
const CoopTestPoke* bk1_coop_test_poke(int index) {
    return index >= 0 && index < test_pokes.count ? &test_pokes.pokes[index] : nullptr;
}

// Sets the fields directly, without switching hooks, resetting views or changing the picture
// width.
void bk1_coop_set_for_test(bool enabled, bool ready, int view) {
    CoopModuleState* c = bk1_coop_state();
    bk1_coop_build_personal_list();
    c->enabled = enabled;
    c->s.ready = ready;
    c->view = (uint32_t)view;
}

void bk1_coop_set_anchor_for_test(int anchor, bool p1_rook) {
    CoopModuleState* c = bk1_coop_state();
    c->s.anchor = (uint8_t)(anchor & 1);
    c->s.current_seat = c->s.anchor;
    c->p1_rook = p1_rook;
}

void bk1_coop_clear_test_pokes_for_test() {
    test_pokes = TestPokes{};
    mod_local_only_set(kTestInputsLabel, 0);
}

// Applies the rule of set_view to a choice before it is made: after play is ready or in a net
// session, an independent view may change only to another independent one.
bool bk1_coop_view_choice_allowed(int choice) {
    if (choice > 3) return false;
    if (!bk1_coop_ready() && !bk1_net_session_active()) return true;
    return (choice != 0) == bk1_coop_independent_views();
}

void bk1_coop_start(void*) {
    // Only the run state is cleared; the switch, the view, the roster and the wait option lie
    // outside s and keep their values.
    memset(&coop().s, 0, sizeof coop().s);
    bk1_coop_build_personal_list();
    bk1_coop_menu_reset();
}

bool bk1_coop_parse_option(void*, const char* name, const char* value) {
    if (!name || !value) return false;
    // In a net session the view is the one option still open to change, and set_view then limits
    // it to the same side of shared or independent.
    if (bk1_net_session_active() && strcmp(name, "--coop-view") != 0) return false;
    CoopModuleState& c = coop();
    bool flag;
    if (strcmp(name, "--coop-report") == 0) return bk1_report_open(bk1_coop_report_slot(), value);
    if (strcmp(name, "--coop-wait-both") == 0) {
        if (!on_off(value, &flag)) return false;
        c.wait_both = flag;
        return true;
    }
    if (strcmp(name, "--coop-view") == 0) {
        int view = view_number(value);
        return view >= 0 && set_view(view);
    }
    if (strcmp(name, "--coop-test-poke") == 0) return parse_test_poke(value);
    if (strcmp(name, "--coop-p1") == 0) {
        if (strcmp(value, "boltrunner") == 0) c.p1_rook = 0;
        else if (strcmp(value, "ironrook") == 0) c.p1_rook = 1;
        else return false;
        // A roster change alters which seat is Ironrook, so play has to become ready again before
        // queries read the seat records.
        c.s.ready = 0;
        return true;
    }
    if (strcmp(name, "--coop") == 0) {
        if (!on_off(value, &flag)) return false;
        bk1_coop_set_hooks(flag);
        // bk1_coop_set_hooks returns no result, so success is read back from the switch.
        return (c.enabled != 0) == flag;
    }
    return false;
}

// Drops the swap bookkeeping without moving any bytes in RAM. A swap that must be undone has to be
// restored first, since the saved values are erased here.
void bk1_coop_clear_swaps() {
    CoopState& s = coop().s;
    memset(&s.handoff_regs, 0, sizeof s.handoff_regs);
    s.handoff_phase = s.handoff_done = 0;
    s.saved_0054 = s.saved_002f = s.saved_009a = 0;
    memset(s.saved_zero_page, 0, sizeof s.saved_zero_page);
    s.boss_swap = s.boss_slot = s.boss_s = 0;
    s.draw_swap = s.draw_seat = s.draw_s = s.draw_0054 = 0;
    s.refill_swap = s.refill_bumped = 0;
    memset(s.refill_06a0, 0, sizeof s.refill_06a0);
}

// With the mask at zero, bk1_coop_target_seat uses the nearest-seat rule for every slot.
void bk1_coop_clear_owners() {
    CoopState& s = coop().s;
    memset(s.owner, 0, sizeof s.owner);
    s.owner_mask = 0;
}

void bk1_coop_set_hooks(bool flag) {
    if (bk1_net_session_active()) return;
    CoopModuleState& c = coop();
    c.enabled = flag;
    bk1_rook_force(flag);
    for (const Site& site : kSites)
        cyc_hook_plugin_enable(site.name, strcmp(site.name, kPrivateOamFull) == 0 ? flag && c.view != 0 : flag);
    mod_local_only_set(kDevelopmentLabel, flag);
    // Turning the menu off may swap back to the anchor seat, so it must run while the anchor and
    // current seat numbers still hold; they are zeroed just after.
    bk1_coop_menu_set_hooks(flag);
    c.s.ready = 0;
    c.s.anchor = 0;
    c.s.current_seat = 0;
    bk1_coop_clear_swaps();
    bk1_coop_clear_owners();
    c.s.split_request = c.s.split_done = c.s.capture_valid = 0;
    bk1_views_reset();
    bk1_weapons_refresh_hooks();
    bk1_ws_refresh_hooks();
    bk1_coop_apply_width();
}

void bk1_coop_deselect() {
    if (bk1_net_session_active()) return;
    CoopModuleState& c = coop();
    // The options return to their zero settings before the hooks go off: Boltrunner for player
    // one, shared view and no waiting.
    c.p1_rook = 0;
    c.wait_both = 0;
    c.view = 0;
    bk1_coop_set_hooks(false);
}

void bk1_coop_configure() {
    if (bk1_net_session_active()) return;
    const char* const options[3][2] = {
        {"coop-view", "--coop-view"}, {"player-one", "--coop-p1"}, {"wait-both", "--coop-wait-both"}};
    // The options go in before co-op is switched on, so bk1_coop_set_hooks sees the final view
    // when it decides on the private-oam-full site. An absent or refused value leaves the setting
    // as it was.
    for (const auto& o : options) {
        char value[32];
        if (mod_option_copy(kPackage, "coop", o[0], value, sizeof value)) bk1_coop_parse_option(nullptr, o[1], value);
    }
    bk1_coop_set_hooks(true);
}

void bk1_coop_apply_width() {
    const CoopModuleState& c = coop();
    // Width 0 covers co-op off and the shared view; split takes 512 and a single seat's view 256.
    int width = !c.enabled || c.view == 0 ? 0 : c.view == 1 ? 512 : 256;
    cyc_present_set_width(width);
}

void bk1_coop_after_load(void*) {
    cyc_present_set_mode(bk1_ws_effective_aspect());
    bk1_coop_apply_width();
    bk1_ws_refresh_hooks();
}

void bk1_coop_register_tcp(void*) {
    cyc_tcp_register("coop_view", "local co-op layout: view shared|split|p1|p2", bk1_coop_view_command);
}

void bk1_coop_view_command(int id, const char* line) {
    char value[17];
    if (!cyc_tcp_arg_string(line, "view", value, sizeof value)) {
        cyc_tcp_reply_error(id, "coop_view: view shared|split|p1|p2");
        return;
    }
    const CoopModuleState& c = coop();
    int requested = view_number(value);
    // This check only picks a clearer reply, as set_view refuses the same change. An unknown name
    // gives -1 and passes on to the general error below.
    if (c.s.ready && requested >= 0 && (requested != 0) != (c.view != 0)) {
        cyc_tcp_reply_error(id, "The running game keeps its shared/separate simulation profile");
        return;
    }
    if (!bk1_coop_parse_option(nullptr, "--coop-view", value)) {
        cyc_tcp_reply_error(id, "coop_view: invalid view");
        return;
    }
    char fields[32];
    // c refers to the live block, so this prints the view after the change, as a number from 0 to
    // 3.
    snprintf(fields, sizeof fields, "\"view\":%u", c.view);
    cyc_tcp_reply_ok(id, fields);
}

int bk1_coop_stage_select_hook(uint16_t) {
    // The stage reset acts on the live co-op state, so an isolated run passes through without it.
    if (cyc_mod_isolated() || !coop().enabled) return 0;
    bk1_coop_stage_reset();
    bk1_views_reset();
    return 0;
}

void bk1_coop_stage_reset() {
    CoopModuleState& c = coop();
    CoopState& s = c.s;
    // The menu closes first, because ending its swap needs the anchor and current seat, both of
    // which are overwritten below.
    bk1_coop_menu_close();
    bk1_ws_clear_scroll();
    s.controller_completed = 0;
    s.saved_object_mask = 0;
    // Worked out before wiping is cleared: a wipe without game over makes the coming start a
    // retry.
    s.retry = s.wiping && !s.game_over;
    s.ready = 0;
    s.deferred_wipe = 0;
    s.wiping = 0;
    if (c.enabled) {
        // The two resets take no seat argument, so current_seat names the seat for each call; it
        // returns to 0 further down.
        for (int seat = 0; seat < 2; seat++) {
            s.current_seat = (uint8_t)seat;
            bk1_charge_reset();
            bk1_slide_reset();
        }
    }
    s.shown_seat = s.presented_seat = 0;
    s.pending_guest_owner = s.guest_owner = 1;
    bk1_coop_clear_owners();
    s.guest_pending.valid = s.guest_shown.valid = 0;
    bk1_coop_clear_swaps();
    s.link_wait_mask = 0;
    s.split_request = s.split_done = s.capture_valid = 0;
    s.room_pending_mask = 0;
    s.anchor = 0;
    s.current_seat = 0;
    s.intro = 0;
    clear_split_layers();
}

void bk1_coop_register() {
    // Each step runs only if those before it succeeded, so the first failure skips the rest and
    // ends the program at the abort. The menu's own sites and section are added after all of
    // these.
    bool ok = mod_plugin_add_starter(bk1_coop_deselect) && mod_plugin_register("bk1.coop", bk1_coop_configure);
    for (int i = 0; ok && i < 2; i++) ok = cyc_hook_plugin_register(kSites[i].name, kSites[i].pc, kSites[i].callback);
    ok = ok && cyc_state_register_section("bk1.coop", bk1_coop_save, bk1_coop_load) &&
         cyc_state_section_set_check("bk1.coop", bk1_coop_check);
    for (int i = 2; ok && i < kSiteCount; i++)
        ok = cyc_hook_plugin_register(kSites[i].name, kSites[i].pc, kSites[i].callback);
    if (!ok) abort();
    bk1_coop_menu_register();
}
