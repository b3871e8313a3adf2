// Program entry and the run loop of the command-line host.
#include "engine/descriptor.h"
#include "engine/ring.h"
#include "game/module/module.h"
#include "host/diag/diag.h"
#include "host/entry/cli.h"
#include "host/game_mods.h"
#include <cstdio>
#include <cstring>

// Carries a run of the command-line host from entry to exit code. The scan fills one CycOptions,
// then a loop prepares a CycRun and hands it to the headless runner or to the window until a pass
// returns something other than CYC_RUN_NEXT_PASS. The options outlive the passes while the run
// record is new for each, so what one pass leaves for the next has to sit in the options or in
// process-wide state.
bool cyc_forced_launcher;

// Wrapping cyc_main here gives all of its return paths, help and errors included, the same exit
// line with the final code.
int cyc_entry(int argc, char** argv) {
    int code = cyc_main(argc, argv);
    cyc_diag_exit_line(code);
    return code;
}

// Used for errors, hence stderr; the scan passes stdout to cyc_print_usage_to itself when help was
// asked for.
void cyc_print_usage(const char* argv0) { cyc_print_usage_to(stderr, argv0); }

void cyc_print_usage_to(FILE* f, const char* argv0) {
    // Each entry carries its own newline because fputs adds none, and a percent sign here would
    // print as it stands.
    static const char* const lines[] = {
        "       [--save-file FILE] (raw battery RAM/EEPROM, loaded and atomically saved)\n",
        "       [--datach-save-file FILE] (shared internal EEPROM)\n",
        "       [--barcode DIGITS --barcode-frame N --barcode-module-cycles N]\n",
        "       headless: [--frames N] [--acccoin] [--hash-out FILE]\n",
        "       [--spam PAGE ROW] [--spam-seed N] [--spam-no-dpad] [--input FILE]\n",
        "       [--trace-frame N --trace-out FILE] [--state-frame N --state-out FILE]\n",
        "       [--miss-log FILE] [--capture-log FILE] [--ram-view-list FILE]\n",
        "       [--screenshot FILE [--shot-every N]] [--wav-out FILE]\n",
        "       [--console nes|famicom|default]\n",
        "       [--frame-log FILE [--frame-log-frames A:B]] [--ring-out FILE [--ring-frames A:B]]\n",
        "       FDS: [--fds-bios FILE] [--fds-boot-disk none|SIDE] [--fds-event F:ACTION]\n",
        "            [--fds-profile mesen|mesen2|hardware] [--fds-crc computed|mesen]\n",
        "            [--fds-crc-check] [--fds-write-protect] [--fds-write-at head|mesen]\n",
        "            [--save-file FILE | --no-save] [--fds-import-ips FILE] [--fds-export-ips FILE]\n",
        "            [--fds-hle auto-swap,fast-load|all|off] [--realtime]\n",
        "       [--save-state F:FILE] [--load-state FILE] [--mods-root DIR]\n",
        "       [--region ntsc|pal] (game default, or NES 2.0 header)\n",
        "       [--extra-scanlines N] MMC1/UxROM/MMC3 CPU budget enhancement, 0..262 (0: stock)\n",
        "       [--zapper-port N] [--zapper-input FILE] FRAME X Y TRIGGER schedule\n",
        "       online (environment, see README): NES_NETPLAY=1 NES_NET_SLOT=0|1 NES_NET_BIND=IP:PORT\n",
        "            NES_NET_PEER=IP:PORT NES_NET_SESSION_ID=N (the host's; a host without one draws one)\n",
        "            NES_NET_DELAY NES_NET_MATCH_TICKS NES_NET_TEST_INPUT NES_NET_FINAL_STATE\n",
        "            NES_NET_CONNECT_TIMEOUT_MS; lobby self-test: NES_LOBBY_SELFTEST=host|guest\n",
        "       window: [--pause-unfocused] [--tcp PORT] [--config FILE]\n",
        "       [--present-out FILE [--present-every N] [--present-size WxH]]\n",
    };
    fprintf(f, "usage: %s <rom.nes | disk.fds> [--interp-only] [--align N] [--scale N]\n",
            argv0 ? argv0 : cyc_program_name());
    for (const char* line : lines) fputs(line, f);
    game_options_print(f);
}

int cyc_main(int argc, char** argv) {
    cyc_ring_dump_env_init();
    // Has to precede the scan: options such as --interp-only and --save-state write process-wide
    // state that this call would wipe.
    cyc_options_reset_process_state();
    CycOptions o;
    cyc_options_init(&o);
    int rc = cyc_options_scan(argc, argv, &o);
    // CYC_OPTIONS_HELP is nonzero, so it is tested before the general error return; otherwise
    // --help would exit with 3 instead of 0.
    if (rc == CYC_OPTIONS_HELP) return 0;
    if (rc) return rc;

    // An empty default counts as no default. This precedes the mods step, which is given the image
    // path.
    if (!o.image_path && cyc_descriptor()->default_image && *cyc_descriptor()->default_image)
        o.image_path = cyc_descriptor()->default_image;
    if (o.headless && o.mods_root) {
        char message[512];
        if (!game_module_mods_open(o.mods_root, message, sizeof message, o.image_path)) {
            cyc_diag_eprintf("%s\n", message);
            return 2;
        }
    }

    const char* argv0 = argc > 0 ? argv[0] : nullptr;
    for (;;) {
        CycRun run;
        // Zeroed on each pass because the image is released below even when preparation stops
        // early.
        memset(&run, 0, sizeof run);
        int result = cyc_prepare_run(&o, argv0, &run);
        // Any other result from preparation skips the run and becomes the result of the pass.
        if (result == CYC_RUN_CONTINUE)
            result = o.headless ? cyc_headless_run(&o, &run) : cyc_window_hand_over(&o, &run);
        cyc_image_release(&run.image);
        if (result != CYC_RUN_NEXT_PASS) return result;
    }
}
