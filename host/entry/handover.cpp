// Window mode after preparation: hand the run to the window host, then
// write the saves and map its result to an exit code.
#include "engine/descriptor.h"
#include "host/disk_host.h"
#include "host/entry/cli.h"
#include "host/files.h"
#include "host/input.h"
#include "host/netplay.h"
#include "launcher/bridge/nes_bridge.h"
#include "platform/input_files.h"
#include "window/window.h"
#include <cstdio>

int cyc_window_hand_over(CycOptions* o, CycRun* run) {
    if (o->window_input && !cyc_input_script_load(o->window_input)) return 2;
    plat_inputs_note_path(o->window_input, "--window-input");
    cyc_window_set_frame_dump(o->present_out, o->present_every);
    cyc_window_set_rom_path(o->image_path);
    cyc_window_set_match_from_launcher(run->launch_config);
    const CycGameDescriptor& d = *cyc_descriptor();
    const char* title = d.title ? d.title : d.program_name ? d.program_name : o->image_path;
    int result = cyc_window_run(title, o->scale);

    bool saves_ok = cyc_disk_save(3);
    if (saves_ok) saves_ok = cyc_battery_save(run->save_path, 0);
    if (saves_ok) saves_ok = cyc_battery_save(run->datach_path, 1);

    const bool desync = nes_netplay_judge_end();
    snprintf(run->refusal, sizeof run->refusal, "%s", nes_netplay_refusal_reason());
    nes_netplay_stop();

    if (result != 3) return saves_ok && !desync ? result : 2;
    // The launcher's configuration was taken when the run was prepared.
    if (saves_ok && run->launch_config) {
        cyc_launcher_note_refusal(run->refusal);
        cyc_forced_launcher = true;
        cyc_window_set_forced_launcher(true);
        return CYC_RUN_NEXT_PASS;
    }
    return saves_ok && !run->refusal[0] ? 0 : 2;
}
