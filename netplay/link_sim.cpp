// Receive-side link simulator: holds datagrams back by latency +/- jitter,
// drops a share of them, delivers a share twice and holds a share back
// further (so they arrive after later ones), so netplay can be tested over
// a perfect local network as if over a real one. Seeded: the same seed
// makes the same choices for the same datagrams.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include "netplay/link.h"

namespace {

// Delays, drops and duplicates received datagrams according to environment variables. The link
// offers each arriving datagram, which is dropped or copied into a fixed table of slots with a due
// time, and later dequeues whichever due slot is earliest. One generator state drives all the
// random choices, so the order and number of draws decide what a given seed produces. Counters
// collected on the way feed a repeated banner and a closing summary on stderr.
constexpr uint32_t kSlots = 256;
constexpr uint32_t kLatencyCeiling = 2000;

struct SimSlot {
    uint8_t data[1200];
    uint32_t length;
    // Absolute time on the qnet_now_ms clock, not a remaining delay.
    uint64_t due;
    QnetEndpoint source;
    uint8_t used;
};

uint32_t env_number(const char* name, bool* present) {
    const char* v = getenv(name);
    if (present) *present = v && *v;
    if (!v) return 0;
    char* end = nullptr;
    unsigned long n = strtoul(v, &end, 10);
    // Unset, non-numeric and too large values all count as 0, which means off. Text after the
    // digits is ignored, so "50ms" reads as 50.
    if (end == v || n > 0xFFFFFFFFul) return 0;
    return static_cast<uint32_t>(n);
}

} // namespace

struct QnetLinkSim {
    SimSlot slots[kSlots];
    uint32_t latency, jitter, loss, dup, hold, state;
    uint64_t next_banner;
    uint64_t held, overflow, dropped, duplicated, held_back;
    // queue counts the slots in use now and peak its highest value; the banner prints the peak.
    uint32_t queue, peak;
};

// A 32-bit xorshift step. A state of 0 would stay 0 for good, and a nonzero state never becomes 0.
// From state 1 the next value is 270369.
static uint32_t sim_next(QnetLinkSim* s) {
    uint32_t x = s->state;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return s->state = x;
}

static void sim_banner(QnetLinkSim* s) {
    fprintf(stderr,
            "qnet: *** LINK SIMULATOR ENGAGED *** +%ums recv delay, +/-%ums jitter, %u%% loss (this side only; peer "
            "adds its own). held=%llu dropped=%llu overflow=%llu queue=%u/%u\n",
            s->latency, s->jitter, s->loss, static_cast<unsigned long long>(s->held),
            static_cast<unsigned long long>(s->dropped), static_cast<unsigned long long>(s->overflow), s->peak,
            kSlots);
    if (s->dup || s->hold)
        fprintf(stderr, "qnet: link simulator also duplicates %u%% and holds back %u%% (duplicated=%llu held back=%llu)\n",
                s->dup, s->hold, static_cast<unsigned long long>(s->duplicated),
                static_cast<unsigned long long>(s->held_back));
    fflush(stderr);
    // Pushes the next banner 10 seconds ahead; qnet_sim_tick compares against this time.
    s->next_banner = qnet_now_ms() + 10000;
}

// Returns null when there is nothing to simulate, when the latency is refused or when memory runs
// out; the link then receives directly from the socket.
QnetLinkSim* qnet_sim_create() {
    uint32_t latency = env_number("QNET_SIM_LATENCY_MS", nullptr);
    uint32_t loss = env_number("QNET_SIM_LOSS_PCT", nullptr);
    if (loss > 90) {
        fprintf(stderr,
                "qnet: QNET_SIM_LOSS_PCT=%u clamped to 90 — above that the handshakes never complete and the run "
                "measures nothing\n",
                loss);
        fflush(stderr);
        loss = 90;
    }
    // Exactly 2000 ms is still accepted. Larger values are refused and not clamped, unlike the
    // other settings.
    if (latency > kLatencyCeiling) {
        fprintf(stderr,
                "qnet: QNET_SIM_LATENCY_MS=%u exceeds the %u ms ceiling — refusing to engage (a hold that long is "
                "indistinguishable from a hung link)\n",
                latency, kLatencyCeiling);
        fflush(stderr);
        return nullptr;
    }
    uint32_t jitter = env_number("QNET_SIM_JITTER_MS", nullptr);
    if (jitter > latency) {
        fprintf(stderr,
                "qnet: QNET_SIM_JITTER_MS=%u clamped to the %u ms latency (a wider spread would need negative delay)\n",
                jitter, latency);
        fflush(stderr);
        // Keeps latency minus jitter from going below zero.
        jitter = latency;
    }
    uint32_t dup = env_number("QNET_SIM_DUP_PCT", nullptr), hold = env_number("QNET_SIM_HOLD_PCT", nullptr);
    if (dup > 50 || hold > 50) {
        fprintf(stderr, "qnet: QNET_SIM_DUP_PCT=%u / QNET_SIM_HOLD_PCT=%u clamped to 50\n", dup, hold);
        fflush(stderr);
        dup = dup > 50 ? 50 : dup;
        hold = hold > 50 ? 50 : hold;
    }
    // Jitter needs no test of its own: with no latency it was clamped to 0 above.
    if (latency == 0 && loss == 0 && dup == 0 && hold == 0) return nullptr;
    uint32_t seed = env_number("QNET_SIM_SEED", nullptr);
    // The zeroed memory marks every slot free and starts all counters at 0.
    auto* s = static_cast<QnetLinkSim*>(calloc(1, sizeof(QnetLinkSim)));
    if (!s) return nullptr;
    s->latency = latency;
    s->jitter = jitter;
    s->loss = loss;
    s->dup = dup;
    s->hold = hold;
    // The generator cannot run from 0, so an unset or zero seed gets a fixed nonzero one, and such
    // runs repeat as well.
    s->state = seed ? seed : 0x5EED1234u;
    sim_banner(s);
    return s;
}

// Holds one copy of a datagram for latency +/- jitter, or, when held back,
// for a further latency plus up to twice the jitter. False when no slot is free.
static bool sim_hold(QnetLinkSim* s, const void* bytes, size_t length, const QnetEndpoint* source) {
    SimSlot* slot = nullptr;
    for (auto& candidate : s->slots) {
        if (!candidate.used) {
            slot = &candidate;
            break;
        }
    }
    // Returns before any random draw, so a full table uses up none of the generator's values.
    if (!slot) return false;
    int64_t delay = s->latency;
    // The remainder is made signed before the jitter is taken off, since the offset may be
    // negative. With latency 100 and jitter 20 it is 0 to 40, giving a delay of 80 to 120 ms.
    if (s->jitter > 0) delay += static_cast<int64_t>(sim_next(s) % (2 * s->jitter + 1)) - s->jitter;
    if (s->hold > 0 && sim_next(s) % 100 < s->hold) {
        // In the same example this adds 120 to 160 ms, so the datagram is due after 200 to 280 ms,
        // later than any ordinary one sent with it. The fixed 20 ms gives a delay even when
        // latency is 0.
        delay += s->latency + sim_next(s) % (2 * s->jitter + 1) + 20;
        ++s->held_back;
    }
    memcpy(slot->data, bytes, length);
    slot->length = static_cast<uint32_t>(length);
    slot->due = qnet_now_ms() + static_cast<uint64_t>(delay < 0 ? 0 : delay);
    if (source) slot->source = *source;
    slot->used = 1;
    // A running total that also counts duplicate copies; it does not go down when a slot is freed.
    ++s->held;
    ++s->queue;
    if (s->queue > s->peak) s->peak = s->queue;
    return true;
}

int qnet_sim_offer(QnetLinkSim* s, const void* bytes, size_t length, const QnetEndpoint* source) {
    // The upper bound protects the copy into the fixed 1200-byte slot.
    if (!s || !bytes || length == 0 || length > sizeof(s->slots[0].data)) return 0;
    // A loss of 10 drops remainders 0 to 9 out of 100. With loss at 0 nothing is drawn, so turning
    // it on changes the later choices of the same seed.
    if (s->loss > 0 && sim_next(s) % 100 < s->loss) {
        ++s->dropped;
        // A dropped datagram counts as taken; answering 0 would make the link deliver it.
        return 1;
    }
    if (!sim_hold(s, bytes, length, source)) {
        ++s->overflow;
        fprintf(stderr,
                "qnet: LINK SIMULATOR OVERFLOW — hold queue full at %u, delivering undelayed (total %llu). Timings in "
                "this run are NOT the configured ones.\n",
                kSlots, static_cast<unsigned long long>(s->overflow));
        fflush(stderr);
        return 0;
    }
    // The copy has its own delay, so it may come before the original.
    if (s->dup > 0 && sim_next(s) % 100 < s->dup && sim_hold(s, bytes, length, source)) ++s->duplicated;
    return 1;
}

int qnet_sim_dequeue(QnetLinkSim* s, void* buffer, size_t size, QnetEndpoint* source) {
    if (!s) return 0;
    uint64_t now = qnet_now_ms();
    SimSlot* best = nullptr;
    for (auto& slot : s->slots)
        if (slot.used && slot.due <= now && (!best || slot.due < best->due)) best = &slot;
    // Nothing is due yet, though datagrams may still be held for later.
    if (!best) return 0;
    // Freed before the size check, so a datagram that does not fit is discarded instead of
    // blocking the queue. Its bytes stay readable below, since nothing reuses the slot before the
    // return.
    best->used = 0;
    --s->queue;
    if (!buffer || best->length > size) {
        fprintf(stderr,
                "qnet: link simulator dropping a %u-byte datagram into a %u-byte buffer — this is a caller bug, not "
                "simulated loss\n",
                best->length, static_cast<unsigned>(size));
        fflush(stderr);
        return 0;
    }
    memcpy(buffer, best->data, best->length);
    if (source) *source = best->source;
    return static_cast<int>(best->length);
}

void qnet_sim_tick(QnetLinkSim* s) {
    // Runs on every simulated receive, but prints only once the time set by the last banner has
    // come.
    if (s && qnet_now_ms() >= s->next_banner) sim_banner(s);
}

void qnet_sim_destroy(QnetLinkSim* s) {
    if (!s) return;
    fprintf(stderr, "qnet: link simulator released — held=%llu dropped=%llu overflow=%llu peak queue=%u\n",
            static_cast<unsigned long long>(s->held), static_cast<unsigned long long>(s->dropped),
            static_cast<unsigned long long>(s->overflow), s->peak);
    fflush(stderr);
    // Datagrams still held go with it and are not delivered.
    free(s);
}
