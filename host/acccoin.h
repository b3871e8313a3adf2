// AccuracyCoin drivers: the run-all autopilot with its report over the
// ROM's page table, and the menu-steering button masher (--spam).
#pragma once
#include <cstdint>
#include <cstdio>

struct AccCoinAutopilot {
    int32_t phase;
    int32_t frames_in_phase;
    int32_t stable_frames;
    int32_t start_frames;   // frames spent in phases 1 and 2 together
    uint8_t done;
    uint8_t timed_out;
    uint8_t never_started;  // START never began the run-all pass
};

// Frames the menu wait (phase 0) and the START attempts (phases 1 and 2
// together) may take before the autopilot gives up.
enum { ACCCOIN_WAIT_FRAMES = 3600 };

struct AccCoinReport {
    uint32_t passed, failed, skipped, not_run, total;
};

struct SpamDriver {
    int32_t phase;
    int32_t frames_in_phase;
    int32_t page;
    int32_t row;
    uint32_t random;
    uint16_t watch[2];
    uint8_t last[2];
    int32_t results;
    int32_t passed;
    int32_t frames_run;
    uint8_t dpad;
};

uint8_t cyc_test_accuracycoin_autopilot(AccCoinAutopilot* state, const uint8_t* ram);
AccCoinReport cyc_test_accuracycoin_report(const uint8_t* prg, uint32_t prg_size, const uint8_t* ram, FILE* out,
                                           bool verbose);
uint16_t cyc_test_result_address(const uint8_t* prg, uint32_t prg_size, int page, int row);
void cyc_test_spam_init(SpamDriver* state, const uint8_t* prg, uint32_t prg_size, int page, int row, uint32_t seed,
                        bool dpad);
uint8_t cyc_test_spam_step(SpamDriver* state, const uint8_t* ram, FILE* out);

// Process-wide drivers of the headless loop (state cleared before a run).
void cyc_test_accuracycoin_clear();
uint8_t cyc_test_accuracycoin_step(long frame);
bool cyc_test_accuracycoin_done();
bool cyc_test_accuracycoin_timed_out();
bool cyc_test_accuracycoin_never_started();
bool cyc_test_spam_setup(const uint8_t* prg, uint32_t prg_size, int page, int row, uint32_t seed, bool dpad);
uint8_t cyc_test_spam_step(long frame);
void cyc_test_spam_counts(int* results, int* passed);
