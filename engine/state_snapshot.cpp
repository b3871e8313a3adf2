// In-memory machine snapshot for isolated mod calls: the machine blocks
// without the file format, the picture buffers, the trace or the frame count;
// the audio ring too unless the clock stands still until the restore.
#include "engine/ramview.h"
#include "engine/runner.h"
#include "engine/state.h"
#include "engine/state_cart.h"
#include "machine/apu.h"
#include "machine/bus.h"
#include "machine/cart.h"
#include "machine/disk/fds.h"
#include "machine/cpu.h"
#include "machine/machine.h"
#include "machine/ppu.h"
#include <cstddef>
#include <cstdlib>
#include <cstring>

// Copies the live machine globals into one heap block and its side buffers, and writes them back
// later. Create sizes the buffers from the cartridge loaded at that moment, take fills them,
// restore reads them, and free releases them. A take must come before the first restore, since the
// buffers start uninitialised. Restoring leaves the snapshot unchanged, so it can be restored
// again. Take and restore mirror each other field by field: state added to one needs its
// counterpart in the other.
struct MachineSnapshot {
    CpuRegs cpu;
    MachineHw hw;
    uint16_t extra_scanlines, extra_line;
    uint8_t extra_active;
    uint64_t zapper_clock, light_deadline;
    int16_t aim_x;
    uint16_t aim_y;
    uint8_t zapper_port, trigger, region, pal_phase;
    uint8_t* cart;        // sizeof(CartState)
    // Also tells restore which layout the cart buffer has: less than sizeof(CartState) means head,
    // work RAM and tail were copied separately.
    size_t cart_length;   // bytes copied; sizeof(CartState) = whole
    uint8_t* chr_ram;
    uint32_t chr_ram_size;
    uint8_t* vrc7;        // the VRC7 FM core (cart_vrc7_state_size bytes)
    size_t vrc7_size;
    PpuState* ppu;
    ApuState apu;
    uint8_t* audio;       // APU_AUDIO_BLOB_SIZE, when the ring is kept
    ApuAudioHead audio_head;  // otherwise
    uint8_t ring_kept;
    FdsDrive drive;
    FdsHleState hle;
    uint8_t* view_store;  // one byte per RAM view
    uint32_t view_store_size;
    uint64_t view_cycles, ram_interp_count;
    RamViewStats view_stats;
    uint8_t view_store_hit;
    uint8_t frame_done, line_callback_pending, frame_ended;
    uint32_t dma_cycles;
};

MachineSnapshot* cyc_snapshot_create() {
    // Zeroed memory makes every buffer pointer null at first, so cyc_snapshot_free can clean up
    // after any failed allocation below.
    MachineSnapshot* s = (MachineSnapshot*)calloc(1, sizeof(MachineSnapshot));
    if (!s) return nullptr;
    s->chr_ram_size = cart.chr_ram_size;
    s->cart = (uint8_t*)malloc(sizeof(CartState));
    // At least one byte is requested because malloc(0) may return null, which the check below
    // would take for a failure.
    s->chr_ram = (uint8_t*)malloc(s->chr_ram_size ? s->chr_ram_size : 1);
    s->vrc7_size = cart_vrc7_state_size();
    s->vrc7 = (uint8_t*)malloc(s->vrc7_size ? s->vrc7_size : 1);
    s->ppu = (PpuState*)malloc(sizeof(PpuState));
    s->audio = (uint8_t*)malloc(APU_AUDIO_BLOB_SIZE);
    s->view_store_size = cyc_view_store_size();
    s->view_store = (uint8_t*)malloc(s->view_store_size ? s->view_store_size : 1);
    if (!s->cart || !s->chr_ram || !s->vrc7 || !s->ppu || !s->audio || !s->view_store) {
        cyc_snapshot_free(s);
        return nullptr;
    }
    return s;
}

void cyc_snapshot_free(MachineSnapshot* s) {
    if (!s) return;
    free(s->cart);
    free(s->chr_ram);
    free(s->vrc7);
    free(s->ppu);
    free(s->audio);
    free(s->view_store);
    free(s);
}

void cyc_snapshot_take(MachineSnapshot* s, bool untimed) {
    // Both syncs run even for a null snapshot, so a caller without one still gets the PPU and
    // cartridge brought up to date.
    ppu_sync();
    cart_sync();
    if (!s) return;
    // Flushed before any register is copied, because the span itself is not stored: restore starts
    // with an empty one.
    bus_span_flush();
    s->cpu = cpu;
    s->hw = hw;
    const MachineExtras& mx = mach_extras;
    s->extra_scanlines = mx.extra_scanlines;
    s->extra_line = mx.extra_line;
    s->extra_active = mx.extra_active;
    s->zapper_clock = mx.zapper_clock;
    s->light_deadline = mx.light_deadline;
    s->aim_x = mx.aim_x;
    s->aim_y = mx.aim_y;
    s->zapper_port = mx.zapper_port;
    s->trigger = mx.trigger;
    s->region = mx.region;
    s->pal_phase = mx.pal_phase;
    const uint8_t* c = (const uint8_t*)&cart;
    if (state_cart_lean()) {  // only the board's own work RAM
        memcpy(s->cart, c, STATE_CART_HEAD);
        // The work RAM goes right behind the head and the tail keeps its offset from CartState.
        // Buffer bytes between the end of the work RAM and the tail stay unwritten, so only
        // cart_length bytes may be read back.
        memcpy(s->cart + STATE_CART_HEAD, cart.wram, cart.wram_size);
        memcpy(s->cart + STATE_CART_TAIL, c + STATE_CART_TAIL, STATE_CART_TAIL_BYTES);
        s->cart_length = cart.wram_size;
    } else {
        memcpy(s->cart, c, sizeof(CartState));
        s->cart_length = sizeof(CartState);
    }
    // The smaller size wins because the buffer was sized at create. With 8192 bytes then and 32768
    // now, 8192 are copied; with none on either side the copy is skipped.
    uint32_t chr = cart.chr_ram_size < s->chr_ram_size ? cart.chr_ram_size : s->chr_ram_size;
    if (chr) memcpy(s->chr_ram, cart.chr_mem + cart.chr_ram_offset, chr);
    // Saved only while the state size is still the one the buffer was allocated for; zero means
    // there is nothing to save.
    if (s->vrc7_size && s->vrc7_size == cart_vrc7_state_size()) cart_vrc7_state_save(s->vrc7);
    *s->ppu = ppu;
    apu_sync();
    s->apu = apu;
    // A clock that stands still writes no sample: the ring's positions do.
    s->ring_kept = !untimed;
    // Only one of the two audio forms is written per take; the other may hold data from an earlier
    // take, so restore must go by ring_kept.
    if (untimed) apu_audio_head_save(&s->audio_head);
    else apu_audio_state_save(s->audio, APU_AUDIO_BLOB_SIZE);
    fds_drive_save(&s->drive);
    s->hle = fds_hle;
    if (s->view_store_size && s->view_store_size == cyc_view_store_size()) cyc_view_store_save(s->view_store);
    s->view_cycles = view_cycles;
    s->view_stats = view_stats;
    s->ram_interp_count = ram_interp_count;
    s->view_store_hit = view_store_hit;
    s->frame_done = busctl.frame_done;
    s->line_callback_pending = line_callback_pending;
    s->frame_ended = frame_ended;
    s->dma_cycles = busctl.dma_cycles;
}

void cyc_snapshot_restore(MachineSnapshot* s) {
    if (!s) return;
    cart_lazy_pending = 0;  // the restored board is up to date
    BusSpan& span = busctl.span;
    // Bus work still pending belongs to the state being thrown away, so it is dropped rather than
    // flushed into the restored one.
    span.pending = 0;
    span.last_addr = 0;
    span.last_value = 0;
    span.last_kind = 0;
    cpu = s->cpu;
    hw = s->hw;
    MachineExtras& mx = mach_extras;
    mx.extra_scanlines = s->extra_scanlines;
    mx.extra_line = s->extra_line;
    mx.extra_active = s->extra_active;
    mx.zapper_clock = s->zapper_clock;
    mx.light_deadline = s->light_deadline;
    mx.aim_x = s->aim_x;
    mx.aim_y = s->aim_y;
    mx.zapper_port = s->zapper_port;
    mx.trigger = s->trigger;
    mx.region = s->region;
    mx.pal_phase = s->pal_phase;
    // The live ROM and CHR pointers are set aside because the copy below overwrites cart with
    // bytes from the time of the take. They are put back before cart.chr_mem is used as the CHR
    // RAM destination.
    uint8_t* prg_rom = cart.prg_rom;
    uint8_t* chr_mem = cart.chr_mem;
    uint8_t* c = (uint8_t*)&cart;
    if (s->cart_length < sizeof(CartState)) {
        memcpy(c, s->cart, STATE_CART_HEAD);
        // The length comes from the snapshot, not from the live cart.wram_size, so exactly the
        // bytes saved are written back.
        memcpy(cart.wram, s->cart + STATE_CART_HEAD, s->cart_length);
        memcpy(c + STATE_CART_TAIL, s->cart + STATE_CART_TAIL, STATE_CART_TAIL_BYTES);
    } else {
        memcpy(c, s->cart, sizeof(CartState));
    }
    cart.prg_rom = prg_rom;
    cart.chr_mem = chr_mem;
    // Read after cart is restored, so this is the CHR RAM size from the take, again capped by the
    // buffer's.
    uint32_t chr = cart.chr_ram_size < s->chr_ram_size ? cart.chr_ram_size : s->chr_ram_size;
    if (chr) memcpy(cart.chr_mem + cart.chr_ram_offset, s->chr_ram, chr);
    if (s->vrc7_size && s->vrc7_size == cart_vrc7_state_size()) cart_vrc7_state_load(s->vrc7);
    ppu = *s->ppu;
    // Must come before the assignment: whatever the sync changes in apu is then replaced by the
    // saved copy instead of altering it.
    apu_sync();
    apu = s->apu;
    if (s->ring_kept) apu_audio_state_load(s->audio, APU_AUDIO_BLOB_SIZE, true);
    else apu_audio_head_load(s->audio_head);
    fds_drive_restore(&s->drive);
    fds_hle = s->hle;
    cart_credit_watch();  // the restored watch bounds the credit
    // A store whose size has changed since create is left as it is, while the view counters below
    // are restored regardless.
    if (s->view_store_size && s->view_store_size == cyc_view_store_size()) cyc_view_store_load(s->view_store);
    view_cycles = s->view_cycles;
    view_stats = s->view_stats;
    ram_interp_count = s->ram_interp_count;
    view_store_hit = s->view_store_hit;
    busctl.frame_done = s->frame_done;
    line_callback_pending = s->line_callback_pending;
    frame_ended = s->frame_ended;
    busctl.dma_cycles = s->dma_cycles;
    // Comes last, once the PPU, cartridge and frame flags all hold their restored values.
    ppu_stepping_reset();
}
