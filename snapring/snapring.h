// Snapshot ring: a fixed-capacity store of opaque state snapshots keyed by a
// 32-bit tick, shared by rewind and rollback netplay, and the millisecond
// clock of online play. Owns the snapshot blocks handed to it.
#pragma once
#include <cstdint>

struct QnetSnapRingSlot {
    uint32_t used;
    uint32_t tick;
    void* data;
    uint64_t size;
};

struct QnetSnapRing {
    QnetSnapRingSlot* slots;
    uint32_t capacity;
    uint32_t count;
    uint32_t next;
};

struct QnetSnapRingIo {
    void* context;
    // Makes the snapshot of tick in a new malloc block; nonzero hands it over.
    int (*save)(void* context, uint32_t tick, void** data, uint64_t* size);
    // Applies a stored snapshot; nonzero when applied.
    int (*load)(void* context, uint32_t tick, const void* data, uint64_t size);
};

QnetSnapRing* qnet_snapring_create(uint32_t capacity);
void qnet_snapring_destroy(QnetSnapRing* ring);
void qnet_snapring_clear(QnetSnapRing* ring);
uint32_t qnet_snapring_count(const QnetSnapRing* ring);
int qnet_snapring_put(QnetSnapRing* ring, uint32_t tick, const QnetSnapRingIo* io);
// Takes ownership of data (a malloc block) whenever size is non-zero.
int qnet_snapring_put_blob(QnetSnapRing* ring, uint32_t tick, void* data, uint64_t size);
int qnet_snapring_load(QnetSnapRing* ring, uint32_t tick, const QnetSnapRingIo* io);
// Borrowed until the tick's slot is replaced, dropped or cleared.
const void* qnet_snapring_get(const QnetSnapRing* ring, uint32_t tick, uint64_t* out_size);
int qnet_snapring_has(const QnetSnapRing* ring, uint32_t tick);
int qnet_snapring_drop(QnetSnapRing* ring, uint32_t tick);
uint32_t qnet_snapring_drop_after(QnetSnapRing* ring, uint32_t tick);
uint32_t qnet_snapring_oldest(const QnetSnapRing* ring);

// Milliseconds from an arbitrary origin (monotonic).
int64_t cyc_clock_ms();
