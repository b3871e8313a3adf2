// Slowdown reduction: the selected extra scanlines, kept in line with the
// machine at start and after every state load.
#include "game/slowdown.h"
#include "engine/modapi.h"
#include "engine/runner.h"
#include "game/online.h"
#include "game/report.h"
#include "machine/machine.h"
#include "mods/api.h"
#include <cstring>

namespace {

const int kSlowdownLines = 262;

// selected is the wanted line count; what the machine really runs can differ if it refused.
struct SlowdownState {
    int selected;
    FILE* report;
} slowdown;

// Calls the machine only when its count differs. After a refusal selected keeps its value, so the
// next start or state load tries again.
void machine_in_line() {
    if (slowdown.selected == mach_extra_scanlines()) return;
    if (!mach_set_extra_scanlines(slowdown.selected))
        fprintf(stderr, "[Mods] slowdown reduction: extra CPU time is unavailable for this cartridge\n");
}

bool parse_option(void*, const char* name, const char* value) {
    if (!name || !value) return false;
    if (strcmp(name, "--slowdown") == 0) {
        if (strcmp(value, "on") == 0) bk1_slowdown_apply(kSlowdownLines);
        else if (strcmp(value, "off") == 0) bk1_slowdown_apply(0);
        else return false;
        return true;
    }
    if (strcmp(name, "--slowdown-report") == 0) return bk1_report_open(&slowdown.report, value);
    return false;
}

void report_frame(void*) {
    if (!slowdown.report) return;
    // render is 1 when at least one of the two bits in 0x18 is set, not only when both are.
    uint8_t render = (cyc_mod_peek(0x00FE) & 0x18) ? 1 : 0;
    fprintf(slowdown.report, "{\"frame\":%llu,\"selected\":%u,\"lines\":%u,\"wait\":%u,\"stage\":%u,\"render\":%u}\n",
            (unsigned long long)frame_counter, (unsigned)slowdown.selected, (unsigned)mach_extra_scanlines(),
            (unsigned)cyc_mod_peek(0x001F), (unsigned)cyc_mod_peek(0x0031), (unsigned)render);
    // Flushed every frame, so the report is complete up to the last frame even if the program
    // stops abruptly.
    fflush(slowdown.report);
}

const GameModuleOption kOptions[] = {
    {"--slowdown", 1, "on|off: extra CPU time against slowdown"},
    {"--slowdown-report", 1, "FILE: one JSON line per frame"},
};

GameModule make_record() {
    GameModule m = {};
    // Start and state load share one function, since after either the machine may hold a line
    // count other than the selected one.
    m.start = bk1_slowdown_start;
    m.state_loaded = bk1_slowdown_start;
    m.frame_end = report_frame;
    m.options = kOptions;
    m.option_count = sizeof kOptions / sizeof kOptions[0];
    m.parse_option = parse_option;
    return m;
}

// Built after kOptions in the same source file, which the record points to.
const GameModule kRecord = make_record();

}  // namespace

const GameModule* bk1_slowdown_module() { return &kRecord; }

void bk1_slowdown_apply(int lines) {
    // During a session both the selection and the machine stay as they are; the call is dropped
    // without an error, so callers cannot tell from it.
    if (bk1_net_session_active()) return;
    slowdown.selected = lines;
    machine_in_line();
}

// Returns the selection and not the machine's count, so bk1_settings_capture records the wish even
// where the machine refused it.
int bk1_slowdown_selected() { return slowdown.selected; }

void bk1_slowdown_start(void*) { machine_in_line(); }

void bk1_slowdown_select() { bk1_slowdown_apply(kSlowdownLines); }

void bk1_slowdown_deselect() { bk1_slowdown_apply(0); }

void bk1_slowdown_register() {
    mod_plugin_register("bk1.slowdown", bk1_slowdown_select);
    mod_plugin_add_starter(bk1_slowdown_deselect);
}
