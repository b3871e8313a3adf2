// Prediction tolerance: how an invented input row compares with the real row
// that arrived later (verdicts 0..9; 0 and 1 ask for a correction), with a
// tolerance profile for analog sticks and optional host hooks.
#pragma once
#include <cstdint>

struct QnetPredictSample {
    uint32_t tick;
    uint16_t buttons;
    int8_t axis_x, axis_y;
    uint8_t predicted; // 0/1
};

struct QnetPredictTolerance {
    int deadzone;          // both magnitudes at most this: the stick is centred
    int reserved1;         // not read
    int fine;              // verdict 5: both axis differences at most this
    int coarse;            // verdicts 6 and 7: both axis differences at most this
    int active;            // an axis beyond this deflects the stick
    int direction;         // axes below this need not point the same way
    int reserved2;         // not read
    int digital_center;    // mode 0: x beyond this must not point the opposite way
    int digital_tolerance; // mode 0: both axis differences at most this
    int far;               // mode 1: both x magnitudes on the same side of this
    int sentinel;          // mode 1: an axis at +/- this excludes the tolerant verdicts; 0 off
};

// Optional predicates of a host with analog input; each absent one declines.
struct QnetPredictHooks {
    void* user;
    int (*exact)(void* user, const QnetPredictSample* predicted, const QnetPredictSample* real);        // 1
    int (*same_buttons)(void* user, const QnetPredictSample* predicted, const QnetPredictSample* real); // 3
    int (*distance)(void* user, int dx, int dy, int fine, int predicted);                              // 4
    int (*veto)(void* user, int dx, int dy, int fine, int predicted);                                  // 0
    int (*coarse)(void* user, const QnetPredictSample* predicted, const QnetPredictSample* real);       // 7
    int (*digital)(void* user, const QnetPredictSample* predicted, const QnetPredictSample* real);      // 8
};

void qnet_predict_tolerance_init(QnetPredictTolerance* profile);
bool qnet_predict_overshoot(const QnetPredictSample* predicted, const QnetPredictSample* real,
                            const QnetPredictTolerance* profile);
// Verdict 0..9 of `predicted` against `real`; mode 1 for analog rows, 0 digital.
int qnet_predict_compare(const QnetPredictSample* predicted, const QnetPredictSample* real, int mode,
                         const QnetPredictTolerance* profile, const QnetPredictHooks* hooks);
