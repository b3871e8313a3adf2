// Donor sound engine: switches, effect queues, the per-frame driver runs,
// mixing into the host's samples and the "bk1.bk4.audio" section.
#include "game/backport/donor_sound.h"
#include "engine/modapi.h"
#include "engine/state.h"
#include "game/backport/donor.h"
#include <cmath>
#include <cstring>

namespace {

// Runs the donor's sound driver once per frame and adds its output to the host's samples, with
// everything held in the single snd object. Effect ids enter through donor_snd_queue, and
// donor_snd_frame passes them to the driver on the private CPU, replays the logged register writes
// on the private APU and updates the host's channel mute. donor_snd_mix then renders from that
// APU. donor_snd_init must succeed, or a ready snapshot be loaded, before any of this has an
// effect. The save, check and load functions carry the same state through a fixed-size snapshot.
struct IdList {
    uint32_t ids[16];
    uint32_t count;
};

// ready means the driver started and has not failed since; active means there is something to mix.
// idle counts silent frames, up to 2. The two switches start on and are left alone by
// donor_snd_init.
struct DonorSound {
    bool engine_enabled = true;
    bool mute_enabled = true;
    uint32_t ready;
    uint32_t active;
    uint32_t idle;
    uint8_t mute_mask;
    IdList requests, pending, current;
    DonorSoundCpu cpu;
    DonorSoundApu apu;
} snd;

void apply_mute() { cyc_mod_apu_mute(snd.engine_enabled && snd.mute_enabled ? snd.mute_mask : 0); }

// Clearing ready keeps later frames, queueing and mixing out until donor_snd_init or a load sets
// it again. The mute is lifted as well, so the host's own channels are not left silenced.
void fail_driver() {
    snd.ready = 0;
    snd.active = 0;
    snd.mute_mask = 0;
    apply_mute();
}

bool any_length(const DonorSoundApu& a) {
    return a.pulse[0].length || a.pulse[1].length || a.triangle.length || a.noise.length;
}

// One slice (at most a frame of samples): four sequencer clocks spread over it.
void mix_slice(int16_t* samples, int count) {
    int next_clock = 0;
    for (int i = 0; i < count; i++) {
        // With 800 samples the clocks fall at 0, 200, 400 and 600, the second and fourth being
        // half-frame clocks. It is a loop because in very short slices several clocks share a
        // sample: with count 2, two fall on each.
        while (next_clock < 4 && i == next_clock * count / 4) {
            donor_snd_frame_clock(&snd.apu, next_clock & 1);
            next_clock++;
        }
        double level = donor_snd_render(&snd.apu);
        // A one-pole high-pass filter: changes in level pass and a constant level decays towards
        // zero. Its state stays in snd.apu, so slices join without a jump.
        snd.apu.highpass = (snd.apu.highpass + level - snd.apu.previous) * 0.9975;
        snd.apu.previous = level;
        long v = samples[i] + (long)(30000.0 * snd.apu.highpass);
        // Clamps after adding to the host's sample, since the sum can exceed 16 bits and would
        // otherwise wrap.
        samples[i] = (int16_t)(v < -32768 ? -32768 : v > 32767 ? 32767 : v);
    }
}

bool flag(uint32_t v) { return v <= 1; }

// The limits match what register writes and clocks can produce. Those on duty and position also
// matter for memory, as pulse_output indexes kDuty with both.
bool pulse_ok(const DonorPulse& p) {
    return flag(p.enabled) && flag(p.halt) && flag(p.constant_volume) && flag(p.start) && flag(p.loop) &&
           flag(p.sweep_enabled) && flag(p.sweep_negate) && flag(p.sweep_reload) && p.length <= 254 &&
           p.volume <= 15 && p.decay <= 15 && p.divider <= 15 && p.duty <= 3 && p.position <= 7 &&
           p.sweep_period <= 7 && p.sweep_shift <= 7 && p.sweep_divider <= 7 && p.period <= 2047 && p.timer <= 2047;
}

bool triangle_ok(const DonorTriangle& t) {
    return flag(t.enabled) && flag(t.halt) && flag(t.linear_reload) && flag(t.control) && t.length <= 254 &&
           t.linear <= 127 && t.linear_value <= 127 && t.period <= 2047 && t.timer <= 2047 && t.step <= 31;
}

bool noise_ok(const DonorNoise& n) {
    return flag(n.enabled) && flag(n.halt) && flag(n.constant_volume) && flag(n.mode) && flag(n.start) &&
           flag(n.loop) && n.length <= 254 && n.volume <= 15 && n.decay <= 15 && n.divider <= 15 &&
           n.period <= 4068 && n.timer <= 4068 && n.shift <= 0x7FFF;
}

// Rejects NaN and infinity, which would otherwise persist in the filter's feedback.
bool level_ok(double v) { return std::isfinite(v) && std::fabs(v) <= 16.0; }

}  // namespace

// The new mute setting reaches the host at once. The engine switch is also read by donor_snd_init
// and donor_snd_queue.
void donor_snd_set_enabled(bool engine, bool mute) {
    snd.engine_enabled = engine;
    snd.mute_enabled = mute;
    apply_mute();
}

void donor_snd_init() {
    snd.requests = snd.pending = snd.current = IdList{};
    snd.active = snd.idle = 0;
    snd.mute_mask = 0;
    cyc_mod_apu_mute(0);
    memset(&snd.cpu, 0, sizeof snd.cpu);
    donor_snd_apu_reset(&snd.apu);
    snd.ready = 0;
    // With the engine off or no image, everything is already cleared and ready stays 0, so the
    // other entry points do nothing.
    if (!snd.engine_enabled || !bk4_donor_image()) return;
    snd.cpu.bank = 31;
    if (donor_snd_call(&snd.cpu, 0x8003, 0xF0) && donor_snd_call(&snd.cpu, 0x8000, 0)) {
        // Empties the log, so register writes made by the two start-up calls are not replayed on
        // the APU.
        snd.cpu.log_count = 0;
        snd.ready = 1;
    }
}

void donor_snd_queue(uint32_t id) {
    // Requests are dropped silently when the engine is not running or 16 are already waiting.
    if (snd.ready && snd.engine_enabled && snd.requests.count < 16) snd.requests.ids[snd.requests.count++] = id;
}

void donor_snd_frame() {
    if (!bk4_donor_image()) {
        donor_snd_init();
        return;
    }
    if (!snd.ready) return;
    // Ids move through two stages, so a request reaches the driver on the second donor_snd_frame
    // after it was queued: the first moves it to pending, the next to current. The copy must come
    // before pending is overwritten.
    for (uint32_t i = 0; i < snd.pending.count && snd.current.count < 16; i++)
        snd.current.ids[snd.current.count++] = snd.pending.ids[i];
    snd.pending = snd.requests;
    snd.requests.count = 0;
    uint32_t base;
    if (snd.current.count) {
        snd.active = 1;
        base = 0;
    } else {
        if (!snd.active) return;
        base = snd.idle;
    }
    snd.cpu.log_count = 0;
    // The driver gets only the low byte of an id. The requests go in before the single 0x8000
    // call, and the log collects writes from all these calls for one replay.
    for (uint32_t i = 0; i < snd.current.count; i++)
        if (!donor_snd_call(&snd.cpu, 0x8003, (uint8_t)snd.current.ids[i])) return fail_driver();
    snd.current.count = 0;
    if (!donor_snd_call(&snd.cpu, 0x8000, 0)) return fail_driver();
    for (uint32_t i = 0; i < snd.cpu.log_count; i++)
        donor_snd_apu_write(&snd.apu, snd.cpu.log[i].address, snd.cpu.log[i].value);
    snd.mute_mask = snd.cpu.ram[0xCF] & 15;
    if (any_length(snd.apu) || snd.mute_mask) {
        snd.idle = 0;
    } else {
        // A silent frame that had requests leaves idle at 1; a second silent one without requests
        // makes it 2 and ends activity, unless an id is still pending. Sound or a nonzero mute
        // mask resets the count.
        snd.idle = base + 1 > 2 ? 2 : base + 1;
        if (snd.idle > 1 && !snd.pending.count) {
            snd.active = 0;
            snd.mute_mask = 0;
        }
    }
    apply_mute();
}

// The sequencer's four clocks stand for one frame, so long blocks (fast
// forward, a backlog) are mixed a frame's worth of samples at a time.
void donor_snd_mix(int16_t* samples, int count) {
    if (!snd.ready || !snd.active || !samples) return;
    for (int done = 0; done < count; done += DONOR_SND_SLICE)
        mix_slice(samples + done, count - done < DONOR_SND_SLICE ? count - done : DONOR_SND_SLICE);
}

bool donor_snd_ready() { return snd.ready; }
bool donor_snd_active() { return snd.active; }
uint8_t donor_snd_mute_mask() { return snd.mute_mask; }
// Points into the live engine state, so changes made through it take effect directly.
DonorSoundCpu* donor_snd_cpu() { return &snd.cpu; }
DonorSoundApu* donor_snd_apu() { return &snd.apu; }

int donor_snd_save(uint8_t* buffer, int capacity) {
    if (!buffer || capacity < (int)sizeof(DonorSoundSnapshot)) return -1;
    DonorSoundSnapshot s;
    // Clearing the struct first gives unused fields and any padding fixed values, so equal states
    // save equal bytes.
    memset(&s, 0, sizeof s);
    memcpy(s.magic, "B4A1", 4);
    s.engine_enabled = snd.engine_enabled;
    s.mute_enabled = snd.mute_enabled;
    s.ready = snd.ready;
    s.cpu = snd.cpu;
    s.pulse[0] = snd.apu.pulse[0];
    s.pulse[1] = snd.apu.pulse[1];
    s.triangle = snd.apu.triangle;
    s.noise = snd.apu.noise;
    memcpy(s.current, snd.current.ids, sizeof s.current);
    memcpy(s.requests, snd.requests.ids, sizeof s.requests);
    memcpy(s.pending, snd.pending.ids, sizeof s.pending);
    s.current_count = snd.current.count;
    s.request_count = snd.requests.count;
    s.pending_count = snd.pending.count;
    s.active = snd.active;
    s.idle = snd.idle;
    s.mute_mask = snd.mute_mask;
    s.highpass = snd.apu.highpass;
    s.previous = snd.apu.previous;
    memcpy(buffer, &s, sizeof s);
    return (int)sizeof s;
}

bool donor_snd_check(const uint8_t* data, int length) {
    // A missing section is accepted only while the engine is not ready; donor_snd_load then starts
    // it afresh.
    if (!data || length == 0) return !snd.ready;
    if (length != (int)sizeof(DonorSoundSnapshot)) return false;
    DonorSoundSnapshot s;
    memcpy(&s, data, sizeof s);
    // The saved switches must equal the current ones, which is why loading does not copy them. The
    // limits on counts keep later loops inside the id lists and the log.
    return memcmp(s.magic, "B4A1", 4) == 0 && s.engine_enabled == (uint32_t)snd.engine_enabled &&
           s.mute_enabled == (uint32_t)snd.mute_enabled && s.ready <= 1 && (!s.ready || bk4_donor_image()) &&
           s.reserved <= 1 && s.cpu.bank_select <= 7 && s.cpu.bank <= 63 && s.cpu.log_count <= 256 &&
           s.current_count <= 16 && s.request_count <= 16 && s.pending_count <= 16 && s.active <= 1 &&
           s.idle <= 2 && s.mute_mask <= 15 && pulse_ok(s.pulse[0]) && pulse_ok(s.pulse[1]) &&
           triangle_ok(s.triangle) && noise_ok(s.noise) && level_ok(s.highpass) && level_ok(s.previous);
}

bool donor_snd_load(const uint8_t* data, int length) {
    // Checking before anything is copied means a rejected section leaves the running state
    // untouched.
    if (!donor_snd_check(data, length)) return false;
    if (!data || length == 0) {
        donor_snd_init();
        return true;
    }
    DonorSoundSnapshot s;
    memcpy(&s, data, sizeof s);
    snd.ready = s.ready;
    snd.cpu = s.cpu;
    snd.apu.pulse[0] = s.pulse[0];
    snd.apu.pulse[1] = s.pulse[1];
    snd.apu.triangle = s.triangle;
    snd.apu.noise = s.noise;
    memcpy(snd.current.ids, s.current, sizeof s.current);
    memcpy(snd.requests.ids, s.requests, sizeof s.requests);
    memcpy(snd.pending.ids, s.pending, sizeof s.pending);
    snd.current.count = s.current_count;
    snd.requests.count = s.request_count;
    snd.pending.count = s.pending_count;
    snd.active = s.active;
    snd.idle = s.idle;
    snd.mute_mask = s.mute_mask;
    snd.apu.highpass = s.highpass;
    snd.apu.previous = s.previous;
    // The host holds its own copy of the mute, so the restored mask has to be sent to it.
    apply_mute();
    return true;
}

void donor_snd_register_section() {
    // The check is tied to the save and load functions by the section name, so both strings must
    // stay the same.
    cyc_state_register_section("bk1.bk4.audio", donor_snd_save, donor_snd_load);
    cyc_state_section_set_check("bk1.bk4.audio", donor_snd_check);
}
