// Snapshot ring: capacity limits, the placement rule (same tick, free slot
// search from next, eviction of the smallest tick), drops, oldest and the
// callback paths.
#include "snapring/snapring.h"
#include <gtest/gtest.h>
#include <cstdlib>
#include <cstring>

namespace {

// Allocated with malloc because the block is handed over to the ring: the tests never free one
// after a put.
void* block(uint8_t fill, size_t n = 8) {
    void* p = malloc(n);
    memset(p, fill, n);
    return p;
}

struct Ring {
    QnetSnapRing* r;
    explicit Ring(uint32_t capacity) : r(qnet_snapring_create(capacity)) {}
    ~Ring() { qnet_snapring_destroy(r); }
    // The fill byte is the low byte of the tick. A failed ASSERT here leaves only put, not the
    // test that called it.
    void put(uint32_t tick) { ASSERT_EQ(qnet_snapring_put_blob(r, tick, block((uint8_t)tick), 8), 1); }
    // Looks at the slots directly, since the placement tests need the position and not just
    // whether the tick is stored. Unused slots are skipped even if their tick matches.
    int slot_of(uint32_t tick) const {
        for (uint32_t i = 0; i < r->capacity; i++)
            if (r->slots[i].used && r->slots[i].tick == tick) return (int)i;
        return -1;
    }
};

int saves, loads;
// The mode behind ctx picks the outcome: 0 saves 16 bytes, 1 fails before allocating anything, and
// 2 reports success with a real block but a size of 0.
int save_cb(void* ctx, uint32_t tick, void** data, uint64_t* size) {
    saves++;
    int mode = *(int*)ctx;
    if (mode == 1) return 0;
    *data = block((uint8_t)tick, 16);
    *size = mode == 2 ? 0 : 16;
    return 1;
}
// Checks that the bytes from save_cb come back for the right tick. It answers 7 rather than 1 so
// the test can tell that qnet_snapring_load passes on the callback's own result.
int load_cb(void* ctx, uint32_t tick, const void* data, uint64_t size) {
    loads++;
    return size == 16 && ((const uint8_t*)data)[0] == (uint8_t)tick ? 7 : 0;
}

}  // namespace

TEST(SnapRing, CapacityLimits) {
    // Asking for 0 gives the default of 40, and anything above 512 is cut to 512, so 513 and
    // 100000 end up the same.
    struct Row {
        uint32_t asked, got;
    } rows[] = {{0, 40}, {1, 1}, {512, 512}, {513, 512}, {100000, 512}};
    for (const Row& row : rows) {
        Ring ring(row.asked);
        ASSERT_NE(ring.r, nullptr);
        EXPECT_EQ(ring.r->capacity, row.got) << row.asked;
        EXPECT_EQ(qnet_snapring_count(ring.r), 0u);
    }
}

TEST(SnapRing, SameTickReplacesInPlace) {
    Ring ring(4);
    ring.put(7);
    uint32_t next = ring.r->next;
    // A different size and fill from the first put show that the data is replaced, not just the
    // tick kept.
    ASSERT_EQ(qnet_snapring_put_blob(ring.r, 7, block(0xAB, 3), 3), 1);
    EXPECT_EQ(qnet_snapring_count(ring.r), 1u);
    EXPECT_EQ(ring.r->next, next);
    uint64_t size = 0;
    const void* p = qnet_snapring_get(ring.r, 7, &size);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(size, 3u);
    EXPECT_EQ(((const uint8_t*)p)[0], 0xAB);
}

TEST(SnapRing, FullRingEvictsTheSmallestTick) {
    Ring ring(4);
    for (uint32_t t = 10; t <= 13; t++) ring.put(t);
    // Noted before the next put, because tick 10 can no longer be looked up once it is evicted.
    int slot10 = ring.slot_of(10);
    ring.put(14);
    EXPECT_EQ(ring.slot_of(14), slot10);
    EXPECT_FALSE(qnet_snapring_has(ring.r, 10));
    // Eviction moves next to just past the reused slot. Ticks 10 to 13 fill slots 0 to 3, so 14
    // lands in slot 0 and next becomes 1.
    EXPECT_EQ(ring.r->next, (uint32_t)(slot10 + 1) % 4);
    EXPECT_EQ(qnet_snapring_count(ring.r), 4u);
    EXPECT_EQ(qnet_snapring_oldest(ring.r), 11u);
}

TEST(SnapRing, DropAfterAndWrappedFreeSearch) {
    Ring ring(4);
    ring.put(1);
    ring.put(2);
    ring.put(3);
    EXPECT_EQ(ring.r->next, 3u);
    // The bound itself is kept: ticks 2 and 3 go, freeing slots 1 and 2, while tick 1 stays in
    // slot 0.
    EXPECT_EQ(qnet_snapring_drop_after(ring.r, 1), 2u);
    EXPECT_EQ(qnet_snapring_count(ring.r), 1u);
    EXPECT_EQ(ring.r->next, 3u);  // drops never move next
    // The search starts at next, so slot 3 is taken although slots 1 and 2 are free too, and next
    // wraps to 0.
    ring.put(4);
    EXPECT_EQ(ring.slot_of(4), 3);
    EXPECT_EQ(ring.r->next, 0u);
    ring.put(5);
    EXPECT_EQ(ring.slot_of(5), 1);  // slot 0 is used by tick 1
    EXPECT_EQ(ring.slot_of(1), 0);
}

TEST(SnapRing, DropAfterBounds) {
    Ring ring(8);
    for (uint32_t t : {0u, 3u, 9u, 0xFFFFFFFEu}) ring.put(t);
    // No tick lies above the largest value. Code that compared against the bound plus one would
    // wrap to 0 and drop everything.
    EXPECT_EQ(qnet_snapring_drop_after(ring.r, 0xFFFFFFFFu), 0u);
    // Ticks compare as unsigned: 0xFFFFFFFE counts as later than 0 and goes with 3 and 9. Read as
    // signed it would be -2 and stay.
    EXPECT_EQ(qnet_snapring_drop_after(ring.r, 0), 3u);
    EXPECT_TRUE(qnet_snapring_has(ring.r, 0));
    EXPECT_EQ(qnet_snapring_count(ring.r), 1u);
    EXPECT_EQ(qnet_snapring_drop(ring.r, 0), 1);
    EXPECT_EQ(qnet_snapring_drop(ring.r, 0), 0);
    EXPECT_EQ(qnet_snapring_count(ring.r), 0u);
}

TEST(SnapRing, OldestAndClear) {
    Ring ring(4);
    // An empty ring answers 0, the same as a ring holding tick 0, so only the count tells the two
    // apart.
    EXPECT_EQ(qnet_snapring_oldest(ring.r), 0u);
    ring.put(30);
    ring.put(20);
    ring.put(25);
    // The answer is the smallest tick, not the first one stored, which was 30.
    EXPECT_EQ(qnet_snapring_oldest(ring.r), 20u);
    qnet_snapring_clear(ring.r);
    EXPECT_EQ(qnet_snapring_count(ring.r), 0u);
    EXPECT_EQ(qnet_snapring_oldest(ring.r), 0u);
    ring.put(40);
    // The three puts had moved next to 3, so landing in slot 0 shows that clear also resets next.
    EXPECT_EQ(ring.slot_of(40), 0);
}

TEST(SnapRing, CallbacksAndRefusals) {
    Ring ring(4);
    int mode = 0;
    // The context points at mode itself, so assigning mode below changes what the next save does
    // without rebuilding io.
    QnetSnapRingIo io{&mode, save_cb, load_cb};
    saves = loads = 0;
    EXPECT_EQ(qnet_snapring_load(ring.r, 5, &io), 0);  // absent: no callback
    EXPECT_EQ(loads, 0);
    EXPECT_EQ(qnet_snapring_put(ring.r, 5, &io), 1);
    EXPECT_EQ(qnet_snapring_load(ring.r, 5, &io), 7);
    EXPECT_TRUE(qnet_snapring_has(ring.r, 5));  // stays stored after a load
    mode = 2;  // success with a zero size
    EXPECT_EQ(qnet_snapring_put(ring.r, 6, &io), 0);
    mode = 1;  // failure
    EXPECT_EQ(qnet_snapring_put(ring.r, 6, &io), 0);
    // Only tick 5 is left: neither refused put may leave tick 6 behind in a used slot.
    EXPECT_EQ(qnet_snapring_count(ring.r), 1u);
    QnetSnapRingIo none{&mode, nullptr, nullptr};
    EXPECT_EQ(qnet_snapring_put(ring.r, 6, &none), 0);
    // Tick 5 is still stored, so this 0 comes from the missing load callback and not from an
    // absent tick.
    EXPECT_EQ(qnet_snapring_load(ring.r, 5, &none), 0);
    EXPECT_EQ(qnet_snapring_put_blob(ring.r, 6, nullptr, 4), 0);
    // Null rings do nothing.
    EXPECT_EQ(qnet_snapring_count(nullptr), 0u);
    EXPECT_EQ(qnet_snapring_put(nullptr, 1, &io), 0);
    EXPECT_EQ(qnet_snapring_get(nullptr, 1, nullptr), nullptr);
    EXPECT_EQ(qnet_snapring_drop_after(nullptr, 0), 0u);
    qnet_snapring_clear(nullptr);
    qnet_snapring_destroy(nullptr);
}

TEST(SnapRing, ClockMovesForward) {
    int64_t a = cyc_clock_ms();
    int64_t b = cyc_clock_ms();
    // Equality is allowed because both calls can fall within the same millisecond.
    EXPECT_GE(b, a);
}
