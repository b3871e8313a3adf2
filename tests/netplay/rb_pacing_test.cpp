// Pacing module and invent decision on a fake clock with fake session
// statistics: the delay floor, the automatic and adaptive delay, timesync
// debt and its shaving, the invent rules (cap freeze, boot tip wait, gap-1
// grace, runway grace and its OFF window).
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "netplay/rb_pacing.h"
#include "support/netplay/rb_rig.h"

namespace {

// The search resumes one character after each hit, so overlapping occurrences count as well.
size_t count_of(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
}

// The pacing module bound to fake hooks over a running session (delay 3).
struct Pace {
    Rig rig;
    // The hooks get the address of this pointer and of the fields below, so a Pace must not move
    // while it is bound.
    QnetSession* session = nullptr;
    // The clock moves only when a test changes `now`, which makes every wait and window exact to
    // the millisecond.
    uint32_t now = 1000, slot = 0, rtt = 0;
    int32_t delay = 5, prediction = 7;
    uint8_t enabled = 1;
    bool busy = false, lock = false;
    std::string log;

    // Binding goes to the module itself and not to an object, and gtest allows a single stderr
    // capture at a time, so two of these must not be alive together.
    explicit Pace(uint32_t force_turn = 0) {
        session = rig.session.s;
        QnetRbePacingHooks h{};
        h.session = &session;
        h.delay = &delay;
        h.prediction = &prediction;
        h.local_slot = &slot;
        h.force_turn = force_turn;
        h.enabled = &enabled;
        h.user = this;
        h.now_ms = [](void* u) { return static_cast<Pace*>(u)->now; };
        h.rtt_ms = [](void* u) { return static_cast<Pace*>(u)->rtt; };
        h.episode_busy = [](void* u) { return static_cast<Pace*>(u)->busy ? 1 : 0; };
        h.tip_hold = [](void*) { return 0; };
        h.lockstep = [](void* u) { return static_cast<Pace*>(u)->lock ? 1 : 0; };
        h.lockstep_reason = [](void*) -> const char* { return "lockstep_pinned"; };
        // One flag drives both hooks: setting `lock` reports lockstep and a desync hold at the
        // same time.
        h.desync_hold = h.lockstep;
        qnet_rbe_bind(&h);
        testing::internal::CaptureStderr();
    }
    ~Pace() {
        // Unbinding comes first, while the fields the hooks point to still exist. Ending the
        // capture then lets the next Pace start its own.
        qnet_rbe_bind(nullptr);
        testing::internal::GetCapturedStderr();
    }
    // Returns all the text since construction, not just the new part, so counts taken from it add
    // up over a test. The capture is started again at once so that later output is kept too.
    const std::string& take() {
        log += testing::internal::GetCapturedStderr();
        testing::internal::CaptureStderr();
        return log;
    }
    static QnetSessionStats stats(uint32_t tick, uint32_t tip, int32_t lead) {
        QnetSessionStats s{};
        s.tick = tick;
        s.seats = 2;
        s.remote_newest = tip;
        s.lead = lead;
        return s;
    }
    // The remote tip is sim + lead. A negative lead wraps in the unsigned cast and the sum still
    // comes out right: sim 40 with lead -1 gives tip 39.
    int pace(uint32_t sim, int32_t lead) {
        QnetSessionStats s = stats(sim, sim + static_cast<uint32_t>(lead), lead);
        return qnet_rbe_pace(sim, sim, &s);
    }
    // Asks for seat 1, with the same number as sim and wire tick. A null reason becomes an empty
    // string, and a result of 0 means the row may be invented now.
    std::string invent(uint32_t wire, uint32_t tip, int32_t lead, int* result = nullptr) {
        QnetSessionStats s = stats(wire, tip, lead);
        const char* reason = nullptr;
        int r = qnet_rbe_invent(1, wire, wire, &s, prediction, &reason);
        if (result) *result = r;
        return reason ? reason : "";
    }
};

// Knobs for one test, read again before and after it.
struct Knobs {
    // Members are destroyed in reverse order: env goes first and restores the variables, then this
    // destructor makes the module read them again.
    struct Reread {
        ~Reread() { qnet_rbe_reread_knobs(); }
    } reread; // destroyed after env, so it sees the restored environment
    EnvGuard env;
    explicit Knobs(std::initializer_list<std::pair<const char*, const char*>> values) {
        // Every knob is blanked before the wanted ones are set, so values from the caller's shell
        // cannot change a test.
        for (const char* name : {"RBE_RB_ZERO_DELAY", "RBE_RB_TIMESYNC", "RBE_RB_AUTO_DELAY", "RBE_RB_ADAPT_DELAY",
                                 "RBE_RB_GAP1_INVENT", "RBE_RB_GAP1_GRACE_MS", "RBE_RB_INVENT_GRACE_MS"})
            env.set(name, "");
        for (auto& v : values) env.set(v.first, v.second);
        qnet_rbe_reread_knobs();
    }
};

TEST(RbPacing, DelayFloorAppliesOnlyInRealDelay) {
    struct Case {
        const char* zero_delay;
        int32_t want;
        size_t floor_lines;
    } cases[] = {{"0", 5, 1}, {"1", 3, 0}};
    for (const Case& c : cases) {
        Knobs k({{"RBE_RB_ZERO_DELAY", c.zero_delay}});
        Pace p;
        p.delay = 3;
        qnet_rbe_delay_commit();
        // The second commit finds the delay already at 5, so the floor line must still be there
        // just once.
        qnet_rbe_delay_commit();
        EXPECT_EQ(c.want, p.delay) << c.zero_delay;
        EXPECT_EQ(c.floor_lines, count_of(p.take(), "rbe: delay floor 3 → 5 (rollback min D; lobby seed was undersized)\n"))
            << p.log;
        // With real delay the wire tick of sim 0 is 0. With zero delay the unchanged D of 3 is
        // added, giving 3.
        EXPECT_EQ(c.want == 5 ? 0u : 3u, qnet_rbe_wire_tick(0)) << "ZERO-DELAY plays wire T + D";
    }
}

// 120 arrivals in a 5 s window, every fourth one 40 ms late.
void late_window(Pace& p, uint32_t& sim) {
    for (int i = 0; i < 120; ++i, ++sim) {
        p.now += 17;
        p.pace(sim, 2);
        if (i % 4 == 0) {
            // The lock makes invent refuse, which starts the wait for seat 1. The arrival noted 40
            // ms later ends it and is what counts as a late row.
            p.lock = true;
            p.invent(sim, sim + 2, 2);
            p.lock = false;
            p.now += 40;
            qnet_rbe_note_arrival(1, nullptr);
        }
    }
}

TEST(RbPacing, LateArrivalsRaiseTheDelayOnceWithinThirtySeconds) {
    Knobs k({{"RBE_RB_TIMESYNC", "0"}});
    Pace p;
    uint32_t sim = 0;
    late_window(p, sim);
    // The window took 120 * 17 + 30 * 40 = 3240 ms from 1000, so the clock is set past 6000 to let
    // the next pace call judge the 5 s window.
    p.now = 6100;
    p.pace(sim++, 2);
    EXPECT_NE(std::string::npos, p.take().find("rbe: auto delay 5 → 7 (arrival: miss=30/120 (250‰) late avg=40ms "
                                               "max=40ms n=120 lead_avg=2.00 transit_est=2.00 ticks)\n"))
        << p.log;
    // The same proposal 5 and 10 s later: the first change was under 30 s ago.
    for (int run = 0; run < 2; ++run) {
        // The change came at 6100, and the second run ends at 6100 + 2 * (3240 + 5000) = 22580,
        // still only about 16 s later.
        late_window(p, sim);
        p.now += 5000;
        p.pace(sim++, 2);
    }
    EXPECT_EQ(1u, count_of(p.take(), "rbe: auto delay "));
}

// A match slowed by late rows: 5 s windows of fewer than 120 ticks, every
// fourth counted row 40 ms late. When the counted arrivals are most of the
// ticks admitted the window is judged and D grows by the lateness in ticks
// of the full rate (40 ms: 2 at most), also when timesync measures the
// slowed ticks; a window mostly spent in corrections, or nearly empty, is
// not judged.
TEST(RbPacing, SlowWindowsOfLateArrivalsRaiseTheDelay) {
    struct Case {
        const char* name;
        int counted, busy;
        uint32_t step_ms;
        const char* timesync;
        bool raised;
    } cases[] = {
        {"100 ticks, all counted", 100, 0, 10, "0", true},
        {"100 ticks of 39 ms, timesync on", 100, 0, 39, "1", true},
        {"40 counted of 90", 40, 50, 10, "0", true},
        {"100 counted of 300", 100, 200, 10, "0", false},
        {"29 ticks", 29, 0, 10, "0", false},
    };
    for (const Case& c : cases) {
        Knobs k({{"RBE_RB_TIMESYNC", c.timesync}});
        Pace p;
        uint32_t sim = 0;
        for (int i = 0; i < c.counted + c.busy; ++i, ++sim) {
            p.now += c.step_ms;
            // Correction ticks come after all the counted ones. They still go through pace, but
            // with the busy hook set, and none of them is given a late arrival.
            p.busy = i >= c.counted;
            p.pace(sim, 2);
            // With 100 counted ticks, 25 are late; each adds 40 ms to the clock on top of the
            // step.
            if (!p.busy && i % 4 == 0) {
                p.lock = true;
                p.invent(sim, sim + 2, 2);
                p.lock = false;
                p.now += 40;
                qnet_rbe_note_arrival(1, nullptr);
            }
        }
        p.busy = false;
        // Even the longest row, 100 * 39 + 25 * 40 = 4900 ms from 1000, stops short of 6000, so in
        // each case this last pace call is the one that closes the window.
        p.now = 6100;
        p.pace(sim, 2);
        EXPECT_EQ(c.raised, p.take().find("rbe: auto delay 5 → 7 (arrival: ") != std::string::npos)
            << c.name << "\n" << p.log;
    }
}

TEST(RbPacing, CleanRunsLowerTheDelayAfterThreeRunsButNotBelowTheFloor) {
    struct Case {
        int32_t d;
        uint32_t force_turn;
        const char* line; // null: no change
    } cases[] = {{7, 0, "rbe: auto delay 7 → 6 "}, {5, 0, nullptr}, {7, 1, "rbe: auto delay 7 → 6 "}, {6, 1, nullptr}};
    for (const Case& c : cases) {
        Knobs k({{"RBE_RB_TIMESYNC", "0"}});
        Pace p(c.force_turn);
        p.delay = c.d;
        uint32_t sim = 0;
        for (int run = 1; run <= 3; ++run) {
            // 125 ticks of 41 ms take 5125 ms, just over one 5 s window.
            for (int i = 0; i < 125; ++i) { // a run every 5 s, each with 120 arrivals or more
                p.now += 41;
                p.pace(sim++, 3);
            }
            // The log is cumulative, so this also proves that no change was printed in the first
            // two runs.
            bool changed = p.take().find("rbe: auto delay") != std::string::npos;
            EXPECT_EQ(run == 3 && c.line, changed) << "D " << c.d << " run " << run << "\n" << p.log;
        }
        if (c.line) {
            EXPECT_NE(std::string::npos, p.log.find(c.line)) << p.log;
        }
    }
}

TEST(RbPacing, ThreeFreezesInFiveSecondsBumpTheDelayBelowSixteen) {
    for (int32_t d : {15, 16}) {
        Knobs k({});
        Pace p;
        p.delay = d;
        for (int i = 0; i < 3; ++i) {
            // The wire is 8, 9 and 10 ticks past the tip, each time beyond the cap of 7.
            EXPECT_EQ("pcap_freeze", p.invent(108 + i, 100, -8));
            // Admitting a tick ends the freeze. Without it the next refusal would continue the
            // same freeze and the three would count as one.
            qnet_rbe_after_admit(0);
            p.now += 1000;
        }
        p.take();
        EXPECT_EQ(3u, count_of(p.log, "rbe: pcap FREEZE enter ")) << p.log;
        EXPECT_EQ(d == 15 ? 1u : 0u, count_of(p.log, "rbe: adaptive delay bump 15 → 16 (pcap freezes in window; P stays 7)\n"))
            << p.log;
    }
}

TEST(RbPacing, TimesyncDebtShavesAtMostSixMsPerTick) {
    Knobs k({});
    Pace p;
    uint32_t sim = 0;
    // Ten evenly spaced ticks let the module measure a tick of 12 ms, from which the debt below is
    // 12 * 5 / 4 = 15.
    for (; sim < 10; ++sim, p.now += 12) ASSERT_EQ(0, p.pace(sim, 2));
    qnet_rbe_note_mispredict(1);
    EXPECT_EQ(15u, qnet_rbe_debt_ms()) << "f = tick 12 x 5 / 4";
    // The debt of 15 ms is paid as 6 + 6 + 3, and the fourth tick passes without a hold.
    for (uint32_t want : {6u, 6u, 3u, 0u}) {
        uint32_t held = 0;
        // Each hold lets 1 ms pass on the fake clock, so `held` is the time shaved off this tick.
        // The bound of 50 keeps a hold that does not end from hanging the test.
        while (p.pace(sim, 2) && held < 50) {
            EXPECT_STREQ("timesync_pace", qnet_rbe_hold_text());
            ++held;
            ++p.now;
        }
        EXPECT_EQ(want, held) << "sim " << sim;
        ++sim;
        p.now += 12;
    }
    EXPECT_EQ(1u, count_of(p.take(), "rbe: timesync pacing (debt=15 ms tick=12 ms — shaving <=6 ms/tick)\n")) << p.log;
}

TEST(RbPacing, MispredictsAtTheCapTurnTimesyncOffForTenSeconds) {
    Knobs k({});
    Pace p;
    // No tick has been measured here and each note is worth 20 ms, so the debt goes 20, 40 and
    // then stops at 50. The notes after that land at the cap, and the 21st is the one that
    // switches timesync off.
    for (int i = 0; i < 20; ++i) qnet_rbe_note_mispredict(1);
    EXPECT_EQ(0u, count_of(p.take(), "rbe: timesync OFF 10s")) << "the cap (50) is reached by the third note";
    qnet_rbe_note_mispredict(1);
    EXPECT_EQ(1u, count_of(p.take(), "rbe: timesync OFF 10s (mispredicts keep landing at the pacing cap — transit "
                                     "latency, not phase skew)\n"));
    EXPECT_EQ(0u, qnet_rbe_debt_ms());
    qnet_rbe_note_mispredict(1);
    EXPECT_EQ(0u, qnet_rbe_debt_ms()) << "suppressed while off";
    // The OFF time ends at exactly 10 s, and the next note starts from an empty debt.
    p.now += 10000;
    qnet_rbe_note_mispredict(1);
    EXPECT_EQ(20u, qnet_rbe_debt_ms());
}

// After a correction commits, inventing is refused until the remote lead is
// back to about D (D 5, P 7: achievable 4, full 5..12, absurd above 12).
TEST(RbInvent, CushionRebuildRefusesInventUntilTheLeadRecovers) {
    struct Step {
        int32_t lead;
        uint32_t at_ms; // after the commit
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        // A count of 0 with the bare prefix means that no cushion line of any kind was printed.
        const char* line; // "" none
        size_t lines;
        bool still_rebuilding;
    } cases[] = {
        {"below achievable", {{2, 0}, {3, 1000}}, "rbe: cushion", 0, true},
        {"achievable, before 400 ms", {{4, 0}, {4, 399}}, "rbe: cushion", 0, true},
        {"achievable at 400 ms", {{4, 0}, {4, 400}},
         "rbe: cushion rebuilt ACH remote_lead=4 achievable=4 D=5 transit_est=-1.00 held=400ms\n", 1, false},
        {"full at once", {{5, 0}}, "rbe: cushion rebuilt FULL remote_lead=5 D=5\n", 1, false},
        {"full up to D + P", {{2, 0}, {12, 10}}, "rbe: cushion rebuilt FULL remote_lead=12 D=5\n", 1, false},
        {"absurd lead, once a second", {{13, 0}, {13, 999}, {13, 1000}, {13, 1500}},
         "rbe: cushion KEEP (absurd lead=13 > 12 — not a rebuilt cushion; refuse invent)\n", 2, true},
    };
    for (const Case& c : cases) {
        Knobs k({{"RBE_RB_TIMESYNC", "0"}});
        Pace p;
        uint32_t start = p.now, sim = 100;
        // Taken before the start call, this shows that a lead of 1 alone does not give the rebuild
        // refusal.
        EXPECT_NE("cushion_rebuild", p.invent(sim + 1, sim, 1)) << c.name << ": not before a commit";
        qnet_rbe_cushion_start();
        for (const Step& step : c.steps) {
            // Step times count from the commit and not from the step before. In the absurd case
            // the line appears at 0 and 1000 ms, and not at 999 or 1500.
            p.now = start + step.at_ms;
            p.pace(sim, step.lead);
        }
        EXPECT_EQ(c.lines, count_of(p.take(), c.line)) << c.name << "\n" << p.log;
        // The probe has lead 1 in every case, so the answer shows the state that the pace calls
        // left behind and not the lead passed here.
        EXPECT_EQ(c.still_rebuilding, p.invent(sim + 1, sim, 1) == "cushion_rebuild") << c.name;
    }
}

TEST(RbInvent, PredictionCapFreezesPastTipPlusP) {
    Knobs k({});
    Pace p;
    EXPECT_EQ("pcap_freeze", p.invent(108, 100, -8));
    // The repeated refusal belongs to the same freeze, so the enter line is still printed once.
    EXPECT_EQ("pcap_freeze", p.invent(108, 100, -8));
    EXPECT_EQ(1u, count_of(p.take(), "rbe: pcap FREEZE enter wire=108 remote=100 P=7 gap=8 D=5\n")) << p.log;
    // Wire 107 is exactly P = 7 ticks past tip 100, the last gap the cap lets through. It is still
    // refused, but by a later rule.
    EXPECT_EQ("depth_stale_wait", p.invent(107, 100, -7)) << "within the cap the other rules decide";
    qnet_rbe_after_admit(0);
    EXPECT_EQ(1u, count_of(p.take(), "rbe: pcap FREEZE exit (remote caught up / invent ok) D=5 enters=1\n"));
}

TEST(RbInvent, BootTipWaitUntilThePeerPassesTheDelayPrefix) {
    Knobs k({});
    Pace p;
    EXPECT_EQ("boot_tip_wait", p.invent(6, 5, -1));
    EXPECT_EQ("boot_tip_wait", p.invent(6, 5, -1));
    EXPECT_EQ(1u, count_of(p.take(), "rbe: boot tip wait sim=6 wire=6 remote_tip=5 D=5 (no invent until peer past "
                                     "delay-prefix — rematch dig asymmetry)\n"));
    // Tip 5 equals D and waits, while tip 6 is the first one past it.
    EXPECT_NE("boot_tip_wait", p.invent(7, 6, -1));
}

TEST(RbInvent, GapOneGraceThenInventByCase) {
    struct Case {
        const char* flat; // RBE_RB_GAP1_GRACE_MS, "" adaptive
        int32_t lead;
        uint32_t grace_ms;
        const char* word;
    } cases[] = {
        {"", 1, 9, "GAP1_PHASE"},   // healthy lead, fresh tip: case A
        {"", -1, 9, "GAP1_LEGACY"}, // lead below 1: case B
        {"0", 1, 0, "GAP1_LEGACY"}, // flat cap 0: at once
        {"5", 1, 5, "GAP1_LEGACY"},
    };
    for (const Case& c : cases) {
        Knobs k({{"RBE_RB_GAP1_GRACE_MS", c.flat}});
        Pace p;
        p.rtt = 10; // adaptive cap 10 / 2 + 4 = 9 ms
        // The invent rule needs a known lead, so one pace call at tick 40 reports it before tick
        // 41 is asked for.
        p.pace(40, c.lead);
        uint32_t held = 0;
        int r = 1;
        std::string word;
        // `held` counts the milliseconds for which the grace refused. The loop ends at the first
        // other reason, which names the case that allowed the invent.
        while ((word = p.invent(41, 40, c.lead, &r)) == "gap1_grace" && held < 100) {
            ++held;
            ++p.now;
        }
        EXPECT_EQ(0, r);
        EXPECT_EQ(c.word, word) << c.flat << " lead " << c.lead;
        EXPECT_EQ(c.grace_ms, held) << c.flat << " lead " << c.lead;
    }
}

TEST(RbInvent, FifteenRunwayExpiriesTurnTheGraceOffForFiveSeconds) {
    Knobs k({});
    Pace p;
    // Gap 2 each tick: the depth wait (40 ms), then a 12 ms runway grace.
    auto stall = [&](uint32_t wire, std::string* words) {
        uint32_t waited = 0;
        std::string word;
        int r = 1;
        while (r && waited < 200) {
            word = p.invent(wire, wire - 2, -2, &r);
            // A word is added only when it differs from the last one, so a stall of many refusals
            // reads as its phases in order, each with a space before it.
            if (words->empty() || words->substr(words->rfind(' ') + 1) != word) *words += " " + word;
            ++p.now;
            ++waited;
        }
        // The call that allowed the invent was counted too, so it is taken off: 40 ms of depth
        // wait and 12 ms of grace give 52.
        return waited - 1;
    };
    uint32_t wire = 100;
    // Each round uses a new wire tick, so it starts its own wait and ends in one more expired
    // grace. The fifteenth switches the grace off.
    for (int i = 0; i < 15; ++i) {
        std::string words;
        EXPECT_EQ(52u, stall(wire++, &words)) << i;
        EXPECT_EQ(" depth_stale_wait runway_grace RUNWAY_EMPTY", words);
    }
    EXPECT_EQ(1u, count_of(p.take(), "rbe: invent grace OFF 5s (remote input consistently later than 12 ms)\n"));
    std::string words;
    EXPECT_EQ(40u, stall(wire++, &words)) << "no runway grace while off";
    EXPECT_EQ(" depth_stale_wait RUNWAY_EMPTY", words);
    // Moving the clock by the full 5 s ends the OFF window, so the next stall has both waits
    // again.
    p.now += 5000;
    words.clear();
    EXPECT_EQ(52u, stall(wire++, &words));
}

} // namespace
