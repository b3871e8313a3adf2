// Prediction tolerance: invented input rows against the real ones.
#include "netplay/rb_predict.h"
#include <cstdlib>

namespace {

// Works in int, so an axis of -128 gives 128, which int8_t could not hold.
int mag(int8_t v) { return std::abs(static_cast<int>(v)); }
int sign(int8_t v) { return (v > 0) - (v < 0); }
int larger(int a, int b) { return a > b ? a : b; }

bool centred(const QnetPredictSample* s, const QnetPredictTolerance* t) {
    return mag(s->axis_x) <= t->deadzone && mag(s->axis_y) <= t->deadzone;
}

// One axis is enough. With the default profile active equals deadzone (12), so a stick is either
// centred or deflected; a profile that sets them apart opens a gap or an overlap between the two.
bool deflected(const QnetPredictSample* s, const QnetPredictTolerance* t) {
    return mag(s->axis_x) > t->active || mag(s->axis_y) > t->active;
}

// Matches the exact value on either axis: with 85, both 85 and -85 hit while 84 does not.
bool at_sentinel(const QnetPredictSample* s, const QnetPredictTolerance* t) {
    if (t->sentinel == 0) return false;
    auto hit = [&](int8_t v) { return v == static_cast<int8_t>(t->sentinel) || v == static_cast<int8_t>(-t->sentinel); };
    return hit(s->axis_x) || hit(s->axis_y);
}

// Small axes need not agree; larger ones must point the same way.
bool same_direction(int8_t p, int8_t r, const QnetPredictTolerance* t) {
    // With direction 8, a predicted 7 against a real -20 passes, but 8 against -20 fails.
    return mag(p) < t->direction || mag(r) < t->direction || sign(p) == sign(r);
}

// A missing hook counts as a refusal. Callers test h first because the argument h->distance is
// read through h before this body runs.
template <typename F, typename... A> bool accepts(const QnetPredictHooks* h, F fn, A... args) {
    return h && fn && fn(h->user, args...) != 0;
}

int compare_analog(const QnetPredictSample* p, const QnetPredictSample* r, const QnetPredictTolerance* t,
                   const QnetPredictHooks* h) {
    if (p->buttons != r->buttons || qnet_predict_overshoot(p, r, t)) return 0;
    if (!deflected(p, t) || at_sentinel(p, t) || !deflected(r, t) || at_sentinel(r, t) ||
        !same_direction(p->axis_x, r->axis_x, t) || !same_direction(p->axis_y, r->axis_y, t))
        return 0;
    if (t->far > 0) {
        // With far at 56, x values of 55 and 56 are rejected although they differ by one.
        if ((mag(p->axis_x) < t->far) != (mag(r->axis_x) < t->far)) return 0;
        if (mag(p->axis_x) >= t->far && sign(p->axis_x) && sign(r->axis_x) && sign(p->axis_x) != sign(r->axis_x))
            return 0;
    }
    int dx = std::abs(p->axis_x - r->axis_x), dy = std::abs(p->axis_y - r->axis_y);
    int predicted = p->predicted ? 1 : 0;
    // Asked before the veto, so a pair the host accepts here cannot be vetoed.
    if (h && accepts(h, h->distance, dx, dy, t->fine, predicted)) return 4;
    if (h && accepts(h, h->veto, dx, dy, t->fine, predicted)) return 0;
    // Verdicts 5 and 6 are for rows not marked predicted. An invented row that reaches this point
    // needs the coarse hook, and without it the verdict is 0.
    if (!predicted) {
        if (t->fine != 0 && dx <= t->fine && dy <= t->fine) return 5;
        if (t->fine < t->coarse && dx <= t->coarse && dy <= t->coarse) return 6;
    } else if (dx <= t->coarse && dy <= t->coarse && h && accepts(h, h->coarse, p, r)) {
        return 7;
    }
    return 0;
}

int compare_digital(const QnetPredictSample* p, const QnetPredictSample* r, const QnetPredictTolerance* t,
                    const QnetPredictHooks* h) {
    if (qnet_predict_overshoot(p, r, t)) return 0;
    // Asked before the button test, so a host may accept rows with different buttons, but not an
    // overshoot.
    if (h && accepts(h, h->digital, p, r)) return 8;
    if (p->buttons != r->buttons) return 0;
    if (centred(p, t) && (!centred(r, t) || mag(r->axis_x) > 25 || mag(r->axis_y) > 25)) return 0;
    if (mag(p->axis_x) > t->digital_center && mag(r->axis_x) > t->digital_center && sign(p->axis_x) != sign(r->axis_x))
        return 0;
    int dx = std::abs(p->axis_x - r->axis_x), dy = std::abs(p->axis_y - r->axis_y);
    if (dx > t->digital_tolerance || dy > t->digital_tolerance) return 0;
    // With the default profile this is the tighter bound: a difference of 12 gives 9, while 13
    // passes the tolerance of 40 and still ends in 0.
    bool close = t->deadzone ? dx <= t->deadzone && dy <= t->deadzone : dx == 0 && dy == 0;
    return close ? 9 : 0;
}

} // namespace

void qnet_predict_tolerance_init(QnetPredictTolerance* t) {
    if (t) *t = QnetPredictTolerance{12, 14, 3, 12, 12, 8, 14, 4, 40, 56, 85};
}

// One-sided: a guess weaker than the real row is never an overshoot. With deadzone 12 and a real
// row of (45,0), a predicted x of 57 passes and 58 overshoots. Unlike in qnet_predict_compare(),
// the profile must not be null.
bool qnet_predict_overshoot(const QnetPredictSample* p, const QnetPredictSample* r, const QnetPredictTolerance* t) {
    if (centred(p, t)) return false;
    if (centred(r, t)) return true;
    return larger(mag(p->axis_x), mag(p->axis_y)) > t->deadzone + larger(mag(r->axis_x), mag(r->axis_y));
}

// The first rule that fits decides. Ticks count only for verdicts 1 and 2; rows that differ in
// nothing but the tick go on to the later rules.
int qnet_predict_compare(const QnetPredictSample* p, const QnetPredictSample* r, int mode,
                         const QnetPredictTolerance* profile, const QnetPredictHooks* h) {
    if (!p || !r) return 0;
    QnetPredictTolerance t;
    // Taken whole: a zero field stays zero and does not fall back to the default.
    if (profile) t = *profile;
    else qnet_predict_tolerance_init(&t);
    if (p->tick == r->tick && p->buttons == r->buttons && p->axis_x == r->axis_x && p->axis_y == r->axis_y)
        return p->predicted && h && accepts(h, h->exact, p, r) ? 1 : 2;
    if (p->buttons == r->buttons && h && accepts(h, h->same_buttons, p, r)) return 3;
    return mode ? compare_analog(p, r, &t, h) : compare_digital(p, r, &t, h);
}
