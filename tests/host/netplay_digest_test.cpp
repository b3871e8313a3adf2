// The four digests of the rollback state blob: a frozen list of the values a
// scripted match on net_pads.nes produced (peers compare them, so they may
// never move), the remembered chunk folds against a plain byte-by-byte model,
// and a write into each block of the machine reaching the digests at once.
#include <gtest/gtest.h>
#include <array>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>
#include "engine/trace.h"
#include "game/module/module.h"
#include "host/fnv_memo.h"
#include "host/netplay_state.h"
#include "machine/bus.h"
#include "machine/cart.h"
#include "machine/machine.h"
#include "machine/ppu.h"
#include "support/netplay_digest_model.h"
#include "support/netplay_machine.h"
#include "support/state_whole_cart.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes live_blob() {
    size_t n = 0;
    const uint8_t* b = nes_netplay_state_save(&n);
    return b ? Bytes(b, b + n) : Bytes();
}

// The live digests equal the model's over the same blob in the whole
// layout (a lean cartridge record widened to the whole one), and so do the
// digests of that whole-layout blob: peers compare what they always did.
void expect_model(const char* what) {
    uint32_t live[4], model[4], whole[4];
    nes_netplay_digest_parts(live);
    const Bytes blob = state_image_whole_cart(live_blob(), 16);
    model_digests(blob, model);
    nes_netplay_blob_digests(blob.data(), blob.size(), whole);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(model[i], live[i]) << what << " digest " << i;
        EXPECT_EQ(whole[i], live[i]) << what << " digest " << i << " of the whole layout";
    }
}

struct TraceOn {
    TraceOn() { trace_on = 1; }
    ~TraceOn() { trace_on = 0; }
};

// Scripted pads, 15 samples 20 frames apart, the trace hash on as online.
std::vector<std::array<uint32_t, 4>> scripted_match() {
    std::vector<std::array<uint32_t, 4>> out;
    TraceOn on;
    if (!netplay_test_boot("net_pads")) return out;
    for (int s = 0; s < 15; ++s) {
        for (int f = 0; f < 20; ++f) {
            int i = s * 20 + f;
            mach_set_pad(0, static_cast<uint8_t>(i * 7));
            mach_set_pad(1, static_cast<uint8_t>(i * 13));
            netplay_test_frames(1);
        }
        std::array<uint32_t, 4> d{};
        nes_netplay_digest_parts(d.data());
        expect_model("scripted match");
        out.push_back(d);
    }
    return out;
}

TEST(NetplayDigest, ScriptedMatchKeepsItsRecordedDigests) {
    static const uint32_t recorded[15][4] = {
#include "netplay_digest_frozen.inc"
    };
    auto got = scripted_match();
    ASSERT_EQ(15u, got.size());
    if (getenv("NETPLAY_DIGEST_PRINT"))
        for (auto& d : got) printf("        {0x%08xu, 0x%08xu, 0x%08xu, 0x%08xu},\n", d[0], d[1], d[2], d[3]);
    for (size_t s = 0; s < got.size(); ++s)
        for (int i = 0; i < 4; ++i) EXPECT_EQ(recorded[s][i], got[s][i]) << "sample " << s << " digest " << i;
}

// A chunk is taken from its table only while its bytes are those the table
// was made from: repeated walks over runs that shift, grow and change byte
// by byte, folded into two chains and into one, agree with the plain fold.
TEST(NetplayDigest, RememberedChunksFoldAsThePlainLoop) {
    uint32_t seed = 12345;
    auto next = [&] { return seed = seed * 1103515245u + 12345u; };
    Bytes buf(9000);
    for (auto& x : buf) x = static_cast<uint8_t>(next() >> 16);
    FnvMemo* memo = fnv_memo_new();
    for (int walk = 0; walk < 60; ++walk) {
        if (walk % 3 == 2) buf[next() % buf.size()] ^= static_cast<uint8_t>(1 + (next() >> 20) % 255);
        if (walk % 7 == 6) buf[(next() % 8) * 1024 + 1023] ^= 0x80;  // the last byte of a chunk
        // Runs of lengths that change now and then: chunks meet other bytes.
        size_t cut = walk % 10 == 9 ? 3000 + next() % 2000 : 4000;
        uint32_t a = walk % 4 == 0 ? 0x811C9DC5u : next(), b = next(), c = next();
        uint32_t pa = a, pb = b, pc = c, c0 = c;
        fnv_memo_begin(memo);
        fnv_memo_fold(memo, buf.data(), cut, &a, &b);
        fnv_memo_fold(memo, buf.data() + cut, buf.size() - cut, &c, nullptr);
        for (size_t i = 0; i < cut; ++i) {
            pa = (pa ^ buf[i]) * 16777619u;
            pb = (pb ^ buf[i]) * 16777619u;
        }
        for (size_t i = cut; i < buf.size(); ++i) pc = (pc ^ buf[i]) * 16777619u;
        ASSERT_EQ(pa, a) << "walk " << walk;
        ASSERT_EQ(pb, b) << "walk " << walk;
        ASSERT_EQ(pc, c) << "walk " << walk;
        ASSERT_EQ(pc, fnv1a32_fold(c0, buf.data() + cut, buf.size() - cut)) << "walk " << walk;
    }
    FnvMemoStats st = fnv_memo_stats(memo);
    EXPECT_GT(st.tables, 0u) << "steady chunks got whole tables";
    EXPECT_GT(st.hits, st.chunks / 2) << "most chunks came from their tables";
    fnv_memo_free(memo);
}

// Long steady runs fold as composed stretches of chunks; a stretch is used
// only while none of its chunks changed since it was composed. Each case
// changes bytes where a stretch begins, in its middle, at its end, or moves
// the cut between the two runs, after the stretches have formed, and every
// walk must agree with the plain fold.
TEST(NetplayDigest, ComposedStretchesFoldAsThePlainLoop) {
    struct Case {
        const char* name;
        size_t size;
        int every;                      // walks between changes
        std::vector<size_t> positions;  // bytes changed in turn
        bool move_cut;
    };
    const Case cases[] = {
        {"first chunk", 150000, 5, {0, 1023, 1024}, false},
        {"middle of a stretch", 150000, 3, {70000, 70001, 90000}, false},
        {"last chunk and run end", 150000, 4, {149999, 100000 - 1, 100000}, false},
        {"one change a walk", 150000, 1, {1000, 66000, 130000, 2000}, false},
        {"run lengths move", 150000, 11, {50000}, true},
    };
    for (const Case& k : cases) {
        uint32_t seed = 777;
        auto next = [&] { return seed = seed * 1103515245u + 12345u; };
        Bytes buf(k.size);
        for (auto& x : buf) x = static_cast<uint8_t>(next() >> 16);
        FnvMemo* memo = fnv_memo_new();
        size_t turn = 0;
        for (int walk = 0; walk < 400; ++walk) {
            if (walk > 150 && walk % k.every == 0) buf[k.positions[turn++ % k.positions.size()]] ^= 0x5A;
            size_t cut = k.move_cut && walk > 150 && walk % 22 == 11 ? 100000 + 512 : 100000;
            uint32_t a = next(), b = next(), c = next();
            uint32_t pa = a, pb = b, pc = c;
            fnv_memo_begin(memo);
            fnv_memo_fold(memo, buf.data(), cut, &a, &b);
            fnv_memo_fold(memo, buf.data() + cut, buf.size() - cut, &c, nullptr);
            pa = fnv1a32_fold(pa, buf.data(), cut);
            pb = fnv1a32_fold(pb, buf.data(), cut);
            pc = fnv1a32_fold(pc, buf.data() + cut, buf.size() - cut);
            ASSERT_EQ(pa, a) << k.name << ", walk " << walk;
            ASSERT_EQ(pb, b) << k.name << ", walk " << walk;
            ASSERT_EQ(pc, c) << k.name << ", walk " << walk;
        }
        FnvMemoStats st = fnv_memo_stats(memo);
        EXPECT_GT(st.stretches, 200u) << k.name << ": steady runs came from composed stretches";
        fnv_memo_free(memo);
    }
}

// A write into each block of the machine, after walks that left every chunk
// in its table, reaches the digests of the next build.
TEST(NetplayDigest, AWriteIntoEachBlockReachesTheDigests) {
    struct Row {
        const char* name;
        const char* image;
        int part;  // the partition digest that moves
        std::function<void()> write;
    };
    const Row rows[] = {
        {"CPU RAM", "net_pads", 1, [] { hw.ram[0x345] ^= 0x40; }},
        {"PRG RAM", "net_pads", 1, [] { cart.wram[0x1ABC] ^= 0x01; }},
        {"CHR RAM", "bench_game", 2, [] { cart.chr_mem[cart.chr_ram_offset + 0x1234] ^= 0x10; }},
        {"nametables", "net_pads", 2, [] { ppu.ciram[0x2F0] ^= 0x08; }},
        {"palette", "net_pads", 2, [] { ppu.palette[7] ^= 0x21; }},
        {"OAM", "net_pads", 2, [] { ppu.oam[0x81] ^= 0x80; }},
        {"picture", "net_pads", 2, [] { ppu_frame[256 * 200 + 17] ^= 0x15; }},
        {"sprite map", "bench_game", 2, [] { ppu_sprite_map()[256 * 100 + 3] ^= 0x01; }},
    };
    for (const Row& row : rows) {
        ASSERT_TRUE(netplay_test_boot(row.image)) << row.name;
        netplay_test_frames(20);
        uint32_t before[4], after[4];
        for (int walk = 0; walk < 4; ++walk) {
            nes_netplay_state_invalidate();
            nes_netplay_digest_parts(before);
        }
        row.write();
        nes_netplay_state_invalidate();
        nes_netplay_digest_parts(after);
        EXPECT_NE(before[0], after[0]) << row.name;
        for (int p = 1; p < 4; ++p)
            if (p == row.part) EXPECT_NE(before[p], after[p]) << row.name;
            else EXPECT_EQ(before[p], after[p]) << row.name << " partition " << p;
        expect_model(row.name);
        // And back: the old bytes give the old digests.
        row.write();
        nes_netplay_state_invalidate();
        nes_netplay_digest_parts(after);
        EXPECT_EQ(0, memcmp(before, after, sizeof before)) << row.name;
    }
}

} // namespace
