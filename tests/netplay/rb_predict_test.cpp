// Prediction tolerance: the verdict table of qnet_predict_compare in both
// modes with the default profile, overshoot, the hooks, and the engine's
// classification (every differing invented row is corrected).
#include <gtest/gtest.h>
#include "netplay/rb_ledger.h"
#include "netplay/rb_predict.h"

namespace {

// Axes are narrowed to int8_t, so x and y must stay within -128..127. The default tick gives both
// samples of a pair the same tick unless a test changes it.
QnetPredictSample sample(uint16_t buttons, int x, int y, bool predicted = false, uint32_t tick = 7) {
    return QnetPredictSample{tick, buttons, static_cast<int8_t>(x), static_cast<int8_t>(y),
                             static_cast<uint8_t>(predicted ? 1 : 0)};
}

// Stateless hooks that accept whatever they are given. The distance and veto hooks take four ints,
// so they need the second form.
int yes(void*, const QnetPredictSample*, const QnetPredictSample*) { return 1; }
int yes_distance(void*, int, int, int, int) { return 1; }

TEST(RbPredict, DefaultProfile) {
    QnetPredictTolerance t;
    qnet_predict_tolerance_init(&t);
    // Paired with got by position, so both lists must keep the same order; a failure prints the
    // index.
    const int want[11] = {12, 14, 3, 12, 12, 8, 14, 4, 40, 56, 85};
    const int got[11] = {t.deadzone, t.reserved1, t.fine, t.coarse, t.active, t.direction,
                         t.reserved2, t.digital_center, t.digital_tolerance, t.far, t.sentinel};
    for (int i = 0; i < 11; ++i) EXPECT_EQ(want[i], got[i]) << i;
}

TEST(RbPredict, VerdictTableWithoutHooks) {
    struct Case {
        const char* what;
        QnetPredictSample p, r;
        // The mode passed to the compare, then the verdict expected back.
        int mode, verdict;
    } cases[] = {
        {"identical", sample(5, 40, 0), sample(5, 40, 0), 1, 2},
        {"identical, invented, no exact hook", sample(5, 0, 0, true), sample(5, 0, 0), 1, 2},
        {"different buttons", sample(5, 0, 0, true), sample(6, 0, 0), 1, 0},
        {"fine difference", sample(5, 40, 0), sample(5, 42, 0), 1, 5},
        {"coarse difference", sample(5, 40, 0), sample(5, 50, 0), 1, 6},
        {"beyond coarse", sample(5, 40, 0), sample(5, 53, 0), 1, 0},
        {"invented, no coarse hook", sample(5, 40, 0, true), sample(5, 42, 0), 1, 0},
        {"opposite directions", sample(5, 40, 20), sample(5, 40, -20), 1, 0},
        {"one side of far each", sample(5, 50, 0), sample(5, 60, 0), 1, 0},
        {"at the sentinel", sample(5, 85, 0), sample(5, 84, 0), 1, 0},
        {"real row centred", sample(5, 0, 0), sample(5, 3, 0), 1, 0},
        {"overshoot", sample(5, 60, 0), sample(5, 30, 0), 1, 0},
        {"digital: centred against deflected", sample(5, 3, 2), sample(5, 20, 0), 0, 0},
        {"digital: within the deadzone", sample(5, 3, 2), sample(5, 5, 0), 0, 9},
        {"digital: opposite x", sample(5, 10, 0), sample(5, -10, 0), 0, 0},
        {"digital: different buttons", sample(5, 0, 0), sample(4, 0, 0), 0, 0},
        {"digital: beyond the deadzone", sample(5, 20, 0), sample(5, 34, 0), 0, 0},
    };
    QnetPredictTolerance t;
    qnet_predict_tolerance_init(&t);
    // With null hooks the default limits decide: 40 against 42 is a gap of 2, within fine 3,
    // giving 5; a gap of 10 is within coarse 12, giving 6; a gap of 13 gives 0. At 85 against 84
    // the gap is only 1, yet the sentinel row still expects 0.
    for (const Case& c : cases) EXPECT_EQ(c.verdict, qnet_predict_compare(&c.p, &c.r, c.mode, &t, nullptr)) << c.what;
}

TEST(RbPredict, OvershootAndDeadzone) {
    QnetPredictTolerance t;
    qnet_predict_tolerance_init(&t);
    QnetPredictSample p = sample(0, 60, 0), r = sample(0, 30, 0);
    EXPECT_TRUE(qnet_predict_overshoot(&p, &r, &t));
    r = sample(0, 50, 0);
    EXPECT_FALSE(qnet_predict_overshoot(&p, &r, &t));
    // Both axes sit exactly on the deadzone of 12, which still counts as centred.
    p = sample(0, 12, -12);
    EXPECT_FALSE(qnet_predict_overshoot(&p, &r, &t)) << "a centred prediction never overshoots";
    // 13 is one past the deadzone, while the real row's 12 is still inside it.
    p = sample(0, 13, 0);
    r = sample(0, 0, 12);
    EXPECT_TRUE(qnet_predict_overshoot(&p, &r, &t)) << "against a centred real row";
    // Changed only after the last overshoot check, since those rely on the default deadzone.
    t.deadzone = 0;
    p = sample(5, 3, 0);
    r = sample(5, 3, 0);
    // The ticks now differ (7 against 8) while buttons and axes still match.
    r.tick = 8;
    EXPECT_EQ(9, qnet_predict_compare(&p, &r, 0, &t, nullptr)) << "deadzone 0: equal axes only";
}

TEST(RbPredict, HooksGiveTheirVerdicts) {
    QnetPredictTolerance t;
    qnet_predict_tolerance_init(&t);
    QnetPredictHooks h{};
    h.exact = yes;
    QnetPredictSample p = sample(5, 0, 0, true), r = sample(5, 0, 0);
    EXPECT_EQ(1, qnet_predict_compare(&p, &r, 1, &t, &h));
    // Clearing the whole struct before each case leaves one hook set, so the verdict can be traced
    // to it.
    h = QnetPredictHooks{};
    h.same_buttons = yes;
    r = sample(5, 30, 0);
    EXPECT_EQ(3, qnet_predict_compare(&p, &r, 1, &t, &h));
    h = QnetPredictHooks{};
    h.distance = yes_distance;
    p = sample(5, 40, 0, true);
    r = sample(5, 45, 0);
    EXPECT_EQ(4, qnet_predict_compare(&p, &r, 1, &t, &h));
    h = QnetPredictHooks{};
    h.veto = yes_distance;
    // The row now counts as real. The table accepts a wider gap, 40 against 50, for real rows, so
    // the 0 here comes from the veto.
    p.predicted = 0;
    EXPECT_EQ(0, qnet_predict_compare(&p, &r, 1, &t, &h));
    h = QnetPredictHooks{};
    h.coarse = yes;
    // Invented again: the table gives 0 for such a row without a coarse hook, and the hook turns
    // that into 7.
    p.predicted = 1;
    EXPECT_EQ(7, qnet_predict_compare(&p, &r, 1, &t, &h));
    h = QnetPredictHooks{};
    h.digital = yes;
    p = sample(5, 3, 2);
    // Buttons differ and x goes from 3 to 20, either of which gives 0 in the table; the digital
    // hook overrides both.
    r = sample(6, 20, 0);
    EXPECT_EQ(8, qnet_predict_compare(&p, &r, 0, &t, &h));
}

TEST(RbPredict, EngineClassificationCorrectsEveryDifference) {
    QnetRbRow predicted{}, real{};
    predicted.tick = real.tick = 9;
    predicted.predicted = 1;
    predicted.present = real.present = 1;
    predicted.buttons = real.buttons = 3;
    predicted.axis_x = 40;
    real.axis_x = 42;
    EXPECT_EQ(0, qnet_rb_classify_prediction(nullptr, &predicted, &real, 1));
    // Restoring the axis leaves the buttons, 3 against 1, as the only difference under test.
    real.axis_x = 40;
    real.buttons = 1;
    EXPECT_EQ(0, qnet_rb_classify_prediction(nullptr, &predicted, &real, 1));
    real.buttons = 3;
    EXPECT_EQ(2, qnet_rb_classify_prediction(nullptr, &predicted, &real, 1));
}

} // namespace
