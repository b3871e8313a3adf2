// Headless frame loop: output files, scripts and drivers, the per-frame
// order of input, frame, hash line and dumps, then the exit report. An
// output that cannot be created is an error: at set-up the run ends before
// any frame, during the run it gives exit code 2 once the saves are written.
#include "engine/capture.h"
#include "engine/cheat.h"
#include "engine/misslog.h"
#include "engine/present.h"
#include "engine/ring.h"
#include "engine/runner.h"
#include "engine/state.h"
#include "engine/trace.h"
#include "game/module/module.h"
#include "host/acccoin.h"
#include "host/clock.h"
#include "host/disk_host.h"
#include "host/entry/cli.h"
#include "host/entry/headless.h"
#include "host/files.h"
#include "host/input.h"
#include "host/netplay.h"
#include "host/zapper.h"
#include "machine/bus.h"
#include "machine/disk/fds.h"
#include "machine/machine.h"
#include "machine/ppu.h"
#include "platform/crash.h"
#include "platform/input_files.h"
#include "platform/numbered_path.h"
#include "platform/png.h"
#include "platform/signals.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Carries a headless run from set-up to exit code. set_up opens the outputs and loads the scripts,
// then cyc_headless_run repeats input, frame and outputs until a frame limit, a finished test, the
// online session or a stop request ends it, and cyc_headless_report supplies the code. CycHeadless
// holds what the steps share: open files, the frame number, the pacing deadline and failure marks.
// Offline the loop counts frames itself; online it takes the number from frame_counter, and replay
// ticks skip the hash line, the WAV data and the frame outputs.
static const double kNtscFps = 60.0988;

static int cannot_write(const char* path) {
    cyc_output_failed(path);
    return 2;
}

// Returns CYC_RUN_CONTINUE or an exit code. An early return leaves the files opened so far in h,
// and the caller closes them. The order matters: loading a state sets h->frame, which the Zapper
// script needs to skip its past steps.
static int set_up(CycOptions* o, CycRun* run, CycHeadless* h) {
    // 1-2: hash and trace files.
    if (o->hash_out) {
        if (!plat_stream_open(o->hash_out, &h->hash_r)) return cannot_write(o->hash_out);
        h->hash_file = h->hash_r.f;
        // The hash line prints trace_hash, so tracing goes on even when no trace file was asked
        // for.
        trace_on = 1;
    }
    if (o->trace_out && o->trace_frame >= 0) {
        if (!plat_stream_open(o->trace_out, &h->trace_r)) return cannot_write(o->trace_out);
        h->trace_out = h->trace_r.f;
        trace_on = 1;
    }
    // 3: capture and miss logs.
    if (o->capture_log) cyc_capture_enable();
    if (o->miss_log && !cyc_miss_log_enable()) {
        fprintf(stderr, "miss-log: out of memory\n");
        return 2;
    }
    // 4: frame log.
    if (o->frame_log) {
        h->frame_log = fopen(o->frame_log, "wb");
        if (!h->frame_log) return cannot_write(o->frame_log);
        cyc_frame_log_header(h->frame_log);
        if (o->frame_log_midframe) {
            cyc_frame_log_set_range(h->frame_log, o->frame_log_first, o->frame_log_last);
            // In this mode the line callback does the recording, and the main loop leaves out its
            // own record after the frame.
            line_callback = cyc_frame_log_midframe;
            stop_line = 240;
        }
    }
    // 5-6: audio rate, online admission.
    h->audio_rate = game_module_audio_rate(48000);
    if (nes_netplay_admit() != 0) {
        // The reason is printed before nes_netplay_stop ends the session it belongs to.
        fprintf(stderr, "[cycle netplay] start refused: %s\n", nes_netplay_refusal_reason());
        nes_netplay_stop();
        return 2;
    }
    // 7: WAV capture.
    if (o->wav_out) {
        // A machine without audio output is no error: h->wav stays null, the message is printed
        // and the run goes on without a WAV file.
        if (mach_audio_enable(h->audio_rate)) {
            if (!plat_stream_open(o->wav_out, &h->wav_r)) return cannot_write(o->wav_out);
            h->wav = h->wav_r.f;
            // The length is not known yet, so the header starts with 0 samples while drain_audio
            // counts them in wav_samples.
            cyc_wav_header(h->wav, h->audio_rate, 0);
            printf("audio: %d Hz, %s output stage%s\n", h->audio_rate, mach_console_model_name(mach_console_model()),
                   (!o->console_given || o->console == 0) ? " (the board's default)" : "");
        } else {
            fprintf(stderr, "%s has no audio output\n", mach_product_name());
        }
    }
    // 8: test drivers.
    cyc_test_accuracycoin_clear();
    if (o->spam_page >= 0) {
        const CartHeader& hd = run->image.header;
        const uint8_t* prg = run->image.bytes + hd.data_offset;
        if (!cyc_test_spam_setup(prg, hd.prg_size, o->spam_page, o->spam_row, o->spam_seed, !o->spam_no_dpad))
            return 2;
    }
    // 9: input script.
    if (o->input && !cyc_input_script_load(o->input)) return 2;
    plat_inputs_note_path(o->input, "--input");
    // 10: save state.
    if (o->load_state) {
        char message[256];
        if (!cyc_state_load_file(o->load_state, message, sizeof message)) {
            fprintf(stderr, "--load-state %s: %s\n", o->load_state, message);
            return 2;
        }
        plat_inputs_note_path(o->load_state, "--load-state");
        game_module_state_loaded();
        // The frame limit is an absolute number, not a count from here: a state at frame 500 with
        // a limit of 600 runs 100 frames offline.
        h->frame = cyc_disk_state_frame();
        // Commands and cheats scheduled before the loaded frame belong to the past; without these
        // two calls they would still be pending when the loop starts.
        cyc_disk_commands_skip_before(h->frame);
        cyc_cheat_fast_forward(h->frame);
        // The loop does not tick the swap controller in an exact replay, so a swap left pending
        // would never finish.
        if (cyc_replay_exact && fds_is_loaded()) cyc_disk_swap_cancel(cyc_disk_controller());
        printf("state: loaded %s, continuing at frame %ld\n", o->load_state, h->frame);
    }
    // 11: Zapper script.
    if (o->zapper_input) {
        ZapperState zs;
        memset(&zs, 0, sizeof zs);
        mach_zapper_state(&zs);
        if (zs.port == 0) {
            fprintf(stderr, "--zapper-input needs a Zapper port\n");
            return 2;
        }
        if (!cyc_zapper_script_load(o->zapper_input)) return 2;
        plat_inputs_note_path(o->zapper_input, "--zapper-input");
        cyc_zapper_script_skip_before(h->frame);
    }
    // 12: extra scanlines again (a loaded state may have changed them).
    if (o->extra_scanlines >= 0 && !nes_netplay_active() && !mach_set_extra_scanlines(o->extra_scanlines)) {
        // Reached when an offline run asked for a count of 0 or more and the machine refused it.
        fprintf(stderr, "--extra-scanlines requires an MMC1, UxROM or MMC3 cartridge\n");
        return 2;
    }
    // Interrupts end the loop at a frame boundary, through the report and saves.
    plat_stop_clear();
    // Installed after the clear; the other way round, a signal arriving between the two calls
    // would be lost.
    plat_stop_signals_install(PLAT_SIGINT | PLAT_SIGTERM | PLAT_SIGHUP);
    // 13: clocks.
    h->start_time = cyc_perf_seconds();
    // The first deadline starts here, so time spent on set-up does not count as a delay to catch
    // up.
    h->pace = h->start_time;
    return CYC_RUN_CONTINUE;
}

static void publish_script_input(long frame) {
    CycPadState pads;
    memset(&pads, 0, sizeof pads);
    cyc_input_script_apply(frame, &pads);
    uint8_t effective[4];
    // An override replaces the base byte for the game module, while the machine's own pads get the
    // base bytes.
    for (int i = 0; i < 4; i++) effective[i] = pads.override_set[i] ? pads.override_bytes[i] : pads.base[i];
    game_module_set_pads(effective, 4);
    game_module_set_ext_pads(pads.ext, 4);
    uint8_t two[2] = {pads.base[0], pads.base[1]};
    game_module_input(two);
    // Set after game_module_input, so the machine gets the two bytes as they stand once that call
    // has returned.
    mach_set_pad(0, two[0]);
    mach_set_pad(1, two[1]);
}

// Load accounting (frames the disk HLE was busy, and their time) and pacing.
static void pace_frame(const CycOptions* o, CycHeadless* h, double t0) {
    const bool busy = fds_is_loaded() && fds_hle_active();
    const bool fast = busy && cyc_disk_fast_load_active();
    if (busy) {
        h->load_frames++;
        // Without a wait the time is added here; a paced frame adds it at the end, so that its
        // sleep is included. Adding it in both places would count the frame twice.
        if (!o->realtime || fast) h->load_time += cyc_perf_seconds() - t0;
    }
    if (!o->realtime || h->replay_tick) return;
    if (fast) {
        // The deadline moves to the present during fast loading. Left behind, it would make the
        // following frames run without a wait until they had caught up.
        h->pace = cyc_perf_seconds();
        return;
    }
    double period = mach_frame_period();
    // The deadline advances by one period per frame rather than restarting from now, so a late
    // frame is made up by shorter waits after it.
    h->pace += period;
    for (;;) {
        double left = h->pace - cyc_perf_seconds();
        if (left <= 0) break;
        // Sleeps to about 1 ms before the deadline and polls the clock for the rest, because a
        // sleep can overrun. With 10 ms left it sleeps 9 ms; with 2 ms or less it just polls.
        if (left > 0.002) cyc_sleep_seconds(left - 0.001);
    }
    if (busy) h->load_time += cyc_perf_seconds() - t0;
}

// Called after the frame, so the registers and hashes describe the state it ended in. Replay ticks
// are left out by the caller, so a frame run again adds no second line.
static void write_hash_line(FILE* f, long frame) {
    CpuSnapshot s;
    cyc_cpu_snapshot(&s);
    fprintf(f, "%ld trace=%016llX mem=%016llX PC=%04X A=%02X X=%02X Y=%02X S=%02X P=%02X int=%u%u cycles=%llu hw=%016llX\n",
            frame, (unsigned long long)trace_hash, (unsigned long long)mach_mem_hash(), s.pc, s.a, s.x, s.y, s.s,
            s.p, (unsigned)s.nmi_pending, (unsigned)s.irq_pending, (unsigned long long)mach_cycles(),
            (unsigned long long)mach_state_hash());
}

static void drain_audio(CycHeadless* h) {
    // Static to keep 8 KB off the stack; the function must therefore not run on two threads at
    // once.
    static int16_t buffer[4096];
    for (;;) {
        int n = mach_audio_read(buffer, 4096);
        if (n <= 0) break;
        game_module_audio(buffer, n);
        // The module still receives the samples of a replay tick, but writing them to the WAV file
        // would put the same stretch of sound in twice.
        if (h->wav && !h->replay_tick) {
            fwrite(buffer, sizeof(int16_t), (size_t)n, h->wav);
            h->wav_samples += n;
        }
    }
}

// Frame outputs after a frame (not for replay ticks). A failed output marks
// the run for exit code 2; the run goes on to the report and the saves.
static void frame_outputs(const CycOptions* o, CycHeadless* h) {
    // The number of the frame just run; the caller raises h->frame after this function.
    long f = h->frame;
    if (o->state_out && f == o->state_frame &&
        !cyc_output_write_text(o->state_out, [](FILE* t, const CycOptions*) { mach_state_dump(t); }, o))
        h->output_failed = true;
    // Uses f + 1 because the picture belongs to the end of the frame: frame 59 gives about 998 ms.
    // Frame 0 satisfies the modulo test, so an interval of 60 writes frames 0, 60, 120 and so on.
    if (o->present_out && o->present_every > 0 && f % o->present_every == 0 &&
        !cyc_present_screenshot(o->present_out, f, (double)(f + 1) * 1000.0 / kNtscFps, 1))
        h->present_failures++;
    if (o->screenshot && o->shot_every > 0 && f % o->shot_every == 0) {
        char* path = cyc_numbered_path_new(o->screenshot, f);
        // The path is allocated for this frame and freed below. If that fails, the error names the
        // pattern instead, and free accepts the null pointer.
        if (!path || !cyc_png_write(path, mach_frame_rgba(), 256, 240)) {
            cyc_output_failed(path ? path : o->screenshot);
            h->output_failed = true;
        }
        free(path);
    }
    if (o->mem_out && f == o->mem_frame &&
        !cyc_output_write_text(o->mem_out, [](FILE* t, const CycOptions*) { mach_mem_dump(t); }, o))
        h->output_failed = true;
    const CycStateSave* saves = cyc_state_saves();
    for (size_t i = 0; i < cyc_state_save_count(); i++) {
        // The whole list is searched, so several saves may name the same frame, and one that fails
        // does not stop the others.
        if (saves[i].frame != f) continue;
        char message[256];
        if (!cyc_state_save_file(saves[i].path, message, sizeof message)) {
            fprintf(stderr, "--save-state %s: %s\n", saves[i].path, message);
            h->output_failed = true;
            continue;
        }
        printf("state: saved %s after frame %ld\n", saves[i].path, f);
    }
}

int cyc_headless_run(CycOptions* o, CycRun* run) {
    CycHeadless h;
    // Files that were not asked for must read as null, because the loop and the clean-up test for
    // that.
    memset(&h, 0, sizeof h);
    int r = set_up(o, run, &h);
    if (r != CYC_RUN_CONTINUE) {
        // No frame ran: the files named keep what they held.
        plat_replace_close(&h.hash_r, false);
        plat_replace_close(&h.trace_r, false);
        plat_replace_close(&h.wav_r, false);
        if (h.frame_log) fclose(h.frame_log);
        return r;
    }

    for (;;) {
        if (plat_stop_requested()) break;  // also while an online frame waits
        // 1: online gate.
        h.replay_tick = false;
        bool online = nes_netplay_active();
        if (online) {
            // Reaching the limit online asks the session to drain instead of breaking off; the
            // loop goes on until nes_netplay_should_exit agrees.
            if (h.frame >= o->frames) nes_netplay_request_drain();
            if (nes_netplay_should_exit()) break;
            if (!nes_netplay_frame_pad(0)) {
                // No input for the next frame yet: wait a millisecond and try again, with no frame
                // run and no number advanced.
                cyc_sleep_seconds(0.001);
                continue;
            }
            h.frame = frame_counter;
            h.replay_tick = nes_netplay_tick_is_replay();
            uint8_t pads[2];
            nes_netplay_apply_rows(pads);
        }
        // 2: stop test.
        if (o->acccoin && cyc_test_accuracycoin_done()) break;
        // Tested before the frame, so a limit of 600 runs frames 0 to 599. With acccoin set, the
        // limit counts only if it was given explicitly; otherwise the test itself ends the run.
        if (!online && h.frame >= o->frames && (!o->acccoin || o->frames_given)) break;
        // 3: barcode.
        if (o->barcode && h.frame == o->barcode_frame) mach_barcode_scan(o->barcode, o->barcode_module_cycles);
        // 4: input.
        if (o->spam_page >= 0) {
            mach_set_pad(0, cyc_test_spam_step(h.frame));
        } else if (o->acccoin) {
            mach_set_pad(0, cyc_test_accuracycoin_step(h.frame));
        } else if (!online) {
            publish_script_input(h.frame);
        }
        // 5: trace target.
        trace_file = h.frame == o->trace_frame ? h.trace_out : nullptr;
        // 6: Zapper steps.
        int zx, zy, zt;
        while (cyc_zapper_script_next(h.frame, &zx, &zy, &zt)) mach_zapper_aim(zx, zy, zt != 0);
        // 7-8: scheduled disk commands, the disk-swap controller's tick.
        if (cyc_disk_commands_pending()) cyc_disk_commands_run(h.frame);
        // The time is computed from the frame number, not read from a clock, so the status display
        // lasts the same number of frames at any running speed: frame 600 is about 9984 ms.
        if (!cyc_replay_exact) cyc_disk_tick((uint64_t)((double)h.frame * 1000.0 / kNtscFps), h.frame);
        // 9: frame number for the frame log, start time.
        cyc_frame_log_set_frame(h.frame);
        // Taken after the input steps, so the load time covers cheats, the frame and the autosave,
        // plus the wait when paced.
        double t0 = cyc_perf_seconds();
        // 10: cheats.
        if (!online && cyc_cheat_scheduled()) cyc_cheat_frame(h.frame);
        // 11: the frame.
        game_module_frame_begin();
        cyc_run_frame();
        game_module_frame_end();
        // 12: disk autosave.
        cyc_disk_autosave_tick(h.frame + 1);
        // 13: load accounting and pacing.
        pace_frame(o, &h, t0);
        // 14: frame log (vblank mode).
        if (h.frame_log && !o->frame_log_midframe && h.frame >= o->frame_log_first &&
            (o->frame_log_last < 0 || o->frame_log_last >= h.frame))
            cyc_frame_log_record(h.frame_log, h.frame);
        // 15: hash line.
        if (h.hash_file && !h.replay_tick) write_hash_line(h.hash_file, h.frame);
        // 16: audio.
        if (h.wav || online) drain_audio(&h);
        if (online) nes_netplay_frame_done();
        // 17: frame outputs.
        if (h.replay_tick) {
            // A replay tick ends here: the number is read again from frame_counter, and the
            // deadline restarts so that the time spent on replaying is not made up by rushing
            // later frames.
            h.frame = frame_counter;
            h.pace = cyc_perf_seconds();
            continue;
        }
        frame_outputs(o, &h);
        h.frame++;
    }
    const int code = cyc_headless_report(o, run, &h);
    // An interrupted run ends with the signal's conventional code (128 + its
    // number), once the report and the saves are written.
    const int sig = plat_stop_signal();
    // Read after the report, so a signal that arrives while it is being written still counts. A
    // next pass takes priority over the signal.
    if (!sig || code == CYC_RUN_NEXT_PASS) return code;
    fprintf(stderr, "interrupted by %s after frame %ld of %d; outputs and saves written\n", plat_signal_name(sig),
            h.frame, o->frames);
    // Replaces the report's own code, even an error: an interrupt from the keyboard, signal 2,
    // gives 130.
    return 128 + sig;
}
