// Co-op views, sprite layers, report and menu steps that come later: the
// hooks answer "not handled", the steps do nothing, and the state section
// holds the block as it is.
#include "game/coop/coop.h"
#include "game/coop/play.h"
#include <cstring>

namespace {
FILE* report;
}

int bk1_coop_draw_part_hook(uint16_t) { return 0; }
int bk1_coop_private_oam_full_hook(uint16_t) { return 0; }
void bk1_coop_capture_guest(int) {}
void bk1_coop_build_guest_layer() {}
void bk1_coop_leash() {}
void bk1_coop_report_frame(void*) {}
FILE** bk1_coop_report_slot() { return &report; }
void bk1_coop_menu_reset() {}
void bk1_coop_menu_close() {}
void bk1_coop_menu_set_hooks(bool) {}
void bk1_coop_menu_input(uint8_t*) {}

int bk1_coop_save(uint8_t* buffer, int capacity) {
    CoopModuleState& c = *bk1_coop_state();
    if (!c.enabled) return 0;
    if (capacity < (int)sizeof c.s) return -1;
    memcpy(c.s.tag, "BCOC", 4);
    c.s.enabled_at_save = 1;
    memcpy(buffer, &c.s, sizeof c.s);
    return (int)sizeof c.s;
}

bool bk1_coop_check(const uint8_t* data, int length) {
    if (length == 0) return !bk1_coop_enabled();
    return data && length == (int)sizeof(CoopState) && memcmp(data, "BCOC", 4) == 0 && bk1_coop_enabled();
}

bool bk1_coop_load(const uint8_t* data, int length) {
    if (!bk1_coop_check(data, length)) return false;
    if (length) memcpy(&bk1_coop_state()->s, data, sizeof(CoopState));
    return true;
}
