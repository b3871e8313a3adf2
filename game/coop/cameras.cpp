// Co-op cameras of the independent views.
#include "game/coop/coop.h"
#include "game/coop/state.h"
#include "engine/modapi.h"

int bk1_coop_split_cameras(int values[2]) {
    const CoopModuleState& c = *bk1_coop_state();
    uint8_t stage = cyc_mod_peek(0x0031);
    if (!c.enabled || c.view == 0 || !c.s.ready || stage != c.s.activation_stage || stage >= 10) return 0;
    int camera = cyc_mod_peek(0x001B) * 256 + cyc_mod_peek(0x001A);
    bool busy = c.s.wiping || cyc_mod_peek(0x001E) || cyc_mod_peek(0x0026) || cyc_mod_peek(0x0068) ||
                cyc_mod_peek(0x003E);
    int low = cyc_mod_peek(0x0027) * 256, high = cyc_mod_peek(0x0028) * 256;
    for (int i = 0; i < 2; i++) {
        int f = bk1_coop_seat_absent(i) || bk1_coop_peek(i, 0x006A) == 0 ? c.s.anchor : i;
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
