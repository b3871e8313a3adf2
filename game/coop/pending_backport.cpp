// Stand-ins for the charged shot's and the slide's per-seat steps until
// those features arrive; the charge and slide code replaces these bodies.
#include "game/backport/charge.h"
#include "game/backport/slide.h"

void bk1_charge_frame() {}
void bk1_charge_stop() {}
void bk1_charge_reset() {}
bool bk1_slide_stand_up() { return true; }
void bk1_slide_reset() {}
void bk1_slide_restore_input() {}
void bk1_slide_after_step() {}
