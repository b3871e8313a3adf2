// Rollback engine in one process: start refusals, knobs, the default
// prediction cap, restarts, the snapshot cadence, the admit limit, the
// forced mispredict under lockstep and the no-allocation tick, on the toy
// host against a session whose peer is the scripted wire peer.
#include <gtest/gtest.h>
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include "netplay/rb_engine.h"
#include "netplay/rb_engine_record.h"
#include "support/netplay/rb_rig.h"
#include "support/netplay/rb_toy_host.h"
#include "support/netplay/session_pair.h"
#include "support/netplay/wire_peer.h"

// Counting allocator: counts every operator new of this program while armed.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
static std::atomic<bool> g_count_allocs{false};
// Both variables are atomic because the replaced operator new serves every thread of the program.
static std::atomic<uint64_t> g_allocs{0};
// Replaces the global operator new for the whole test program, so allocations made inside the C++
// library count too. The default array form forwards here as well. Direct malloc calls are not
// counted.
void* operator new(size_t n) {
    if (g_count_allocs) ++g_allocs;
    // malloc(0) may return null, which the next line would take for exhausted memory, so an empty
    // request asks for one byte.
    void* p = malloc(n ? n : 1);
    if (!p) throw std::bad_alloc();
    return p;
}
// The memory comes from malloc, so the plain and the sized delete must both hand it to free.
void operator delete(void* p) noexcept { free(p); }
void operator delete(void* p, size_t) noexcept { free(p); }

namespace {

// Each refused start must return 0 and name its cause on stderr. The test goes from missing
// arguments to each required callback in turn, then to the optional ones, and last to requirements
// that depend on the config.
TEST(RbStart, Refusals) {
    Engine eng;
    Binding b;
    ToyHost host;
    QnetRbHostOps ops = toy_host_ops(&host);
    testing::internal::CaptureStderr();
    EXPECT_EQ(0, qnet_rb_start(eng.e, nullptr, &ops));
    EXPECT_EQ(0, qnet_rb_start(eng.e, &b.cfg, nullptr));
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(std::string::npos, err.find("qnet_rb: driver start with no config — refused\n"));
    EXPECT_NE(std::string::npos, err.find("qnet_rb: driver start with no host — refused\n"));
    // Name and byte offset of each required callback, so that one loop can blank them in turn. The
    // name must match the spelling in the refusal message, since the loop builds the expected text
    // from it.
    struct Slot {
        const char* name;
        size_t offset;
    } slots[] = {
        {"snap_save", offsetof(QnetRbHostOps, snap_save)},
        {"snap_load", offsetof(QnetRbHostOps, snap_load)},
        {"snap_has", offsetof(QnetRbHostOps, snap_has)},
        {"snap_oldest", offsetof(QnetRbHostOps, snap_oldest)},
        {"snap_drop_after", offsetof(QnetRbHostOps, snap_drop_after)},
        {"publish", offsetof(QnetRbHostOps, publish)},
        {"resim_begin", offsetof(QnetRbHostOps, resim_begin)},
        {"resim_end", offsetof(QnetRbHostOps, resim_end)},
        {"digest_master", offsetof(QnetRbHostOps, digest_master)},
        {"digest_parts", offsetof(QnetRbHostOps, digest_parts)},
        {"decode_sample", offsetof(QnetRbHostOps, decode_sample)},
        {"neutral_row", offsetof(QnetRbHostOps, neutral_row)},
        {"request_return_to_lobby", offsetof(QnetRbHostOps, request_return_to_lobby)},
        {"now_ms", offsetof(QnetRbHostOps, now_ms)},
    };
    for (const Slot& s : slots) {
        // A fresh copy for each pass keeps exactly one required callback missing; blanking the
        // shared table would let an earlier gap hide the later ones.
        QnetRbHostOps o = ops;
        // With no log callback the refusal line goes to stderr, where the capture can read it.
        o.log = nullptr;
        *reinterpret_cast<void**>(reinterpret_cast<char*>(&o) + s.offset) = nullptr;
        testing::internal::CaptureStderr();
        EXPECT_EQ(0, qnet_rb_start(eng.e, &b.cfg, &o)) << s.name;
        std::string line = testing::internal::GetCapturedStderr();
        EXPECT_NE(std::string::npos, line.find(std::string("qnet_rb: RB start refused — host callback ") + s.name +
                                               " is missing."))
            << line;
        EXPECT_EQ(0, qnet_rb_started(eng.e));
    }
    QnetRbHostOps optional = ops;
    optional.sanitize_row = nullptr;
    optional.note_sample = nullptr;
    optional.run_tick = nullptr;
    optional.log = nullptr;
    testing::internal::CaptureStderr();
    EXPECT_EQ(1, qnet_rb_start(eng.e, &b.cfg, &optional)) << "optional slots may be absent";
    // run_tick is optional only for some replay shapes. The start just above passed without it,
    // and shape 0 alone turns the same table into a refusal.
    b.cfg.replay_shape = 0;
    EXPECT_EQ(0, qnet_rb_start(eng.e, &b.cfg, &optional));
    std::string inl = testing::internal::GetCapturedStderr();
    EXPECT_NE(std::string::npos, inl.find("host callback run_tick (required by QNET_RB_REPLAY_INLINE) is missing"));
    // The shape goes back to 1 so that the missing session, not the missing run_tick, is the
    // reason for this refusal.
    b.cfg.replay_shape = 1;
    b.cfg.session = nullptr;
    testing::internal::CaptureStderr();
    EXPECT_EQ(0, qnet_rb_start(eng.e, &b.cfg, &optional));
    EXPECT_NE(std::string::npos,
              testing::internal::GetCapturedStderr().find("qnet_rb: RB start with no session binding — cfg.session is "
                                                          "NULL, so there is no wire to run an episode over.\n"));
}

struct KnobCase {
    const char* prefixed;    // NES_RB_<NAME> value, null unset
    const char* unprefixed;  // QNET_RB_<NAME> value
    int want_prediction;     // with D 3: default 7
};

// The prefixed variable wins whenever it is set, even to an empty text: "" beside "20" gives the
// default 7, not 20. Values outside 1 to 32, or with trailing characters such as "12x", also give
// the default.
TEST(RbStart, KnobLookupAndRanges) {
    const KnobCase cases[] = {
        {nullptr, "20", 20}, {"9", "20", 9}, {"", "20", 7}, {nullptr, "40", 7},
        {nullptr, "0", 7},   {"12x", nullptr, 7}, {"32", nullptr, 32}, {nullptr, "1", 1},
    };
    for (const KnobCase& c : cases) {
        EnvGuard env;
        env.set("NES_RB_PREDICTION", c.prefixed);
        env.set("QNET_RB_PREDICTION", c.unprefixed);
        Engine eng;
        Binding b;
        // This prefix makes the engine look up NES_RB_PREDICTION before QNET_RB_PREDICTION.
        b.cfg.knob_prefix = "NES_RB";
        ToyHost host;
        QnetRbHostOps ops = toy_host_ops(&host);
        testing::internal::CaptureStderr();
        ASSERT_EQ(1, qnet_rb_start(eng.e, &b.cfg, &ops));
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(c.want_prediction, qnet_rb_prediction(eng.e))
            << (c.prefixed ? c.prefixed : "(unset)") << " / " << (c.unprefixed ? c.unprefixed : "(unset)");
    }
    // Zero, a value above the range and a text that is no number must each leave the interval at
    // 1, and the start must still succeed.
    for (const char* interval : {"0", "17", "x"}) {
        EnvGuard env;
        env.set("QNET_RB_SNAP_INTERVAL", interval);
        Engine eng;
        Binding b;
        ToyHost host;
        QnetRbHostOps ops = toy_host_ops(&host);
        testing::internal::CaptureStderr();
        ASSERT_EQ(1, qnet_rb_start(eng.e, &b.cfg, &ops));
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(1u, qnet_rb_snap_interval(eng.e)) << interval;
    }
}

TEST(RbStart, DefaultPredictionObserverAndStartLine) {
    // Expected cap for a delay and a configured value, where configured 0 leaves the choice to the
    // engine. Delay 3 gives 7, delay 20 gives 16, and a missing or negative delay gives 6. A
    // configured 5 is taken as it is, while a configured 1 falls back to 7, although the
    // environment knob accepts 1.
    struct Case {
        int32_t delay;
        bool has_delay;
        int32_t configured;
        int want;
    } cases[] = {{3, true, 0, 7}, {20, true, 0, 16}, {0, false, 0, 6}, {-5, true, 0, 6}, {3, true, 5, 5}, {3, true, 1, 7}};
    EnvGuard env;
    // Both knobs are cleared so that values inherited from the shell cannot decide the cap or pin
    // lockstep.
    env.set("QNET_RB_PREDICTION", nullptr);
    env.set("QNET_RB_LOCKSTEP", nullptr);
    for (const Case& c : cases) {
        Engine eng;
        Binding b;
        b.delay = c.delay;
        b.prediction = c.configured;
        // The config holds a pointer to the delay, so "no delay" is a null pointer and not the
        // number 0.
        if (!c.has_delay) b.cfg.delay = nullptr;
        ToyHost host;
        QnetRbHostOps ops = toy_host_ops(&host);
        testing::internal::CaptureStderr();
        ASSERT_EQ(1, qnet_rb_start(eng.e, &b.cfg, &ops));
        std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(c.want, qnet_rb_prediction(eng.e)) << c.delay;
        EXPECT_NE(std::string::npos, log.find("qnet_rb: ROLLBACK start slot=0 slots=2 D=")) << log;
        EXPECT_NE(std::string::npos, log.find("RB replay shape: incremental"));
    }
    Engine eng;
    Binding b;
    // The match has slots 0 and 1, so local slot 2 is no player. The engine still starts, but as
    // an observer with lockstep pinned on.
    b.local = 2;
    ToyHost host;
    QnetRbHostOps ops = toy_host_ops(&host);
    testing::internal::CaptureStderr();
    ASSERT_EQ(1, qnet_rb_start(eng.e, &b.cfg, &ops));
    std::string log = testing::internal::GetCapturedStderr();
    const char* name = nullptr;
    EXPECT_EQ(1, qnet_rb_lockstep_pinned(eng.e, &name));
    EXPECT_STREQ("observer", name);
    EXPECT_NE(std::string::npos, log.find("rbe: LOCKSTEP pinned on — remote input is never predicted (observer)\n"));
}

// Saves fall on ticks 0, 4, 8 and 12, so a run to 13 makes at least four of them and the third,
// index 2, is tick 8.
TEST(RbEngine, SnapIntervalFourSavesOnMultiplesOfFour) {
    EnvGuard env;
    env.set("QNET_RB_SNAP_INTERVAL", "4");
    Rig r;
    ASSERT_TRUE(r.start());
    r.run_to(13);
    ASSERT_GE(qnet_rb_sim(r.eng.e), 13u);
    ASSERT_GE(r.host.saves, 4u);
    for (uint32_t i = 0; i < r.host.saves && i < 64; ++i) EXPECT_EQ(0u, r.host.save_ticks[i] % 4) << r.host.save_ticks[i];
    EXPECT_EQ(8u, r.host.save_ticks[2]);
}

// The limit stops new ticks, not the handling of messages. With limit 5, ticks 0 to 4 run and sim
// stays at 5, yet digests that arrive afterwards must still move agreement and confirmation on to
// tick 4.
TEST(RbEngine, AdmitLimitHoldsYetTakesPeerMessages) {
    Rig r;
    ASSERT_TRUE(r.start());
    qnet_rb_set_admit_limit(r.eng.e, 5);
    r.run_to(5);
    for (int i = 0; i < 20; ++i) {
        r.feed(4);
        qnet_session_pump(r.session.s);
        toy_step(&r.host, r.eng.e);
    }
    EXPECT_EQ(5u, qnet_rb_sim(r.eng.e));
    EXPECT_STREQ("match_limit", qnet_rb_status(r.eng.e));
    uint8_t buf[64];
    r.peer.send(buf, qnet_wire_encode_confirmed(buf, sizeof(buf), QNET_SESSION_TAG, 1, 1, 3));
    uint32_t ours = 0;
    ASSERT_TRUE(qnet_rb_local_digest(r.eng.e, 4, &ours));
    // The peer sends our own digests back, so the two chains match by construction.
    for (uint32_t t = 0; t < 5; ++t) {
        uint32_t d = 0;
        qnet_rb_local_digest(r.eng.e, t, &d);
        r.peer.send(buf, qnet_wire_encode_tick_digest(buf, sizeof(buf), QNET_SESSION_TAG, 1, 1, t, d));
    }
    // No tick may be admitted here, so the condition should stay false and the pump use its whole
    // allowance, which gives the engine time to take in the digests.
    pump_until({r.session.s}, [&] { return toy_step(&r.host, r.eng.e) == 1; }, 100);
    EXPECT_EQ(5u, qnet_rb_sim(r.eng.e));
    uint32_t agreed = 0;
    EXPECT_TRUE(qnet_rb_chain_agreed_through(r.eng.e, 1, &agreed));
    EXPECT_EQ(4u, agreed);
    EXPECT_EQ(4u, qnet_rb_confirmed_through(r.eng.e)) << "agreement confirms with no tick admitted";
    // Our tick digests went out as the ticks ran.
    r.peer.poll(30);
    EXPECT_GE(r.peer.count(QNET_MSG_RB_TICK_DIGEST), 5);
}

// At the admit limit no tick runs to age a lost digest out, so the oldest
// tick still kept must accept its late digest, or agreement stalls for good.
TEST(RbEngine, LateDigestOfTheOldestKeptTickAgreesAtTheLimit) {
    Rig r;
    ASSERT_TRUE(r.start());
    // The engine keeps 128 ticks. At sim 200 those are ticks 72 to 199, so 72 is the oldest whose
    // digest can still be compared.
    const uint32_t limit = 200, oldest = limit - 128;
    qnet_rb_set_admit_limit(r.eng.e, limit);
    uint8_t buf[64];
    // Plays a peer that agrees with us by sending our own digest for tick t. It works only while
    // the engine still keeps that tick, which the assertion checks.
    auto send_digest = [&](uint32_t t) {
        uint32_t d = 0;
        ASSERT_TRUE(qnet_rb_local_digest(r.eng.e, t, &d)) << t;
        r.peer.send(buf, qnet_wire_encode_tick_digest(buf, sizeof(buf), QNET_SESSION_TAG, 1, 1, t, d));
    };
    // Steps the engine until agreement reaches the wanted tick or the allowance runs out. It
    // returns the last agreed tick, so a stall shows up as a lower number and not as a hang.
    auto agreed_through = [&](uint32_t want) {
        uint32_t agreed = 0;
        pump_until({r.session.s},
                   [&] {
                       toy_step(&r.host, r.eng.e);
                       return qnet_rb_chain_agreed_through(r.eng.e, 1, &agreed) && agreed >= want;
                   },
                   500);
        return agreed;
    };
    r.run_to(oldest);
    ASSERT_EQ(oldest, qnet_rb_sim(r.eng.e));
    // Ticks up to 71 are settled before the run goes on to 200, because by then the engine no
    // longer keeps them.
    for (uint32_t t = 1; t < oldest; ++t) send_digest(t);
    ASSERT_EQ(oldest - 1, agreed_through(oldest - 1));
    r.run_to(limit, 10000);
    ASSERT_EQ(limit, qnet_rb_sim(r.eng.e));
    // Tick 72 is left out. Agreement cannot pass a gap, so it stays at 71 even though the digests
    // for 73 to 199 have been sent.
    for (uint32_t t = oldest + 1; t < limit; ++t) send_digest(t);
    EXPECT_EQ(oldest - 1, agreed_through(limit - 1));
    // Filling the gap must carry agreement from 71 straight to 199, which also shows that the
    // digests sent early were kept.
    send_digest(oldest);
    EXPECT_EQ(limit - 1, agreed_through(limit - 1));
}

TEST(RbEngine, RestartKeepsIdentityAndModSetAndBeginsAtZero) {
    Rig r;
    qnet_rb_set_identity(r.eng.e, 0x1111, 0x2222);
    ASSERT_TRUE(r.start());
    r.run_to(6);
    ASSERT_GE(qnet_rb_sim(r.eng.e), 6u);
    // Set while running (the scripted peer answers no mod set).
    qnet_rb_set_modset(r.eng.e, "mods: none", nullptr, nullptr);
    // Started again on the same engine with no stop in between. The tick counter and status begin
    // afresh, while both digests and the mod set text carry over.
    ASSERT_TRUE(r.start());
    EXPECT_EQ(0u, qnet_rb_sim(r.eng.e));
    EXPECT_EQ(0x1111u, r.eng.e->build_digest);
    EXPECT_EQ(0x2222u, r.eng.e->content_digest);
    EXPECT_STREQ("mods: none", r.eng.e->modset);
    EXPECT_EQ(nullptr, qnet_rb_status(r.eng.e));
}

// One host iteration; true once the engine holds at the prediction cap.
static bool freeze_step(Rig& r) {
    r.boot_digest();
    // The status is read only after a step that returned 0. It may be null, so it is checked
    // before the compare.
    if (toy_step(&r.host, r.eng.e) != 0) return false;
    const char* status = qnet_rb_status(r.eng.e);
    return status && strcmp(status, "pcap_freeze") == 0;
}

// Real rows cover ticks 0 to 6 and the cap allows seven guesses, 7 to 13. The engine therefore
// holds with sim at 14, where the next tick would need an eighth guess.
TEST(RbEngine, PredictionCapFreezesAndInventedRowsArePromoted) {
    Rig r;
    ASSERT_TRUE(r.start());
    // Rows 0..6 only (the peer is past the delay prefix, D = 5); then ticks
    // are invented up to the cap P = 7.
    std::vector<QnetInputRow> rows;
    for (uint32_t t = 0; t < 7; ++t) rows.push_back(toy_sample(t, 0, 0));
    r.peer.input(rows);
    pump_until({r.session.s}, [&] { return freeze_step(r); }, 2000);
    EXPECT_EQ(14u, qnet_rb_sim(r.eng.e));
    EXPECT_STREQ("pcap_freeze", qnet_rb_status(r.eng.e));
    EXPECT_EQ(7u, qnet_rb_invent_count(r.eng.e)) << "ticks 7..13: no remote row has arrived";
    // The real rows arrive: all equal to the guess (pad 0), so promoted, none owed.
    rows.clear();
    // Rows 0 to 6 are sent a second time along with the new ones. The repeats must not count, so
    // exactly seven promotions are expected.
    for (uint32_t t = 0; t < 20; ++t) rows.push_back(toy_sample(t, 0, 0));
    r.peer.input(rows);
    pump_until({r.session.s}, [&] { return toy_step(&r.host, r.eng.e) == 1; }, 500);
    r.run_to(16);
    EXPECT_EQ(7u, qnet_rb_promote_count(r.eng.e)) << "ticks 7..13";
    EXPECT_EQ(0u, qnet_rb_owed_count(r.eng.e));
}

// The same freeze as in the test above, but one real row contradicts its guess.
TEST(RbEngine, DifferingRealRowIsOwed) {
    Rig r;
    ASSERT_TRUE(r.start());
    std::vector<QnetInputRow> rows;
    for (uint32_t t = 0; t < 7; ++t) rows.push_back(toy_sample(t, 0, 0));
    r.peer.input(rows);
    pump_until({r.session.s}, [&] { return freeze_step(r); }, 2000);
    rows.clear();
    // Tick 9 is among the guessed ticks 7 to 13. Its pad is 0x10 where the guess was 0, so it
    // alone becomes owed; the other six match.
    for (uint32_t t = 0; t < 20; ++t) rows.push_back(toy_sample(t, t == 9 ? 0x10 : 0, 0));
    r.peer.input(rows);
    r.run_to(16);
    EXPECT_EQ(1u, qnet_rb_owed_count(r.eng.e));
    EXPECT_EQ(1u, qnet_rb_episode_count(r.eng.e)) << "the owed tick opens an episode";
}

// The knob asks for a wrong guess on every tenth remote row, but lockstep forbids guessing. Each
// injection must be logged and cancelled, with no row invented or owed, and the host must see the
// real input.
TEST(RbEngine, ForcedMispredictIsCancelledUnderLockstep) {
    EnvGuard env;
    env.set("QNET_RB_LOCKSTEP", "1");
    env.set("QNET_RB_FORCE_MISPREDICT", "10");
    Rig r;
    ASSERT_TRUE(r.start());
    EXPECT_NE(std::string::npos, r.log.find("rbe: FORCE MISPREDICT every 10 remote row (validation only)\n"));
    testing::internal::CaptureStderr();
    // Running to 31 takes in the injections at 10, 20 and 30.
    r.run_to(31);
    std::string log = testing::internal::GetCapturedStderr();
    // Counting starts once the boot digests agreed (sim 1).
    for (uint32_t sim : {10u, 20u, 30u}) {
        std::string forced = "rbe: forced late row slot=1 sim=" + std::to_string(sim) + " (invent + corrupt)\n";
        std::string cancel =
            "rbe: injected mispredict cancelled slot=1 sim=" + std::to_string(sim) + " — lockstep forbids invent\n";
        size_t f = log.find(forced);
        ASSERT_NE(std::string::npos, f) << log;
        // The search starts at the forced line and must hit exactly where that line ends, so the
        // cancellation has to follow with nothing logged between.
        EXPECT_EQ(f + forced.size(), log.find(cancel, f));
    }
    EXPECT_EQ(0u, qnet_rb_invent_count(r.eng.e));
    EXPECT_EQ(0u, qnet_rb_owed_count(r.eng.e));
    // The real rows were published: pad byte = tick.
    EXPECT_EQ(qnet_rb_sim(r.eng.e) - 1, r.host.published[1].buttons & 0xFF);
}

TEST(RbEngine, TicksDoNotAllocate) {
    Rig r;
    ASSERT_TRUE(r.start());
    // The first ticks run uncounted, so one-time allocations while the engine warms up do not fail
    // the test.
    r.run_to(20);
    g_allocs = 0;
    g_count_allocs = true;
    // The count covers the session pump as well as the engine step, so an allocation in either one
    // fails the test.
    for (int i = 0; i < 200; ++i) {
        qnet_session_pump(r.session.s);
        toy_step(&r.host, r.eng.e);
    }
    // Counting stops before the check, because the test framework may allocate on its own.
    g_count_allocs = false;
    EXPECT_EQ(0u, g_allocs.load());
}

} // namespace
