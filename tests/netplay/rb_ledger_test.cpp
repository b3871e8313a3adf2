// Episode ledger, digest chains and input store: the edge cases as tables,
// and random seal, accept and extend sequences against a small model.
#include <gtest/gtest.h>
#include <map>
#include <random>
#include "netplay/rb_ledger.h"

namespace {

// Rows the ledger seals: seat s at tick t has buttons t * 8 + s, real for
// every seat except those in `invented_mask`.
struct RowSource {
    // Bit s of the mask marks every row of seat s as invented, whatever the tick: 0x2 marks seat 1
    // alone. The default of 0 makes all rows real.
    uint32_t invented_mask = 0;
    uint32_t missing_from = 0xFFFFFFFF; // no row of a remote seat at or after this tick
};

// Seat 0 is the local seat of the rig, so its row exists at every tick. With missing_from 12, seat
// 1 gives buttons 11 * 8 + 1 = 89 at tick 11 and is refused at tick 12. A refusal returns before
// the output row is written.
bool row_adapter(void* user, int seat, uint32_t tick, QnetRbRow* out) {
    auto* src = static_cast<RowSource*>(user);
    if (seat != 0 && tick >= src->missing_from) return false;
    *out = QnetRbRow{tick, static_cast<uint16_t>(tick * 8 + seat), 0, 0,
                     static_cast<uint8_t>((src->invented_mask >> seat) & 1), 1, 0};
    return true;
}
// Fills three adapter slots and reports success each time, so a refusal in these tests comes from
// the ledger's own rules or from row_adapter.
bool snap_adapter(void*, uint32_t) { return true; }

// Owns the ledger and the row source it reads. The adapters carry the address of src, so a rig has
// to stay where it was built, and a copy would free the same ledger twice.
struct LedgerRig {
    RowSource src;
    QnetRbLedger* l;
    explicit LedgerRig(uint32_t capacity = 0, uint32_t seats = 2) {
        QnetRbLedgerConfig c{};
        c.local_seat = 0;
        c.capacity = capacity;
        c.seats = seats;
        QnetRbLedgerAdapters a{&src, snap_adapter, snap_adapter, snap_adapter, nullptr, nullptr, row_adapter};
        l = qnet_rb_episode_create(&c, &a);
    }
    ~LedgerRig() { qnet_rb_ledger_free(l); }
    // Sealing pulls rows through row_adapter at once, so a test has to set src.missing_from before
    // this call. The seal also runs after a refused open; callers learn the outcome from
    // qnet_rb_ledger_active.
    void open(uint32_t epoch, uint32_t load, uint32_t target) {
        QnetRbEpisode e{epoch, load, load, target, 1, 1, 0, 0};
        qnet_rb_ledger_open(l, &e);
        qnet_rb_ledger_seal(l, load, target);
    }
};

TEST(RbLedger, CreationNormalisesAndRefuses) {
    LedgerRig r;
    ASSERT_NE(nullptr, r.l);
    // The rig passed capacity 0, so 64 is the value creation put in its place.
    EXPECT_EQ(64u, r.l->cfg.capacity);
    EXPECT_EQ(16u, qnet_rb_ledger_max_span(r.l));
    EXPECT_EQ(16u, qnet_rb_ledger_max_span(nullptr));
    QnetRbLedgerConfig c{};
    // With two seats the valid local seats are 0 and 1.
    c.local_seat = 3;
    c.seats = 2;
    QnetRbLedgerAdapters a{nullptr, snap_adapter, snap_adapter, snap_adapter, nullptr, nullptr, row_adapter};
    EXPECT_EQ(nullptr, qnet_rb_episode_create(&c, &a));
    // The seat is made valid again first, so the second refusal can only come from the missing row
    // hook.
    c.local_seat = 0;
    a.row = nullptr;
    EXPECT_EQ(nullptr, qnet_rb_episode_create(&c, &a));
}

// A span counts both its ends: 100..163 is 163 - 100 + 1 = 64 rows, which still fits one 64-bit
// seal mask per seat, and 100..164 is 65. A target equal to the load is a span of one row, while a
// target below it is refused.
TEST(RbLedger, SpanLimitOfSixtyFourRows) {
    struct Case {
        uint32_t load, target;
        bool active;
    } cases[] = {{100, 163, true}, {100, 164, false}, {100, 100, true}, {100, 99, false}};
    for (const Case& c : cases) {
        LedgerRig r;
        r.open(9, c.load, c.target);
        EXPECT_EQ(c.active, qnet_rb_ledger_active(r.l)) << c.load << ".." << c.target;
        if (c.active) {
            EXPECT_EQ(c.target - c.load + 1, qnet_rb_ledger_span_len(r.l));
            EXPECT_TRUE(qnet_rb_ledger_all_sealed(r.l));
        }
    }
}

TEST(RbLedger, PeerChunkBeyondTargetInVerifyingExtendsAndReplays) {
    LedgerRig r;
    r.src.missing_from = 0; // the peer's rows are not known yet
    r.open(9, 10, 14);
    EXPECT_FALSE(qnet_rb_ledger_all_sealed(r.l));
    qnet_rb_ledger_set_verifying(r.l);
    QnetRbRow rows[7];
    // The tick field stays 0 in every row. The ledger places row i at load + first + i, which the
    // tick read back at the end confirms.
    for (int i = 0; i < 7; ++i) rows[i] = QnetRbRow{0, static_cast<uint16_t>(500 + i), 0, 0, 0, 1, 0};
    // The three refused calls each change one argument of the accepted call below, so each
    // isolates one check: epoch 8 for 9, load 11 for 10, target 13 below the current 14.
    EXPECT_FALSE(qnet_rb_ledger_accept_rows(r.l, 8, 10, 16, 1, 0, rows, 7)) << "stale epoch";
    EXPECT_FALSE(qnet_rb_ledger_accept_rows(r.l, 9, 11, 16, 1, 0, rows, 7)) << "other load";
    EXPECT_FALSE(qnet_rb_ledger_accept_rows(r.l, 9, 10, 13, 1, 0, rows, 7)) << "target below ours";
    // Target 16 lengthens the span from 5 rows to 7 and takes the episode from verifying back to
    // state 3, since the added ticks still have to be replayed.
    ASSERT_TRUE(qnet_rb_ledger_accept_rows(r.l, 9, 10, 16, 1, 0, rows, 7));
    EXPECT_EQ(3u, r.l->state);
    EXPECT_EQ(7u, qnet_rb_ledger_span_len(r.l));
    EXPECT_TRUE(qnet_rb_ledger_all_sealed(r.l));
    QnetRbRow got;
    ASSERT_TRUE(qnet_rb_ledger_row(r.l, 1, 16, &got));
    // Tick 16 is index 16 - 10 = 6 of the chunk, so its buttons are 500 + 6.
    EXPECT_EQ(506, got.buttons);
    EXPECT_EQ(16u, got.tick);
}

TEST(RbLedger, InventedPeerRowNeverReplacesRealButSeals) {
    LedgerRig r;
    r.src.missing_from = 12; // seat 1 real for 10, 11; unknown after
    r.open(9, 10, 13);
    // Bit i of a seal mask stands for tick load + i. Seat 1 is known at ticks 10 and 11, so bits 0
    // and 1 are set.
    EXPECT_EQ(0x3u, r.l->seal_mask[1]);
    QnetRbRow rows[4];
    // The fifth field is the predicted flag, so all four peer rows arrive as invented ones.
    for (int i = 0; i < 4; ++i) rows[i] = QnetRbRow{0, static_cast<uint16_t>(900 + i), 0, 0, 1, 1, 0};
    ASSERT_TRUE(qnet_rb_ledger_accept_rows(r.l, 9, 10, 13, 1, 0, rows, 4));
    // The seal bit tells that a row is settled, not that it is real: the invented rows of ticks 12
    // and 13 add bits 2 and 3, and 0x3 becomes 0xF.
    EXPECT_EQ(0xFu, r.l->seal_mask[1]);
    QnetRbRow got;
    ASSERT_TRUE(qnet_rb_ledger_row(r.l, 1, 10, &got));
    EXPECT_EQ(10 * 8 + 1, got.buttons) << "our real row was replaced";
    ASSERT_TRUE(qnet_rb_ledger_row(r.l, 1, 12, &got));
    EXPECT_EQ(902, got.buttons) << "an empty cell takes the invented row";
}

TEST(RbLedger, TerminalStatesRefuseAndCommitRaisesWatermark) {
    LedgerRig r;
    r.open(9, 10, 12);
    // The episode is open and fully sealed here, so only the missing step to verifying refuses the
    // commit.
    EXPECT_FALSE(qnet_rb_ledger_commit(r.l)) << "only from verifying";
    qnet_rb_ledger_set_verifying(r.l);
    EXPECT_TRUE(qnet_rb_ledger_commit(r.l));
    EXPECT_EQ(5u, r.l->state);
    EXPECT_EQ(12u, qnet_rb_ledger_watermark(r.l));
    // State 6 is set directly to check a second closed state besides the 5 that a commit leaves.
    qnet_rb_ledger_set_state(r.l, 6);
    // Target 13 would make a span of only 4 rows, so the refusal comes from the state and not from
    // the length.
    EXPECT_FALSE(qnet_rb_ledger_extend(r.l, 13));
    EXPECT_FALSE(qnet_rb_ledger_can_extend(r.l, 12));
    // Lowering has its own call, and the watermark goes from 12 back to 5.
    qnet_rb_ledger_lower_watermark(r.l, 5);
    EXPECT_EQ(5u, qnet_rb_ledger_watermark(r.l));
    qnet_rb_ledger_reset(r.l);
    EXPECT_EQ(0u, r.l->state);
    EXPECT_EQ(5u, qnet_rb_ledger_watermark(r.l)) << "the watermark survives a reset";
    // These calls take no ledger. With 0 as the third argument, target 12 passes and 13 does not.
    // With 10, the last target accepted is 10 + 16 = 26, and a load of 9, just below the third
    // argument, is refused.
    EXPECT_TRUE(qnet_rb_span_confirmed(10, 12, 0, 16));
    EXPECT_FALSE(qnet_rb_span_confirmed(10, 13, 0, 16));
    EXPECT_TRUE(qnet_rb_span_confirmed(10, 26, 10, 16));
    EXPECT_FALSE(qnet_rb_span_confirmed(10, 27, 10, 16));
    EXPECT_FALSE(qnet_rb_span_confirmed(9, 12, 10, 16));
}

TEST(RbLedger, TargetCandidate) {
    LedgerRig r; // runway 0: tip lead stays 0
    EXPECT_EQ(20u, qnet_rb_target_for(r.l, 12, 20));
    QnetRbLedgerConfig c{};
    c.seats = 2;
    c.runway = 12;
    RowSource src;
    QnetRbLedgerAdapters a{&src, snap_adapter, snap_adapter, snap_adapter, nullptr, nullptr, row_adapter};
    QnetRbLedger* l = qnet_rb_episode_create(&c, &a);
    // The same two ticks gave 20 with runway 0, so the difference of 2 comes from the runway in
    // the config.
    EXPECT_EQ(22u, qnet_rb_target_for(l, 12, 20));
    // A lead added to the largest tick has to stop at the maximum. Wrapping would turn it into a
    // tiny target.
    EXPECT_EQ(0xFFFFFFFFu, qnet_rb_target_for(l, 0xFFFFFFFF, 3)) << "no overflow";
    // This ledger was created outside the rig, so it has to be freed by hand, while src is still
    // alive.
    qnet_rb_ledger_free(l);
}

TEST(RbChain, OutOfOrderPairsAndJump) {
    QnetRbDigestChain c;
    qnet_rb_chain_clear(&c);
    for (uint32_t t = 0; t <= 4; ++t) {
        qnet_rb_chain_put_local(&c, t, t * 3);
        qnet_rb_chain_put_peer(&c, t, t * 3);
    }
    EXPECT_EQ(4u, qnet_rb_chain_agreed(&c));
    // Our ticks 5 to 7 are in, but the peer's 5 is not, so agreement stays at 4 even though the
    // pairs at 6 and 7 match.
    for (uint32_t t = 5; t <= 7; ++t) qnet_rb_chain_put_local(&c, t, t * 3);
    qnet_rb_chain_put_peer(&c, 7, 21);
    qnet_rb_chain_put_peer(&c, 6, 18);
    qnet_rb_chain_jump(&c);
    EXPECT_EQ(4u, qnet_rb_chain_agreed(&c)) << "our tick 5 is in, so the pair completes first";
    // One late digest completes the pair at 5, and the same call walks on over the waiting pairs
    // at 6 and 7.
    qnet_rb_chain_put_peer(&c, 5, 15);
    EXPECT_EQ(7u, qnet_rb_chain_agreed(&c));

    QnetRbDigestChain j;
    // This chain agrees up to 4 and has pairs only from 6 on. Plain puts cannot cross the hole at
    // 5, so agreement moves only when the jump is called.
    qnet_rb_chain_reset_at(&j, 4);
    for (uint32_t t = 6; t <= 7; ++t) {
        qnet_rb_chain_put_local(&j, t, t);
        qnet_rb_chain_put_peer(&j, t, t);
    }
    EXPECT_EQ(4u, qnet_rb_chain_agreed(&j));
    qnet_rb_chain_jump(&j);
    EXPECT_EQ(7u, qnet_rb_chain_agreed(&j)) << "neither side ever holds 5";

    QnetRbDigestChain f;
    qnet_rb_chain_reset_at(&f, 4);
    qnet_rb_chain_put_local(&f, 6, 1);
    qnet_rb_chain_put_peer(&f, 6, 1);
    qnet_rb_chain_put_local(&f, 7, 1);
    qnet_rb_chain_put_peer(&f, 7, 2);
    // The pair at 6 agrees and the one at 7 does not. The jump is then refused as a whole:
    // agreement does not even move to 6.
    qnet_rb_chain_jump(&f);
    EXPECT_EQ(4u, qnet_rb_chain_agreed(&f)) << "a differing pair stops the jump";
    uint32_t tick, ours, theirs;
    ASSERT_TRUE(qnet_rb_chain_open_fork(&f, &tick, &ours, &theirs)) << "and is kept as the fork";
    EXPECT_EQ(7u, tick);
    // Tick 5 directly follows the agreed tick 4, so this differing pair is found in order and
    // takes the place of the fork at 7.
    qnet_rb_chain_put_local(&f, 5, 9);
    qnet_rb_chain_put_peer(&f, 5, 8);
    ASSERT_TRUE(qnet_rb_chain_first_fork(&f, &tick, &ours, &theirs));
    EXPECT_EQ(5u, tick);
    EXPECT_EQ(9u, ours);
    EXPECT_EQ(8u, theirs);
    // The two digest outputs may be null when only the tick is wanted.
    ASSERT_TRUE(qnet_rb_chain_open_fork(&f, &tick, nullptr, nullptr));
    EXPECT_EQ(5u, tick) << "a fork seen in order before it replaces it";

    QnetRbDigestChain g;
    qnet_rb_chain_reset_at(&g, 4);
    qnet_rb_chain_put_local(&g, 6, 1);
    qnet_rb_chain_put_peer(&g, 6, 1);
    qnet_rb_chain_put_local(&g, 7, 1);
    qnet_rb_chain_put_peer(&g, 7, 2);
    qnet_rb_chain_jump(&g);
    ASSERT_TRUE(qnet_rb_chain_open_fork(&g, nullptr, nullptr, nullptr));
    // A second put for the same tick replaces the peer's digest 2 with 1. The next jump then finds
    // both pairs equal, moves from 4 to 7 and drops the kept fork.
    qnet_rb_chain_put_peer(&g, 7, 1);
    qnet_rb_chain_jump(&g);
    EXPECT_EQ(7u, qnet_rb_chain_agreed(&g)) << "every pair past the gap agrees again";
    EXPECT_FALSE(qnet_rb_chain_open_fork(&g, nullptr, nullptr, nullptr));
}

// A commit resets the chain at its target, but the peer's digests of later
// ticks stay: a peer that committed first sent them once, after its replay.
TEST(RbChain, CommitKeepsThePeersLaterDigests) {
    QnetRbDigestChain c;
    qnet_rb_chain_reset_at(&c, 0);
    // The peer is three ticks ahead: its digests reach 13 while ours stop at 10, the commit
    // target.
    for (uint32_t t = 1; t <= 13; ++t) qnet_rb_chain_put_peer(&c, t, 100 + t);
    for (uint32_t t = 1; t <= 10; ++t) qnet_rb_chain_put_local(&c, t, 100 + t);
    qnet_rb_chain_reset_at(&c, 10);
    uint32_t d = 0;
    EXPECT_TRUE(qnet_rb_chain_local(&c, 10, &d)) << "ours stay, for a peer whose side did not commit";
    EXPECT_EQ(110u, d);
    // Only our side is put again after the reset. Agreement can reach 13 only if the peer's 11 to
    // 13 outlived it.
    for (uint32_t t = 11; t <= 13; ++t) qnet_rb_chain_put_local(&c, t, 100 + t);
    EXPECT_EQ(13u, qnet_rb_chain_agreed(&c));
    qnet_rb_chain_put_peer(&c, 14, 7);
    qnet_rb_chain_put_local(&c, 14, 8);
    // The pair at 14 differs, 8 against 7. A reset a full window later has to remove both the
    // peer's digest and the fork made from it.
    qnet_rb_chain_reset_at(&c, 14 + QNET_RB_WINDOW);
    EXPECT_FALSE(qnet_rb_chain_peer(&c, 14, nullptr)) << "peer digests at or before the commit go";
    EXPECT_FALSE(qnet_rb_chain_open_fork(&c, nullptr, nullptr, nullptr));
}

// A fork is kept after the window has moved past it, blocks the jump over
// lost digests, and closes only when a re-sent digest agrees or a proven
// commit resets the chain.
TEST(RbChain, ForkKeptUntilAgreedThrough) {
    QnetRbDigestChain c;
    qnet_rb_chain_reset_at(&c, 9);
    qnet_rb_chain_put_local(&c, 10, 1);
    qnet_rb_chain_put_peer(&c, 10, 2);
    // Two windows of equal pairs follow the fork at 10, so tick 10 loses its slot in the chain and
    // agreement still stays at 9.
    for (uint32_t t = 11; t < 11 + 2 * QNET_RB_WINDOW; ++t) {
        qnet_rb_chain_put_local(&c, t, t);
        qnet_rb_chain_put_peer(&c, t, t);
    }
    qnet_rb_chain_jump(&c);
    uint32_t tick = 0, ours = 0, theirs = 0;
    // The first-fork query looks only at digests still in the window, while the open fork keeps
    // its own copy of the tick and both values.
    EXPECT_FALSE(qnet_rb_chain_first_fork(&c, nullptr, nullptr, nullptr)) << "tick 10 left the window";
    ASSERT_TRUE(qnet_rb_chain_open_fork(&c, &tick, &ours, &theirs));
    EXPECT_EQ(10u, tick);
    EXPECT_EQ(1u, ours);
    EXPECT_EQ(2u, theirs);
    EXPECT_EQ(9u, qnet_rb_chain_agreed(&c)) << "no jump over a kept fork";

    QnetRbDigestChain r;
    qnet_rb_chain_reset_at(&r, 9);
    qnet_rb_chain_put_local(&r, 10, 1);
    qnet_rb_chain_put_peer(&r, 10, 2);
    qnet_rb_chain_put_local(&r, 11, 5);
    qnet_rb_chain_put_peer(&r, 11, 5);
    ASSERT_TRUE(qnet_rb_chain_open_fork(&r, nullptr, nullptr, nullptr));
    // Our digest at 10 is 1, so the re-sent value closes the fork, and agreement runs on to 11,
    // whose pair was already equal.
    qnet_rb_chain_put_peer(&r, 10, 1);
    EXPECT_FALSE(qnet_rb_chain_open_fork(&r, nullptr, nullptr, nullptr)) << "the digest asked for again agrees";
    EXPECT_EQ(11u, qnet_rb_chain_agreed(&r));
    qnet_rb_chain_reset_at(&c, 20);
    EXPECT_FALSE(qnet_rb_chain_open_fork(&c, nullptr, nullptr, nullptr)) << "a commit proved equal states";
}

TEST(RbStore, HoldLastInventAndPromotion) {
    QnetRbInputStore s;
    qnet_rb_store_init(&s, 2);
    QnetRbRow neutral{0, 0, 0, 0, 0, 1, 1};
    qnet_rb_store_set_neutral(&s, 1, &neutral);
    QnetRbRow r;
    // Seat 1 has no row yet, so the prediction is built from the neutral row and flagged as
    // predicted.
    ASSERT_TRUE(qnet_rb_store_predict(&s, 1, 0, &r));
    EXPECT_EQ(1, r.predicted);
    EXPECT_EQ(1, r.present);
    EXPECT_EQ(0, r.buttons);
    EXPECT_EQ(1, r.aux) << "the neutral row's aux without an earlier row";
    QnetRbRow real{5, 0x81, 3, -3, 0, 1, 0};
    ASSERT_TRUE(qnet_rb_store_put(&s, 1, &real));
    // Tick 9 repeats the latest real row, the one of tick 5, with buttons 0x81, axis 3 and aux 0.
    // Together with the prediction at tick 0 that makes two invented rows.
    ASSERT_TRUE(qnet_rb_store_predict(&s, 1, 9, &r));
    EXPECT_EQ(0x81, r.buttons);
    EXPECT_EQ(3, r.axis_x);
    EXPECT_EQ(0, r.aux);
    EXPECT_EQ(2u, s.invented);
    // The row comes in with its predicted flag set. Promotion stores it as real, so the flag reads
    // 0 afterwards.
    QnetRbRow late{9, 0x82, 0, 0, 1, 0, 1};
    ASSERT_TRUE(qnet_rb_store_promote(&s, 1, &late));
    ASSERT_TRUE(qnet_rb_store_get(&s, 1, 9, &r));
    EXPECT_EQ(0, r.predicted);
    EXPECT_EQ(1u, s.promoted);
    EXPECT_FALSE(qnet_rb_store_put(&s, 2, &real)) << "seat outside the store";
    // Ticks 128 apart share a slot, so a read has to compare the stored tick and not return the
    // row of tick 9.
    EXPECT_FALSE(qnet_rb_store_get(&s, 1, 9 + 128, &r)) << "another tick in the slot";
}

// Random operations against a model of span, target, state and seal bits.
TEST(RbLedger, RandomSequencesMatchModel) {
    // The fixed seed makes each run play the same sequences, so a failure can be repeated.
    std::mt19937 rng(1234);
    for (int round = 0; round < 200; ++round) {
        LedgerRig r(0, 3);
        // No remote row is available, so opening seals seat 0 alone and the seal bits of seats 1
        // and 2 come only from accepted chunks.
        r.src.missing_from = 0;
        // The target lies 0 to 69 ticks past the load; distances of 64 and more have to be
        // refused.
        uint32_t load = 100 + rng() % 50, target = load + rng() % 70;
        r.open(7, load, target);
        bool active = target - load < 64;
        ASSERT_EQ(active, qnet_rb_ledger_active(r.l));
        if (!active) continue;
        uint32_t state = 1, span = target - load + 1;
        uint64_t seal[3] = {};
        // Real buttons of seat 1, keyed by the offset from the load. Invented rows are left out,
        // as only real ones must survive later chunks.
        std::map<uint32_t, uint16_t> real1;
        for (int op = 0; op < 40; ++op) {
            int kind = static_cast<int>(rng() % 3);
            if (kind == 0) {
                uint32_t t = load + rng() % 80;
                bool ok = qnet_rb_ledger_extend(r.l, t);
                bool want = t - load < 64;
                ASSERT_EQ(want, ok);
                // Extending to a tick already inside the span succeeds and changes nothing.
                if (ok && load + span - 1 < t) {
                    span = t - load + 1;
                    if (state == 4) state = 3;
                }
            } else if (kind == 1) {
                uint32_t seat = 1 + rng() % 2, first = rng() % 70, n = 1 + rng() % 24;
                // Three chunks in four keep the current target. The rest may raise it by up to 7,
                // which can pass the 64-row limit and is then refused.
                uint32_t tgt = load + span - 1 + (rng() % 4 == 0 ? rng() % 8 : 0);
                QnetRbRow rows[24];
                bool inv = rng() % 3 == 0;
                for (uint32_t i = 0; i < n; ++i) rows[i] = QnetRbRow{0, static_cast<uint16_t>(rng() & 0x3FF), 0, 0, inv, 1, 0};
                bool ok = qnet_rb_ledger_accept_rows(r.l, 7, load, tgt, static_cast<int>(seat), first, rows, static_cast<int>(n));
                bool want = tgt - load < 64;
                ASSERT_EQ(want, ok);
                if (!ok) continue;
                if (tgt > load + span - 1) {
                    span = tgt - load + 1;
                    if (state == 4) state = 3;
                }
                // Rows past the end of the span are dropped without failing the call: with a span
                // of 10, a chunk of 5 from offset 8 seals only 8 and 9.
                for (uint32_t i = 0; i < n && first + i < span; ++i) {
                    seal[seat] |= 1ull << (first + i);
                    // A real row replaces an earlier real one, so the model keeps the latest. An
                    // invented row sets the seal bit but leaves the remembered buttons alone.
                    if (seat == 1 && !(inv && real1.count(first + i))) {
                        if (!inv) real1[first + i] = rows[i].buttons;
                    }
                }
            } else {
                qnet_rb_ledger_set_verifying(r.l);
                state = 4;
            }
            ASSERT_EQ(span, qnet_rb_ledger_span_len(r.l));
            ASSERT_EQ(state, r.l->state);
            ASSERT_EQ(seal[1], r.l->seal_mask[1]);
            ASSERT_EQ(seal[2], r.l->seal_mask[2]);
            // Shifting a 64-bit value by 64 is undefined, so the full span takes all ones
            // directly. A span of 5 needs 0x1F.
            uint64_t need = span >= 64 ? ~0ull : (1ull << span) - 1;
            ASSERT_EQ((seal[1] & need) == need && (seal[2] & need) == need, qnet_rb_ledger_all_sealed(r.l));
            for (auto& [index, buttons] : real1) {
                QnetRbRow got;
                ASSERT_TRUE(qnet_rb_ledger_row(r.l, 1, load + index, &got));
                ASSERT_EQ(buttons, got.buttons);
            }
        }
    }
}

} // namespace
