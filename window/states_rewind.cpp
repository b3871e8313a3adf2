// Rewind: settings, the capture schedule, the history beside the snapshot
// ring with its memory caps, and resuming from a chosen entry.
#include "snapring/snapring.h"
#include "window/states.h"
#include <cstdlib>
#include <cstring>

// Keeps a bounded run of earlier machine states to step back to. The snapshot bytes live in
// rewind_ring while rewind_history holds a matching entry with tick, size and picture, so
// additions, evictions and clears touch both. cyc_rewind_due tells whether a capture would go
// ahead, cyc_rewind_capture takes an image from the host callback, and cyc_rewind_resume hands a
// stored one back and trims what came after it. All of this works on the global cyc_states, and
// nothing is captured until the ring exists.
static int clampi(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

void cyc_rewind_create_ring() {
    if (!cyc_states.rewind_ring) cyc_states.rewind_ring = qnet_snapring_create((uint32_t)cyc_states.rewind_depth);
}

void cyc_rewind_destroy_ring() {
    qnet_snapring_destroy(cyc_states.rewind_ring);
    cyc_states.rewind_ring = nullptr;
}

size_t cyc_rewind_count() { return cyc_states.rewind_history.size(); }

void cyc_rewind_clear() {
    for (CycRewindEntry& e : cyc_states.rewind_history) cyc_states_destroy_texture(&e.thumb);
    cyc_states.rewind_history.clear();
    qnet_snapring_clear(cyc_states.rewind_ring);
    cyc_states.rewind_selection = 0;
    cyc_states.last_capture_frame = -1;
}

void cyc_rewind_invalidate() { cyc_rewind_clear(); }

void cyc_rewind_configure(int enabled, int depth, int interval) {
    depth = clampi(depth, 4, 240);
    interval = clampi(interval, 1, 60);
    bool on = enabled != 0;
    CycStatesPanel& s = cyc_states;
    if (on == s.rewind_enabled && depth == s.rewind_depth && interval == s.rewind_interval) return;
    cyc_rewind_clear();
    s.rewind_enabled = on;
    s.rewind_depth = depth;
    s.rewind_interval = interval;
    // The ring is given its depth at creation, so a new depth needs a new ring. With no ring yet,
    // only the settings change and a later create call reads them.
    if (s.rewind_ring) {
        cyc_rewind_destroy_ring();
        cyc_rewind_create_ring();
    }
}

static bool callbacks_allow() {
    const CycMenuHostConfig& h = cyc_states.host;
    return h.save_state_image && h.load_state_image && (!h.states_allowed || h.states_allowed());
}

static bool interval_passed(long frame) {
    long last = cyc_states.last_capture_frame;
    // With interval 10 and last 100, frame 109 waits and 110 passes. A negative last means no
    // capture to wait for; a frame below last means the counter went back.
    return last < 0 || frame < last || frame - last >= cyc_states.rewind_interval;
}

bool cyc_rewind_due(long frame) {
    const CycStatesPanel& s = cyc_states;
    return s.rewind_enabled && s.rewind_ring && s.mode == 0 && callbacks_allow() && interval_passed(frame);
}

void cyc_rewind_capture(long frame) {
    CycStatesPanel& s = cyc_states;
    if (!callbacks_allow()) {
        cyc_rewind_clear();
        return;
    }
    if (!s.rewind_enabled || !s.rewind_ring || s.mode != 0) return;
    if (!interval_passed(frame)) return;
    // Resume relies on ticks rising from front to back, so when the counter goes back, say from
    // 500 to 200, the old entries must go first.
    if (s.last_capture_frame >= 0 && frame < s.last_capture_frame) cyc_rewind_clear();

    uint8_t* image = nullptr;
    size_t size = 0;
    char message[256] = "";
    if (!s.host.save_state_image(&image, &size, message, sizeof message)) {
        free(image);
        cyc_states_status(message);
        return;
    }
    if (!image || size == 0 || size > CYC_STATE_FILE_LIMIT) {
        free(image);
        cyc_states_status("Rewind snapshot exceeds the memory limit");
        return;
    }
    uint64_t total = size;
    for (const CycRewindEntry& e : s.rewind_history) total += e.size;
    // The total already includes the new image, so room is made beforehand: at depth 4 with 4
    // entries held, one goes and the new one makes 4 again.
    while (!s.rewind_history.empty() &&
           (total > CYC_REWIND_TOTAL_LIMIT || s.rewind_history.size() >= (size_t)s.rewind_depth)) {
        CycRewindEntry& oldest = s.rewind_history.front();
        total -= oldest.size;
        qnet_snapring_drop(s.rewind_ring, oldest.tick);
        cyc_states_destroy_texture(&oldest.thumb);
        s.rewind_history.pop_front();
    }
    if (!qnet_snapring_put_blob(s.rewind_ring, (uint32_t)frame, image, size)) {
        cyc_states_status("Could not retain rewind snapshot");
        return;
    }
    s.rewind_history.emplace_back();
    CycRewindEntry& e = s.rewind_history.back();
    e.tick = (uint32_t)frame;
    e.frame = (int)frame;
    e.size = size;
    memcpy(e.thumb.pixels, s.live_thumb.pixels, sizeof e.thumb.pixels);
    e.thumb.valid = s.live_thumb.valid;
    // Each entry destroys its own texture, so it must not share the pointer of live_thumb.
    e.thumb.texture = nullptr;
    s.last_capture_frame = (int)frame;
}

void cyc_rewind_resume() {
    CycStatesPanel& s = cyc_states;
    if (!callbacks_allow() || s.rewind_history.empty()) return;
    int at = clampi(s.rewind_selection, 0, (int)s.rewind_history.size() - 1);
    const CycRewindEntry& chosen = s.rewind_history[(size_t)at];
    uint32_t tick = chosen.tick;
    int frame = chosen.frame;
    uint64_t size = 0;
    const void* block = qnet_snapring_get(s.rewind_ring, tick, &size);
    if (!block) {
        cyc_states_status("History entry unavailable");
        return;
    }
    char message[256] = "";
    if (!s.host.load_state_image((const uint8_t*)block, (size_t)size, message, sizeof message)) {
        cyc_states_status(message);
        return;
    }
    // Resuming at 110 from ticks 100, 110, 120 and 130 keeps 100 and 110. The selection becomes 1,
    // and with interval 10 the next capture is due at 120.
    qnet_snapring_drop_after(s.rewind_ring, tick);
    while (!s.rewind_history.empty() && s.rewind_history.back().tick > tick) {
        cyc_states_destroy_texture(&s.rewind_history.back().thumb);
        s.rewind_history.pop_back();
    }
    s.rewind_selection = (int)s.rewind_history.size() - 1;
    s.last_capture_frame = frame;
    s.mode = 0;
    cyc_states_status("Resumed from rewind");
}
