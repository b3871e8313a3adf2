// Disk-image part of the run preparation: test-driver refusal, BIOS choice
// and the disk load. The disk system is not part of this build yet, so a
// disk image with a readable BIOS ends at the load.
#include "host/cli.h"
#include "host/descriptor.h"
#include "platform/fs.h"
#include <cstdio>
#include <sys/stat.h>

// Ends a disk-image run with a printed reason and exit code 2 on each path. Cartridge-only options
// are refused first; then a BIOS path is picked, and file_readable accepts it if it opens as a
// regular, non-empty file. A readable BIOS leads on to the load message.
static bool file_readable(const char* path) {
    struct stat st;
    FILE* f = plat_open_regular(path);
    if (!f) return false;
    bool ok = fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
    fclose(f);
    return ok;
}

int cyc_prepare_disk(CycOptions* o, CycRun* run, const char* settings_bios, const int8_t hle_axes[2]) {
    (void)hle_axes;
    if (o->acccoin || o->spam_page >= 0) {
        fprintf(stderr, "--acccoin/--spam need a cartridge\n");
        return 2;
    }
    const char* hint = o->fds_bios ? "give --fds-bios the RAM Adapter BIOS"
                       : o->headless
                           ? "give --fds-bios FILE, or build with game.toml [fds] bios (the window reads [FDS] "
                             "Bios in its config.ini; headless runs do not)"
                           : "choose it with Select BIOS... in the launcher, or set [FDS] Bios = <file> in config.ini "
                             "beside the program";
    const char* bios = o->fds_bios;
    // A path from --fds-bios wins even when it can't be read: the fallbacks apply to a null
    // pointer, not to a failed open. After it, a window run takes the settings path and a headless
    // run the descriptor's non-empty one.
    if (!bios && !o->headless) bios = settings_bios;
    if (!bios && o->headless && cyc_descriptor()->disk_bios && *cyc_descriptor()->disk_bios)
        bios = cyc_descriptor()->disk_bios;
    if (!bios || !file_readable(bios)) {
        char text[2048];
        if (o->fds_bios)
            snprintf(text, sizeof text, "Cannot read the FDS BIOS %s (--fds-bios).", o->fds_bios);
        else
            snprintf(text, sizeof text, "%s needs the Famicom Disk System BIOS, and none is selected.\nTo provide it, %s.",
                     run->image_path, hint);
        cyc_diag_eprintf("%s\n", text);
        // A headless run has just the diagnostic text.
        if (!o->headless) cyc_error_box("FDS BIOS required", text);
        return 2;
    }
    fprintf(stderr, "cannot load disk image %s\n", run->image_path);
    return 2;
}
