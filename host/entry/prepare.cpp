// Run preparation: image read and checks against the game descriptor, save
// paths, online-play refusals, battery loads, power-on and game options.
#include "engine/descriptor.h"
#include "engine/hooks.h"
#include "engine/present.h"
#include "engine/ring.h"
#include "engine/runner.h"
#include "engine/state.h"
#include "game/module/module.h"
#include "host/diag/diag.h"
#include "host/disk_host.h"
#include "host/entry/cli.h"
#include "host/files.h"
#include "host/game_mods.h"
#include "host/image.h"
#include "host/input.h"
#include "host/lobby_bridge.h"
#include "host/netplay.h"
#include "host/paths.h"
#include "launcher/bridge/nes_bridge.h"
#include "launcher/remembered_image.h"
#include "machine/cart.h"
#include "machine/engine_calls.h"
#include "machine/machine.h"
#include "machine/ppu.h"
#include "platform/fs.h"
#include "platform/input_files.h"
#include "window/settings.h"
#include "window/window.h"
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

static void error_box(const CycOptions* o, const char* title, const char* text) {
    if (!o->headless) cyc_error_box(title, text);
}

// Why the image is no cartridge this run can load.
static const char* load_failure_reason(CycRun* run) {
    if (!run->image.bytes) return cyc_image_read_error();
    if (run->image.kind == CYC_IMAGE_NONE) cart_load_ines(run->image.bytes, run->image.size);
    return cart_load_error()[0] ? cart_load_error() : "not a cartridge or disk image";
}

static int load_failure(const CycOptions* o, CycRun* run) {
    cyc_diag_eprintf("cannot load selected ROM (invalid or unsupported cartridge)\n");
    cyc_diag_eprintf("%s: %s\n", run->image_path, load_failure_reason(run));
    error_box(o, "Cannot start game",
              "Cannot read the selected ROM, or its cartridge format is unsupported. Select the original ROM "
              "again in the launcher.");
    return 2;
}

// Descriptor checks: metadata digest (with the timing gate), then the PRG digest.
static int descriptor_checks(const CycOptions* o, const CycRun* run) {
    const CycGameDescriptor& d = *cyc_descriptor();
    if (!d.program_name) return CYC_RUN_CONTINUE;
    int region = o->region < 0 ? 0 : o->region;
    if (!cyc_metadata_matches(&run->image.header, region, d.metadata_digest)) {
        cyc_diag_eprintf("Cartridge metadata differs from the compiled program; regenerate native code\n");
        error_box(o, "Cannot start game",
                  "The ROM cartridge metadata differs from this build. Select the matching original ROM in the "
                  "launcher.");
        return 2;
    }
    uint32_t actual = mach_prg_hash();
    if (actual != d.prg_digest) {
        cyc_diag_eprintf("PRG ROM does not match the ROM '%s' was recompiled from (hash %08X, expected %08X)\n",
                         d.program_name, actual, d.prg_digest);
        error_box(o, "Cannot start game",
                  "The selected ROM's program data differs from this build. Select the matching original ROM in "
                  "the launcher.");
        return 2;
    }
    return CYC_RUN_CONTINUE;
}

static int save_path_checks(CycRun* run) {
    if (nes_netplay_is_guest()) {
        run->save_path = nullptr;
        run->datach_path = nullptr;
        return CYC_RUN_CONTINUE;
    }
    const char* image = run->image_path;
    for (const char* p : {run->save_path, run->datach_path})
        if (p && !cyc_paths_differ(p, image)) {
            fprintf(stderr, "save files must be different from the ROM image\n");
            return 2;
        }
    if (run->save_path && run->datach_path && !cyc_paths_differ(run->save_path, run->datach_path)) {
        fprintf(stderr, "cartridge and Datach saves must use different files\n");
        return 2;
    }
    return CYC_RUN_CONTINUE;
}

// Files the run writes must not be the image, its saves or one another
// (several --save-state entries may share a file: the later one wins).
static int output_path_checks(const CycOptions* o, const CycRun* run) {
    struct Output {
        const char* option;
        const char* path;
    };
    Output outs[32];
    int n = 0;
    const Output fixed[] = {
        {"--hash-out", o->hash_out},         {"--trace-out", o->trace_frame >= 0 ? o->trace_out : nullptr},
        {"--screenshot", o->screenshot},     {"--state-out", o->state_out},
        {"--wav-out", o->wav_out},           {"--mem-out", o->mem_out},
        {"--ring-out", o->ring_out},         {"--frame-log", o->frame_log},
        {"--present-out", o->present_out},   {"--miss-log", o->miss_log},
        {"--capture-log", o->capture_log},   {"--ram-view-list", o->ram_view_list},
        {"--fds-export-ips", o->fds_export_ips},
    };
    for (const Output& f : fixed)
        if (f.path && *f.path) outs[n++] = f;
    // The inputs named here and those opened so far (a disk BIOS found in
    // the settings). A file of one kind may be updated in place: a state
    // saved over the one loaded, an IPS export over its import.
    const Output inputs[] = {{"the ROM image", run->image_path},  {"--save-file", run->save_path},
                             {"--datach-save-file", run->datach_path}, {"--input", o->input},
                             {"--window-input", o->window_input},  {"--zapper-input", o->zapper_input},
                             {"--load-state", o->load_state},      {"--fds-bios", o->fds_bios},
                             {"--fds-import-ips", o->fds_import_ips}};
    auto same_kind = [](const char* out, const char* in) {
        const bool state = strcmp(out, "--save-state") == 0 || strcmp(out, "--state-out") == 0;
        return (state && strcmp(in, "--load-state") == 0) ||
               (strcmp(out, "--fds-export-ips") == 0 && strcmp(in, "--fds-import-ips") == 0);
    };
    auto input_clash = [&](const Output& out) {
        const char* clash = nullptr;
        for (const Output& in : inputs)
            if (!clash && in.path && !same_kind(out.option, in.option) && !cyc_paths_differ(out.path, in.path))
                clash = in.option;
        const char* opened = plat_inputs_match(out.path);
        if (!clash && opened && !same_kind(out.option, opened)) clash = opened;
        if (clash) fprintf(stderr, "%s %s: output must be different from %s\n", out.option, out.path, clash);
        return clash != nullptr;
    };
    for (int i = 0; i < n; i++) {
        if (input_clash(outs[i])) return 2;
        for (int k = 0; k < i; k++)
            if (!cyc_paths_differ(outs[i].path, outs[k].path)) {
                fprintf(stderr, "%s and %s must use different files\n", outs[k].option, outs[i].option);
                return 2;
            }
    }
    const CycStateSave* saves = cyc_state_saves();
    for (size_t i = 0; i < cyc_state_save_count(); i++) {
        if (input_clash({"--save-state", saves[i].path})) return 2;
        for (int k = 0; k < n; k++)
            if (!cyc_paths_differ(saves[i].path, outs[k].path)) {
                fprintf(stderr, "%s and --save-state must use different files\n", outs[k].option);
                return 2;
            }
    }
    return CYC_RUN_CONTINUE;
}

// What reaches the machine from the process, set as a fresh process has it,
// so that a start after a match, a PLAY or a replay in this process boots
// the machine a fresh process boots. Whoever needs one of them switches it
// on again after the start (the window and online play open the audio
// output; online play, --hash-out and --trace-out fold the trace hash;
// --input and --window-input load their scripts).
static void start_as_fresh() {
    // The channels' envelopes, sweeps and timers run only while it is on.
    mach_audio_enable(0);
    // Folds every bus cycle into the "TRAC" section.
    trace_on = 0;
    // Scripted pads, cheat holds and scheduled cheats (also those sent to
    // the window's command port).
    cyc_input_script_free();
    // A hook site the last frame left pending.
    hook_exit = 0;
    last_hook_pc = -1;
}

// A window needs a display: an X or Wayland one, or an SDL video driver
// named in the environment.
static bool display_named() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"}) {
        const char* v = getenv(name);
        if (v && *v) return true;
    }
    return false;
}

int cyc_prepare_run(CycOptions* o, const char* argv0, CycRun* run) {
    plat_inputs_clear();
    // 1-3: save paths, window preparation, image path.
    run->save_path = o->save_file;
    run->datach_path = o->datach_save_file;
    int8_t hle_axes[2] = {-1, -1};
    const char* settings_bios = nullptr;
    if (!o->headless && !display_named()) {
        // Nowhere to show the launcher or the game: say so rather than wait
        // on a screen nobody sees, and leave no settings file behind.
        if (!o->image_path) {
            cyc_print_usage(argv0);
            fprintf(stderr, "no display to open the launcher on (DISPLAY and WAYLAND_DISPLAY are unset): give an "
                            "image and --headless\n");
        } else {
            fprintf(stderr, "no display to open the window on (DISPLAY and WAYLAND_DISPLAY are unset): add "
                            "--headless to run without one\n");
        }
        return 2;
    }
    if (!o->headless && !o->image_path) {
        // The launcher's remembered image boots; with none the launcher
        // opens, also when it is skipped on boot.
        static char remembered[1024];
        const char* settings = cyc_win.settings_path[0] ? cyc_win.settings_path : cyc_settings_default_path();
        if (qui_remembered_image(settings, remembered, sizeof remembered) &&
            cyc_launcher_image_check(remembered, nullptr, 0))
            o->image_path = remembered;
        else cyc_window_set_forced_launcher(true);
    }
    if (!o->headless) {
        cyc_window_set_launcher(cyc_launcher_run);
        int r = cyc_window_prepare(&o->image_path, o->fds_bios, hle_axes, &settings_bios);
        if (r == 1) return 0;
        if (r != 0) return 2;
    }
    if (!o->image_path) {
        cyc_print_usage(argv0);
        return 2;
    }
    run->image_path = o->image_path;

    // 4-5: read the image, cartridge or disk.
    cyc_diag_log("reading selected ROM");
    cyc_image_read(o->image_path, &run->image);
    plat_inputs_note_path(o->image_path, "the ROM image");
    cyc_image_classify(o->image_path, &run->image);

    // 6-7: load it.
    if (run->image.kind == CYC_IMAGE_DISK) {
        int r = cyc_prepare_disk(o, run, settings_bios, hle_axes);
        if (r != CYC_RUN_CONTINUE) return r;
        run->save_path = nullptr;  // --save-file named the disk save; the disk system has no battery save
    } else if (run->image.kind != CYC_IMAGE_CART || !cart_load_ines(run->image.bytes, run->image.size)) {
        return load_failure(o, run);
    }

    // 8: descriptor checks.
    int r = descriptor_checks(o, run);
    if (r != CYC_RUN_CONTINUE) return r;

    // 9: battery-save paths.
    if (o->no_save) {
        run->save_path = nullptr;
        run->datach_path = nullptr;
    } else if (!o->headless && run->image.kind == CYC_IMAGE_CART && !o->save_file && mach_save_data_size(0) != 0) {
        errno = 0;
        if (!cyc_save_path(o->image_path, "sav", run->default_save_path, sizeof run->default_save_path)) {
            if (errno) fprintf(stderr, "cannot create cartridge save path: %s\n", strerror(errno));
            else fprintf(stderr, "cannot create cartridge save path\n");
            return 2;
        }
        run->save_path = run->default_save_path;
    }

    // 10: lobby self-test.
    if (o->headless && nes_lobby_selftest_mode() != 0) {
        NesNetplayConfig cfg;
        memset(&cfg, 0, sizeof cfg);
        if (!nes_lobby_identity(cyc_descriptor()->title, o->image_path) || nes_lobby_selftest(o->pass, &cfg) != 0)
            return 2;
        nes_netplay_set_launch_config(&cfg);
    }

    // 11: online configuration and what it refuses.
    run->launch_config = nes_netplay_has_launch_config();
    nes_netplay_configure(&run->net);
    if (run->net.enabled &&
        (run->image.kind == CYC_IMAGE_DISK || o->acccoin || o->spam_page >= 0 || o->input || o->load_state ||
         o->zapper_input || o->barcode || cyc_disk_commands_pending() || o->zapper_port > 0)) {
        fprintf(stderr, "[cycle netplay] input scripts, load states, disk games and light guns are unavailable online\n");
        return 2;
    }

    // 12-13: save-path checks and battery loads.
    r = save_path_checks(run);
    if (r == CYC_RUN_CONTINUE) r = output_path_checks(o, run);
    if (r != CYC_RUN_CONTINUE) return r;
    if (!cyc_battery_load(run->save_path, 0) || !cyc_battery_load(run->datach_path, 1)) return 2;
    plat_inputs_note_path(run->save_path, "the cartridge save");
    plat_inputs_note_path(run->datach_path, "the Datach save");
    for (const char* p : {run->save_path, run->datach_path}) {
        int e = p ? plat_folder_writable(p) : 0;
        if (e) fprintf(stderr, "the folder of save %s cannot be written: %s; the save at exit will fail\n", p, strerror(e));
    }

    // 14: barcode.
    if (o->barcode && (o->barcode_frame < 0 || !mach_barcode_scan(o->barcode, o->barcode_module_cycles))) {
        fprintf(stderr,
                "barcode requires Datach, 8/12/13 digits with valid checksum, and a positive module duration\n");
        return 2;
    }

    // 15: mod plugins of a headless run.
    if (o->headless) {
        char message[512];
        if (!game_module_mods_start(o->image_path, message, sizeof message)) {
            fprintf(stderr, "%s\n", message);
            return 2;
        }
    }

    // 16: machine set-up.
    int region = o->region < 0 ? 0 : o->region;
    mach_set_console_model(o->console);
    if (run->image.kind == CYC_IMAGE_DISK && region == 1) {
        fprintf(stderr, "PAL timing is not supported for FDS\n");
        return 2;
    }
    mach_set_region(region);
    int align_max = region == 1 ? 4 : 3;
    if (o->align < 0 || o->align > align_max) {
        fprintf(stderr, "--align: 0..%d for this region\n", align_max);
        return 2;
    }
    printf("ppu: implementation=%s (build-fixed)\n", ppu_implementation_name());

    // 17: power-on.
    start_as_fresh();
    mach_power_on((uint8_t)o->align);
    if (o->zapper_port >= 0) mach_zapper_port(o->zapper_port);
    cyc_diag_log("machine powered on mapper=%u native_prg_hash=%08X actual_prg_hash=%08X",
                 (unsigned)run->image.header.mapper, cyc_descriptor()->prg_digest, mach_prg_hash());
    cyc_cpu_power_up();
    uint16_t notice_kind;
    uint32_t notice_sides, notice_size;
    if (run->image.kind == CYC_IMAGE_DISK && cyc_disk_load_notice(&notice_kind, &notice_sides, &notice_size))
        cyc_event_value(EV_FDS_LOAD, notice_kind, notice_sides, notice_size);

    // 18: host save-state section, drawable size.
    cyc_state_set_host_section(cyc_disk_state_save, cyc_disk_state_load);
    if (o->present_size_given) cyc_present_set_drawable(o->present_w, o->present_h);

    // 19-20: game options, extra scanlines.
    if (!game_options_apply()) return 2;
    if (o->extra_scanlines >= 0 && !mach_set_extra_scanlines(o->extra_scanlines)) {
        fprintf(stderr, "--extra-scanlines requires an MMC1, UxROM or MMC3 cartridge\n");
        return 2;
    }

    // 21: online start.
    if (nes_netplay_begin(&run->net, o->image_path) != 0) {
        snprintf(run->refusal, sizeof run->refusal, "%s", nes_netplay_refusal_reason());
        fprintf(stderr, "[cycle netplay] start refused: %s\n", run->refusal);
        nes_netplay_stop();
        if (o->headless || !run->launch_config) return 2;
        cyc_launcher_note_refusal(run->refusal);
        cyc_forced_launcher = true;
        cyc_window_set_forced_launcher(true);
        return CYC_RUN_NEXT_PASS;
    }

    // 22: presentation of replays.
    cyc_diag_log("initializing game presentation");
    if (o->replay_view >= 0) {
        const GameModule* m = game_module_ops();
        if (!cyc_replay_exact || !m || !m->set_view_mode || !m->set_view_mode(m->context, o->replay_view)) {
            fprintf(stderr, "--replay-view: unavailable view mode\n");
            return 2;
        }
    }
    if (o->replay_video_mode >= 0 &&
        (!cyc_replay_exact || !cyc_present_set_replay_video(o->replay_video_mode, o->replay_video_width,
                                                             o->replay_video_dw, o->replay_video_dh))) {
        fprintf(stderr, "--replay-video: invalid geometry\n");
        return 2;
    }
    cyc_diag_log("game presentation ready");
    return CYC_RUN_CONTINUE;
}

