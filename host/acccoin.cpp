// AccuracyCoin run-all autopilot and its result report.
#include "host/acccoin.h"
#include "host/acccoin_table.h"
#include "machine/machine.h"
#include <cstring>

// Turns console RAM into one controller byte per frame, walking a zeroed state from the menu wait
// through START attempts and the running pass to a settling wait and the finish. Afterwards the
// report walks the ROM's page table and sorts result bytes into passed, failed, skipped or not
// run. The process-wide functions share one autopilot state, which has to be cleared before a run,
// then stepped and polled.
enum : uint16_t { RAM_MENU_PAGE = 0x14, RAM_RUN_ALL = 0x35, RAM_MENU_READY = 0xEC };

// Only the per-phase counter restarts; start_frames runs on, which is what lets phases 1 and 2
// share a cap.
static void enter(AccCoinAutopilot* s, int phase) {
    s->phase = phase;
    s->frames_in_phase = 0;
}

static void give_up(AccCoinAutopilot* s) {
    s->done = 1;
    s->timed_out = 1;
    enter(s, 5);
}

uint8_t cyc_test_accuracycoin_autopilot(AccCoinAutopilot* s, const uint8_t* ram) {
    int n = ++s->frames_in_phase;
    bool ready = ram[RAM_MENU_READY] >= 10;
    switch (s->phase) {
    case 0:
        if (ready && n > 30) {
            enter(s, 1);
        } else if (n > ACCCOIN_WAIT_FRAMES) {
            give_up(s);
        }
        return 0;
    case 1:
        // A ROM whose menu looks ready but never starts the pass would cycle
        // through phases 1 and 2 for ever: they share one cap.
        if (++s->start_frames > ACCCOIN_WAIT_FRAMES) {
            s->never_started = 1;
            give_up(s);
            return 0;
        }
        // The fourth call changes phase but still returns $10, so START is held for four calls.
        if (n >= 4) enter(s, 2);
        return 0x10;
    case 2:
        if (ram[RAM_RUN_ALL] == 1) {
            enter(s, 3);
        } else if (++s->start_frames > ACCCOIN_WAIT_FRAMES) {
            s->never_started = 1;
            give_up(s);
        } else if (n > 120) {
            // No start after 121 calls without a button means pressing again, so one round takes
            // about 125 calls.
            enter(s, 1);
        }
        return 0;
    case 3:
        // Sixty calls in a row must look finished; one that does not restarts the count.
        s->stable_frames = ram[RAM_RUN_ALL] == 0 && ready ? s->stable_frames + 1 : 0;
        if (s->stable_frames >= 60) {
            enter(s, 4);
        } else if (n > 72000) {
            // An overrunning pass still goes through phase 4, so done follows only after the same
            // settling wait.
            s->timed_out = 1;
            enter(s, 4);
        }
        return 0;
    case 4:
        if (n > 120) {
            s->done = 1;
            enter(s, 5);
        }
        return 0;
    default:
        return 0;
    }
}

// '7' is 55, so 10 gives 65, which is 'A', and 35 gives 'Z'.
static char code_char(unsigned code) { return (char)(code < 10 ? '0' + code : '7' + code); }

AccCoinReport cyc_test_accuracycoin_report(const uint8_t* prg, uint32_t prg_size, const uint8_t* ram, FILE* out,
                                           bool verbose) {
    AccCoinReport r;
    memset(&r, 0, sizeof r);
    AccTable t = {prg, prg_size};
    int pages = acc_page_count(&t);
    for (int page = 0; page < pages; page++) {
        char title[96];
        uint32_t cursor = acc_page_begin(&t, page, title, (int)sizeof title);
        if (verbose && out) fprintf(out, "Page %d: %s\n", page + 1, title);
        AccRow row;
        while (acc_next_row(&t, &cursor, &row)) {
            if ((row.result >> 8) == 0x03) continue;
            r.total++;
            uint8_t v = ram[row.result & 0x7FF];
            const char* status;
            char suffix[16] = "";
            // $FF has bit 0 set, so it must be tested before the pass case. For the rest, the bits
            // from 2 up are the code: $09 passes with code 2, $0E fails with error 3.
            if (v == 0xFF) {
                status = "SKIP";
                r.skipped++;
            } else if (v & 1) {
                status = "PASS";
                r.passed++;
                if (v >> 2) snprintf(suffix, sizeof suffix, " (code %c)", code_char(v >> 2));
            } else if (v & 2) {
                status = "FAIL";
                r.failed++;
                snprintf(suffix, sizeof suffix, " (error %c)", code_char(v >> 2));
            } else {
                status = "----";
                r.not_run++;
            }
            // Without verbose, only rows with bit 0 clear are listed, so skipped rows show just in
            // the totals.
            if (out && (verbose || !(v & 1)))
                fprintf(out, "  [%s] %-28s $%03X=%02X%s\n", status, row.name, row.result, v, suffix);
        }
    }
    if (out)
        fprintf(out, "AccuracyCoin: %d/%d passed, %d failed, %d skipped, %d not run\n", (int)r.passed, (int)r.total,
                (int)r.failed, (int)r.skipped, (int)r.not_run);
    return r;
}

uint16_t cyc_test_result_address(const uint8_t* prg, uint32_t prg_size, int page, int row) {
    AccTable t = {prg, prg_size};
    if (page < 0 || row < 0 || page >= acc_page_count(&t)) return 0;
    uint32_t cursor = acc_page_begin(&t, page, nullptr, 0);
    AccRow r;
    // Rows count from 0 and include those the report leaves out; a row past the page's end gives
    // 0.
    for (int i = 0; acc_next_row(&t, &cursor, &r); i++)
        if (i == row) return r.result;
    return 0;
}

static AccCoinAutopilot autopilot;

void cyc_test_accuracycoin_clear() { memset(&autopilot, 0, sizeof autopilot); }

uint8_t cyc_test_accuracycoin_step(long) { return cyc_test_accuracycoin_autopilot(&autopilot, mach_ram()); }

bool cyc_test_accuracycoin_done() { return autopilot.done != 0; }

bool cyc_test_accuracycoin_timed_out() { return autopilot.timed_out != 0; }

bool cyc_test_accuracycoin_never_started() { return autopilot.never_started != 0; }
