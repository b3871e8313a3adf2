// AccuracyCoin mash driver: steers the menu to one row, then presses A at
// random and counts the results of that row and the next.
#include "host/acccoin.h"
#include "machine/machine.h"
#include <cstring>

// Plays the test menu through controller bytes, one step per frame. The phases run in order: wait
// for the menu, reach the page, enter the row list, move to the row, then press A at random and
// watch the result bytes of two rows. The first four end when RAM shows the wanted state, not
// after a counted number of presses. cyc_test_spam_init must come before the first step; the
// command-line calls share one static driver.
enum : uint16_t { RAM_MENU_PAGE = 0x14, RAM_MENU_ROW = 0x16, RAM_MENU_READY = 0xEC };

// A state of 0 would stay 0, which is why a zero seed is replaced by 1. From 1 the three steps
// give 8193, 8193 and 270369.
static uint32_t next_random(SpamDriver* s) {
    uint32_t x = s->random;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    s->random = x;
    return x;
}

static void enter(SpamDriver* s, int phase) {
    s->phase = phase;
    s->frames_in_phase = 0;
}

void cyc_test_spam_init(SpamDriver* s, const uint8_t* prg, uint32_t prg_size, int page, int row, uint32_t seed,
                        bool dpad) {
    memset(s, 0, sizeof *s);
    s->page = page;
    s->row = row;
    s->random = seed ? seed : 1;
    s->watch[0] = cyc_test_result_address(prg, prg_size, page, row);
    s->watch[1] = cyc_test_result_address(prg, prg_size, page, row + 1);
    s->dpad = dpad ? 1 : 0;
}

uint8_t cyc_test_spam_step(SpamDriver* s, const uint8_t* ram, FILE* out) {
    s->frames_run++;
    s->frames_in_phase++;
    switch (s->phase) {
    case 0:
        if (ram[RAM_MENU_READY] >= 10 && s->frames_in_phase > 30) enter(s, 1);
        return 0;
    case 1:
        if (ram[RAM_MENU_PAGE] == (uint8_t)s->page) {
            enter(s, 2);
            return 0;
        }
        return next_random(s) & 1 ? 0x01 : 0;
    case 2:
        if (ram[RAM_MENU_ROW] != 0xFF) {
            enter(s, 3);
            return 0;
        }
        return next_random(s) & 1 ? 0x04 : 0;
    case 3:
        // 0xFF would pass this test, so phase 2 first waits until the row byte holds something
        // else.
        if (ram[RAM_MENU_ROW] >= (uint8_t)s->row) {
            enter(s, 4);
            if (out)
                fprintf(out, "spam: page %d row %d, results $%03X and $%03X\n", s->page + 1, s->row, s->watch[0],
                        s->watch[1]);
            return 0;
        }
        return next_random(s) & 1 ? 0x04 : 0;
    default:
        break;
    }
    for (int k = 0; k < 2; k++) {
        if (!s->watch[k]) continue;  // the page has no such row
        uint8_t v = ram[s->watch[k] & 0x7FF];
        uint8_t previous = s->last[k];
        s->last[k] = v;
        // A result counts when the byte leaves 3 for a value other than 0: 3 to 1 is a pass, 3 to
        // 0x0A a failure with error 0x0A >> 2 = 2.
        if (previous != 3 || v == 3 || v == 0) continue;
        s->results++;
        if (v & 1) s->passed++;
        else if (out)
            fprintf(out, "frame %ld: row %d FAIL error %u ($%03X=%02X) after %d results\n", (long)s->frames_run,
                    s->row + k, (unsigned)(v >> 2), s->watch[k], v, s->results);
    }
    uint8_t pad = next_random(s) & 1 ? 0x80 : 0;
    // On the wanted row this adds Down, elsewhere Up, which draws the cursor back from the row
    // below.
    if (s->dpad && (next_random(s) & 1)) pad |= ram[RAM_MENU_ROW] == (uint8_t)s->row ? 0x04 : 0x08;
    return pad;
}

static SpamDriver spam;

bool cyc_test_spam_setup(const uint8_t* prg, uint32_t prg_size, int page, int row, uint32_t seed, bool dpad) {
    cyc_test_spam_init(&spam, prg, prg_size, page, row, seed, dpad);
    if (spam.watch[0] == 0) {
        fprintf(stderr, "--spam: page %d has no row %d in this ROM's test table\n", page, row);
        return false;
    }
    return true;
}

uint8_t cyc_test_spam_step(long) { return cyc_test_spam_step(&spam, mach_ram(), stdout); }

void cyc_test_spam_counts(int* results, int* passed) {
    *results = spam.results;
    *passed = spam.passed;
}
