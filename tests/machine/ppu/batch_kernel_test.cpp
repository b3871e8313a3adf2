// The batch kernel (whole tiles at once, sprites worked out per stretch)
// against the PPU stepped at every half-dot: sprites crossing tiles and
// stretches, sprite-0 hits and more than eight sprites on a line inside
// one batch, every fine x, and stretches cut mid-tile by readers; the
// batch run straight from random PPU states against the same half-dots
// stepped one by one; the whole-line sprite evaluation against the same
// dots stepped; the overflow dot found ahead against the evaluation; and
// every background-row writer, picture-row writer and sprite merge the CPU
// runs against the expected row or each other.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "machine/bus.h"
#include "machine/cpu.h"
#include "machine/machine.h"
#include "machine/ppu.h"
#include "machine/ppu/eval_batch.h"
#include "machine/ppu/fast_steps.h"
#include "machine/ppu/picture_row.h"
#include "machine/ppu/sprite_row.h"
#include "machine/ppu/tile_row.h"
#include "machine/ppu/stepping.h"
#include "support/fixtures.h"
#include "support/ppu_equal.h"
#include "support/romrun.h"
#include "ppu_harness.h"

extern uint8_t ppu_sprite_map_buf[256 * 240];

namespace {

const char* kRom = "ppu_batch_sprites";

bool load(int alignment) {
    std::string err;
    if (!romrun_load(asm_image_path(kRom), &err)) return false;
    romrun_power_on((uint8_t)alignment);
    return true;
}

// Frame hashes, and the $2002 values the program kept.
std::vector<FrameHashes> run_frames(int alignment, Stepping s, int frames, uint8_t* status_or) {
    std::vector<FrameHashes> out;
    if (!load(alignment)) return out;
    set_stepping(s);
    *status_or = 0;
    for (int f = 0; f < frames; f++) {
        romrun_frame();
        out.push_back(frame_hashes());
        for (int i = 0; i < 256; i++) *status_or |= mach_ram()[0x300 + i];
    }
    set_stepping(BATCHED);
    return out;
}

}  // namespace

// 144 frames pass every $2000/$2001 setting of the program at least twice.
TEST(PpuBatchKernel, SpritesAndScrollMatchHalfDotSteppingEveryFrame) {
    const int frames = 144;
    for (int align = 0; align < 4; align++) {
        const uint64_t b0 = ppu_batches;
        uint8_t seen_batched = 0, seen_unbatched = 0, seen_full = 0;
        const auto batched = run_frames(align, BATCHED, frames, &seen_batched);
        const uint64_t batches = ppu_batches - b0;
        const auto unbatched = run_frames(align, UNBATCHED, frames, &seen_unbatched);
        ASSERT_EQ(batched.size(), (size_t)frames);
        ASSERT_EQ(unbatched.size(), (size_t)frames);
        EXPECT_GT(batches, 10000u) << "a" << align << ": too few batches";
        // The reads caught the sprite-0 hit and the overflow flag.
        EXPECT_EQ(seen_batched & 0x60, 0x60) << "a" << align;
        EXPECT_EQ(seen_batched, seen_unbatched) << "a" << align;
        for (int f = 0; f < frames; f++)
            ASSERT_TRUE(batched[f] == unbatched[f]) << "alignment " << align << " differs after frame " << f + 1;
        if (align == 2) {
            const auto full = run_frames(align, FULL_MODEL, frames, &seen_full);
            ASSERT_EQ(full.size(), (size_t)frames);
            for (int f = 0; f < frames; f++)
                ASSERT_TRUE(batched[f] == full[f]) << "full model differs after frame " << f + 1;
        }
    }
}

// State seen between instructions with half-dots owed (the read ends the
// stretch wherever it falls, often mid-tile) equals the unbatched state
// after the same instructions.
TEST(PpuBatchKernel, StretchesCutAnywhereLeaveHalfDotState) {
    for (int align = 0; align < 4; align++) {
        StepHashes seen;
        ASSERT_TRUE(load(align));
        romrun_frames(70);
        busctl.frame_done = 0;  // as the frame runner leaves it inside a frame
        int owed_points = 0;
        for (int step = 0; step < 30000; step++) {
            cpu_step();
            if (ppu_step.owed == 0 || ++owed_points % 3) continue;
            seen.push_back({step, frame_hashes()});
            ASSERT_EQ(ppu_step.owed, 0u);
        }
        ASSERT_GT(seen.size(), 500u) << "too few owed stretches reached";

        ASSERT_TRUE(load(align));
        set_stepping(UNBATCHED);
        romrun_frames(70);
        expect_steps_match(seen, align);
        set_stepping(BATCHED);
    }
}

namespace {

struct Rng {
    uint64_t s;
    uint32_t next() {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return (uint32_t)(s >> 11);
    }
    unsigned below(unsigned n) { return next() % n; }
};

// A random PPU state inside a fast visible stretch: shifters, fetch
// latches, sprites, sprite-0 flags, evaluation, open-bus decay, palette,
// nametables, pattern bytes and pattern slots all random; first_a tells
// whether the last half-dot run was a B (else an A at the current dot).
void random_fast_state(Rng& r, PpuRig& rig, bool first_a) {
    uint8_t* raw = reinterpret_cast<uint8_t*>(&ppu);
    for (size_t i = 0; i < sizeof ppu; i++) raw[i] = (uint8_t)r.next();
    for (auto& b : rig.chr) b = (uint8_t)r.next();
    cart.mirroring = (uint8_t)r.below(4);
    cart.header.four_screen = r.below(4) == 0;
    cart.ciram_slots = r.below(4) == 0 ? (uint8_t)r.next() : 0;
    // Pattern slots: in order (each table one 4 KB run), each from any 1 KB
    // page, or in order but for the last slot of one table.
    const unsigned chr_kind = r.below(4);
    for (int k = 0; k < 8; k++) cart.slots[8 + k] = (uint32_t)(chr_kind == 1 ? r.below(8) : (unsigned)k) << 10;
    if (chr_kind == 2) cart.slots[8 + 3 + 4 * r.below(2)] ^= 0x1000;
    ppu.scanline = (uint16_t)r.below(240);
    ppu.dot = (uint16_t)(8 + r.below(243));
    ppu.show_bg = r.below(4) != 0;
    ppu.show_spr = !ppu.show_bg || r.below(4) != 0;
    ppu.bg_table &= 1;
    ppu.sprite16 &= 1;
    ppu.fine_x &= 7;
    ppu.v &= 0x7FFF;
    ppu.emphasis &= 7;
    ppu.greyscale &= 1;
    ppu.oam2_reset = (uint8_t)r.below(4);
    ppu.oam2_addr &= 31;
    ppu.oam2_full = r.below(2);
    ppu.eval_tick &= 3;
    ppu.eval_wrapped = r.below(2);
    ppu.eval_nine = r.below(2);
    ppu.eval_odd_corrupt = r.below(4) == 0;
    ppu.overflow &= 1;
    ppu.next_has_s0 &= 1;
    for (int k = 0; k < 8; k++) {
        if (r.below(3) == 0) ppu.spr_x[k] = (uint8_t)r.below(24);
        if (r.below(3) == 0) ppu.spr_lo[k] = ppu.spr_hi[k] = 0;
    }
    ppu.cur_has_s0 = r.below(4) != 0;
    ppu.can_s0hit = r.below(4) != 0;
    ppu.s0hit &= 1;
    ppu.s0hit_pending2 = r.below(4) == 0;
    // After a B half: no pending1 and nothing to commit; after an A half:
    // the commit of the read that dot made.
    static const uint8_t kCommit[8] = {0, 1, 0, 2, 0, 4, 0, 8};
    ppu.s0hit_pending1 = first_a ? 0 : r.below(4) == 0;
    ppu.commit = first_a ? 0 : kCommit[(ppu.dot - 1) & 7];
    ppu.io_bus = r.below(3) ? (uint8_t)r.next() : 0;
    ppu.io_decay_clock = r.next();
    for (int k = 0; k < 8; k++) ppu.io_decay_deadline[k] = ppu.io_decay_clock + r.below(700);
    ppu.decay_next = ppu_decay_next();
}

}  // namespace

// The batch from any dot, with any number of owed half-dots starting with
// either half, leaves the state, picture row and sprite-map row that the
// same half-dots stepped one at a time leave.
TEST(PpuBatchKernel, RandomStatesMatchHalfDotSteps) {
    PpuRig rig;
    Rng r{0x9E3779B97F4A7C15ull};
    int kernel_runs = 0;
    for (int trial = 0; trial < 6000; trial++) {
        const bool first_a = r.below(2) != 0;
        random_fast_state(r, rig, first_a);
        // Halves that end by dot 252.
        const unsigned room = 2 * (252u - ppu.dot) + (first_a ? 0 : 1);
        unsigned n = r.below(3) ? room - r.below(room < 20 ? room : 20) : 1 + r.below(room);
        const unsigned last_tile_end = 248 & ~7u;
        if (r.below(3) == 0 && ppu.dot + 16u <= last_tile_end) {
            // Ending on a tile's last B half, sprite 0 reaching opaque
            // background on one of the last dots.
            const unsigned ends = (last_tile_end - ppu.dot) / 8;
            const unsigned e = last_tile_end - 8 * r.below(ends);
            n = 2 * (e - ppu.dot) + (first_a ? 0 : 1);
            ppu.spr_x[0] = (uint8_t)(e - ppu.dot - 1 - r.below(3));
            ppu.spr_lo[0] = ppu.spr_hi[0] = 0xFF;
            ppu.show_bg = ppu.show_spr = 1;
            ppu.can_s0hit = ppu.cur_has_s0 = 1;
        }
        if (n == 0) continue;
        const PpuState start = ppu;
        const unsigned row = ppu.scanline * 256u;
        uint16_t frame_row[256];
        uint8_t map_row[256];
        for (int i = 0; i < 256; i++) {
            frame_row[i] = (uint16_t)r.below(512);
            map_row[i] = (uint8_t)r.below(2);
        }
        // One half-dot at a time.
        memcpy(ppu_frame + row, frame_row, sizeof frame_row);
        memcpy(ppu_sprite_map_buf + row, map_row, sizeof map_row);
        ppu_step.owed = 0;
        ppu_step.mode = PPU_MODE_FAST;
        bool a = first_a;
        for (unsigned k = 0; k < n; k++, a = !a) {
            if (a) ppu_half_a();
            else ppu_half_b();
        }
        const PpuState stepped = ppu;
        uint16_t stepped_frame[256];
        uint8_t stepped_map[256];
        memcpy(stepped_frame, ppu_frame + row, sizeof stepped_frame);
        memcpy(stepped_map, ppu_sprite_map_buf + row, sizeof stepped_map);
        // The same half-dots owed and run as one batch.
        ppu = start;
        memcpy(ppu_frame + row, frame_row, sizeof frame_row);
        memcpy(ppu_sprite_map_buf + row, map_row, sizeof map_row);
        ppu_step.owed = n;
        ppu_step.owed_next_a = first_a;
        ppu_step.lazy_dot = (uint16_t)(ppu.dot + (n + (first_a ? 1 : 0)) / 2);
        ppu_step.owe_end = 253;
        ppu_step.owe_kind = PPU_OWE_VISIBLE;
        const uint64_t halves0 = ppu_batch_halves;
        ppu_sync_owed();
        ASSERT_EQ(ppu_batch_halves - halves0, n);
        ASSERT_EQ(ppu_step.owed, 0u);
        if (n >= 32) kernel_runs++;
        const uint8_t* got = reinterpret_cast<const uint8_t*>(&ppu);
        const uint8_t* want = reinterpret_cast<const uint8_t*>(&stepped);
        for (size_t i = 0; i < sizeof ppu; i++)
            ASSERT_EQ(got[i], want[i]) << "trial " << trial << ": PpuState byte " << i << " after " << n
                                       << " halves from dot " << start.dot << (first_a ? " (A first)" : " (B first)");
        ASSERT_EQ(memcmp(ppu_frame + row, stepped_frame, sizeof stepped_frame), 0) << "trial " << trial;
        ASSERT_EQ(memcmp(ppu_sprite_map_buf + row, stepped_map, sizeof stepped_map), 0) << "trial " << trial;
    }
    EXPECT_GT(kernel_runs, 1000) << "too few batches long enough for whole tiles";
    ppu_step.mode = PPU_MODE_UNDECIDED;
    cart.ciram_slots = 0;
    cart.header.four_screen = 0;
    for (int k = 0; k < 8; k++) cart.slots[8 + k] = (uint32_t)k << 10;
}

// Every background-row writer gives, for every fine x and tile count, the
// pixels a shifter fed from the stream puts out: pixel m of tile t is bit
// 7-(p&7) of entry p>>3 (p = 8t+fx+m), its attribute that entry's where
// the pattern is opaque. Nothing is written past the row.
TEST(PpuBatchKernel, BackgroundRowWritersAgree) {
    Rng r{0x3C6EF372FE94F82Bull};
    for (int trial = 0; trial < 600; trial++) {
        const unsigned tiles = r.below(33), fx = r.below(8);
        uint8_t lo[34 + PPU_TILE_STREAM_READ], hi[34 + PPU_TILE_STREAM_READ], at[34 + PPU_TILE_STREAM_READ];
        for (unsigned k = 0; k < sizeof lo; k++) {
            // Some entries clear or full, so whole tiles go transparent or opaque.
            const unsigned kind = r.below(6);
            lo[k] = (uint8_t)(kind == 0 ? 0 : kind == 1 ? 0xFF : r.next());
            hi[k] = (uint8_t)(kind == 0 ? 0 : kind == 1 ? 0xFF : r.next());
            at[k] = (uint8_t)r.below(4);
        }
        uint8_t want_index[264], want_opaque[264];
        memset(want_index, 0xEE, sizeof want_index);
        memset(want_opaque, 0xEE, sizeof want_opaque);
        for (unsigned i = 0; i < 8 * tiles; i++) {
            const unsigned p = i + fx, e = p >> 3, b = 7 - (p & 7);
            const unsigned pattern = (lo[e] >> b & 1) | (hi[e] >> b & 1) << 1;
            want_index[i] = (uint8_t)(pattern ? pattern | at[e] << 2 : 0);
            want_opaque[i] = pattern != 0;
        }
        for (unsigned w = 0; w < PPU_TILE_ROW_WRITERS; w++) {
            if (!ppu_tile_row_writers[w]) continue;
            uint8_t index[264], opaque[264];
            memset(index, 0xEE, sizeof index);
            memset(opaque, 0xEE, sizeof opaque);
            ppu_tile_row_writers[w](lo, hi, at, fx, tiles, index, opaque);
            for (unsigned i = 0; i < 264; i++) {
                ASSERT_EQ(index[i], want_index[i]) << "writer " << w << ", trial " << trial << ", fx " << fx
                                                   << ", tiles " << tiles << ", pixel " << i;
                ASSERT_EQ(opaque[i], want_opaque[i]) << "writer " << w << ", trial " << trial << ", fx " << fx
                                                     << ", tiles " << tiles << ", pixel " << i;
            }
        }
    }
}

// Each column of a nametable row takes its two bits of the attribute byte
// over its four columns, for both halves of the attribute block.
TEST(PpuBatchKernel, ColumnAttributesFromTheAttributeRow) {
    Rng r{0x6A09E667F3BCC908ull};
    for (int trial = 0; trial < 64; trial++) {
        uint8_t at_row[8], out[32];
        for (auto& b : at_row) b = (uint8_t)r.next();
        for (unsigned shift : {0u, 4u}) {
            ppu_column_attributes(at_row, shift, out);
            for (unsigned c = 0; c < 32; c++)
                ASSERT_EQ(out[c], at_row[c / 4] >> (shift + (c % 4 >= 2 ? 2 : 0)) & 3)
                    << "trial " << trial << ", shift " << shift << ", column " << c;
        }
    }
}

// Every picture-row writer gives out_hi | colour[index] for every length
// (whole sixteens or thirty-twos and the rest) and writes nothing past the row.
TEST(PpuBatchKernel, PictureRowWritersAgree) {
    Rng r{0x2545F4914F6CDD1Dull};
    for (unsigned n = 0; n <= 70; n++) {
        uint8_t index[80], colour[32];
        for (auto& b : index) b = (uint8_t)r.below(32);
        for (auto& c : colour) c = (uint8_t)r.below(64);
        const unsigned out_hi = r.below(8) << 6;
        for (unsigned w = 0; w < PPU_PICTURE_ROW_WRITERS; w++) {
            if (!ppu_picture_row_writers[w]) continue;
            uint16_t out[80];
            for (auto& e : out) e = 0xBEEF;
            ppu_picture_row_writers[w](out, index, n, colour, out_hi);
            for (unsigned i = 0; i < 80; i++) {
                const uint16_t want = i < n ? (uint16_t)(out_hi | colour[index[i]]) : 0xBEEF;
                ASSERT_EQ(out[i], want) << "writer " << w << ", n " << n << ", entry " << i;
            }
        }
    }
}

// Every way of finding the sprites in range of a line agrees with the
// evaluation's test (line - Y, unsigned, below the height) for every line
// and both heights: Y bytes at the range's edges, above and below the
// line, across each group of sprites the ways take at once.
TEST(PpuBatchKernel, OamInRangeWaysAgree) {
    Rng r{0xBF58476D1CE4E5B9ull};
    for (int trial = 0; trial < 64; trial++) {
        uint8_t oam[256];
        for (unsigned i = 0; i < 256; i++) oam[i] = (uint8_t)r.next();
        const unsigned center = r.below(256);
        for (unsigned j = 0; j < 64; j++)
            if (r.below(4)) oam[4 * j] = (uint8_t)(center + r.below(40) - 20);
        for (unsigned h : {8u, 16u}) {
            for (unsigned line = 0; line < 256; line++) {
                uint64_t want = 0;
                for (unsigned j = 0; j < 64; j++) want |= (uint64_t)((uint16_t)(line - oam[4 * j]) < h) << j;
                for (unsigned w = 0; w < PPU_OAM_IN_RANGE_WAYS; w++) {
                    if (!ppu_oam_in_range_ways[w]) continue;
                    ASSERT_EQ(ppu_oam_in_range_ways[w](oam, line, h), want)
                        << "way " << w << ", trial " << trial << ", line " << line << ", height " << h;
                }
            }
        }
    }
}

// The whole line's evaluation at once against dots 1-256 stepped, from
// random states at dot 0: 0-11 sprites in range (some just outside, above
// and below), OAMADDR mostly on a sprite's first byte, the clear's
// countdown mostly at rest, secondary OAM full or not. Where it declines
// (a quirk may fall inside) it changes nothing.
TEST(PpuBatchKernel, WholeLineEvaluationMatchesSteps) {
    Rng r{0xD1B54A32D192ED03ull};
    int whole = 0, declined = 0;
    for (int trial = 0; trial < 5000; trial++) {
        uint8_t* raw = reinterpret_cast<uint8_t*>(&ppu);
        for (size_t i = 0; i < sizeof ppu; i++) raw[i] = (uint8_t)r.next();
        ppu.scanline = (uint16_t)r.below(240);
        ppu.dot = 0;
        ppu.sprite16 &= 1;
        const int line = ppu.scanline, h = ppu.sprite16 ? 16 : 8;
        auto in_range = [&](int y) { return y <= line && line - y < h; };
        for (int j = 0; j < 64; j++) {
            int y = (int)r.below(256);
            if (r.below(4) == 0) y = r.below(2) ? line + 1 : line - h;  // just outside
            while (y < 0 || y > 255 || in_range(y)) y = (int)r.below(256);
            ppu.oam[4 * j] = (uint8_t)y;
        }
        for (unsigned k = r.below(12); k > 0; k--)
            ppu.oam[4 * r.below(64)] = (uint8_t)(line - (int)r.below(line < h ? line + 1 : h));
        ppu.oam_addr = (uint8_t)(r.below(5) == 0 ? r.next() : r.below(2) ? 0 : 4 * r.below(64));
        ppu.oam2_reset = (uint8_t)(r.below(5) == 0 ? r.below(4) : 0);
        ppu.oam2_addr &= 31;
        ppu.oam2_full &= 1;
        ppu.eval_tick &= 3;
        ppu.eval_wrapped &= 1;
        ppu.eval_nine &= 1;
        ppu.eval_odd_corrupt &= 1;
        ppu.overflow &= 1;
        ppu.next_has_s0 &= 1;
        unsigned count = 0;
        for (int j = ppu.oam_addr >> 2; j < 64; j++) count += in_range(ppu.oam[4 * j]);
        const bool quiet = ppu.oam2_reset == 0 && (ppu.oam_addr & 3) == 0 && count <= 7;

        const PpuState start = ppu;
        BatchLast at_once = {0, 0, 0}, stepped_last = {0, 0, 0};
        const bool took = ppu_oam_whole_line(&at_once);
        const PpuState once = ppu;
        ppu = start;
        ppu_oam_steps(0, 256, &stepped_last);
        ASSERT_EQ(took, quiet) << "trial " << trial << ": " << count << " sprites in range";
        const PpuState& want = took ? ppu : start;
        const uint8_t* got = reinterpret_cast<const uint8_t*>(&once);
        const uint8_t* expect = reinterpret_cast<const uint8_t*>(&want);
        for (size_t i = 0; i < sizeof ppu; i++)
            ASSERT_EQ(got[i], expect[i]) << "trial " << trial << ": PpuState byte " << i << (took ? "" : " (declined)");
        if (took) {
            ASSERT_EQ(at_once.overflow_before_a, stepped_last.overflow_before_a) << "trial " << trial;
            ASSERT_EQ(at_once.buffer_before_a, stepped_last.buffer_before_a) << "trial " << trial;
            whole++;
        } else {
            declined++;
        }
    }
    EXPECT_GT(whole, 1500);
    EXPECT_GT(declined, 1000);
}

// Both sprite merges give the same palette indices and the same first
// slot-0 hit over opaque background, for every row length: sprites in
// front and behind, over opaque and transparent background, slot-0 pixels
// sparse or dense. Nothing is written past the row.
TEST(PpuBatchKernel, SpriteMergesAgree) {
    Rng r{0x94D049BB133111EBull};
    for (int trial = 0; trial < 400; trial++) {
        const unsigned n = 8 * (1 + r.below(32));
        const unsigned dense = r.below(4);
        alignas(16) uint8_t bg[256], spr[256 + PPU_SPRITE_ROW_PAD];
        for (unsigned i = 0; i < 256; i++) {
            const unsigned pattern = r.below(4);
            bg[i] = (uint8_t)(pattern ? pattern | r.below(4) << 2 : 0);
            spr[i] = 0;
            if (r.below(4) < 1 + dense) {
                const unsigned slot0 = r.below(8 - dense) == 0 ? PPU_SPR_SLOT0 : 0;
                const unsigned behind = r.below(2) ? PPU_SPR_BEHIND : 0;
                spr[i] = (uint8_t)(slot0 | behind | 0x10 | r.below(4) << 2 | (1 + r.below(3)));
            }
        }
        uint8_t fast[264], plain[264];
        memset(fast, 0xEE, sizeof fast);
        memset(plain, 0xEE, sizeof plain);
        const unsigned hit = ppu_sprite_merge(bg, spr, fast, n);
        const unsigned hit_plain = ppu_sprite_merge_plain(bg, spr, plain, n);
        ASSERT_EQ(hit, hit_plain) << "trial " << trial << ", " << n << " pixels";
        for (unsigned i = 0; i < sizeof fast; i++) {
            ASSERT_EQ(fast[i], plain[i]) << "trial " << trial << ", pixel " << i << " of " << n;
            if (i >= n) {
                ASSERT_EQ(fast[i], 0xEE) << "trial " << trial << ": written past the row";
            }
        }
    }
}

// The overflow dot the $2002 read ahead finds by walking the evaluation on
// copies, against the evaluation run dot by dot: from a line's start (any
// OAMADDR) and from the middle of an evaluation, on OAM crowded at the
// range's edges so secondary OAM fills at varied dots, for both sprite
// heights; the walk leaves the PPU as it was.
TEST(PpuBatchKernel, OverflowDotWalkMatchesTheEvaluation) {
    const PpuState saved = ppu;
    uint32_t seed = 0x2002u;
    auto next = [&]() { return (seed = seed * 1103515245u + 12345u) >> 16; };
    unsigned set = 0;
    for (int trial = 0; trial < 600; trial++) {
        const unsigned line = next() % 240, h = trial & 1 ? 16 : 8;
        for (unsigned k = 0; k < 256; k++) {
            const unsigned pick = next() & 7;
            const uint8_t edge[4] = {(uint8_t)line, (uint8_t)(line - h + 1), (uint8_t)(line - h), (uint8_t)(line + 1)};
            ppu.oam[k] = pick < 3 ? edge[pick] : (uint8_t)(0xF0 | next());
        }
        // The evaluation's state at the end of dot 64, as the walk takes it.
        ppu.scanline = (uint16_t)line;
        ppu.sprite16 = h == 16;
        const unsigned addr = next();
        ppu.oam_addr = (uint8_t)(trial % 3 == 0 ? 0 : trial % 3 == 1 ? addr & 0xFC : addr);
        ppu.oam2_addr = ppu.oam2_full = ppu.oam2_reset = ppu.eval_tick = 0;
        ppu.eval_wrapped = ppu.eval_nine = ppu.eval_odd_corrupt = ppu.overflow = 0;
        ppu.oam_buffer = ppu.oam_buffer_in = 0xFF;
        memset(ppu.oam2, 0xFF, sizeof ppu.oam2);
        const unsigned cut = 64 + next() % 192;  // a walk also starts here
        unsigned from_start = 0, from_cut = 0, stepped = 0;
        for (unsigned d = 64; d < 256; d++) {
            if (d == 64 || d == cut) {
                const OamWalk before = ppu_oam_walk_now();
                uint8_t oam2[32];
                memcpy(oam2, ppu.oam2, sizeof oam2);
                const unsigned dot = ppu_oam_overflow_dot(before, ppu.oam2, (int)line, d);
                const OamWalk after = ppu_oam_walk_now();
                ASSERT_TRUE(!memcmp(&before, &after, sizeof after) && !memcmp(oam2, ppu.oam2, sizeof oam2))
                    << "trial " << trial << ": the walk changed the PPU";
                if (d == 64) from_start = dot;
                if (d == cut) from_cut = dot;
            }
            BatchLast last;
            ppu_oam_steps(d, d + 1, &last);
            if (ppu.overflow && !stepped) stepped = d + 1;
        }
        ASSERT_EQ(from_start, stepped) << "trial " << trial << " line " << line << " h " << h;
        ASSERT_EQ(from_cut, stepped > cut ? stepped : 0) << "trial " << trial << " walked from dot " << cut;
        set += stepped != 0;
    }
    EXPECT_GT(set, 100u) << "too few trials set the flag";
    ppu = saved;
}
