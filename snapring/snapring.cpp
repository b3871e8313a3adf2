// Snapshot ring: lookup, the placement rule, drops and release of blocks.
#include "snapring/snapring.h"
#include <cstdlib>

// Keeps malloc blocks in a fixed array of slots and finds them by a linear search for their tick.
// Both put functions end in place, which replaces the block of the same tick, else fills a free
// slot, else evicts the lowest tick. From there on the ring owns the block and frees it on
// replacement, drop, clear or destroy. count has to match the number of used slots, because place
// relies on it to tell whether a free one exists. Nothing here locks, so callers must not use one
// ring from several threads at once.
static const uint32_t kDefaultCapacity = 40;
static const uint32_t kMaxCapacity = 512;

static int find_tick(const QnetSnapRing* ring, uint32_t tick) {
    for (uint32_t i = 0; i < ring->capacity; i++)
        if (ring->slots[i].used && ring->slots[i].tick == tick) return (int)i;
    return -1;
}

// Expects a used slot, as count goes down with each call. next stays where it is; place finds the
// hole by scanning.
static void free_slot(QnetSnapRing* ring, uint32_t i) {
    QnetSnapRingSlot& s = ring->slots[i];
    free(s.data);
    s = QnetSnapRingSlot{0, 0, nullptr, 0};
    if (ring->count > 0) ring->count--;
}

static void fill_slot(QnetSnapRingSlot& s, uint32_t tick, void* data, uint64_t size) {
    s.used = 1;
    s.tick = tick;
    s.data = data;
    s.size = size;
}

static int place(QnetSnapRing* ring, uint32_t tick, void* data, uint64_t size) {
    int same = find_tick(ring, tick);
    if (same >= 0) {
        QnetSnapRingSlot& s = ring->slots[same];
        free(s.data);
        s.data = data;
        s.size = size;
        return 1;
    }
    if (ring->count < ring->capacity) {
        for (uint32_t i = 0; i < ring->capacity; i++) {
            // Starts at next and wraps: with capacity 40 and next 38 it tries 38, 39, 0 and so on.
            uint32_t at = (ring->next + i) % ring->capacity;
            if (ring->slots[at].used) continue;
            fill_slot(ring->slots[at], tick, data, size);
            ring->count++;
            ring->next = (at + 1) % ring->capacity;
            return 1;
        }
    }
    // The ring is full, so the lowest tick goes, even when the new one is lower still. With 10, 11
    // and 12 in a ring of three, tick 13 replaces 10, and tick 5 would then replace 11.
    int victim = -1;
    for (uint32_t i = 0; i < ring->capacity; i++) {
        const QnetSnapRingSlot& s = ring->slots[i];
        if (s.used && (victim < 0 || s.tick <= ring->slots[victim].tick)) victim = (int)i;
    }
    // The caller has already given the block up, so it is freed even when no slot can take it.
    if (victim < 0) {
        free(data);
        return 0;
    }
    free(ring->slots[victim].data);
    fill_slot(ring->slots[victim], tick, data, size);
    ring->next = ((uint32_t)victim + 1) % ring->capacity;
    return 1;
}

QnetSnapRing* qnet_snapring_create(uint32_t capacity) {
    if (capacity == 0) capacity = kDefaultCapacity;
    if (capacity > kMaxCapacity) capacity = kMaxCapacity;
    QnetSnapRing* ring = (QnetSnapRing*)calloc(1, sizeof(QnetSnapRing));
    if (!ring) return nullptr;
    // Zeroed slots count as unused and hold null data, so clear and destroy work on a ring that
    // was never filled.
    ring->slots = (QnetSnapRingSlot*)calloc(capacity, sizeof(QnetSnapRingSlot));
    if (!ring->slots) {
        free(ring);
        return nullptr;
    }
    ring->capacity = capacity;
    return ring;
}

void qnet_snapring_clear(QnetSnapRing* ring) {
    if (!ring) return;
    for (uint32_t i = 0; i < ring->capacity; i++) {
        // Unused slots hold null, which free accepts, so used needs no test.
        free(ring->slots[i].data);
        ring->slots[i] = QnetSnapRingSlot{0, 0, nullptr, 0};
    }
    ring->count = 0;
    ring->next = 0;
}

void qnet_snapring_destroy(QnetSnapRing* ring) {
    if (!ring) return;
    qnet_snapring_clear(ring);
    free(ring->slots);
    free(ring);
}

uint32_t qnet_snapring_count(const QnetSnapRing* ring) { return ring ? ring->count : 0; }

int qnet_snapring_put(QnetSnapRing* ring, uint32_t tick, const QnetSnapRingIo* io) {
    if (!ring || !io || !io->save) return 0;
    void* data = nullptr;
    uint64_t size = 0;
    // When save reports failure, whatever it left in data is not freed here.
    if (!io->save(io->context, tick, &data, &size)) return 0;
    if (!data || size == 0) {
        // A block handed over with a size belongs to the ring; an empty one is
        // released here as well so nothing leaks.
        free(data);
        return 0;
    }
    return place(ring, tick, data, size);
}

int qnet_snapring_put_blob(QnetSnapRing* ring, uint32_t tick, void* data, uint64_t size) {
    if (!data || size == 0) return 0;
    // A null ring still consumes the block, so after a 0 result with a non-zero size the caller
    // must not free it.
    if (!ring) {
        free(data);
        return 0;
    }
    return place(ring, tick, data, size);
}

int qnet_snapring_load(QnetSnapRing* ring, uint32_t tick, const QnetSnapRingIo* io) {
    if (!ring || !io || !io->load) return 0;
    int at = find_tick(ring, tick);
    if (at < 0) return 0;
    const QnetSnapRingSlot& s = ring->slots[at];
    if (!s.data || s.size == 0) return 0;
    // The callback's own result is passed on, so 0 can mean a missing tick or a refused load.
    return io->load(io->context, tick, s.data, s.size);
}

const void* qnet_snapring_get(const QnetSnapRing* ring, uint32_t tick, uint64_t* out_size) {
    if (out_size) *out_size = 0;
    if (!ring) return nullptr;
    int at = find_tick(ring, tick);
    if (at < 0) return nullptr;
    if (out_size) *out_size = ring->slots[at].size;
    return ring->slots[at].data;
}

int qnet_snapring_has(const QnetSnapRing* ring, uint32_t tick) { return ring && find_tick(ring, tick) >= 0 ? 1 : 0; }

int qnet_snapring_drop(QnetSnapRing* ring, uint32_t tick) {
    if (!ring) return 0;
    int at = find_tick(ring, tick);
    if (at < 0) return 0;
    free_slot(ring, (uint32_t)at);
    return 1;
}

// The given tick itself stays: with 8, 9 and 10 stored, dropping after 8 removes two and returns
// 2.
uint32_t qnet_snapring_drop_after(QnetSnapRing* ring, uint32_t tick) {
    if (!ring) return 0;
    uint32_t dropped = 0;
    for (uint32_t i = 0; i < ring->capacity; i++) {
        if (!ring->slots[i].used || ring->slots[i].tick <= tick) continue;
        free_slot(ring, i);
        dropped++;
    }
    return dropped;
}

// Returns 0 for a null or empty ring as well as for a stored tick 0; qnet_snapring_count tells
// these apart.
uint32_t qnet_snapring_oldest(const QnetSnapRing* ring) {
    if (!ring) return 0;
    bool found = false;
    uint32_t oldest = 0;
    for (uint32_t i = 0; i < ring->capacity; i++) {
        const QnetSnapRingSlot& s = ring->slots[i];
        if (s.used && (!found || s.tick < oldest)) {
            oldest = s.tick;
            found = true;
        }
    }
    return oldest;
}
