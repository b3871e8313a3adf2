// Disk-swap controller: the disk button (peek, eject and pick the next
// side, insert 30 frames later), a side chosen from a menu, waiting for a
// running disk write, the status texts and their overlay in screenshots.
#include "host/disk_host.h"
#include "machine/disk/fds.h"
#include <cstdio>
#include <cstring>

// Runs a disk swap as a small state machine that reaches the drive through callbacks in
// CycDiskSwapOps. In CycDiskSwap, target holds the side to insert (-1 for none), waiting marks an
// eject held back by a disk write, and due_frame is the earliest frame for the insert. A press or
// a menu choice sets these and ejects at once if no write is running; the tick later does the
// held-back eject and the insert. The status display is timed in milliseconds and the insert in
// frames, so callers pass both.
const char* const cyc_disk_action_names[5] = {"none", "peek", "swap", "next side", "insert"};

namespace {
int cb_current(void*) { return fds_is_loaded() ? fds_current_side() : -1; }
int cb_count(void*) { return fds_is_loaded() ? fds_side_count() : 0; }
bool cb_motor(void*) { return fds_motor_on(); }
bool cb_writing(void*, long) { return fds_writing(); }
const char* cb_save_text(void*) { return cyc_disk_save_status_text(); }

bool cb_eject(void*) {
    // Read before the eject, because the drive no longer holds a side afterwards.
    int side = fds_current_side();
    if (!fds_eject()) return false;
    cyc_disk_set_last_side(side);
    printf("[cyc disk] f=%ld eject side %d (disk action)\n", cyc_disk_current_frame(), side);
    fflush(stdout);
    cyc_disk_save(2);
    return true;
}

bool cb_insert(void*, int side) {
    if (!fds_insert(side)) return false;
    cyc_disk_set_last_side(side);
    printf("[cyc disk] f=%ld insert side %u (disk action)\n", cyc_disk_current_frame(), (unsigned)side);
    fflush(stdout);
    return true;
}

CycDiskSwap controller;
bool controller_built;

// A pending or waiting swap keeps the status up however long it takes; the time limit counts again
// once target is -1.
bool toast_over(const CycDiskSwap* c, uint64_t ms) { return ms >= c->toast_until && c->target < 0 && !c->waiting; }

void show(CycDiskSwap* c, uint64_t ms) {
    c->toast_until = ms + c->toast_ms;
    c->touched = 1;
}

// Returns 4 for an empty drive, where there is nothing to eject and the insert is merely
// scheduled, and 2 when a disk has to come out first. The caller has already checked that target
// is a valid side.
int start_swap(CycDiskSwap* c, long frame, int target) {
    c->target = target;
    c->due_frame = (int32_t)(frame + c->insert_delay);
    int current = c->ops.current_side(c->ops.context);
    if (current < 0) return 4;
    c->swaps++;
    c->last_known = current;
    if (c->ops.writing(c->ops.context, c->due_frame)) c->waiting = 1;
    else c->ops.eject(c->ops.context);
    return 2;
}
}  // namespace

// Built on first use, since cyc_disk_swap_init already calls the callbacks to read the current
// side.
CycDiskSwap* cyc_disk_controller() {
    if (!controller_built) {
        const CycDiskSwapOps ops = {nullptr, cb_current, cb_count, cb_eject, cb_insert, cb_motor, cb_writing, cb_save_text};
        cyc_disk_swap_init(&controller, &ops);
        controller_built = true;
    }
    return &controller;
}

// The next cyc_disk_controller call initialises the same object again, which drops a pending swap
// and the counters.
void cyc_disk_swap_reset() { controller_built = false; }

void cyc_disk_swap_init(CycDiskSwap* c, const CycDiskSwapOps* ops) {
    memset(c, 0, sizeof *c);
    c->ops = *ops;
    c->toast_ms = 3000;
    c->insert_delay = 30;
    // Side 0 is a real side, so the zero left by memset would mean a pending swap to it.
    c->target = -1;
    c->last_known = ops->current_side(ops->context);
}

// Wraps round: with 4 sides, 3 is followed by 0, and with one side the result is that same side.
// An unknown side gives 0, no sides at all gives -1.
int cyc_disk_swap_next(CycDiskSwap* c, int side) {
    int count = c->ops.side_count(c->ops.context);
    if (count <= 0) return -1;
    if (side < 0) return 0;
    return (side + 1) % count;
}

// The result indexes cyc_disk_action_names. With side 0 of 2 in the drive, a press at 1000 ms
// shows the status until 4000 ms; a second at 2000 ms, frame 120, ejects and sets target 1, due at
// frame 150; a third at frame 130 moves the target to 0, due at 160.
int cyc_disk_swap_action(CycDiskSwap* c, uint64_t ms, long frame) {
    if (c->ops.side_count(c->ops.context) <= 0) return 0;
    c->presses++;
    // Tested before show() extends the time limit; afterwards the status would count as visible
    // and a first press would already swap.
    if (!c->touched || toast_over(c, ms)) {
        show(c, ms);
        c->peeks++;
        return 1;
    }
    show(c, ms);
    if (c->target < 0) {
        int current = c->ops.current_side(c->ops.context);
        return start_swap(c, frame, cyc_disk_swap_next(c, current >= 0 ? current : c->last_known));
    }
    c->target = cyc_disk_swap_next(c, c->target);
    // While a write is running the tick sets due_frame itself once the write ends.
    if (!c->waiting) c->due_frame = (int32_t)(frame + c->insert_delay);
    return 3;
}

// Unlike the button, a choice needs no peek first. Picking the side already in the drive just
// shows the status, but during a swap it becomes the new target like any other side.
int cyc_disk_swap_choose(CycDiskSwap* c, uint64_t ms, long frame, int side) {
    if (side < 0 || side >= c->ops.side_count(c->ops.context)) return 0;
    show(c, ms);
    if (c->target < 0) {
        if (side == c->ops.current_side(c->ops.context)) return 1;
        return start_swap(c, frame, side);
    }
    c->target = side;
    if (!c->waiting) c->due_frame = (int32_t)(frame + c->insert_delay);
    return 3;
}

// Returns true when it has called the eject or completed an insert.
bool cyc_disk_swap_tick(CycDiskSwap* c, uint64_t ms, long frame) {
    int current = c->ops.current_side(c->ops.context);
    if (!c->waiting && current >= 0) c->last_known = current;
    if (c->waiting) {
        if (current >= 0 && c->ops.writing(c->ops.context, c->due_frame)) return false;
        c->waiting = 0;
        // The delay counts from the end of the write, not from the press: a write ending at frame
        // 200 gives an insert at 230.
        c->due_frame = (int32_t)(frame + c->insert_delay);
        if (current >= 0) {
            c->ops.eject(c->ops.context);
            return true;
        }
        return false;
    }
    if (c->target < 0 || frame < c->due_frame) return false;
    int target = c->target;
    // Cleared before the attempt, so a failed insert, or a drive that still holds a disk, ends the
    // swap instead of being retried on the next tick.
    c->target = -1;
    if (current >= 0 || !c->ops.insert(c->ops.context, target)) return false;
    c->inserts++;
    c->last_known = target;
    c->toast_until = ms + c->toast_ms;
    return true;
}

// A disk that was already ejected stays out; this forgets the insert and does not undo the eject.
void cyc_disk_swap_cancel(CycDiskSwap* c) {
    c->target = -1;
    c->waiting = 0;
}

bool cyc_disk_swap_status(CycDiskSwap* c, uint64_t ms, CycDiskSwapStatus* out) {
    memset(out, 0, sizeof *out);
    out->current = c->ops.current_side(c->ops.context);
    out->target = c->target;
    out->side_count = c->ops.side_count(c->ops.context);
    out->swapping = c->target >= 0;
    out->waiting = c->waiting;
    out->motor_on = out->current >= 0 && c->ops.motor_on(c->ops.context);
    const char* save = c->ops.save_text(c->ops.context);
    out->save_text = save && *save ? save : nullptr;
    // The side another press would pick: counted from the pending target, else from the disk in
    // the drive, else from the last side known.
    out->next = cyc_disk_swap_next(c, c->target >= 0 ? c->target : out->current >= 0 ? out->current : c->last_known);
    out->visible = out->side_count != 0 && c->touched && !toast_over(c, ms);
    return out->visible;
}

void cyc_disk_side_name(int side, char* buffer, size_t size) {
    // Two sides per disk: side 0 is DISK 1 SIDE A, side 3 is DISK 2 SIDE B.
    if (side < 0) snprintf(buffer, size, "NO DISK");
    else snprintf(buffer, size, "DISK %d SIDE %c", side / 2 + 1, side % 2 ? 'B' : 'A');
}

void cyc_disk_status_text(const CycDiskSwapStatus* s, const char* prefix, char* title, size_t title_size, char* body,
                          size_t body_size) {
    char current[32], target[32], next[32];
    cyc_disk_side_name(s->current, current, sizeof current);
    cyc_disk_side_name(s->target, target, sizeof target);
    cyc_disk_side_name(s->next, next, sizeof next);
    // During the wait the old disk is still in the drive, so the title names it and the body names
    // the target.
    if (s->waiting) snprintf(title, title_size, "%s", current);
    else if (s->swapping) snprintf(title, title_size, "SWAPPING TO %s", target);
    else if (s->current < 0) snprintf(title, title_size, "DRIVE EMPTY");
    else snprintf(title, title_size, "%s", current);
    int n;
    if (s->waiting) n = snprintf(body, body_size, "WAITING FOR THE DISK WRITE\nTHEN SWAPPING TO %s", target);
    else if (s->swapping) n = snprintf(body, body_size, "DRIVE EMPTY");
    else if (s->current < 0) n = snprintf(body, body_size, "NO DISK IN THE DRIVE");
    else n = snprintf(body, body_size, "MOTOR %s", s->motor_on ? "ON" : "OFF");
    auto append = [&](const char* fmt, const char* a, const char* b) {
        // snprintf returns the length it wanted, so after a cut n is at least body_size; the test
        // then stops further lines and keeps the size subtraction from wrapping.
        if (n >= 0 && (size_t)n < body_size) n += snprintf(body + n, body_size - (size_t)n, fmt, a, b);
    };
    if (s->save_text) append("\nSAVE: %s%s", s->save_text, "");
    const char* p = prefix && *prefix ? prefix : "DISK";
    if (s->side_count == 1 && s->current >= 0 && !s->swapping && !s->waiting) append("\n%s AGAIN: REINSERT %s", p, current);
    else append("\n%s AGAIN: %s", p, next);
}

// Window host entry points.
void cyc_disk_action(uint64_t ms, long frame) {
    cyc_disk_note_frame(frame);
    CycDiskSwap* c = cyc_disk_controller();
    int action = cyc_disk_swap_action(c, ms, frame);
    CycDiskSwapStatus st;
    cyc_disk_swap_status(c, ms, &st);
    printf("[cyc disk] f=%ld disk action: %s (side %d, target %d)\n", frame, cyc_disk_action_names[action], st.current,
           st.target);
    fflush(stdout);
}

void cyc_disk_tick(uint64_t ms, long frame) {
    if (!fds_is_loaded()) return;
    cyc_disk_note_frame(frame);
    cyc_disk_swap_tick(cyc_disk_controller(), ms, frame);
}

bool cyc_disk_swap_status(uint64_t ms) {
    CycDiskSwapStatus st;
    return cyc_disk_swap_status(cyc_disk_controller(), ms, &st);
}

void cyc_disk_status_text(const char* prefix, char* title, size_t title_size, char* body, size_t body_size) {
    CycDiskSwapStatus st;
    // The time affects just the visible flag, which the text does not use, so 0 will do.
    cyc_disk_swap_status(cyc_disk_controller(), 0, &st);
    cyc_disk_status_text(&st, prefix, title, title_size, body, body_size);
}

bool cyc_disk_overlay_draw(uint32_t* pixels, int width, int height, uint64_t ms) {
    if (!fds_is_loaded() || !pixels) return false;
    CycDiskSwapStatus st;
    if (!cyc_disk_swap_status(cyc_disk_controller(), ms, &st)) return false;
    char title[64], body[256];
    cyc_disk_status_text(&st, "DISK", title, sizeof title, body, sizeof body);
    cyc_overlay_text(pixels, width, height, title, body);
    return true;
}
