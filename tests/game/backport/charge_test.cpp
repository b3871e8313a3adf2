// The charged shot on the bench with the stand-in sequel image as donor,
// natively and interpreted: release counters, the full-charge flash, the
// donor driver's sounds, B held back while a full shot lives, the damage
// patches and keep-alive at the bench's value sites, the section's checks
// and the overlay's drawing of the shot.
#include "game/backport/charge.h"
#include "game/backport/donor.h"
#include "game/backport/donor_sound.h"
#include "game/character/video.h"
#include "game/module/module.h"
#include "backport_fixture.h"
#include "support/bench.h"
#include "support/fixtures.h"
#include "engine/hooks.h"
#include "engine/modapi.h"
#include "engine/present.h"
#include "machine/machine.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

const uint8_t kPadB = 0x40;
// Bytes of bench RAM. The tests poke the hit pair, the slots and the indices before a frame.
// kDamageSeen and kBossSeen give back the damage byte the bench read during that frame.
const uint16_t kHitEnemy = 0x07E3, kHitShot = 0x07E4, kDmgSlot = 0x07E6, kDmgY = 0x07E7, kDamageSeen = 0x07E8,
               kBossSeen = 0x07E9, kBossX = 0x07EA, kBossShot = 0x07EB;

class Charge : public BackportTest {};

// The bench with the charged shot on and slots 2..31 empty.
void load(bool native) {
    std::string err;
    ASSERT_TRUE(bench_load(native, &err)) << err;
    // The image path has to come before "--charge on", which is refused without a donor. The
    // fixture's SetUp has already set the expected checksum to this image's.
    ASSERT_TRUE(bk1_charge_parse_option(nullptr, "--bk4-rom", asm_image_path("donor_fixture").c_str()));
    ASSERT_TRUE(bk1_charge_parse_option(nullptr, "--charge", "on"));
    bk1_charge_start(nullptr);
    bench_frames(8);
    // y 248 marks an empty slot. The keep-alive test reads the same value once the game has
    // removed a shot.
    for (int slot = 1; slot < 32; slot++) bench_object(slot, 0, 248, 0);
    bench_poke({{0x00BB, 0x80}, {0x003E, 1}, {0x005F, 0}, {0x0420, 0}});
}

// One step of a test. The pad is set first so that the frame sees it, and the module's frame_end
// runs last, so checks made afterwards see its results.
void frame(uint8_t pad) {
    mach_set_pad(0, pad);
    bench_frames(1);
    bk1_charge_module()->frame_end(nullptr);
}

// Holds B until the counter reads n, then releases it.
void charge_to(int n) {
    // At most 200 frames, so a counter that never reaches n fails the assertion below instead of
    // looping forever. A failed ASSERT leaves only this helper, and the calling test goes on.
    for (int i = 0; i < 200 && bk1_charge_seat()->counter != n; i++) frame(kPadB);
    ASSERT_EQ(bk1_charge_seat()->counter, n);
    // The frame with B up is the release: a shot that is due is live when this returns, and the
    // counter is back at 0.
    frame(0);
}

// Kind of the first live shot, 0 with none: 1 is a half shot, 2 a full one. Entry i belongs to
// object slot i + 2, so the three entries cover slots 2 to 4.
int live_kind() {
    for (int i = 0; i < 3; i++)
        if (bk1_charge_seat()->shots[i].kind) return bk1_charge_seat()->shots[i].kind;
    return 0;
}

std::vector<uint8_t> driver_log() {
    const DonorSoundCpu* k = donor_snd_cpu();
    return std::vector<uint8_t>(k->ram + 0x400, k->ram + 0x400 + k->ram[0x3FF]);
}

// Index of the first occurrence, or -1. Comparing two indices tells which sound came first.
int position(const std::vector<uint8_t>& log, uint8_t id) {
    auto at = std::find(log.begin(), log.end(), id);
    return at == log.end() ? -1 : (int)(at - log.begin());
}

// The saved state, which begins with the two seats' records. EXPECT is used because a fatal
// assertion cannot stand in a function that returns a value.
std::vector<uint8_t> section() {
    std::vector<uint8_t> bytes(BK1_CHARGE_SECTION_SIZE);
    EXPECT_EQ(bk1_charge_save(bytes.data(), (int)bytes.size()), BK1_CHARGE_SECTION_SIZE);
    return bytes;
}

// A live full shot in slot 2 (type $1A at y 100), recorded in sequence 1.
void full_shot_in_slot_2() {
    // The object and the seat's record must agree: shots[0] describes slot 2. The record is put in
    // by editing a saved section and loading it back, which leaves seat 1 as it was.
    bench_object(2, 100, 100, 0x1A);
    std::vector<uint8_t> s = section();
    Bk1ChargeSeat seat;
    memcpy(&seat, s.data(), sizeof seat);
    seat.shots[0] = {2, 10, 1, 0, 0, 1};
    memcpy(s.data(), &seat, sizeof seat);
    ASSERT_TRUE(bk1_charge_load(s.data(), (int)s.size()));
}

}  // namespace

// The counters sit on both sides of each threshold: 31 fires nothing, 32 to 91 a half shot, 92 and
// up a full one.
TEST_F(Charge, ReleaseCountersFireNothingHalfOrFull) {
    BENCH_BOTH_WAYS([](bool native) {
        struct Case {
            int counter, kind;
        } cases[] = {{31, 0}, {32, 1}, {91, 1}, {92, 2}};
        for (const Case& c : cases) {
            SCOPED_TRACE(c.counter);
            load(native);
            charge_to(c.counter);
            EXPECT_EQ(live_kind(), c.kind);
            EXPECT_EQ(bk1_charge_seat()->counter, 0);
            EXPECT_EQ(bk1_charge_seat()->half, c.kind == 1 ? 1u : 0u);
            EXPECT_EQ(bk1_charge_seat()->full, c.kind == 2 ? 1u : 0u);
            // The driver's log is read only after one more frame, as the sound follows the
            // release.
            frame(0);
            // For counter 31 the half shot's $21 is looked up too, and there it must be missing.
            uint8_t sound = c.kind == 2 ? 0x3D : 0x21;
            EXPECT_EQ(position(driver_log(), sound) >= 0, c.kind != 0) << "the donor driver got the shot's sound";
            if (c.kind) {
                // $0600 plus the slot holds y and $0400 plus the slot the type, so both checks
                // look at slot 4, the last one a shot can take.
                EXPECT_EQ(cyc_mod_peek(0x0604), 159) << "the last free slot, at the muzzle";
                EXPECT_EQ(cyc_mod_peek(0x0404), 0x1A);
            }
        }
    });
}

TEST_F(Charge, LongChargeCyclesWithTheDonorFlashAndSounds) {
    BENCH_BOTH_WAYS([](bool native) {
        load(native);
        const DonorChargeArt* art = bk1_charge_art();
        ASSERT_NE(art, nullptr);
        std::vector<int> seen;
        // 99 frames bring the counter to 99. The other 31 go round 92 to 99, eight frames a turn,
        // so B is let go at full charge.
        for (int i = 0; i < 130; i++) {
            frame(kPadB);
            int c = bk1_charge_seat()->counter;
            seen.push_back(c);
            if (c < 32) continue;
            ASSERT_TRUE(bk1_charge_flashing());
            for (int k = 0; k < 2; k++) {
                // The colour moves on every second count through a group of four, and c / 32 picks
                // the group. Counter 50 gives 1 + 4 = entry 5, counter 92 gives 2 + 8 = entry 10,
                // and counter 98 gives 1 + 12 = entry 13.
                uint8_t v = art->colours[k + 1][((c >> 1) & 3) + 4 * (c / 32)];
                // These two donor values are not shown as they are: the game's own colour from the
                // ROM palette at $D485 takes their place.
                if ((k == 0 && v == 44) || (k == 1 && v == 17)) v = cyc_mod_peek((uint16_t)(0xD485 + k));
                ASSERT_EQ(cyc_mod_peek((uint16_t)(0x03E1 + k)), v) << "counter " << c << " colour " << k;
            }
        }
        // seen[i] is the counter after frame i + 1.
        EXPECT_EQ(seen[98], 99);
        EXPECT_EQ(seen[99], 92) << "99 wraps to 92";
        EXPECT_EQ(*std::max_element(seen.begin(), seen.end()), 99);
        EXPECT_GE(*std::min_element(seen.begin() + 99, seen.end()), 92);
        frame(0);
        frame(0);
        EXPECT_FALSE(bk1_charge_flashing());
        EXPECT_EQ(cyc_mod_peek(0x03E1), cyc_mod_peek(0xD485)) << "palette restored";
        EXPECT_EQ(live_kind(), 2);
        // Gives the driver a frame to log the full shot's sound before the order is checked: $22
        // and $27 during the charge, then $3D at the release.
        frame(0);
        std::vector<uint8_t> log = driver_log();
        int at22 = position(log, 0x22), at27 = position(log, 0x27), at3d = position(log, 0x3D);
        ASSERT_GE(at22, 0);
        ASSERT_GE(at27, 0);
        ASSERT_GE(at3d, 0);
        EXPECT_LT(at22, at27);
        EXPECT_LT(at27, at3d);
        EXPECT_EQ(position(log, 0x21), -1);
    });
}

TEST_F(Charge, FullShotAliveHoldsBackB) {
    BENCH_BOTH_WAYS([](bool native) {
        load(native);
        charge_to(92);
        ASSERT_EQ(live_kind(), 2);
        frame(kPadB);
        EXPECT_EQ(cyc_mod_peek(0x0018) & 0x02, 0) << "the game sees no B press";
        // 40 would normally release a half shot. The counter still runs while B is hidden from the
        // game, but nothing may fire. The full shot has to stay alive for the whole charge, or the
        // test proves nothing.
        charge_to(40);
        EXPECT_EQ(bk1_charge_seat()->half, 0u) << "no second shot while the full one lives";
        EXPECT_EQ(bk1_charge_seat()->full, 1u);
        std::vector<uint8_t> log = driver_log();
        EXPECT_EQ(position(log, 0x21), -1);
    });
}

TEST_F(Charge, DamagePatchesAtTheValueSites) {
    BENCH_BOTH_WAYS([](bool native) {
        load(native);
        full_shot_in_slot_2();
        // The operand bytes at $C910 and $C911 give the address of the damage table, low byte
        // first. It has to lie in the fixed bank, from $C000 up, to be patched.
        uint16_t table = (uint16_t)(cyc_mod_peek(0xC910) | cyc_mod_peek(0xC911) << 8);
        ASSERT_GE(table, 0xC000);
        ASSERT_EQ(cyc_mod_peek((uint16_t)(table + 1)), 86);
        // Boss site: the byte read under the patch, the ROM byte after.
        struct Case {
            uint8_t x, seen;
        } boss[] = {{0, 90}, {1, 255}, {3, 3}};
        // A full shot does three times the table's damage, capped at a byte: 30 becomes 90, 86
        // would be 258 and becomes 255, and 1 becomes 3. The last check undoes this to find the
        // plain ROM byte, with 255 standing for 86.
        for (const Case& c : boss) {
            bench_poke({{kBossShot, 2}, {kBossX, c.x}, {kBossSeen, 0}});
            frame(0);
            EXPECT_EQ(cyc_mod_peek(kBossSeen), c.seen) << (int)c.x;
            EXPECT_EQ(cyc_mod_rom_patch_count(), 0u) << "removed at the after site";
            EXPECT_EQ(cyc_mod_peek((uint16_t)(table + c.x)), c.seen == 255 ? 86 : c.seen / 3);
        }
        bench_poke({{kBossShot, 0}});
        // Enemy site: only for an enemy the full shot hit this frame.
        bench_object(20, 180, 100, 5);
        // $06C0 plus the slot is the enemy's health. $07D9 and $07DA point the bench's enemy site
        // at the same table, and kDmgY 1 picks the entry 86.
        bench_poke({{0x06E0 + 20, 3}, {0x06C0 + 20, 200}, {0x07D9, (uint8_t)table}, {0x07DA, (uint8_t)(table >> 8)},
                    {kDmgSlot, 20}, {kDmgY, 1}, {kDamageSeen, 0}});
        frame(0);
        EXPECT_EQ(cyc_mod_peek(kDamageSeen), 86) << "not hit: plain damage";
        // Names the pair that touched: enemy slot 20 and shot slot 2. Only with this pair is the
        // entry tripled, from 86 to the cap of 255.
        bench_poke({{kHitEnemy, 20}, {kHitShot, 2}});
        frame(0);
        EXPECT_EQ(cyc_mod_peek(kDamageSeen), 255);
        EXPECT_EQ(cyc_mod_rom_patch_count(), 0u);
        // A table below $C000 is not patched.
        bench_poke({{0x07D9, 0x40}, {0x07DA, 0xBF}, {kDmgY, 0}, {kHitEnemy, 20}, {kHitShot, 2}});
        // The hit pair is set again, so only the table's address, $BF40, can keep the byte at 30
        // instead of 90.
        frame(0);
        EXPECT_EQ(cyc_mod_peek(kDamageSeen), 30);
        bench_poke({{kDmgSlot, 0}});
    });
}

TEST_F(Charge, KeepAliveLetsAFullShotFlyOnAfterAKill) {
    BENCH_BOTH_WAYS([](bool native) {
        load(native);
        full_shot_in_slot_2();
        bench_object(20, 180, 100, 5);
        bench_poke({{0x06E0 + 20, 4}, {0x06C0 + 20, 50}, {kHitEnemy, 20}, {kHitShot, 2}});  // 3 x 86 >= 50
        frame(0);
        EXPECT_LT(cyc_mod_peek(0x0602), 248) << "the shot lives on";
        EXPECT_EQ(bk1_charge_seat()->passes, 1u);
        // A tough enemy (3 x 30 < 255): the game removes the shot.
        bench_poke({{0x06E0 + 20, 3}, {0x06C0 + 20, 255}, {kHitEnemy, 20}, {kHitShot, 2}});
        // The shot that survived the first hit is used again. 90 damage does not kill, so the pass
        // count stays at 1.
        frame(0);
        EXPECT_EQ(cyc_mod_peek(0x0602), 248);
        EXPECT_EQ(bk1_charge_seat()->passes, 1u);
    });
}

TEST_F(Charge, SectionChecks) {
    load(true);
    std::vector<uint8_t> good = section();
    EXPECT_TRUE(bk1_charge_check(good.data(), (int)good.size()));
    EXPECT_FALSE(bk1_charge_check(nullptr, 0)) << "empty only while off";
    EXPECT_FALSE(bk1_charge_check(good.data(), (int)good.size() - 1));
    uint16_t table = (uint16_t)(cyc_mod_peek(0xC910) | cyc_mod_peek(0xC911) << 8);
    // Turns the CPU address into a PRG offset: the bank at $C000 starts at $1C000 of the image,
    // and the low 14 bits are the place within it.
    uint32_t offset = 0x1C000 + (table & 0x3FFF);
    // Applies one edit to a copy of the good section, so cases cannot affect each other. The edits
    // are plain function pointers and can capture nothing, which is why the offset is passed in.
    auto with = [&](void (*edit)(Bk1ChargeSeat* seats, uint32_t offset)) {
        std::vector<uint8_t> bytes = good;
        Bk1ChargeSeat seats[2];
        memcpy(seats, bytes.data(), sizeof seats);
        edit(seats, offset);
        memcpy(bytes.data(), seats, sizeof seats);
        return bytes;
    };
    // Each case breaks or stretches one rule, mostly right at its limit: $1BFFF is one byte below
    // the fixed bank, counter 100 is one past the highest, and slot 5 is one past the last shot
    // slot. The compare byte must equal the image's, here 30 at the table's first entry.
    struct Case {
        const char* what;
        void (*edit)(Bk1ChargeSeat*, uint32_t);
        bool ok;
    } cases[] = {
        {"patch at the fixed bank's table", [](Bk1ChargeSeat* s, uint32_t o) { s[0].patch_active = 1, s[0].patch_offset = o, s[0].patch_compare = 30, s[0].patch_value = 90; }, true},
        {"patch offset $1BFFF", [](Bk1ChargeSeat* s, uint32_t) { s[0].patch_active = 1, s[0].patch_offset = 0x1BFFF; }, false},
        {"compare byte not the image's", [](Bk1ChargeSeat* s, uint32_t o) { s[0].patch_active = 1, s[0].patch_offset = o, s[0].patch_compare = 31; }, false},
        {"both seats patched", [](Bk1ChargeSeat* s, uint32_t o) { for (int i = 0; i < 2; i++) s[i].patch_active = 1, s[i].patch_offset = o, s[i].patch_compare = 30; }, false},
        {"shot kind 3", [](Bk1ChargeSeat* s, uint32_t) { s[0].shots[1].kind = 3; }, false},
        {"position past the sequence", [](Bk1ChargeSeat* s, uint32_t) { s[0].shots[0] = {2, 0, 1, 3, 0, 0}; }, false},
        {"position at the sequence's end", [](Bk1ChargeSeat* s, uint32_t) { s[0].shots[0] = {2, 0, 1, 2, 0, 0}; }, true},
        {"counter 100", [](Bk1ChargeSeat* s, uint32_t) { s[1].counter = 100; }, false},
        {"keep-alive slot 5", [](Bk1ChargeSeat* s, uint32_t) { s[0].keep_pending = 1, s[0].keep_slot = 5; }, false},
        {"magic", [](Bk1ChargeSeat* s, uint32_t) { s[1].magic[3] = '2'; }, false},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = with(c.edit);
        EXPECT_EQ(bk1_charge_check(bytes.data(), (int)bytes.size()), c.ok) << c.what;
    }
    // A recorded patch is set again by the load.
    std::vector<uint8_t> patched = with(cases[0].edit);
    ASSERT_TRUE(bk1_charge_load(patched.data(), (int)patched.size()));
    ASSERT_EQ(cyc_mod_rom_patch_count(), 1u);
    EXPECT_EQ(rom_patches[0].prg_offset, offset);
    EXPECT_EQ(rom_patches[0].value, 90);
    // Loading a section without a patch must also take away the one now set.
    ASSERT_TRUE(bk1_charge_load(good.data(), (int)good.size()));
    EXPECT_EQ(cyc_mod_rom_patch_count(), 0u);
}

TEST_F(Charge, OverlayDrawsTheShotFromTheDonorFrames) {
    BENCH_BOTH_WAYS([](bool native) {
        load(native);
        charge_to(92);
        frame(0);
        frame(0);
        // The first shot takes the last free slot, 4, whose record is shots[2].
        int slot = 4;
        ASSERT_EQ(bk1_charge_seat()->shots[slot - 2].kind, 2);
        int f = bk1_charge_shot_frame(slot);
        ASSERT_GE(f, 0);
        ASSERT_TRUE(bk1_video_group_valid(slot));
        EXPECT_TRUE(bk1_video_shot_masked(slot)) << "the bench drew the shot's sprites";
        cyc_present_invalidate();
        int w = 0, h = 0;
        const uint32_t* shown = cyc_present_compose_frame(&w, &h);
        std::vector<uint32_t> bg(256 * 240);
        ASSERT_TRUE(cyc_present_background_rgba(bg.data()));
        const Bk1VideoShot& shot = bk1_video_seat(0)->shots_latched[slot - 2].shot;
        // Every opaque pixel of the donor frame's first sprite shows its colour.
        const DonorChargeArt* art = bk1_charge_art();
        const DonorChargeFrame& fr = art->frames[shot.frame];
        int drawn = 0;
        for (int j = 0; j < fr.count; j++) {
            static const uint8_t kTiles[6] = {0x65, 0x64, 0x63, 0x66, 0x39, 0x49};
            int k = (int)(std::find(kTiles, kTiles + 6, fr.tile[j]) - kTiles);
            // Skips sprites whose tile is not in the list. The break below ends the search at the
            // first one that is, so a single sprite is compared.
            if (k == 6) continue;
            int x0 = shot.x + fr.x[shot.facing][j], y0 = shot.y + fr.y[shot.facing][j];
            for (int r = 0; r < 8; r++)
                for (int c = 0; c < 8; c++) {
                    int x = x0 + c, y = y0 + r;
                    // Leaves out the left eight columns and whatever falls outside the picture,
                    // which also keeps the index inside both buffers.
                    if (x < 8 || x > 255 || y < 0 || y > 239) continue;
                    // Counts pixels that differ from the picture with the background alone. One is
                    // enough to pass.
                    drawn += shown[y * 256 + x] != bg[y * 256 + x];
                }
            break;
        }
        EXPECT_GT(drawn, 0);
    });
}

TEST_F(Charge, ShotWithAnEmptyMaskIsDrawnAfterAllSprites) {
    load(true);
    frame(0);
    // A latched shot record of the fixture's frame 0 that no OAM entry carries.
    std::vector<uint8_t> v(BK1_VIDEO_SECTION_SIZE);
    ASSERT_EQ(bk1_rook_video_save(v.data(), (int)v.size()), BK1_VIDEO_SECTION_SIZE);
    Bk1VideoSeat seat;
    memcpy(&seat, v.data(), sizeof seat);
    // An empty mask means that no sprite stands for the shot. The OAM copy below is made equal to
    // the machine's, so the record belongs to the sprites now shown.
    seat.shots_latched[0].mask = 0;
    seat.shots_latched[0].shot = {100, 100, 0, 0, 1, 0};
    memcpy(seat.captured_oam, mach_oam(), 256);
    memcpy(v.data(), &seat, sizeof seat);
    ASSERT_TRUE(bk1_rook_video_load(v.data(), (int)v.size()));
    ASSERT_TRUE(bk1_video_group_valid(2));
    EXPECT_FALSE(bk1_video_shot_masked(2));
    std::vector<uint32_t> pixels(256 * 240), bg(256 * 240);
    ASSERT_TRUE(bk1_video_compose(pixels.data()));
    ASSERT_TRUE(cyc_present_background_rgba(bg.data()));
    int drawn = 0;
    // A window of 40 pixels to each side of the shot's position at 100, 100.
    for (int y = 60; y < 140; y++)
        for (int x = 60; x < 140; x++) drawn += pixels[y * 256 + x] != bg[y * 256 + x];
    EXPECT_GT(drawn, 0);
}

TEST_F(Charge, OnWithoutADonorFails) {
    std::string err;
    // Calls bench_load directly, since the load helper would set a donor image.
    ASSERT_TRUE(bench_load(true, &err)) << err;
    bk4_donor_set_rom_path(nullptr);
    EXPECT_FALSE(bk1_charge_parse_option(nullptr, "--charge", "on"));
    EXPECT_FALSE(bk1_charge_enabled());
    EXPECT_FALSE(bk1_charge_parse_option(nullptr, "--bk4-rom", "/nonexistent/bk4.nes"));
    EXPECT_FALSE(bk1_charge_parse_option(nullptr, "--charge", "maybe"));
    EXPECT_TRUE(bk1_charge_parse_option(nullptr, "--charge", "off"));
}

TEST_F(Charge, ReportLinePerSeat) {
    std::string path = fresh_temp_dir("charge_report") + "/charge.jsonl";
    // Given before load, so the report is already on when the frames run. It is read below without
    // being ended first, so the lines must reach the file as the frames go by.
    ASSERT_TRUE(bk1_charge_parse_option(nullptr, "--charge-report", path.c_str()));
    load(true);
    charge_to(40);
    std::ifstream lines(path);
    std::string line, text;
    while (std::getline(lines, line)) text = line;  // the last line is seat 1's
    EXPECT_EQ(text.rfind("{\"frame\":", 0), 0u) << text;
    EXPECT_NE(text.find("\"seat\":1,\"counter\":0,\"flash\":0,\"hurt\":0,\"half\":0,\"full\":0,\"passes\":0,"
                        "\"kinds\":[0,0,0]}"),
              std::string::npos)
        << text;
    // Opens the file afresh, as the first stream has been read to its end. Seat 0's line is not
    // the last one, so the whole text is searched: one half shot, live in the third entry, slot 4.
    std::ifstream in(path);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(all.find("\"seat\":0,\"counter\":0,\"flash\":0,\"hurt\":0,\"half\":1,\"full\":0,\"passes\":0,"
                       "\"kinds\":[0,0,1]}\n"),
              std::string::npos);
}
