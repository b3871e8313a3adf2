// Exit report of a headless run, then closing of every output and the
// battery saves. A failed output file gives exit code 2 after the saves, so
// a bad report path never costs the player's save data.
#include "engine/capture.h"
#include "engine/descriptor.h"
#include "engine/hooks.h"
#include "engine/isolate.h"
#include "engine/misslog.h"
#include "engine/present.h"
#include "engine/ramview.h"
#include "engine/ring.h"
#include "engine/runner.h"
#include "engine/trace.h"
#include "host/acccoin.h"
#include "host/clock.h"
#include "host/disk_host.h"
#include "host/entry/headless.h"
#include "host/files.h"
#include "host/input.h"
#include "host/lobby_bridge.h"
#include "host/netplay.h"
#include "host/zapper.h"
#include "machine/apu.h"
#include "machine/bus.h"
#include "machine/disk/fds.h"
#include "machine/machine.h"
#include "machine/ppu.h"
#include "machine/ppu/stepping.h"
#include "platform/fs.h"
#include "platform/png.h"
#include <cerrno>
#include <cstdio>
#include <cstdlib>

// A zero whole gives 0.0 instead of a division by zero. The part becomes a double before it is
// multiplied, so large cycle counts cannot overflow: 1 of 4 gives 25.0.
static double percent(uint64_t part, uint64_t whole) { return whole ? (double)part * 100.0 / (double)whole : 0.0; }

// The mode number is the index into the table. A new name also needs the upper bound of 4 raised,
// or it prints as "?".
static const char* present_mode_name(int mode) {
    static const char* const names[] = {"stock", "16:9", "21:9", "32:9", "fit"};
    return mode >= 0 && mode <= 4 ? names[mode] : "?";
}

// Percentages are shares of all machine cycles, not of the native ones. Parts that do not apply to
// the run, such as RAM views, hooks or presentation, are left out.
static void print_cycle_report(const CycOptions* o, const CycHeadless* h) {
    uint64_t cycles = mach_cycles();
    printf("mode=%s frames=%ld cycles=%llu native_cycles=%llu (%.1f%%)%s\n", native_enabled ? "native" : "interp-only",
           h->frame, (unsigned long long)cycles, (unsigned long long)native_cycles, percent(native_cycles, cycles),
           o->acccoin && cyc_test_accuracycoin_timed_out() ? " TIMEOUT" : "");
    printf("native_intervals: cycles=%llu spans=%llu\n", (unsigned long long)busctl.span_cycles,
           (unsigned long long)busctl.spans_flushed);
    printf("sprite_output_spans: spans=%llu dots=%llu\n", (unsigned long long)sprite_output_spans,
           (unsigned long long)sprite_output_dots);
    printf("raster_output_tiles: tiles=%llu\n", 0ull);
    // The APU's own counters; its catch-up steps cycle by cycle, so no event
    // span is ever counted and both stay 0.
    uint64_t apu_spans = 0, apu_span_cycles = 0;
    apu_span_stats(&apu_spans, &apu_span_cycles);
    printf("apu_event_spans: spans=%llu cycles=%llu\n", (unsigned long long)apu_spans,
           (unsigned long long)apu_span_cycles);
    // view_cycles is part of native_cycles, so the ROM share is the difference. With 1000 cycles,
    // 900 native and 100 of them in views, it prints ROM 800 (80.0%) and RAM views 100 (10.0%).
    // Registered views that never ran still show, as 0.
    if (cycles && (cyc_view_count() > 0 || view_cycles))
        printf("  native: ROM %llu (%.1f%%)  RAM views %llu (%.1f%%)\n",
               (unsigned long long)(native_cycles - view_cycles), percent(native_cycles - view_cycles, cycles),
               (unsigned long long)view_cycles, percent(view_cycles, cycles));
    // Printed only if some cycles were not native. The line is left open here so that the
    // cartridge RAM and I/O parts can be appended; the newline comes after them.
    if (native_enabled && cycles && native_cycles < cycles) {
        printf("  interpreted: ROM %llu (%.1f%%, add to cycle_seed_file)  RAM %llu (%.1f%%, CPU RAM code no view "
               "covers: --capture-log)",
               (unsigned long long)interp_rom_cycles, percent(interp_rom_cycles, cycles),
               (unsigned long long)interp_ram_cycles, percent(interp_ram_cycles, cycles));
        if (interp_cart_ram_cycles) {
            // The same counter gets another label with a disk loaded, where this memory is the PRG
            // RAM that disk code runs from.
            if (fds_is_loaded())
                printf("  PRG RAM %llu (%.1f%%, disk code no view covers: --capture-log)",
                       (unsigned long long)interp_cart_ram_cycles, percent(interp_cart_ram_cycles, cycles));
            else
                printf("  $6000+ %llu (%.1f%%, cartridge RAM, or ROM below $8000)",
                       (unsigned long long)interp_cart_ram_cycles, percent(interp_cart_ram_cycles, cycles));
        }
        if (interp_io_cycles)
            printf("  $2000-$5FFF %llu (%.1f%%)", (unsigned long long)interp_io_cycles,
                   percent(interp_io_cycles, cycles));
        printf("\n");
    }
    if (cyc_hook_site_count() > 0) {
        HookSiteStats hs;
        ModCallTotals mc;
        // No site has index -1; the single result is printed beside the site count as the figure
        // for all of them.
        cyc_hook_site_stats(-1, &hs);
        cyc_mod_call_totals(&mc);
        printf("mod hooks: %u sites, %llu callbacks run, %llu handled, %llu content mismatches; isolated calls: %llu in "
               "%llu scopes, %llu cycles, %llu failed\n",
               (unsigned)cyc_hook_site_count(), (unsigned long long)hs.calls, (unsigned long long)hs.taken,
               (unsigned long long)hs.check_failures, (unsigned long long)mc.calls, (unsigned long long)mc.scopes,
               (unsigned long long)mc.cycles, (unsigned long long)mc.failed);
    }
    if (o->present_out) {
        PresentStats ps;
        cyc_present_stats(&ps);
        int mode = cyc_present_mode();
        printf("present: width %d (%s), %llu composed, %llu pillarboxed, %llu native\n", cyc_present_width(),
               present_mode_name(mode), (unsigned long long)ps.composed, (unsigned long long)ps.pillarboxed,
               (unsigned long long)ps.native);
    }
}

static const char* plural(uint64_t n) { return n == 1 ? "" : "s"; }

// The drive at exit, then the disk HLE's status with the load accounting.
static void print_disk_report(const CycOptions* o, const CycHeadless* h) {
    // Null means that the disk save has no file, which the report words as "in memory only".
    const char* save = cyc_disk_save_file();
    uint32_t n = cyc_disk_saves_written();
    printf("fds: side %d in the drive at exit, %u disk bytes written, %u disk save%s written%s%s, %llu FDS events "
           "recorded\n",
           fds_current_side(), fds_bytes_written(), n, plural(n), save ? " to " : " (no --save-file: in memory only)",
           save ? save : "", (unsigned long long)cyc_ring_count());
    FdsHleStatus st;
    fds_hle_status(&st);
    // Sets two load times side by side: the load frames times the frame period, and the measured
    // load_time. With a period of 1/60 s, 120 load frames give 2.00 s, while an unpaced run may
    // take far less.
    printf("fds hle: %s; %u disk-ID request%s seen, %u auto swap%s, %u disk bump%s, %u load span%s, %ld load frames "
           "(%.2f s at 60 fps) took %.2f s%s; run %.2f s\n",
           cyc_fds_hle_status_text(), st.id_requests, plural(st.id_requests), st.swaps, plural(st.swaps), st.bumps,
           plural(st.bumps), st.spans, plural(st.spans), h->load_frames, (double)h->load_frames * mach_frame_period(),
           h->load_time, o->realtime ? " (paced)" : " (unpaced)", cyc_perf_seconds() - h->start_time);
}

// Reads errno, so call it straight after the failure. Zero becomes EIO, which keeps a failure
// without a system error from being reported as success; callers clear errno first for that
// reason.
void cyc_output_failed(const char* path) {
    fprintf(stderr, "cannot write %s: %s\n", path, plat_error_text(errno ? errno : EIO));
}

bool cyc_output_close(FILE* f) {
    // Must be read before fclose, after which the stream is gone. The close still runs after an
    // earlier error, and its own result counts too, because buffered data may fail only when it is
    // flushed.
    bool failed = ferror(f) != 0;
    return (fclose(f) == 0) && !failed;
}

// Builds the whole text in memory and only then writes the file in one atomic step, so a failed
// fill never touches an existing file at path. Failures are reported here; the caller only sets
// its exit code.
bool cyc_output_write_text(const char* path, void (*fill)(FILE*, const CycOptions*), const CycOptions* o) {
    char* text = nullptr;
    size_t length = 0;
    FILE* f = open_memstream(&text, &length);
    bool ok = f != nullptr;
    errno = 0;
    if (f) {
        fill(f, o);
        // The close has to come first: open_memstream guarantees text and length only after a
        // flush or close.
        ok = cyc_output_close(f) && plat_write_file_atomic(path, text, length);
    }
    free(text);
    if (!ok) cyc_output_failed(path);
    return ok;
}

// Returns 0 for a good run, 1 for a failed accuracy test with nothing worse, 2 for a failed
// output, save or online refusal, and CYC_RUN_NEXT_PASS when the lobby self-test wants another
// pass. Failures only set code, so the later steps still run.
int cyc_headless_report(CycOptions* o, CycRun* run, CycHeadless* h) {
    int code = 0;
    trace_file = nullptr;
    if (o->spam_page >= 0) {
        int results = 0, passed = 0;
        cyc_test_spam_counts(&results, &passed);
        printf("spam: %d results, %d passed, %d failed\n", results, passed, results - passed);
    }
    print_cycle_report(o, h);
    // Saved before the disk report, which prints the number of saves written. The result is held
    // in disk_ok and joins the battery results further down.
    bool disk_ok = cyc_disk_save(3);
    if (fds_is_loaded()) print_disk_report(o, h);
    // Error messages below go to stderr. Flushing first keeps the report ahead of them when both
    // streams end in the same place.
    fflush(stdout);

    // The lambda captures nothing, as it must convert to a plain function pointer; the ring range
    // reaches it through the options argument.
    if (o->ring_out &&
        !cyc_output_write_text(o->ring_out, [](FILE* f, const CycOptions* op) {
            cyc_ring_dump(f, (uint32_t)op->ring_first, (uint32_t)op->ring_last);
        }, o))
        code = 2;
    if (h->frame_log) {
        if (!cyc_output_close(h->frame_log)) {
            cyc_output_failed(o->frame_log);
            code = 2;
        }
        h->frame_log = nullptr;
        // The mid-frame log works through these globals. They are reset with the log closed, so
        // that no later frame stops at a line for it.
        if (o->frame_log_midframe) {
            line_callback = nullptr;
            stop_line = -1;
        }
    }
    // Clears what earlier calls left behind, so the message names this write's error or falls back
    // to EIO.
    errno = 0;
    if (o->miss_log && !cyc_miss_log_write(o->miss_log)) {
        cyc_output_failed(o->miss_log);
        code = 2;
    }
    if (o->capture_log) {
        errno = 0;
        long variants = cyc_capture_log_write(o->capture_log, cyc_descriptor()->program_name);
        // Only a negative count is a failure; 0 is a log written with no variants.
        if (variants < 0) {
            cyc_output_failed(o->capture_log);
            code = 2;
        } else {
            printf("capture-log: %llu RAM instructions ran with no view this run; %ld instruction variants -> %s\n",
                   (unsigned long long)cyc_capture_ram_instructions(), variants, o->capture_log);
        }
    }
    if (o->ram_view_list &&
        !cyc_output_write_text(o->ram_view_list, [](FILE* f, const CycOptions*) { cyc_view_list_write(f); }, o))
        code = 2;
    if (h->wav) {
        // The final sample count is known only now, so the header is written before the file is
        // closed and put in place.
        cyc_wav_header(h->wav, h->audio_rate, h->wav_samples);
        if (!plat_replace_close(&h->wav_r, true)) {
            cyc_output_failed(o->wav_out);
            code = 2;
        }
        h->wav = nullptr;
    }
    if (h->hash_file && !plat_replace_close(&h->hash_r, true)) {
        cyc_output_failed(o->hash_out);
        code = 2;
    }
    if (h->trace_out && !plat_replace_close(&h->trace_r, true)) {
        cyc_output_failed(o->trace_out);
        code = 2;
    }
    // The streams ended with their replace handles; clearing the pointers keeps anything from
    // using them again.
    h->hash_file = h->trace_out = nullptr;
    trace_on = 0;
    errno = 0;
    if (o->screenshot && !cyc_png_write(o->screenshot, mach_frame_rgba(), 256, 240)) {
        cyc_output_failed(o->screenshot);
        code = 2;
    }
    // h->frame counts the frames run, so the last picture is number h->frame - 1. The time is in
    // milliseconds: 60 frames give about 998.4. A failure here joins those counted during the run,
    // so one message covers them all.
    if (o->present_out &&
        !cyc_present_screenshot(o->present_out, h->frame - 1, (double)h->frame * 1000.0 / 60.0988, 0))
        h->present_failures++;
    if (h->present_failures) {
        fprintf(stderr, "--present-out: %ld pictures could not be written\n", h->present_failures);
        code = 2;
    }
    // Takes in write failures noted while frames were still running.
    if (h->output_failed) code = 2;
    cyc_zapper_script_free();
    cyc_input_script_free();

    // Saves: disk save, then the cartridge and Datach battery saves.
    bool saves_ok = disk_ok;
    // Both battery saves are tried whatever failed before, so one bad path does not cost the other
    // save. Slot 0 is the cartridge and slot 1 the Datach, as in the loads at start.
    if (!cyc_battery_save(run->save_path, 0)) saves_ok = false;
    if (!cyc_battery_save(run->datach_path, 1)) saves_ok = false;
    if (!saves_ok) code = 2;

    nes_netplay_judge_end();
    // Copied into run before online play is stopped, because the text is needed afterwards for the
    // exit code and the lobby's return.
    snprintf(run->refusal, sizeof run->refusal, "%s", nes_netplay_refusal_reason());
    nes_netplay_stop();
    if (run->refusal[0]) code = 2;

    if (nes_lobby_selftest_mode() != 0) {
        const char* env = getenv("NES_LOBBY_SELFTEST_ROUNDS");
        int passes = env ? atoi(env) : 1;
        nes_lobby_return_after_match(nullptr, run->refusal);
        nes_lobby_selftest_report(o->pass);
        // Compares the pass just finished and then counts up. From pass 0 with the default limit
        // of 1, the first report asks for another pass and the second, with old at 1, goes on to
        // shut the lobby down.
        int old = o->pass++;
        if (old < passes) return CYC_RUN_NEXT_PASS;
        nes_lobby_shutdown();
    }

    if (o->acccoin) {
        const CartHeader& hd = run->image.header;
        // Results are read from machine RAM and the test list from the PRG data inside the image,
        // so run->image.bytes must still be held here.
        AccCoinReport r = cyc_test_accuracycoin_report(run->image.bytes + hd.data_offset, hd.prg_size, mach_ram(), stdout, false);
        // Tests that did not run count as failures. Code 1 is set only over 0, so it never hides a
        // 2 from a failed output or save.
        if ((r.failed > 0 || r.not_run > 0) && code == 0) code = 1;
        if (cyc_test_accuracycoin_never_started()) {
            printf("AccuracyCoin: START did not begin the run-all pass within %d frames (not the AccuracyCoin "
                   "ROM?)\n",
                   (int)ACCCOIN_WAIT_FRAMES);
            if (code == 0) code = 1;
        }
    }
    fflush(stdout);
    return code;
}
