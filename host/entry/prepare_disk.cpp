// Disk-image part of the run preparation: test-driver refusal, BIOS choice
// and check, the disk load with the drive options, the disk save and IPS
// files, and the disk-HLE settings from their sources.
#include "engine/descriptor.h"
#include "host/diag/diag.h"
#include "host/disk_host.h"
#include "host/entry/cli.h"
#include "host/files.h"
#include "host/paths.h"
#include "machine/cart.h"
#include "machine/disk/fds.h"
#include "platform/input_files.h"
#include "window/window.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace {
// Static storage, because save may point here and the path must stay valid after cyc_prepare_disk
// returns. The next call that builds a default path overwrites it.
char disk_save_path[1024];

// Looks at the text after the last dot only, so "disk.v2.qd" matches. A null path or one without a
// dot gives false, and so does mixed case such as ".Qd".
bool ends_qd(const char* path) {
    const char* dot = path ? strrchr(path, '.') : nullptr;
    return dot && (!strcmp(dot, ".qd") || !strcmp(dot, ".QD"));
}

// An HLE word list of one source; false (reported) on an unknown word.
bool hle_source(int source, const char* text, const char* format) {
    // A source that was not given is no error: its setting is left as it was and the next source
    // is tried.
    if (!text) return true;
    int8_t req[2];
    size_t at = 0;
    // The parser leaves in at the offset of the word it rejected, so text + at prints the list
    // from that word on. format must therefore hold exactly one %s.
    if (!cyc_fds_hle_parse(text, req, &at)) {
        fprintf(stderr, format, text + at);
        return false;
    }
    // Reached only when the whole list parsed, so a list with one bad word sets nothing for its
    // source.
    cyc_fds_hle_set_source(source, req);
    return true;
}
}  // namespace

// Returns CYC_RUN_CONTINUE with the disk loaded and run->image.sides set, or 2 once a step has
// refused. run->image must already be read, as its bytes go both to the loader and to the disk
// save.
int cyc_prepare_disk(CycOptions* o, CycRun* run, const char* settings_bios, const int8_t hle_axes[2]) {
    if (o->acccoin || o->spam_page >= 0) {
        fprintf(stderr, "--acccoin/--spam need a cartridge\n");
        return 2;
    }
    // BIOS.
    const char* hint = o->fds_bios ? "give --fds-bios the RAM Adapter BIOS"
                       : o->headless
                           ? "give --fds-bios FILE, or build with game.toml [fds] bios (the window reads [FDS] "
                             "Bios in its config.ini; headless runs do not)"
                           : "choose it with Select BIOS... in the launcher, or set [FDS] Bios = <file> in config.ini "
                             "beside the program";
    // The settings BIOS counts only for window runs and the descriptor's only for headless ones;
    // --fds-bios is offered in both. The hint above names the same sources, so change them
    // together.
    CycBiosSources sources = {o->fds_bios, o->headless ? nullptr : settings_bios, nullptr, 0};
    const char* descriptor_bios = cyc_descriptor()->disk_bios;
    if (o->headless && descriptor_bios && *descriptor_bios) sources.descriptor_path = descriptor_bios;
    CycBiosCheck bios;
    // Status 0 means a usable BIOS. Status 2 means a file was found but its size or CRC32 is
    // wrong, so both pairs are shown; other values mean that none could be read or none was named.
    int status = cyc_fds_bios_select(&sources, true, &bios);
    if (status != 0) {
        char text[2048];
        if (status == 2)
            snprintf(text, sizeof text,
                     "%s (%s) is not the FDS BIOS: %zu bytes, CRC32 %08X; expected %u bytes, CRC32 %08X.\nTo use the "
                     "right file, %s.",
                     bios.path, bios.source ? bios.source : "", (size_t)bios.size, bios.crc32, bios.expected_size,
                     bios.expected_crc32, hint);
        else if (o->fds_bios)
            snprintf(text, sizeof text, "Cannot read the FDS BIOS %s (--fds-bios).", o->fds_bios);
        else
            snprintf(text, sizeof text, "%s needs the Famicom Disk System BIOS, and none is selected.\nTo provide it, %s.",
                     run->image_path, hint);
        cyc_diag_eprintf("%s\n", text);
        if (!o->headless) cyc_error_box("FDS BIOS required", text);
        // The image buffer is released here on refusal and after the load otherwise; free accepts
        // null when no file was read.
        free(bios.image);
        return 2;
    }

    plat_inputs_note_path(bios.path, "the disk BIOS");

    // Load.
    cyc_fds_options.raw = ends_qd(run->image_path);
    // raw has to be set before this call, and the same options go to cyc_disk_save_open below, so
    // loader and save agree on the image format.
    bool loaded = cart_load_fds(bios.image, 8192, run->image.bytes, run->image.size, &cyc_fds_options);
    // Only the image buffer goes. bios.path and bios.crc32 are still needed for the HLE anchor and
    // the closing line.
    free(bios.image);
    if (!loaded) {
        fprintf(stderr, "cannot load disk image %s\n", run->image_path);
        return 2;
    }

    // Disk save and IPS files.
    const char* save = o->save_file;
    // The default save belongs to window runs without --save-file. If no path can be built, save
    // stays null and the start goes on.
    if (!save && !o->headless && !o->no_save &&
        cyc_save_path(run->image_path, "fdssave", disk_save_path, sizeof disk_save_path))
        save = disk_save_path;
    // --no-save wins even over an explicit --save-file.
    if (o->no_save) save = nullptr;
    // Checked before cyc_disk_save_open gets the paths, so a clash is refused before any of them
    // is opened there.
    for (const char* p : {save, o->fds_export_ips, o->fds_import_ips})
        if (p && !cyc_paths_differ(p, run->image_path)) {
            fprintf(stderr, "%s is the disk image; saves never write the image\n", p);
            return 2;
        }
    // Import and export are not compared with each other: an IPS file may be updated in place.
    if (save && o->fds_export_ips && !cyc_paths_differ(save, o->fds_export_ips)) {
        fprintf(stderr, "the disk save and --fds-export-ips must be different files\n");
        return 2;
    }
    if (!cyc_disk_save_open(save, o->fds_import_ips, o->fds_export_ips, run->image.bytes, run->image.size,
                            &cyc_fds_options))
        return 2;
    plat_inputs_note_path(save, "the disk save");
    plat_inputs_note_path(o->fds_import_ips, "--fds-import-ips");

    // HLE settings: descriptor, settings file, environment, command line.
    if (!hle_source(0, cyc_descriptor()->disk_hle && *cyc_descriptor()->disk_hle ? cyc_descriptor()->disk_hle : nullptr,
                    "game.toml [fds] hle: unknown word at '%s'\n") ||
        !hle_source(2, getenv("CORVANE_FDS_HLE"), "CORVANE_FDS_HLE: unknown word at '%s' (auto-swap, fast-load, all, off)\n") ||
        !hle_source(3, o->fds_hle, "--fds-hle: unknown word at '%s' (auto-swap, fast-load, all, off)\n"))
        return 2;
    // Source 1 is the settings file. Its values arrive already parsed as two axes, so they skip
    // the word parser.
    if (hle_axes) cyc_fds_hle_set_source(1, hle_axes);
    uint16_t routine;
    uint8_t pointer;
    // The routine and pointer found for this BIOS are handed on as facts before the HLE report is
    // made.
    cyc_fds_hle_anchor(bios.path, bios.crc32, &routine, &pointer);
    cyc_fds_hle_set_facts(true, routine, pointer);
    cyc_fds_hle_report(true);
    const int sides = fds_side_count();
    // A negative current side means that no disk is in the drive, which prints as "empty".
    printf("fds: %s, %u side%s, BIOS %s (CRC32 %08X), drive %s\n", run->image_path, (unsigned)sides,
           sides == 1 ? "" : "s", bios.path, bios.crc32, fds_current_side() >= 0 ? "loaded" : "empty");
    run->image.sides = (uint32_t)sides;
    return CYC_RUN_CONTINUE;
}
