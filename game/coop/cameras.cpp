// Co-op cameras of the independent views.
#include "game/coop/coop.h"
#include "game/coop/state.h"
#include "engine/modapi.h"
#include "engine/present.h"
#include "game/coop/layers.h"
#include "game/online.h"

// Works out where the co-op cameras look and how far apart the seats may move. Separate views get
// one camera per seat; the shared view averages the seats into one focus, centres the picture on
// it and keeps it inside the room, while the leash pulls the current seat back towards its
// partner. The co-op record supplies the view, anchor and seat states, and game RAM the room
// limits and the current seat's position.
int bk1_coop_split_cameras(int values[2]) {
    const CoopModuleState& c = *bk1_coop_state();
    uint8_t stage = cyc_mod_peek(0x0031);
    if (!c.enabled || c.view == 0 || !c.s.ready || stage != c.s.activation_stage || stage >= 10) return 0;
    int camera = cyc_mod_peek(0x001B) * 256 + cyc_mod_peek(0x001A);
    // During a wipe or a busy scene both views fall back to the game's own camera.
    bool busy = c.s.wiping || cyc_mod_peek(0x001E) || cyc_mod_peek(0x0026) || cyc_mod_peek(0x0068) ||
                cyc_mod_peek(0x003E);
    int low = cyc_mod_peek(0x0027) * 256, high = cyc_mod_peek(0x0028) * 256;
    for (int i = 0; i < 2; i++) {
        // A seat that is absent, or has zero at $006A, shows the anchor's surroundings instead.
        int f = bk1_coop_seat_absent(i) || bk1_coop_peek(i, 0x006A) == 0 ? c.s.anchor : i;
        // Centres the seat in a 256-wide view: page 3 with low byte 64 is 832, giving a camera at
        // 704.
        int x = bk1_coop_peek(f, 0x0460) * 256 + bk1_coop_peek(f, 0x0480) - 128;
        values[i] = busy ? camera : x < low ? low : x > high ? high : x;
    }
    return 2;
}

int bk1_coop_capturing() { return bk1_coop_state()->s.capture_phase != 0; }

int bk1_coop_split_capture_ready() { return bk1_coop_split_active() && bk1_coop_state()->s.split_done; }

int bk1_coop_scene_busy() {
    const CoopModuleState& c = *bk1_coop_state();
    return c.s.wiping || cyc_mod_peek(0x001E) || cyc_mod_peek(0x0026) || cyc_mod_peek(0x0068) ||
           cyc_mod_peek(0x003E) || !c.s.ready;
}

namespace {

bool in_stage(const CoopModuleState& c) {
    uint8_t stage = cyc_mod_peek(0x0031);
    return stage == c.s.activation_stage && stage < 10;
}

int seat_x(int seat) { return bk1_coop_peek(seat, 0x0460) * 256 + bk1_coop_peek(seat, 0x0480); }

}  // namespace

int bk1_coop_camera_x() {
    const CoopModuleState& c = *bk1_coop_state();
    if (c.s.capture_phase == 2) return bk1_coop_capture_camera();
    return cyc_mod_peek(0x001B) * 256 + cyc_mod_peek(0x001A);
}

int bk1_coop_shared_focus(int* x) {
    const CoopModuleState& c = *bk1_coop_state();
    if (!c.enabled || c.view != 0 || !c.s.ready || !in_stage(c)) return 0;
    int64_t sum = 0, weights = 0;
    for (int seat = 0; seat < 2; seat++) {
        const CoopSeat& r = c.s.seats[seat];
        bool withdrawn = (c.s.withdrawn_mask >> seat) & 1;
        // Dead and departed seats must not hold the camera.
        if (r.dead || r.teleport == 2 || (r.teleport == 0 && withdrawn)) continue;
        int w = 256;
        if (r.teleport == 1 || r.teleport == 3) {
            // A teleporting seat counts in proportion to its height, so the focus glides instead
            // of jumping: at 40 of 160 the weight is 64, a quarter of a full seat.
            w = r.target_y == 0 ? 0 : r.teleport_y * 256 / r.target_y;
            w = w < 0 ? 0 : w > 256 ? 256 : w;
        }
        sum += (int64_t)w * seat_x(seat);
        weights += w;
    }
    if (weights == 0) return 0;
    if (x) *x = (int)(sum / weights);
    return 1;
}

int bk1_coop_shared_camera(int fallback, int width, int low, int high) {
    const CoopModuleState& c = *bk1_coop_state();
    int focus = 0;
    if (!c.enabled || c.view != 0 || bk1_coop_scene_busy() || !in_stage(c) || !bk1_coop_shared_focus(&focus))
        return fallback;
    // A room narrower than the picture is centred: limits 0 and 256 with width 400 give -72.
    if (high - low < width) return low + (high - low - width) / 2;
    int x = focus - width / 2;
    if (x < low) x = low;
    return x < high - width ? x : high - width;
}

// A 256-wide picture allows 208 pixels between seats; narrow ones still allow 96.
int bk1_coop_leash_reach(int width) {
    int reach = width - 48;
    return reach > 96 ? reach : 96;
}

void bk1_coop_leash() {
    CoopModuleState& c = *bk1_coop_state();
    CoopState& s = c.s;
    if (!c.enabled || c.view != 0 || !s.ready || bk1_coop_scene_busy() || s.room_pending_mask ||
        s.link_wait_mask || s.withdrawn_mask)
        return;
    // With one seat missing there is nobody to be tied to.
    for (int seat = 0; seat < 2; seat++)
        if (bk1_coop_seat_absent(seat) || bk1_coop_peek(seat, 0x006A) == 0) return;
    int cur = s.current_seat & 1;
    int reach = bk1_coop_leash_reach(bk1_net_width(cyc_present_width()));
    int partner = seat_x(cur ^ 1);
    int x = cyc_mod_peek(0x0460) * 256 + cyc_mod_peek(0x0480);
    // With the partner at 500 and a reach of 208, a seat at 750 is put back to 708.
    int clamped = x < partner - reach ? partner - reach : x > partner + reach ? partner + reach : x;
    if (clamped == x) return;
    cyc_mod_poke(0x0460, (uint8_t)(clamped >> 8));
    cyc_mod_poke(0x0480, (uint8_t)clamped);
    cyc_mod_poke(0x04A0, 0);
}
