// Disk HLE: watches the BIOS disk-ID check and the drive to swap sides
// automatically, re-inserts a side when the BIOS polls without disk traffic,
// and marks the frames of disk loads for fast-forwarding hosts.
#include "machine/engine_calls.h"
#include "machine/bus.h"
#include "machine/cart.h"
#include "machine/disk/fds.h"
#include "machine/machine.h"
#include <cstddef>
#include <cstring>

// Follows the BIOS disk-ID check and the drive's traffic, and turns them into delayed side
// changes. Opcode fetches lead to an ID request, which picks a target side; the note calls collect
// activity, and fds_hle_frame consumes it once per frame, updates the busy span and runs the swap
// steps. A change is always an eject in one frame and an insert some frames later, with step, wait
// and target carrying it between frames. The leading settings bytes outlive reset and state loads;
// the rest is run state.
FdsHleState fds_hle;

// fds_hle_hash reads the state by raw offset from 60 and 68, so these positions must not drift.
static_assert(offsetof(FdsHleState, armed_cycle) == 8 && offsetof(FdsHleState, status_reads) == 20 &&
                  offsetof(FdsHleState, span_start) == 36 && offsetof(FdsHleState, step) == 60 &&
                  offsetof(FdsHleState, poll_frames) == 68 && offsetof(FdsHleState, bumps) == 76,
              "FdsHleState offsets");

enum : size_t { HLE_CONFIG_BYTES = 6 };

// Bit 1 is fast load and bit 0 auto swap, so both on gives 3.
static uint16_t hle_flags() { return (uint16_t)(fds_hle.fast_load * 2 + fds_hle.auto_swap); }

static void drop_step() {
    fds_hle.step = 0;
    fds_hle.wait = 0;
}

static void clear_polls() {
    fds_hle.poll_frames = 0;
    fds_hle.quiet_frames = 0;
}

void fds_hle_configure(const FdsHleConfig* c) {
    FdsHleState& h = fds_hle;
    const uint8_t was_swap = h.auto_swap, was_fast = h.fast_load;
    // Auto swap needs a routine address, because fds_hle_fetch ignores everything while it is
    // zero.
    const uint8_t swap = c->auto_swap && c->routine;
    if (was_swap && !swap && h.step) {
        // In step 2 the old side is already out, so the target goes in at once; dropping the step
        // alone would leave the drive empty.
        if (h.step == 2 && fds_current_side() < 0) fds_insert_quiet(h.target, 2);
        drop_step();
    }
    h.auto_swap = swap;
    h.fast_load = c->fast_load ? 1 : 0;
    h.routine = c->routine;
    cart_credit_watch();  // the watch needs the read notice of full cycles
    h.pointer_zp = c->pointer_zp;
    if (was_swap != h.auto_swap || was_fast != h.fast_load) cyc_event_value(EV_FDS_HLE, 1, hle_flags(), h.routine);
}

// Recognises execution of the routine by two reads: its first address, then the next address
// exactly one cycle later, not counting DMA cycles. Armed at cycle 1000 with dma_cycles at 4, the
// second read must fall on cycle 1005. Any other distance disarms without a request.
void fds_hle_fetch(uint16_t address) {
    FdsHleState& h = fds_hle;
    if (!h.routine) return;
    if (address == h.routine) {
        h.armed_cycle = hw.cycles;
        h.armed = 1;
    } else if (address == (uint16_t)(h.routine + 1) && h.armed) {
        h.armed = 0;
        if (hw.cycles == h.armed_cycle + 1 + busctl.dma_cycles) fds_hle_id_request();
    }
}

void fds_hle_id_request() {
    FdsHleState& h = fds_hle;
    uint8_t lo = 0, hi = 0;
    mach_peek(h.pointer_zp, &lo);
    // The cast keeps the pointer in the zero page: with pointer_zp at 0xFF the high byte comes
    // from address 0.
    mach_peek((uint8_t)(h.pointer_zp + 1), &hi);
    const uint16_t pointer = (uint16_t)(lo | hi << 8);
    uint8_t want[10];
    for (int i = 0; i < 10; i++) {
        want[i] = 0;
        // An unreadable address counts as 0, whatever the failed peek left in the byte.
        if (!mach_peek((uint16_t)(pointer + i), &want[i])) want[i] = 0;
    }
    uint32_t bits = 0;
    const int count = fds_side_count();
    // Each side owns one bit of a 32-bit mask, hence the limit of 32.
    for (int side = 0; side < count && side < 32; side++) {
        uint32_t length;
        const uint8_t* s = fds_side_data(side, &length);
        uint32_t at = 0;
        while (at < length && !s[at]) at++;
        // After the leading gap a side must show the 0x80 mark and block code 1 with 57 bytes
        // available. The tests run left to right, so no byte past the length is read.
        if (at >= length || s[at] != 0x80 || length - at < 2 || s[at + 1] != 0x01 || length - (at + 1) < 57) continue;
        const uint8_t* block = s + at + 1;
        bool match = true;
        // A wanted byte of 0xFF matches anything; the others are compared with the ten bytes that
        // follow the 15-byte signature.
        for (int i = 0; i < 10 && match; i++) match = want[i] == 0xFF || want[i] == block[15 + i];
        if (match) bits |= 1u << side;
    }
    const int current = fds_current_side();
    const uint32_t in_drive = current < 0 ? 255u : (uint32_t)current;
    h.id_requests++;
    h.activity |= 1;
    cyc_event_value(EV_FDS_IDREQ, pointer, bits, in_drive);
    cyc_event_value(EV_FDS_IDBYTES, (uint16_t)(want[9] << 8 | want[8]),
                    (uint32_t)want[0] | want[1] << 8 | want[2] << 16 | (uint32_t)want[3] << 24,
                    (uint32_t)want[4] | want[5] << 8 | want[6] << 16 | (uint32_t)want[7] << 24);
    if (!h.auto_swap) return;
    h.bumps_in_row = 0;
    h.host_changed = 0;
    // The right side is already in, so a change still pending is cancelled.
    if (current >= 0 && (bits >> current) & 1) {
        cyc_event_value(EV_FDS_HLE, 2, (uint32_t)current, bits);
        drop_step();
        return;
    }
    // Clearing the lowest set bit leaves something only when several sides match: 6 & 5 is 4. With
    // no match or an ambiguous one, no new swap is scheduled.
    if (!bits || (bits & (bits - 1))) {
        cyc_event_value(EV_FDS_HLE, bits ? 4 : 5, bits, in_drive);
        return;
    }
    const int n = __builtin_ctz(bits);
    cyc_event_value(EV_FDS_HLE, 3, (uint32_t)n, bits);
    h.target = (uint8_t)n;
    h.step = 1;
    // The next frame ejects; the insert follows three frames after that, when the count reaches 0.
    h.wait = 3;
}

void fds_hle_note_activity() { fds_hle.activity |= 2; }
void fds_hle_note_status_read() { fds_hle.status_reads++; }

void fds_hle_note_rewind() {
    fds_hle.activity |= 4;
    fds_hle.waiting = 1;
    fds_hle.hold = 0;
}

void fds_hle_note_ready() { fds_hle.waiting = 0; }

// A side change by the host overrides a pending swap. host_changed then keeps disk traffic from
// arming a re-insert until the next ID request clears it.
void fds_hle_user_changed() {
    FdsHleState& h = fds_hle;
    if (h.step) cyc_event_value(EV_FDS_HLE, 9, h.target, h.step);
    drop_step();
    clear_polls();
    h.bump_armed = 0;
    h.host_changed = 1;
}

// Advances the side change by one stage per frame. Only the polling branch at the bottom loops
// again, so that its eject happens in the same frame as the decision.
static void swap_step(uint8_t activity, uint32_t polls) {
    FdsHleState& h = fds_hle;
    for (;;) {
        if (h.step == 1) {
            const int current = fds_current_side();
            // Remembered so that the insert can tell a re-insert of the same side from a real
            // swap; 255 stands for an empty drive.
            h.ejected = current < 0 ? 255 : (uint8_t)current;
            if (current >= 0) {
                fds_eject_quiet(2);
                cyc_event_value(EV_FDS_HLE, 7, (uint32_t)current, h.wait);
            }
            h.step = 2;
            return;
        }
        if (h.step == 2) {
            if (h.wait) h.wait--;
            if (h.wait) return;
            h.step = 0;
            // If a side has been inserted in the meantime, it stays and the planned insert is
            // dropped.
            if (fds_current_side() < 0 && fds_insert_quiet(h.target, 2)) {
                if (h.target == h.ejected) h.bumps++;
                else h.swaps++;
                cyc_event_value(EV_FDS_HLE, 8, h.target, h.bumps_in_row);
            }
            return;
        }
        if (activity || h.waiting || h.hold > 0) {
            // Polling counts only after disk traffic has been seen, and each re-insert uses up
            // this arming.
            if (!h.host_changed) h.bump_armed = 1;
            clear_polls();
            return;
        }
        const int current = fds_current_side();
        if (!h.bump_armed || current < 0) return;
        if (polls) {
            h.poll_frames++;
            h.quiet_frames = 0;
        } else if (++h.quiet_frames > 30) {
            clear_polls();
            return;
        }
        if (h.poll_frames < 20) return;
        int target = current;
        // The first attempt re-inserts the same side; further ones without an ID request between
        // them move on, wrapping from the last side to side 0.
        if (h.bumps_in_row && fds_side_count() > 0) target = (current + 1) % fds_side_count();
        cyc_event_value(EV_FDS_HLE, 6, (uint32_t)target, h.poll_frames);
        h.target = (uint8_t)target;
        h.step = 1;
        h.wait = 10;
        h.bump_armed = 0;
        clear_polls();
        // Saturates, since wrapping to 0 would make the next attempt look like the first.
        if (h.bumps_in_row < 255) h.bumps_in_row++;
    }
}

void fds_hle_frame(uint32_t frame_number) {
    FdsHleState& h = fds_hle;
    const uint8_t activity = h.activity;
    const uint32_t polls = h.status_reads;
    h.activity = 0;
    h.status_reads = 0;
    // Tested before hold changes below, so an ID request keeps the busy state for its own frame
    // and 60 more, unless a rewind clears hold.
    h.busy = activity || h.waiting || h.hold > 0 || (h.auto_swap && h.step);
    if (activity & 1) h.hold = 60;
    else if (h.hold > 0) h.hold--;
    const int32_t frame = (int32_t)frame_number;
    if (h.busy) {
        if (!h.in_span) {
            h.in_span = 1;
            h.span_start = frame;
            h.span_busy = 0;
        }
        h.span_last = frame;
        h.span_busy++;
        // Busy stretches separated by 30 idle frames or fewer join into one span. The 31st idle
        // frame closes it, and the length runs only to the last busy frame: frames 100 to 149 give
        // 50.
        h.idle = 0;
    } else if (h.in_span && ++h.idle >= 31) {
        h.in_span = 0;
        h.spans++;
        // The busy count is capped at 15 bits so that it cannot spill into bit 15, the fast-load
        // flag.
        uint32_t busy = (uint32_t)(h.span_busy > 0x7FFF ? 0x7FFF : h.span_busy) | (h.fast_load ? 0x8000u : 0);
        cyc_event_value(EV_FDS_SPAN, (uint16_t)busy, (uint32_t)h.span_start, (uint32_t)(h.span_last - h.span_start + 1));
        h.idle = 0;
    }
    if (h.auto_swap) swap_step(activity, polls);
}

bool fds_hle_active() { return fds_hle.busy != 0; }

void fds_hle_status(FdsHleStatus* out) {
    const FdsHleState& h = fds_hle;
    out->auto_swap = h.auto_swap;
    out->fast_load = h.fast_load;
    out->routine_known = h.routine != 0;
    out->busy = h.busy;
    out->pending_target = h.step ? h.target : -1;
    out->swaps = h.swaps;
    out->bumps = h.bumps;
    out->spans = h.spans + (h.in_span ? 1 : 0);
    out->id_requests = h.id_requests;
}

void fds_hle_reset() {
    FdsHleState& h = fds_hle;
    // Starts past the settings bytes, so the host's configuration stays in force and is announced
    // again below.
    memset((uint8_t*)&h + HLE_CONFIG_BYTES, 0, sizeof h - HLE_CONFIG_BYTES);
    if (h.auto_swap || h.fast_load) cyc_event_value(EV_FDS_HLE, 1, hle_flags(), h.routine);
}

// Returns the live state, not a copy, so its contents change as frames run.
const uint8_t* fds_hle_state(size_t* size) {
    if (size) *size = sizeof fds_hle;
    return (const uint8_t*)&fds_hle;
}

void fds_hle_state_load(const uint8_t* record) {
    // The record must be as long as the whole state; its own settings bytes are skipped in favour
    // of the current ones.
    memcpy((uint8_t*)&fds_hle + HLE_CONFIG_BYTES, record + HLE_CONFIG_BYTES, sizeof fds_hle - HLE_CONFIG_BYTES);
}

uint64_t fds_hle_hash(uint64_t x) {
    const FdsHleState& h = fds_hle;
    // Without auto swap this state contributes nothing, and the hash passes through unchanged.
    if (!h.auto_swap) return x;
    const uint8_t* r = (const uint8_t*)&h;
    uint8_t bytes[14];
    memcpy(bytes, r + 60, 7);
    memcpy(bytes + 7, r + 68, 4);
    bytes[11] = (uint8_t)h.hold;
    bytes[12] = (uint8_t)h.waiting;
    bytes[13] = 0xA5;
    for (uint8_t b : bytes) x = x * 131 + b;
    return x;
}
