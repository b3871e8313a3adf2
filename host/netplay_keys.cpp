// Session keys of online play that fix what both machines must share: the
// input format ("input"), the machine timing ("timing") and the picture
// width ("vw", restored when the session ends).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include "engine/present.h"
#include "engine/session.h"
#include "game/module/net_timing.h"
#include "host/netplay.h"
#include "machine/machine.h"
#include "machine/ppu.h"
#include "netplay/identity.h"

namespace {

// The mode and width in use before the first "vw" value is applied. remembered stays true until
// vw_restore puts them back, so applying a second value in the same session cannot replace them
// with the session's own width.
struct WidthMemory {
    bool remembered;
    int32_t mode, width;
};

WidthMemory g_vw;

void input_get(char* buffer, size_t size) {
    snprintf(buffer, size, "2:03ff:%s", nes_netplay_profile_name(ppu_implementation_name()));
}

// Changes nothing: the value must equal, character for character, the text input_get writes on
// this machine, and null is refused.
int input_apply(const char* value) {
    char own[96];
    input_get(own, sizeof own);
    return value && strcmp(value, own) == 0;
}

void timing_get(char* buffer, size_t size) { bk1_net_timing_describe(buffer, size); }

int timing_apply(const char* value) {
    int region = 0, lines = 0;
    // The region is only compared, so a mismatch refuses the session; the extra scanlines are the
    // one part taken over.
    if (!bk1_net_timing_parse(value, &region, &lines) || region != mach_region()) return 0;
    return mach_set_extra_scanlines(lines) ? 1 : 0;
}

void vw_get(char* buffer, size_t size) { snprintf(buffer, size, "%d", cyc_present_width()); }

int vw_apply(const char* value) {
    int width = 0;
    if (!bk1_net_vw_parse(value, &width)) return 0;
    if (!g_vw.remembered) {
        g_vw.remembered = true;
        g_vw.mode = cyc_present_mode();
        g_vw.width = cyc_present_width();
    }
    cyc_present_request_width(width);
    cyc_present_apply_pending();
    return 1;
}

void vw_restore() {
    if (!g_vw.remembered) return;
    // A nonzero mode is restored as a mode; mode 0 is restored through its remembered width.
    if (g_vw.mode != 0) cyc_present_set_mode(g_vw.mode);
    else cyc_present_request_width(g_vw.width);
    cyc_present_apply_pending();
    g_vw.remembered = false;
}

} // namespace

void nes_netplay_register_session_hooks() {
    cyc_session_key_register("input", input_get, input_apply, nullptr);
    // A name that is already known keeps its registration, so repeated session starts do not
    // register it again.
    if (!cyc_session_key_known("timing")) cyc_session_key_register("timing", timing_get, timing_apply, nullptr);
    if (!cyc_session_key_known("vw")) cyc_session_key_register("vw", vw_get, vw_apply, vw_restore);
}
