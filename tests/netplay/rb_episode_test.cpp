// Correction episodes on the toy host against the scripted wire peer (seat
// 1): opening on a misprediction, sealing, baseline, replay, POST, commit
// and tip-hold; forks, timeouts, replay failures; following a peer's BEGIN,
// deferral, the early buffers, lost corrections and the chain watch.
#include <gtest/gtest.h>
#include <chrono>
#include <functional>
#include <cstring>
#include <string>
#include <vector>
#include "netplay/rb_engine_record.h"
#include "support/netplay/rb_rig.h"

namespace {

// What the scripted peer answers to the engine's episode messages.
struct Script {
    bool seal = true, baseline = true, post = true, commit = true;
    uint32_t baseline_xor[4] = {};
};

struct Seen {
    uint32_t epoch = 0, load = 0, target = 0, mismatch = 0;
    int begins = 0;
    size_t next = 0;
};

struct EpisodeRig : Rig {
    Seen seen;
    std::string out;
    std::vector<int> results;

    void send_seal(uint32_t epoch, uint32_t load, uint32_t target, uint32_t first, uint32_t count) {
        std::vector<QnetRbRow> rows;
        for (uint32_t i = 0; i < count; ++i) {
            QnetRbRow row{};
            row.tick = load + first + i;
            row.buttons = static_cast<uint16_t>(row.tick & 0xFF);
            row.present = 1;
            rows.push_back(row);
        }
        uint8_t b[1500];
        peer.send(b, qnet_wire_encode_seal_rows(b, sizeof(b), peer.tag, peer.sid, 1, 1, epoch, load, target, first,
                                                rows.data(), static_cast<int>(count)));
    }
    void send_all_seals(uint32_t epoch, uint32_t load, uint32_t target) {
        for (uint32_t first = 0; first <= target - load; first += 24)
            send_seal(epoch, load, target, first, std::min<uint32_t>(24, target - load + 1 - first));
    }
    void send_sync(uint8_t kind, uint8_t flags, uint32_t epoch, uint32_t mismatch, uint32_t load, uint32_t target,
                   uint8_t slot = 1) {
        uint8_t b[128];
        peer.send(b, qnet_wire_encode_sync(b, sizeof(b), peer.tag, peer.sid, 1, slot, kind, flags, epoch, mismatch,
                                           load, target));
    }
    void send_baseline(uint32_t epoch, uint32_t load, const uint32_t d[4]) {
        uint8_t b[128];
        peer.send(b, qnet_wire_encode_baseline(b, sizeof(b), peer.tag, peer.sid, 1, epoch, load, d));
    }
    void send_post(uint32_t epoch, uint32_t target, uint32_t digest) {
        uint8_t b[128];
        peer.send(b, qnet_wire_encode_post(b, sizeof(b), peer.tag, peer.sid, 1, 1, epoch, target, digest, 0));
    }
    // Answers what arrived since the last call, as the script says.
    void answer(const Script& sc) {
        peer.poll(0);
        for (; seen.next < peer.received.size(); ++seen.next) {
            const QnetMessage& m = *peer.received[seen.next].msg;
            if (m.type == QNET_MSG_RB_SYNC && m.sync_kind == QNET_RB_SYNC_BEGIN) {
                ++seen.begins;
                seen.epoch = m.sync_epoch;
                seen.load = m.sync_load;
                seen.target = m.sync_target;
                seen.mismatch = m.sync_mismatch;
                if (sc.seal) send_all_seals(m.sync_epoch, m.sync_load, m.sync_target);
            } else if (m.type == QNET_MSG_RB_BASELINE && sc.baseline) {
                uint32_t d[4];
                for (int i = 0; i < 4; ++i) d[i] = m.base_digests[i] ^ sc.baseline_xor[i];
                send_baseline(m.base_epoch, m.base_load, d);
            } else if (m.type == QNET_MSG_RB_POST && sc.post) {
                send_post(m.post_epoch, m.post_target, m.post_digest);
            } else if (m.type == QNET_MSG_RB_SYNC && m.sync_kind == QNET_RB_SYNC_COMMIT && sc.commit) {
                send_sync(QNET_RB_SYNC_COMMIT, 0, m.sync_epoch, m.sync_mismatch, m.sync_load, m.sync_target);
            }
        }
    }
    // One host iteration with the engine's log captured.
    int step() {
        qnet_session_pump(session.s);
        testing::internal::CaptureStderr();
        int r = toy_step(&host, eng.e);
        out += testing::internal::GetCapturedStderr();
        results.push_back(r);
        return r;
    }
    // Steps (answering by script) until `done` or the time limit.
    bool drive(const Script& sc, const std::function<bool()>& done, int limit_ms = 3000) {
        return pump_until({session.s},
                          [&] {
                              answer(sc);
                              feed(4);
                              step();
                              return done();
                          },
                          limit_ms);
    }
    // Real rows up to `at`, then invented ones (the peer goes quiet), then
    // the real rows, which differ: the engine opens an episode at `at` + 5.
    void mispredict(uint32_t at) {
        run_to(at);
        pump_until({session.s},
                   [&] {
                       // A fake clock moves too, so stall budgets run out.
                       if (host.fake_clock) host.now += 5;
                       return step() == 0 && qnet_rb_status(eng.e) && strcmp(qnet_rb_status(eng.e), "pcap_freeze") == 0;
                   },
                   2000);
        out.clear();
        results.clear();
    }
    size_t count(const std::string& text) const {
        size_t n = 0;
        for (size_t p = out.find(text); p != std::string::npos; p = out.find(text, p + 1)) ++n;
        return n;
    }
    bool has(const std::string& text) const { return out.find(text) != std::string::npos; }
};

TEST(RbEpisode, IncrementalReplayCommitsAndTipHoldEndsOnPeerCommit) {
    EpisodeRig r;
    ASSERT_TRUE(r.start());
    r.mispredict(10);
    uint32_t sim = qnet_rb_sim(r.eng.e);
    Script sc;
    r.drive(sc, [&] { return qnet_rb_stage(r.eng.e) == 0 && r.has("RB tip-hold ended"); });
    uint32_t load = r.seen.load, target = r.seen.target;
    EXPECT_EQ(sim - 1, target);
    int replayed = 0;
    for (int x : r.results) replayed += x == 2;
    EXPECT_EQ(static_cast<int>(target - load + 1), replayed) << "one replayed tick per host iteration";
    EXPECT_EQ(target - load + 1, qnet_rb_resim_ticks(r.eng.e));
    EXPECT_TRUE(r.has("rbe: RESIM episode #1 initiator slot=1 mismatch=" + std::to_string(load) + " load=" +
                      std::to_string(load) + " target=" + std::to_string(target)))
        << r.out;
    EXPECT_TRUE(r.has("RB committed epoch=8 span=" + std::to_string(load) + ".." + std::to_string(target) +
                      " — tip-hold for 12 ticks\n"));
    EXPECT_EQ(0u, qnet_rb_owed_count(r.eng.e));
    EXPECT_EQ(target, qnet_rb_confirmed_through(r.eng.e));
    r.peer.poll(30);
    bool commit = false, confirmed = false;
    for (auto& m : r.peer.received) {
        commit |= m.msg->type == QNET_MSG_RB_SYNC && m.msg->sync_kind == QNET_RB_SYNC_COMMIT;
        confirmed |= m.msg->type == QNET_MSG_RB_CONFIRMED && m.msg->confirmed_tick == target;
    }
    EXPECT_TRUE(commit && confirmed);
    EXPECT_TRUE(r.has("RB tip-hold ended epoch=8 held=")) << r.out;
    EXPECT_TRUE(r.has(" — every peer committed\n"));
}

TEST(RbEpisode, BaselineForkInPartitionTwoNamesItCapsLocksAndRestoresTheTip) {
    EpisodeRig r;
    r.b.cfg.part_names[0] = "cpu";
    r.b.cfg.part_names[1] = "ppu";
    r.b.cfg.part_names[2] = "apu";
    ASSERT_TRUE(r.start());
    r.mispredict(10);
    uint32_t before = toy_host_digest(&r.host);
    Script sc;
    sc.baseline_xor[0] = 1;
    sc.baseline_xor[2] = 1;
    r.drive(sc, [&] { return qnet_rb_fork_count(r.eng.e) == 1; });
    std::string load = std::to_string(r.seen.load);
    EXPECT_TRUE(r.has("RB fork cap — next load must be < " + load + "\n")) << r.out;
    EXPECT_TRUE(r.has("RB BASELINE FORK tick=" + load + " partition=ppu "));
    EXPECT_TRUE(r.has("RB lockstep for 60 ticks (through "));
    EXPECT_TRUE(r.has(" class=1 — baseline digest fork\n"));
    uint32_t tick;
    const char* part;
    ASSERT_TRUE(qnet_rb_last_fork(r.eng.e, &tick, &part, nullptr, nullptr));
    EXPECT_STREQ("ppu", part);
    EXPECT_EQ(r.seen.load, tick);
    EXPECT_EQ(0u, qnet_rb_stage(r.eng.e));
    if (r.has("RB tip restored")) {
        EXPECT_EQ(before, toy_host_digest(&r.host)) << "the baseline load is undone";
    }
    EXPECT_EQ(r.seen.load, r.eng.e->fork_cap);
    EXPECT_TRUE(qnet_rb_lockstep_active(r.eng.e));
}

TEST(RbEpisode, PeerThatNeverPostsTimesOutAndBeginResendsAreSpaced) {
    EpisodeRig r;
    r.host.fake_clock = true;
    r.host.now = 1000;
    ASSERT_TRUE(r.start());
    r.mispredict(10);
    Script quiet;
    quiet.seal = quiet.baseline = quiet.post = false;
    // Sealing with nothing heard: BEGIN goes out again at most every 50 ms.
    for (int i = 0; i < 40; ++i) {
        r.host.now += 10;
        r.answer(quiet);
        r.feed(4);
        r.step();
        r.peer.poll(1);
    }
    r.peer.poll(30);
    r.answer(quiet);
    EXPECT_GE(r.seen.begins, 7);
    EXPECT_LE(r.seen.begins, 9) << "400 ms, one BEGIN at the open and one per 50 ms";
    Script no_post;
    no_post.post = false;
    r.send_all_seals(r.seen.epoch, r.seen.load, r.seen.target);
    r.drive(no_post, [&] { return qnet_rb_stage(r.eng.e) == 3; });
    ASSERT_EQ(3u, qnet_rb_stage(r.eng.e)) << r.out;
    r.host.now += 1999;
    r.step();
    EXPECT_EQ(3u, qnet_rb_stage(r.eng.e));
    r.host.now += 2;
    r.step();
    EXPECT_EQ(0u, qnet_rb_stage(r.eng.e));
    EXPECT_TRUE(r.has(" class=1 — timed out waiting for peer POST\n")) << r.out;
}

// The peer tip-extended while we verify: its longer rows reach our ledger
// before its BEGIN, so the ledger refuses the commit. Clearing confirms only
// the ticks we replayed; the ticks after them may still hold guesses.
TEST(RbEpisode, RefusedCommitConfirmsOnlyTheReplayedSpan) {
    EpisodeRig r;
    ASSERT_TRUE(r.start());
    r.mispredict(10);
    Script no_post;
    no_post.post = false;
    r.drive(no_post, [&] { return qnet_rb_stage(r.eng.e) == 3; });
    ASSERT_EQ(3u, qnet_rb_stage(r.eng.e)) << r.out;
    uint32_t load = r.seen.load, target = r.seen.target;
    r.send_seal(r.seen.epoch, load, target + 3, 0, target + 3 - load + 1);
    r.peer.poll(5);
    r.send_post(r.seen.epoch, target, toy_host_digest(&r.host));
    r.drive(no_post, [&] { return qnet_rb_stage(r.eng.e) == 0; });
    EXPECT_TRUE(r.has("span=" + std::to_string(load) + ".." + std::to_string(target) +
                      " — no tip-hold (the core refused it); cleared\n"))
        << r.out;
    EXPECT_EQ(target, qnet_rb_confirmed_through(r.eng.e));
    r.peer.poll(30);
    uint32_t confirmed = 0;
    for (auto& m : r.peer.received)
        if (m.msg->type == QNET_MSG_RB_CONFIRMED) confirmed = m.msg->confirmed_tick;
    EXPECT_EQ(target, confirmed) << "the peer is told no more than we replayed";
}

TEST(RbEpisode, InlineRunTickFailureAbortsAndRestoresTheTip) {
    EpisodeRig r;
    r.b.cfg.replay_shape = 0;
    ASSERT_TRUE(r.start());
    r.mispredict(10);
    Script quiet;
    quiet.seal = false;
    r.drive(quiet, [&] { return r.seen.begins > 0; }, 1000);
    uint32_t before = toy_host_digest(&r.host);
    uint32_t load = r.seen.load;
    r.host.fail_run_tick_at = load + 1;
    r.send_all_seals(r.seen.epoch, r.seen.load, r.seen.target);
    r.drive(Script{}, [&] { return r.has("RB abort"); });
    EXPECT_TRUE(r.has("class=1 — host run_tick failed mid-replay at tick=" + std::to_string(load + 1) + " (span " +
                      std::to_string(load) + ".."))
        << r.out;
    EXPECT_TRUE(r.has("RB tip restored after the episode ended mid-replay (tick "));
    // The next fresh tick saved the restored state as its snapshot.
    uint32_t tip = r.seen.target + 1;
    EXPECT_EQ(before, qnet_fnv1a32(&r.host.snaps[tip & 127].state, sizeof(uint64_t)));
    EXPECT_EQ(r.host.resim_begins, r.host.resim_ends);
    EXPECT_EQ(0u, qnet_rb_stage(r.eng.e));
}

TEST(RbEpisode, RepeatedBeginOnlyRepeatsItsNacks) {
    EpisodeRig r;
    ASSERT_TRUE(r.start());
    r.run_to(20);
    uint32_t sim = qnet_rb_sim(r.eng.e);
    // Its span reaches past our local rows: refused with a NACK.
    r.send_sync(QNET_RB_SYNC_BEGIN, 0, (1 << 3) | 1, sim - 2, sim - 2, sim + 40);
    r.drive(Script{}, [&] { return r.has("RB follow refused"); }, 500);
    EXPECT_TRUE(r.has("— no local row at tick=")) << r.out;
    r.out.clear();
    r.send_sync(QNET_RB_SYNC_BEGIN, 0, (1 << 3) | 1, sim - 2, sim - 2, sim + 40);
    for (int i = 0; i < 20; ++i) r.step();
    r.peer.poll(30);
    int nacks = 0;
    for (auto& m : r.peer.received)
        nacks += m.msg->type == QNET_MSG_RB_SYNC && m.msg->sync_kind == QNET_RB_SYNC_NACK && m.msg->sync_epoch == 9;
    EXPECT_EQ(2, nacks);
    EXPECT_FALSE(r.has("RB follow")) << "nothing but the NACK again";
}

// A BEGIN re-sent before its initiator gave the episode up arrives after
// the ABORT (held back): it is not followed, and a newer one is.
TEST(RbEpisode, BeginArrivingAfterItsAbortIsNotFollowed) {
    EpisodeRig r;
    ASSERT_TRUE(r.start());
    r.run_to(20);
    uint32_t sim = qnet_rb_sim(r.eng.e);
    r.send_sync(QNET_RB_SYNC_ABORT, 0, (1 << 3) | 1, 1, sim, 0);
    r.send_sync(QNET_RB_SYNC_BEGIN, 0, (1 << 3) | 1, sim - 4, sim - 4, sim - 1);
    r.drive(Script{}, [&] { return r.has("RB follow refused"); }, 500);
    EXPECT_TRUE(r.has("RB follow refused epoch=9 — its initiator already aborted it\n")) << r.out;
    EXPECT_EQ(0u, qnet_rb_episode_count(r.eng.e));
    sim = qnet_rb_sim(r.eng.e);
    r.send_sync(QNET_RB_SYNC_BEGIN, 0, (2 << 3) | 1, sim - 4, sim - 4, sim - 1);
    r.drive(Script{}, [&] { return qnet_rb_episode_count(r.eng.e) > 0; }, 1000);
    EXPECT_EQ(1u, qnet_rb_episode_count(r.eng.e)) << r.out;
}

TEST(RbEpisode, BeginAheadOfSimIsDeferredThenFollowedOrRefused) {
    EpisodeRig r;
    r.host.fake_clock = true;
    ASSERT_TRUE(r.start());
    r.run_to(20);
    uint32_t sim = qnet_rb_sim(r.eng.e);
    r.send_sync(QNET_RB_SYNC_BEGIN, 0, (1 << 3) | 1, sim + 3, sim + 3, sim + 3);
    r.drive(Script{}, [&] { return r.has("RB follow resumed"); }, 2000);
    EXPECT_TRUE(r.has("RB follow deferred epoch=9 span=" + std::to_string(sim + 3) + ".." + std::to_string(sim + 3) +
                      " — our sim=" + std::to_string(sim) + " has not reached the load tick; following when it does\n"))
        << r.out;
    EXPECT_TRUE(r.has("rbe: RESIM episode #1 follower"));

    EpisodeRig q;
    q.host.fake_clock = true;
    ASSERT_TRUE(q.start());
    q.run_to(20);
    sim = qnet_rb_sim(q.eng.e);
    q.send_sync(QNET_RB_SYNC_BEGIN, 0, (1 << 3) | 1, sim + 100, sim + 100, sim + 100);
    pump_until({q.session.s}, [&] { return q.step() == 0 && q.has("RB follow deferred"); }, 500);
    q.host.now += 1001;
    q.step();
    EXPECT_TRUE(q.has("— no snapshot at load tick: our sim=")) << q.out;
    EXPECT_FALSE(q.eng.e->deferred.active);

    // A span ending a few ticks past our tip: our rows come as we go on.
    EpisodeRig w;
    ASSERT_TRUE(w.start());
    w.run_to(20);
    sim = qnet_rb_sim(w.eng.e);
    w.send_sync(QNET_RB_SYNC_BEGIN, 0, (1 << 3) | 1, sim - 2, sim - 2, sim + 5);
    w.drive(Script{}, [&] { return w.has("rbe: RESIM episode #1 follower"); }, 2000);
    EXPECT_TRUE(w.has(" — no local row at tick=")) << w.out;
    EXPECT_TRUE(w.has(" yet (our sim=" + std::to_string(sim) + "); following when it is there\n"));
    EXPECT_TRUE(w.has("RB follow resumed epoch=9 after "));
    EXPECT_FALSE(w.has("RB follow refused")) << "no NACK";
}

// The peer refused our episode with a frontier below our load (it owes a
// correction there): the retry loads no later than frontier + 1.
TEST(RbEpisode, NackFrontierBelowTheLoadCapsTheRetriedLoad) {
    EpisodeRig r;
    ASSERT_TRUE(r.start());
    r.mispredict(20);
    Script quiet;
    quiet.seal = false;
    r.drive(quiet, [&] { return r.seen.begins > 0; }, 1000);
    uint32_t first_load = r.seen.load, epoch = r.seen.epoch;
    r.send_sync(QNET_RB_SYNC_NACK, 0, epoch, r.seen.mismatch, first_load, first_load - 4);
    r.drive(quiet, [&] { return r.seen.epoch != epoch && r.seen.begins > 1; }, 3000);
    EXPECT_TRUE(r.has(" class=0 — peer NACK\n")) << r.out;
    EXPECT_TRUE(r.has("RB correction retried tick=" + std::to_string(first_load)));
    EXPECT_EQ(first_load - 3, r.seen.load) << r.out;
    EXPECT_EQ(first_load, r.seen.mismatch);
}

TEST(RbEpisode, OldMispredictionIsLostAndOpensNothing) {
    EpisodeRig r;
    ASSERT_TRUE(r.start());
    r.run_to(100);
    uint32_t sim = qnet_rb_sim(r.eng.e);
    qnet_rb_mark_owed(r.eng.e, sim - 70, 1);
    r.step();
    EXPECT_TRUE(r.has("RB correction LOST tick=" + std::to_string(sim - 70) +
                      " slot=1 — replaying it now would re-run "))
        << r.out;
    EXPECT_EQ(0u, qnet_rb_episode_count(r.eng.e));
    EXPECT_EQ(0u, qnet_rb_owed_count(r.eng.e));
    EXPECT_EQ(nullptr, qnet_rb_refusal(r.eng.e)) << "no fork yet: the guest may have ignored the row";
    // The peer's digest of that tick differs: the fork can never be
    // repaired, so the match ends on it at once, not after the bound.
    uint32_t forked = sim - 70, ours = 0;
    for (uint32_t t = 1; t <= forked; ++t) {
        ASSERT_TRUE(qnet_rb_local_digest(r.eng.e, t, &ours));
        qnet_rb_chain_put_peer(&r.eng.e->chains[1], t, t == forked ? ours ^ 1 : ours);
    }
    for (int i = 0; i < 3 && !qnet_rb_refusal(r.eng.e); ++i) r.step();
    ASSERT_NE(nullptr, qnet_rb_refusal(r.eng.e)) << r.out;
    EXPECT_STREQ("fork_unrepaired", qnet_rb_refusal(r.eng.e));
    EXPECT_TRUE(r.has("RB fork UNREPAIRED tick=" + std::to_string(forked) + " seat=1 ")) << r.out;
}

TEST(RbEpisode, MispredictionDuringCooldownIsDeferredThenRetried) {
    EpisodeRig r;
    ASSERT_TRUE(r.start());
    r.run_to(10);
    r.eng.e->cooldown = 40;
    r.mispredict(10);
    r.drive(Script{}, [&] { return r.has("RB correction deferred"); }, 1000);
    EXPECT_TRUE(r.has(" — cooldown until 40, re-opened after it\n")) << r.out;
    EXPECT_EQ(0u, qnet_rb_episode_count(r.eng.e));
    r.drive(Script{}, [&] { return qnet_rb_episode_count(r.eng.e) > 0; });
    EXPECT_TRUE(r.has("RB correction retried tick=")) << r.out;
}

// A long cooldown with a 40-snapshot ring: the owed correction is retried
// before its load snapshot leaves the ring, not lost after the cooldown.
TEST(RbEpisode, CorrectionAboutToLeaveTheRingIsRetriedDuringCooldown) {
    EpisodeRig r;
    ASSERT_TRUE(r.start());
    r.run_to(10);
    r.eng.e->cooldown = 400;
    r.mispredict(10);
    auto keep_40 = [&] {
        uint32_t sim = qnet_rb_sim(r.eng.e);
        for (auto& snap : r.host.snaps)
            if (snap.valid && snap.tick + 40 < sim) snap.valid = false;
    };
    r.drive(Script{}, [&] {
        keep_40();
        return qnet_rb_episode_count(r.eng.e) > 0 || r.has("RB correction LOST");
    });
    EXPECT_TRUE(r.has(" cannot wait for the cooldown — its snapshot is about to age out\n")) << r.out;
    EXPECT_FALSE(r.has("RB correction LOST")) << r.out;
    EXPECT_EQ(1u, qnet_rb_episode_count(r.eng.e));
}

TEST(RbEpisode, EarlyMessagesWaitForTheirBeginAndTheOldestChunkIsDropped) {
    EpisodeRig r;
    ASSERT_TRUE(r.start());
    r.run_to(20);
    uint32_t sim = qnet_rb_sim(r.eng.e), epoch = (1 << 3) | 1, load = sim - 4, target = sim - 1;
    uint32_t d[4] = {1, 2, 3, 4};
    r.send_post(epoch, target, 5);
    r.send_baseline(epoch, load, d);
    for (int i = 0; i < 16; ++i) r.send_seal((2 << 3) | 1, load, target, 0, 4);
    r.send_seal(epoch, load, target, 0, 4);
    for (int i = 0; i < 10; ++i) r.step();
    EXPECT_TRUE(r.has("RB POST epoch=9 arrived before its BEGIN — held for it\n")) << r.out;
    EXPECT_TRUE(r.has("RB BASELINE epoch=9 arrived before its BEGIN — held for it\n"));
    EXPECT_TRUE(r.has("RB SEAL_ROWS epoch=9 held early, but the buffer is full (16 chunks) — the oldest (epoch=17) is dropped\n"));
    r.send_sync(QNET_RB_SYNC_BEGIN, 0, epoch, load, load, target);
    pump_until({r.session.s}, [&] { return r.step() >= 0 && qnet_rb_episode_count(r.eng.e) == 1; }, 500);
    EXPECT_TRUE(r.has("RB POST epoch=9 taken from the early buffer\n")) << r.out;
    EXPECT_TRUE(r.has("RB BASELINE epoch=9 taken from the early buffer\n"));
    EXPECT_TRUE(r.has("RB SEAL_ROWS epoch=9: 1 chunk(s) taken from the early buffer\n"));
    EXPECT_EQ(15u, r.eng.e->early_seal_count) << "epoch 17 still lies ahead";
}

TEST(RbEpisode, ChainStallWithOnePeerIsOnlyAdvisedOncePerTick) {
    EpisodeRig r;
    r.host.fake_clock = true;
    ASSERT_TRUE(r.start());
    r.run_to(10);
    uint32_t ours = 0;
    ASSERT_TRUE(qnet_rb_local_digest(r.eng.e, 1, &ours));
    uint8_t b[64];
    r.peer.send(b, qnet_wire_encode_tick_digest(b, sizeof(b), r.peer.tag, r.peer.sid, 1, 1, ours ^ 1));
    r.drive(Script{}, [&] { return r.eng.e->watch_valid[1] != 0; }, 500);
    for (int i = 0; i < 5; ++i) {
        r.host.now += 200;
        r.feed(4);
        r.step();
    }
    EXPECT_EQ(1u, r.count("RB chain stall tick=1 ")) << r.out;
    EXPECT_TRUE(r.has("ADVISORY: not acted on.\n"));
    EXPECT_EQ(0u, qnet_rb_episode_count(r.eng.e));
}

} // namespace

// A peer's final report that names the fork it ended the match on ends ours
// on the same tick, though our chain never saw that fork (its digests had
// not come); a final report without that mark leaves us draining.
TEST(RbEpisode, AFinalReportOnAForkEndsTheMatchOnItsTick) {
    const struct {
        const char* name;
        uint8_t flags;  // 1 final, 8 the target is the fork tick
        bool ends;
    } cases[] = {{"final on a fork", 1 | 8, true}, {"final, no fork named", 1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EpisodeRig r;
        ASSERT_TRUE(r.start());
        r.run_to(60);
        uint32_t sim = qnet_rb_sim(r.eng.e);
        ASSERT_GE(sim, 60u);
        r.send_sync(QNET_RB_SYNC_QUIESCE, c.flags, 0, 0, sim, 20);
        r.drive({}, [&] { return qnet_rb_refusal(r.eng.e) != nullptr || qnet_rb_drain_state(r.eng.e) != 0; });
        int seat = -1;
        uint32_t tick = 0, ours = 0, theirs = 0;
        if (!c.ends) {
            EXPECT_EQ(nullptr, qnet_rb_refusal(r.eng.e)) << r.out;
            EXPECT_NE(0u, qnet_rb_drain_state(r.eng.e)) << r.out;
            EXPECT_FALSE(qnet_rb_open_disagreement(r.eng.e, &seat, &tick, &ours, &theirs));
            continue;
        }
        ASSERT_NE(nullptr, qnet_rb_refusal(r.eng.e)) << r.out;
        EXPECT_STREQ("fork_unrepaired", qnet_rb_refusal(r.eng.e));
        EXPECT_NE(std::string::npos, r.out.find("RB fork UNREPAIRED tick=20 seat=1 ")) << r.out;
        ASSERT_TRUE(qnet_rb_open_disagreement(r.eng.e, &seat, &tick, &ours, &theirs));
        EXPECT_EQ(20u, tick);
        EXPECT_EQ(1, seat);
        QnetRbEndVerdict v{};
        ASSERT_TRUE(qnet_rb_end_verdict(r.eng.e, &v));
        EXPECT_TRUE(v.apart);
        EXPECT_STREQ("open fork", v.cause);
        EXPECT_EQ(20u, v.tick);
    }
}

// Fresh ticks wait for an owed correction while the peer, ahead of us by its
// lead and a round trip away, still holds the load snapshot: inside a fixed
// ring, and at 40 ticks behind once the host grew the ring for it.
uint32_t g_ring_asked;

TEST(RbEpisode, OwedHoldEngagesInsideTheSnapshotRing) {
    const struct {
        const char* name;
        int32_t depth;
        bool grows;
    } cases[] = {{"ring of 40, fixed", 40, false}, {"ring of 24, fixed", 24, false}, {"ring of 40 that grows", 40, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EpisodeRig r;
        r.b.cfg.snap_depth = c.depth;
        g_ring_asked = 0;
        if (c.grows)
            r.ops.snap_reserve = [](void*, uint32_t depth) {
                g_ring_asked = depth;
                return true;
            };
        ASSERT_TRUE(r.start());
        r.run_to(100);
        QnetRbEngine* e = r.eng.e;
        uint32_t sim = qnet_rb_sim(e), first_hold = 0;
        for (uint32_t back = 1; back < 64 && !first_hold; ++back) {
            qnet_rb_mark_owed(e, sim - back, 1);
            if (qnet_rb_owed_hold(e)) first_hold = back;
            e->owed[(sim - back) & (QNET_RB_WINDOW - 1)].seat = -1;
        }
        uint32_t lead = e->peer_lead > 0 ? static_cast<uint32_t>(e->peer_lead) : 0;
        uint32_t trip = (qnet_rb_round_trip_ms(e) + 15) / 16;
        ASSERT_NE(0u, first_hold);
        if (!c.grows) {
            EXPECT_LE(first_hold + lead + trip, static_cast<uint32_t>(c.depth)) << "lead " << lead << ", trip " << trip;
            EXPECT_EQ(0u, g_ring_asked);
            continue;
        }
        EXPECT_GE(g_ring_asked, 40 + lead + trip);
        EXPECT_EQ(40u, first_hold) << "a ring grown to fit holds no earlier than it must";
    }
}

// The end of a match with every row real and nothing owed on both sides.
// The peer's digest of tick 70 is a stale one (from before a correction) and
// its re-sent copy takes over a second: the end waits for it instead of
// settling on a fork that is no fork. Then the peer's final report stops at
// tick 70 while ours agree through the end: our digests from there go again,
// and the match ends equal once the peer's next report agrees.
struct EndRig : EpisodeRig {
    void send_digests(uint32_t stale) {
        for (uint32_t t = 1; t < 80; ++t) {
            uint32_t d = 0;
            ASSERT_TRUE(qnet_rb_local_digest(eng.e, t, &d));
            uint8_t b[64];
            peer.send(b, qnet_wire_encode_tick_digest(b, sizeof(b), peer.tag, peer.sid, 1, t, t == stale ? d ^ 1 : d));
        }
    }
    // The peer has stopped at 80 and promises to open no more episodes;
    // `flags` adds 1 (final) and 2 (it holds our report).
    void run_with_marker(uint8_t flags, uint32_t target, const std::function<bool()>& done, int ms) {
        auto started = std::chrono::steady_clock::now();
        drive({}, [&] {
            send_sync(QNET_RB_SYNC_QUIESCE, static_cast<uint8_t>(4 | flags), 0, 1, 80, target);
            return done() || std::chrono::steady_clock::now() - started > std::chrono::milliseconds(ms);
        }, ms + 1000);
    }
};

TEST(RbEpisode, TheEndWaitsForReSentDigestsAndAsksAgainOnAShortReport) {
    EndRig r;
    ASSERT_TRUE(r.start());
    QnetRbEngine* e = r.eng.e;
    qnet_rb_set_admit_limit(e, 80);
    r.run_to(80);
    ASSERT_EQ(80u, qnet_rb_sim(e));
    r.send_digests(70);
    qnet_rb_request_quiesce(e);
    r.run_with_marker(0, 70, [&] { return r.has("RB end:"); }, 1500);
    EXPECT_FALSE(r.has("RB end: digests differ")) << r.out;
    r.send_digests(0);
    r.run_with_marker(0, 70, [&] { return r.has("RB end:"); }, 3000);
    ASSERT_TRUE(r.has("RB end: digests agree through tick 79\n")) << r.out;

    r.peer.poll(0);
    r.peer.clear();
    r.run_with_marker(1 | 2, 70, [&] { return qnet_rb_drain_state(e) >= 2; }, 1200);
    EXPECT_EQ(1u, qnet_rb_drain_state(e)) << "a short report is no end yet\n" << r.out;
    r.peer.poll(20);
    bool resent = false;
    for (const auto& got : r.peer.received)
        resent = resent || (got.msg->type == QNET_MSG_RB_TICK_DIGEST && got.msg->td_tick == 70);
    EXPECT_TRUE(resent) << "our digests from the peer's short tick go again";
    r.run_with_marker(1 | 2, 80, [&] { return qnet_rb_drain_state(e) >= 2; }, 3000);
    EXPECT_EQ(2u, qnet_rb_drain_state(e)) << r.out;
    QnetRbEndVerdict v{};
    ASSERT_TRUE(qnet_rb_end_verdict(e, &v));
    EXPECT_FALSE(v.apart) << (v.cause ? v.cause : "");
}
