// Save-state images and files: round trips that continue identically,
// every refusal from a crafted image, and mutated images that must be
// refused without touching the machine.
#include <gtest/gtest.h>
#include "engine/present.h"
#include "engine/runner.h"
#include "engine/state.h"
#include "engine/state_cart.h"
#include "engine/trace.h"
#include "machine/apu.h"
#include "machine/bus.h"
#include "machine/cart.h"
#include "machine/cpu.h"
#include "machine/machine.h"
#include "machine/ppu.h"
#include "machine/state_fields.h"
#include "machine/boards/boards.h"
#include "support/fixtures.h"
#include "support/state_whole_cart.h"
#include "support/cart_image.h"
#include <algorithm>
#include <cstdio>
#include <cstddef>
#include <cstdlib>
#include <functional>
#include <sys/stat.h>
#include <cstring>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

uint32_t rd32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }
void wr32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; i++) p[i] = (uint8_t)(v >> (8 * i));
}

struct Section {
    std::string tag;
    Bytes payload;
};

// Splits a well-formed image into its header and sections ("END " excluded).
std::vector<Section> split(const Bytes& image, Bytes* header) {
    header->assign(image.begin(), image.begin() + 32);
    std::vector<Section> out;
    size_t pos = 32;
    while (pos + 8 <= image.size()) {
        std::string tag((const char*)&image[pos], 4);
        uint32_t len = rd32(&image[pos + 4]);
        pos += 8;
        if (tag == "END ") break;
        out.push_back({tag, Bytes(image.begin() + pos, image.begin() + pos + len)});
        pos += len;
    }
    return out;
}

Bytes join(const Bytes& header, const std::vector<Section>& sections) {
    Bytes out = header;
    for (const Section& s : sections) {
        out.insert(out.end(), s.tag.begin(), s.tag.end());
        uint8_t len[4];
        wr32(len, (uint32_t)s.payload.size());
        out.insert(out.end(), len, len + 4);
        out.insert(out.end(), s.payload.begin(), s.payload.end());
    }
    const char end[8] = {'E', 'N', 'D', ' ', 0, 0, 0, 0};
    out.insert(out.end(), end, end + 8);
    return out;
}

Section* find(std::vector<Section>& s, const char* tag) {
    for (Section& x : s)
        if (x.tag == tag) return &x;
    return nullptr;
}

std::vector<std::string> tags(const Bytes& image) {
    Bytes h;
    std::vector<std::string> out;
    for (const Section& s : split(image, &h)) out.push_back(s.tag);
    return out;
}

bool load_program(const char* name, int region) {
    std::vector<uint8_t> img;
    if (!read_file(asm_image_path(name), &img) || !cart_load_ines(img.data(), img.size())) return false;
    mach_set_region(region);
    mach_power_on(0);
    cyc_cpu_power_up();
    frame_counter = 0;
    return true;
}

struct FrameRecord {
    uint64_t state, mem;
    std::vector<int16_t> audio;
    bool operator==(const FrameRecord& o) const { return state == o.state && mem == o.mem && audio == o.audio; }
};

std::vector<FrameRecord> run(int frames) {
    std::vector<FrameRecord> out;
    for (int i = 0; i < frames; i++) {
        cyc_run_frame();
        FrameRecord r{mach_state_hash(), mach_mem_hash(), {}};
        int16_t buf[4096];
        int n;
        while ((n = mach_audio_read(buf, 4096)) > 0) r.audio.insert(r.audio.end(), buf, buf + n);
        out.push_back(r);
    }
    return out;
}

Bytes save_image() {
    uint8_t* bytes = nullptr;
    size_t size = 0;
    char msg[128] = "";
    EXPECT_TRUE(cyc_state_save_image(&bytes, &size, msg, sizeof msg)) << msg;
    Bytes out(bytes, bytes + size);
    free(bytes);
    return out;
}

std::string load(const Bytes& image) {
    char msg[160] = "unchanged";
    bool ok = cyc_state_load_image(image.data(), image.size(), msg, sizeof msg);
    return ok ? "" : msg;
}

// Extensions whose behaviour a test switches for one case.
int ext_mode;  // 0 normal, 1 save too large, 2 check refuses
int ext_loads;
int ext_save(uint8_t* buf, int cap) {
    if (ext_mode == 1) return CYC_STATE_EXTENSION_MAX_BYTES + 1;
    if (cap < 3) return -1;
    memcpy(buf, "ext", 3);
    return 3;
}
bool ext_load(const uint8_t* b, int n) {
    ext_loads++;
    return !b || (n == 3 && memcmp(b, "ext", 3) == 0);
}
bool ext_check(const uint8_t* b, int n) {
    if (ext_mode == 2) return false;
    return !b || n == 3;
}

class State : public testing::Test {
protected:
    void SetUp() override {
        ext_mode = 0;
        cyc_state_set_host_section(nullptr, nullptr);
        ASSERT_TRUE(load_program("state_scroll", 0)) << "state_scroll fixture";
        mach_audio_enable(48000);
    }
    void TearDown() override {
        ext_mode = 0;
        mach_set_region(0);
    }
};

}  // namespace

TEST_F(State, SaveLoadContinuesIdentically) {
    run(100);
    Bytes image = save_image();
    uint64_t at_save = mach_state_hash(), mem_at_save = mach_mem_hash();
    uint32_t frame_at_save = frame_counter;
    // Picture-side buffers that the hashes do not cover.
    auto side = [] {
        Bytes b((const uint8_t*)ppu_line_info, (const uint8_t*)ppu_line_info + sizeof ppu_line_info);
        b.insert(b.end(), ppu_sprite_map(), ppu_sprite_map() + 256 * 240);
        b.insert(b.end(), (const uint8_t*)ppu_frame, (const uint8_t*)ppu_frame + sizeof ppu_frame);
        for (int i = 0; i < 8; i++) b.push_back((uint8_t)(trace_hash >> (8 * i)));
        for (int i = 0; i < 4; i++) b.push_back((uint8_t)(trace_counter >> (8 * i)));
        return b;
    };
    Bytes side_at_save = side();
    std::vector<FrameRecord> reference = run(60);
    uint32_t loads = state_load_count;
    ASSERT_EQ(load(image), "");
    EXPECT_EQ(state_load_count, loads + 1);
    EXPECT_EQ(mach_state_hash(), at_save);
    EXPECT_EQ(mach_mem_hash(), mem_at_save);
    EXPECT_EQ(frame_counter, frame_at_save);
    EXPECT_TRUE(side() == side_at_save);
    std::vector<FrameRecord> again = run(60);
    ASSERT_EQ(again.size(), reference.size());
    for (size_t i = 0; i < again.size(); i++) ASSERT_TRUE(again[i] == reference[i]) << "frame " << i;
    EXPECT_FALSE(reference.back().audio.empty());
}

// Every field of the CPU section, each set to a value of its own, comes
// back from a save and a load over a cleared CPU.
TEST_F(State, CpuSectionRoundTripsEveryField) {
    run(3);
    struct Field {
        const char* name;
        uint8_t CpuRegs::*at;
    };
    const Field fields[] = {
        {"a", &CpuRegs::a},
        {"x", &CpuRegs::x},
        {"y", &CpuRegs::y},
        {"s", &CpuRegs::s},
        {"c", &CpuRegs::c},
        {"z", &CpuRegs::z},
        {"i", &CpuRegs::i},
        {"d", &CpuRegs::d},
        {"v", &CpuRegs::v},
        {"n", &CpuRegs::n},
        {"nmi_line", &CpuRegs::nmi_line},
        {"nmi_edge", &CpuRegs::nmi_edge},
        {"nmi_pending", &CpuRegs::nmi_pending},
        {"irq_pending", &CpuRegs::irq_pending},
        {"reset_sequence", &CpuRegs::reset_sequence},
        {"jammed", &CpuRegs::jammed},
        {"reset_request", &CpuRegs::reset_request},
    };
    CpuRegs set{};
    set.pc = 0xC3A5;
    uint8_t value = 0x11;
    for (const Field& f : fields) set.*f.at = value++;
    cpu = set;
    const Bytes image = save_image();
    memset(&cpu, 0, sizeof cpu);
    ASSERT_EQ(load(image), "");
    EXPECT_EQ(cpu.pc, set.pc);
    for (const Field& f : fields) EXPECT_EQ(cpu.*f.at, set.*f.at) << f.name;
}

// A state saved between the IRQ poll and the interrupt sequence continues,
// instruction by instruction, as the run that never saved.
TEST_F(State, SaveWithIrqPendingContinuesIdentically) {
    ASSERT_TRUE(load_program("wait_mmc3_irq", 0));
    run(4);
    busctl.frame_done = 0;
    for (int i = 0; i < 200000 && !cpu.irq_pending; i++) cpu_step();
    ASSERT_TRUE(cpu.irq_pending) << "no IRQ polled";
    const Bytes image = save_image();
    auto steps = [] {
        std::vector<uint64_t> out;
        for (int i = 0; i < 5000; i++) {
            cpu_step();
            out.push_back(mach_state_hash() ^ hw.cycles);
        }
        return out;
    };
    const std::vector<uint64_t> reference = steps();
    ASSERT_EQ(load(image), "");
    const std::vector<uint64_t> again = steps();
    for (size_t i = 0; i < again.size(); i++) ASSERT_EQ(again[i], reference[i]) << "instruction " << i;
}

TEST_F(State, SectionsAndVersions) {
    run(3);
    Bytes image = save_image();
    EXPECT_EQ(rd32(&image[8]), 2u);
    EXPECT_EQ(rd32(&image[28]), frame_counter);
    EXPECT_EQ(rd32(&image[20]), cyc_state_layout_hash());
    std::vector<std::string> t = tags(image);
    std::vector<std::string> base = {"CPU ", "HW  ", "TIME", "CART", "PPU ", "PICI", "PICL", "PICB", "APU ", "AOUT", "TRAC"};
    EXPECT_EQ(std::vector<std::string>(t.begin(), t.begin() + base.size()), base);
    for (size_t i = base.size(); i < t.size(); i++) EXPECT_EQ(t[i], "MOD ");

    ASSERT_TRUE(mach_zapper_port(2));
    image = save_image();
    EXPECT_EQ(rd32(&image[8]), 3u);
    EXPECT_EQ(tags(image)[3], "ZAPP");
    EXPECT_EQ(load(image), "");
    mach_zapper_port(0);

    ASSERT_TRUE(load_program("state_scroll", 1));
    run(2);
    image = save_image();
    EXPECT_EQ(rd32(&image[8]), 4u);
    EXPECT_EQ(tags(image)[3], "REGN");
    EXPECT_EQ(load(image), "");
    ASSERT_TRUE(load_program("state_scroll", 0));
    EXPECT_EQ(load(image), "save state has incompatible region or invalid clock phase");
}

TEST_F(State, RefusalsLeaveTheMachineUntouched) {
    run(20);
    Bytes good = save_image();
    run(5);
    uint64_t before = mach_state_hash(), mem_before = mach_mem_hash();
    uint32_t frame_before = frame_counter;
    Bytes header;
    std::vector<Section> base = split(good, &header);

    struct Case {
        const char* name;
        std::function<Bytes()> make;
        const char* message;
    };
    auto with = [&](std::function<void(Bytes&, std::vector<Section>&)> edit) {
        return [=]() {
            Bytes h = header;
            std::vector<Section> s = base;
            edit(h, s);
            return join(h, s);
        };
    };
    auto cpu_field = [](const char* tag, size_t off, uint32_t v, int width) {
        return [=](Bytes&, std::vector<Section>& s) {
            Bytes& p = find(s, tag)->payload;
            for (int i = 0; i < width; i++) p[off + i] = (uint8_t)(v >> (8 * i));
        };
    };
    std::vector<Case> cases = {
        {"short", [&] { return Bytes(good.begin(), good.begin() + 31); }, "not a save state"},
        {"magic", [&] { Bytes b = good; b[0] = 'X'; return b; }, "not a save state"},
        {"version 5", with([](Bytes& h, std::vector<Section>&) { wr32(&h[8], 5); }), "save state of another version"},
        {"version 0", with([](Bytes& h, std::vector<Section>&) { wr32(&h[8], 0); }), "save state of another version"},
        {"prg digest", with([](Bytes& h, std::vector<Section>&) { h[12] ^= 1; }), "save state of another program"},
        {"metadata", with([](Bytes& h, std::vector<Section>&) { h[16] ^= 1; }), "save state of another program"},
        {"game name", with([](Bytes& h, std::vector<Section>&) { h[24] ^= 1; }), "save state of another program"},
        {"layout", with([](Bytes& h, std::vector<Section>&) { h[20] ^= 1; }), "save state of another build"},
        {"cut", [&] { return Bytes(good.begin(), good.end() - 1); }, "truncated save state"},
        {"no end", [&] { return Bytes(good.begin(), good.end() - 8); }, "truncated save state"},
        {"trailing", [&] { Bytes b = good; b.push_back(0); return b; }, "trailing bytes after the save state"},
        {"too many sections", with([](Bytes&, std::vector<Section>& s) {
             for (int i = 0; i < 260; i++) s.push_back({"PADD", {}});
         }), "truncated save state"},
        {"missing PICB", with([](Bytes&, std::vector<Section>& s) { find(s, "PICB")->tag = "PICX"; }),
         "save state sections do not match this machine"},
        {"short APU", with([](Bytes&, std::vector<Section>& s) { find(s, "APU ")->payload.pop_back(); }),
         "save state sections do not match this machine"},
        {"bad audio blob", with([](Bytes&, std::vector<Section>& s) { wr32(find(s, "AOUT")->payload.data(), 9); }),
         "save state sections do not match this machine"},
        {"CHRR on CHR ROM", with([](Bytes&, std::vector<Section>& s) { s.insert(s.begin() + 4, {"CHRR", Bytes(16)}); }),
         "save state sections do not match this machine"},
        {"PRG slot beyond ROM", with(cpu_field("CART", offsetof(CartState, slots), 0x7F000, 4)),
         "save state sections do not match this machine"},
        {"CHR slot beyond CHR", with(cpu_field("CART", offsetof(CartState, slots) + 4 * 15, 0x2000, 4)),
         "save state sections do not match this machine"},
        {"PRG size", with(cpu_field("CART", offsetof(CartState, prg_size), 1 << 20, 4)),
         "save state sections do not match this machine"},
        {"work RAM base", with(cpu_field("CART", offsetof(CartState, wram_base), 130000, 4)),
         "save state sections do not match this machine"},
        {"scanline", with(cpu_field("PPU ", offsetof(PpuState, scanline), 999, 2)),
         "save state sections do not match this machine"},
        {"dot", with(cpu_field("PPU ", offsetof(PpuState, dot), 341, 2)),
         "save state sections do not match this machine"},
        {"pulse volume", with(cpu_field("APU ", offsetof(ApuState, pulse) + offsetof(ApuPulse, env_decay), 200, 1)),
         "save state sections do not match this machine"},
        {"triangle output", with(cpu_field("APU ", offsetof(ApuState, tri) + offsetof(ApuTriangle, output), 16, 1)),
         "save state sections do not match this machine"},
        {"picture entry", with(cpu_field("PICI", 2 * 777, 0x200, 2)),
         "save state sections do not match this machine"},
        {"v1 with TIME", with([](Bytes& h, std::vector<Section>&) { wr32(&h[8], 1); }),
         "invalid CPU budget enhancement state"},
        {"v2 without TIME", with([](Bytes&, std::vector<Section>& s) { find(s, "TIME")->tag = "TIMX"; }),
         "invalid CPU budget enhancement state"},
        {"extra lines on NROM", with(cpu_field("TIME", 0, 20, 2)), "invalid CPU budget enhancement state"},
        {"extra line inactive", with(cpu_field("TIME", 2, 3, 2)), "invalid CPU budget enhancement state"},
        {"TIME reserved", with(cpu_field("TIME", 7, 1, 1)), "invalid CPU budget enhancement state"},
        {"ZAPP in v2", with([](Bytes&, std::vector<Section>& s) {
             Bytes z(24, 0);
             z[16] = z[17] = 0xFF;
             z[18] = z[19] = 0xFF;
             z[20] = 1;
             s.insert(s.begin() + 3, {"ZAPP", z});
         }), "invalid Zapper state"},
        {"v3 without ZAPP", with([](Bytes& h, std::vector<Section>&) { wr32(&h[8], 3); }), "invalid Zapper state"},
        {"REGN in v2", with([](Bytes&, std::vector<Section>& s) { s.insert(s.begin() + 3, {"REGN", Bytes(8)}); }),
         "save state has incompatible region or invalid clock phase"},
        {"PAL image", with([](Bytes& h, std::vector<Section>& s) {
             wr32(&h[8], 4);
             Bytes r(8, 0);
             r[0] = 1;
             s.insert(s.begin() + 3, {"REGN", r});
         }), "save state has incompatible region or invalid clock phase"},
        {"disk program", with([](Bytes&, std::vector<Section>& s) { s.push_back({"FDSM", Bytes(10)}); }),
         "save state of a disk program"},
        {"unexpected HOST", with([](Bytes&, std::vector<Section>& s) { s.push_back({"HOST", Bytes(4)}); }),
         "save state's host section does not match this host"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(load(c.make()), c.message);
        ASSERT_EQ(mach_state_hash(), before);
        ASSERT_EQ(mach_mem_hash(), mem_before);
        ASSERT_EQ(frame_counter, frame_before);
    }

    // A version-1 image (no TIME) loads with the extra-line fields zero.
    Bytes h1 = header;
    wr32(&h1[8], 1);
    std::vector<Section> s1 = base;
    s1.erase(s1.begin() + 2);
    ASSERT_EQ(s1[2].tag, "CART");
    EXPECT_EQ(load(join(h1, s1)), "");
    EXPECT_EQ(mach_extras.extra_scanlines, 0);
}

TEST_F(State, HostSectionAndExtensions) {
    static Bytes host_bytes = {1, 2, 3};
    static int host_applied;
    static bool host_accepts;
    host_applied = 0;
    host_accepts = true;
    auto host_save = [](uint8_t* b, int cap) -> int {
        if (b && cap >= (int)host_bytes.size()) memcpy(b, host_bytes.data(), host_bytes.size());
        return (int)host_bytes.size();
    };
    auto host_load = [](const uint8_t* b, int n, int apply) -> bool {
        if (!host_accepts || n != (int)host_bytes.size()) return false;
        if (apply) host_applied++;
        return b != nullptr;
    };
    ASSERT_EQ(cyc_state_register_section("test.ext", ext_save, ext_load), 1);
    ASSERT_EQ(cyc_state_section_set_check("test.ext", ext_check), 1);
    run(2);
    cyc_state_set_host_section(host_save, host_load);
    Bytes image = save_image();
    std::vector<std::string> t = tags(image);
    EXPECT_NE(std::find(t.begin(), t.end(), "HOST"), t.end());

    ext_loads = 0;
    EXPECT_EQ(load(image), "");
    EXPECT_EQ(host_applied, 1);
    EXPECT_EQ(ext_loads, 1);

    host_accepts = false;
    EXPECT_EQ(load(image), "save state's host section does not match this host");
    host_accepts = true;
    ext_mode = 2;
    EXPECT_EQ(load(image), "mod state 'test.ext' is incompatible; nothing loaded");
    ext_mode = 0;
    cyc_state_set_host_section(nullptr, nullptr);
    EXPECT_EQ(load(image), "save state's host section does not match this host");
    cyc_state_set_host_section(host_save, host_load);

    // An extension registered after the image was made gets (null, 0).
    Bytes header;
    std::vector<Section> s = split(image, &header);
    s.erase(std::remove_if(s.begin(), s.end(),
                           [](const Section& x) {
                               return x.tag == "MOD " && strcmp((const char*)x.payload.data(), "test.ext") == 0;
                           }),
            s.end());
    ext_loads = 0;
    EXPECT_EQ(load(join(header, s)), "");
    EXPECT_EQ(ext_loads, 1);

    ext_mode = 1;
    uint8_t* bytes = nullptr;
    size_t size = 0;
    char msg[128];
    EXPECT_FALSE(cyc_state_save_image(&bytes, &size, msg, sizeof msg));
    EXPECT_STREQ(msg, "mod state 'test.ext' does not fit; nothing saved");
    EXPECT_EQ(bytes, nullptr);
    ext_mode = 0;

    static bool host_lies = true;
    auto liar_save = [](uint8_t* b, int) -> int { return b && host_lies ? 2 : 3; };
    auto liar_load = [](const uint8_t*, int, int) { return true; };
    cyc_state_set_host_section(liar_save, liar_load);
    EXPECT_FALSE(cyc_state_save_image(&bytes, &size, msg, sizeof msg));
    EXPECT_STREQ(msg, "host section failed");
    cyc_state_set_host_section(nullptr, nullptr);
}

namespace {

// What a save function is handed: zeros, however the saves before it left
// the scratch (the rollback saves every tick and reuses it).
int gaps_mode;  // 0: fill 64 bytes, 1: write one byte of 64, 2: scribble 200 and fail, 3: write nothing of 200
int gaps_save(uint8_t* buf, int cap) {
    if (cap < 256) return -1;
    switch (gaps_mode) {
    case 0: memset(buf, 0xAB, 64); return 64;
    case 1: buf[0] = 1; return 64;
    case 2: memset(buf, 0xCD, 200); return -1;
    default: return 200;
    }
}
bool gaps_load(const uint8_t*, int) { return true; }

// The payload of the "MOD " section named name, or empty.
Bytes mod_payload(const Bytes& image, const char* name) {
    Bytes header;
    for (const Section& x : split(image, &header))
        if (x.tag == "MOD " && strcmp((const char*)x.payload.data(), name) == 0)
            return Bytes(x.payload.begin() + CYC_STATE_NAME_SIZE, x.payload.end());
    return {};
}

}  // namespace

TEST_F(State, ExtensionSavesStartFromZerosAndTheReusedImageMatches) {
    ASSERT_EQ(cyc_state_register_section("test.gaps", gaps_save, gaps_load), 1);
    run(1);
    gaps_mode = 0;
    EXPECT_EQ(mod_payload(save_image(), "test.gaps"), Bytes(64, 0xAB));
    gaps_mode = 1;
    Bytes one(64, 0);
    one[0] = 1;
    EXPECT_EQ(mod_payload(save_image(), "test.gaps"), one);
    gaps_mode = 2;
    uint8_t* bytes = nullptr;
    size_t size = 0;
    char msg[128] = "";
    EXPECT_FALSE(cyc_state_save_image(&bytes, &size, msg, sizeof msg));
    EXPECT_STREQ(msg, "mod state 'test.gaps' does not fit; nothing saved");
    gaps_mode = 3;
    EXPECT_EQ(mod_payload(save_image(), "test.gaps"), Bytes(200, 0));

    // The reused buffer holds the same image, and keeps its allocation.
    gaps_mode = 0;
    Bytes fresh = save_image();
    uint8_t* buffer = nullptr;
    size_t capacity = 0;
    ASSERT_TRUE(cyc_state_save_image_reuse(&buffer, &capacity, &size, msg, sizeof msg)) << msg;
    EXPECT_EQ(Bytes(buffer, buffer + size), fresh);
    uint8_t* first = buffer;
    run(1);
    ASSERT_TRUE(cyc_state_save_image_reuse(&buffer, &capacity, &size, msg, sizeof msg)) << msg;
    EXPECT_EQ(buffer, first);
    EXPECT_EQ(Bytes(buffer, buffer + size), save_image());
    EXPECT_EQ(load(Bytes(buffer, buffer + size)), "");
    gaps_mode = 2;
    EXPECT_FALSE(cyc_state_save_image_reuse(&buffer, &capacity, &size, msg, sizeof msg));
    EXPECT_EQ(size, 0u);
    gaps_mode = 0;
    free(buffer);
}

TEST_F(State, Files) {
    std::string dir = fresh_temp_dir("cyc_state");
    std::string path = dir + "/a.state";
    char msg[128] = "";
    run(3);
    ASSERT_TRUE(cyc_state_save_file(path.c_str(), msg, sizeof msg)) << msg;
    EXPECT_NE(access(path.c_str(), F_OK), -1);
    EXPECT_EQ(access((path + ".tmp").c_str(), F_OK), -1);
    Bytes first;
    ASSERT_TRUE(read_file(path, &first));
    uint64_t hash = mach_state_hash();
    run(2);
    ASSERT_TRUE(cyc_state_load_file(path.c_str(), msg, sizeof msg)) << msg;
    EXPECT_EQ(mach_state_hash(), hash);

    // A failed write keeps the old file.
    std::string blocked = dir + "/dir.state";
    ASSERT_EQ(mkdir((blocked).c_str(), 0700), 0);
    ASSERT_EQ(mkdir((blocked + "/x").c_str(), 0700), 0);
    EXPECT_FALSE(cyc_state_save_file(blocked.c_str(), msg, sizeof msg));
    EXPECT_STREQ(msg, "cannot write the save state file: Is a directory");
    EXPECT_EQ(access((blocked + ".tmp").c_str(), F_OK), -1);
    std::string long_path = dir + "/" + std::string(1090 - dir.size(), 'p');
    EXPECT_FALSE(cyc_state_save_file(long_path.c_str(), msg, sizeof msg));
    EXPECT_STREQ(msg, "cannot write the save state file: File name too long");
    Bytes still;
    ASSERT_TRUE(read_file(path, &still));
    EXPECT_EQ(still, first);

    EXPECT_FALSE(cyc_state_load_file((dir + "/none").c_str(), msg, sizeof msg));
    EXPECT_STREQ(msg, "no save state there");
    FILE* f = fopen((dir + "/empty").c_str(), "wb");
    fclose(f);
    EXPECT_FALSE(cyc_state_load_file((dir + "/empty").c_str(), msg, sizeof msg));
    EXPECT_STREQ(msg, "cannot read the save state file");
    EXPECT_FALSE(cyc_state_load_image(nullptr, 0, nullptr, 0));

    // Oversized input is refused before anything is read.
    std::string huge = dir + "/huge";
    f = fopen(huge.c_str(), "wb");
    fclose(f);
    ASSERT_EQ(truncate(huge.c_str(), (65 << 20)), 0);
    EXPECT_FALSE(cyc_state_load_file(huge.c_str(), msg, sizeof msg));
    EXPECT_STREQ(msg, "not a save state");
    EXPECT_FALSE(cyc_state_load_image(first.data(), (64u << 20) + 1, msg, sizeof msg));
    EXPECT_STREQ(msg, "not a save state");
    EXPECT_EQ(mach_state_hash(), hash);
}

// Mutated images: each is refused or loaded, never half-applied.
TEST_F(State, MutatedImagesNeverHalfLoad) {
    run(30);
    Bytes good = save_image();
    run(3);
    std::mt19937 rng(12345);
    Bytes header;
    std::vector<Section> sections = split(good, &header);
    // Offsets of each section's payload, to aim some mutations at block fields.
    std::vector<size_t> starts;
    for (size_t pos = 32; pos + 8 <= good.size();) {
        starts.push_back(pos);
        pos += 8 + rd32(&good[pos + 4]);
    }
    int refused = 0, loaded = 0;
    for (int iter = 0; iter < 400; iter++) {
        Bytes b = good;
        int edits = 1 + (int)(rng() % 4);
        for (int e = 0; e < edits; e++) {
            size_t at;
            switch (rng() % 3) {
            case 0: at = rng() % b.size(); break;
            case 1: at = starts[rng() % starts.size()] + rng() % 16; break;  // section heads
            default: at = starts[rng() % starts.size()] + 8 + rng() % 400; break;
            }
            if (at < 32 && at != 28) continue;  // keep the header valid most of the time
            if (at < b.size()) b[at] = (uint8_t)rng();
        }
        if (rng() % 8 == 0) b.resize(b.size() - rng() % 64);
        uint64_t before = mach_state_hash(), mem_before = mach_mem_hash();
        std::string msg = load(b);
        if (msg.empty()) {
            loaded++;
            run(1);  // a loaded state must run
            ASSERT_EQ(load(good), "");
        } else {
            refused++;
            ASSERT_EQ(mach_state_hash(), before) << msg;
            ASSERT_EQ(mach_mem_hash(), mem_before) << msg;
        }
    }
    EXPECT_GT(refused, 0);
    EXPECT_GT(loaded, 0);
}

// Every board family built, with a small synthetic cartridge of PRG filled
// with $FF (the CPU runs ISC over the board's registers) that it accepts.
std::vector<uint16_t> built_boards() {
    std::vector<uint16_t> out;
    for (const BoardInfo& b : board_table)
        if (cart_board_built(b.mapper))
            out.push_back((uint16_t)b.mapper);
    return out;
}

bool load_board(uint16_t mapper) {
    const ImageSpec specs[] = {
        {mapper, 0, false, 2, 2}, {mapper, 0, false, 2, 2, 0x08}, {mapper, 0, false, 2, 0},
        {mapper, 0, false, 8, 8}, {mapper, 0, false, 2, 1},       {mapper, 0, true, 8, 8},
        {mapper, 0, false, 4, 1}, {mapper, 0, false, 4, 0},       {mapper, 0, false, 16, 16},
    };
    for (const ImageSpec& spec : specs) {
        if (!load_spec(spec)) continue;
        mach_set_region(0);
        mach_power_on(0);
        cyc_cpu_power_up();
        frame_counter = 0;
        return true;
    }
    return false;
}

// Maps the CHR RAM of the boards that have it after their CHR ROM.
void map_extra_chr_ram() {
    if (cart.mapper == 119) {
        cart_cpu_write(0x8000, 0);
        cart_cpu_write(0x8001, 0x40);
    }
}

TEST_F(State, EveryBuiltBoardLoadsItsOwnState) {
    for (uint16_t m : built_boards()) {
        ASSERT_TRUE(load_board(m)) << "mapper " << m;
        run(2);
        map_extra_chr_ram();
        Bytes image = save_image();
        uint64_t at_save = mach_state_hash();
        run(1);
        EXPECT_EQ(load(image), "") << "mapper " << m;
        EXPECT_EQ(mach_state_hash(), at_save) << "mapper " << m;
    }
}

// Boards with CHR ROM and CHR RAM after it: CHR RAM changed between save
// and load comes back as saved, through a state image and a snapshot, and
// the CHR ROM is left as it was.
TEST_F(State, MixedChrBoardsRestoreChrRamAndKeepChrRom) {
    struct Case {
        uint16_t mapper;
        uint32_t chr8;
    };
    for (const Case c : {Case{119, 2}, Case{119, 8}, Case{77, 2}}) {
        SCOPED_TRACE("mapper " + std::to_string(c.mapper) + ", CHR ROM " + std::to_string(c.chr8 * 8) + " KB");
        ASSERT_TRUE(load_spec({c.mapper, 0, false, 2, c.chr8})) << cart_load_error();
        mach_set_region(0);
        mach_power_on(0);
        cyc_cpu_power_up();
        frame_counter = 0;
        run(2);
        map_extra_chr_ram();
        uint32_t ram_size = 0;
        uint8_t* ram = mach_chr_ram(&ram_size);
        ASSERT_TRUE(ram && ram_size && cart.chr_ram_offset) << "not a board with both";
        for (uint32_t i = 0; i < ram_size; i++) ram[i] = (uint8_t)(i * 13 + 5);
        const Bytes saved_ram(ram, ram + ram_size);
        const Bytes rom(cart.chr_mem, cart.chr_mem + cart.chr_ram_offset);
        const Bytes image = save_image();
        MachineSnapshot* snap = cyc_snapshot_create();
        ASSERT_TRUE(snap);
        cyc_snapshot_take(snap);
        const uint64_t at_save = mach_mem_hash();
        for (const bool from_snapshot : {false, true}) {
            SCOPED_TRACE(from_snapshot ? "snapshot" : "state image");
            for (uint32_t i = 0; i < ram_size; i++) ram[i] = (uint8_t)~ram[i];
            run(1);
            if (from_snapshot) cyc_snapshot_restore(snap);
            else ASSERT_EQ(load(image), "");
            ram = mach_chr_ram(&ram_size);
            ASSERT_EQ(ram_size, saved_ram.size());
            EXPECT_TRUE(std::equal(saved_ram.begin(), saved_ram.end(), ram)) << "CHR RAM not restored";
            EXPECT_TRUE(std::equal(rom.begin(), rom.end(), cart.chr_mem)) << "CHR ROM changed";
            EXPECT_EQ(mach_mem_hash(), at_save);
        }
        cyc_snapshot_free(snap);
    }
}

// One loaded-and-ran or refused count per sweep; loads must never corrupt
// memory (the sanitised build) nor hang, refusals must change nothing.
struct SweepCount {
    int tried = 0, refused = 0, ran = 0;
};

void sweep_bytes(Bytes& good, const std::vector<size_t>& offsets, const std::function<void()>& exercise,
                 SweepCount* n) {
    for (size_t at : offsets) {
        for (uint8_t flip : {0x08, 0xFF}) {
            good[at] ^= flip;
            n->tried++;
            uint64_t before = mach_state_hash();
            std::string msg = load(good);
            good[at] ^= flip;
            if (!msg.empty()) {
                n->refused++;
                ASSERT_EQ(mach_state_hash(), before) << msg << " (byte " << at << ")";
                continue;
            }
            n->ran++;
            exercise();
            ASSERT_EQ(load(good), "") << "byte " << at;
        }
    }
}

// Payload offset of a section in an image.
size_t section_offset(const Bytes& image, const char* tag) {
    for (size_t pos = 32; pos + 8 <= image.size(); pos += 8 + rd32(&image[pos + 4]))
        if (memcmp(&image[pos], tag, 4) == 0) return pos + 8;
    return 0;
}

// A cartridge block of another layout (an older build's) is refused with
// the usual message, not misread.
TEST_F(State, CartBlockOfAnotherLayoutIsRefused) {
    ASSERT_TRUE(load_board(5));
    run(1);
    Bytes image = save_image();
    const size_t at = section_offset(image, "CART") + offsetof(CartState, layout);
    image[at] ^= 1;
    uint64_t before = mach_state_hash();
    EXPECT_EQ(load(image), "save state sections do not match this machine");
    EXPECT_EQ(mach_state_hash(), before);
    image[at] ^= 1;
    EXPECT_EQ(load(image), "");
}

// A stretch of a section's payload: one field with any padding after it.
struct Span {
    size_t offset, length;
};

// Spans from the fields' start offsets (any order) that together cover
// [from, to) of the payload.
std::vector<Span> spans_from(std::vector<size_t> starts, size_t from, size_t to) {
    starts.push_back(from);
    std::sort(starts.begin(), starts.end());
    starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
    std::vector<Span> out;
    for (size_t i = 0; i < starts.size(); i++) {
        const size_t end = i + 1 < starts.size() ? starts[i + 1] : to;
        out.push_back({starts[i], end - starts[i]});
    }
    return out;
}

// The board registers in the "CART" payload, one span per member.
std::vector<Span> board_reg_spans() {
#define REG(f) offsetof(CartState, regs) + offsetof(BoardRegs, f)
    const size_t base = REG(shift);
    return spans_from({REG(shift), REG(shift_count), REG(ctrl), REG(chr0), REG(chr1), REG(prg), REG(write_mark),
                       REG(bank_select), REG(reg), REG(mirror_reg), REG(ram_protect), REG(irq_latch),
                       REG(irq_counter), REG(irq_reload), REG(irq_enable), REG(irq_out), REG(a12),
                       REG(a12_low_since), REG(latch), REG(latch2), REG(pattern_pending), REG(pattern_addr),
                       REG(vrc_chr), REG(irq_latch16), REG(irq_counter16), REG(irq_prescaler), REG(irq_mode),
                       REG(mmc5), REG(fds), REG(vrc6), REG(n163), REG(ss88006), REG(rambo), REG(fme7), REG(vrc7)},
                      base, base + sizeof(BoardRegs));
#undef REG
}

// The "APU " payload: the rows of the APU field table, then the channel area.
std::vector<Span> apu_spans() {
    int count = 0;
    const StateFieldDesc* rows = apu_field_table(&count);
    std::vector<size_t> starts;
    size_t end = 0;
    for (int i = 0; i < count; i++) {
        starts.push_back(rows[i].offset);
        end = std::max(end, (size_t)rows[i].offset + rows[i].count);
    }
    starts.push_back(end);
    return spans_from(starts, 0, sizeof(ApuState));
}

// One state the sweep mutates: how the machine gets there, the section and
// its spans, and what runs after a load the machine accepted.
struct SweepSection {
    std::string name;
    std::function<bool()> setup;
    const char* tag;
    std::vector<Span> spans;
    std::function<void()> exercise;
};

std::vector<SweepSection> sweep_sections() {
    std::vector<SweepSection> out;
    const std::vector<Span> regs = board_reg_spans();
    for (uint16_t m : built_boards()) {
        auto setup = [m] {
            if (!load_board(m)) return false;
            run(1);
            map_extra_chr_ram();
            return true;
        };
        // Register writes that use the loaded values, then a few instructions.
        auto exercise = [] {
            for (uint16_t a : {0x8001, 0x9001, 0xA001, 0xC001, 0xE001, 0x8003, 0xA003, 0x8000})
                cart_cpu_write(a, 0xC5);
            for (int i = 0; i < 300; i++) cyc_step();
        };
        out.push_back({"board registers of mapper " + std::to_string(m), setup, "CART", regs, exercise});
    }
    // The scrolling program starts a sprite DMA every frame.
    auto scroll = [] {
        if (!load_program("state_scroll", 0)) return false;
        run(3);
        return true;
    };
    out.push_back({"APU block of state_scroll", scroll, "APU ", apu_spans(), [] { run(1); }});
    return out;
}

// Flips bytes of every section: all of them, or with a generator, `per_span`
// bytes drawn from each span.
void sweep_sections_run(std::mt19937_64* sample, int per_span, SweepCount* n) {
    for (const SweepSection& section : sweep_sections()) {
        SCOPED_TRACE(section.name);
        ASSERT_TRUE(section.setup()) << section.name;
        Bytes good = save_image();
        size_t base = section_offset(good, section.tag);
        ASSERT_NE(base, 0u) << "no section " << section.tag;
        // The record's tail (the board registers) sits nearer in a lean record.
        if (std::string(section.tag) == "CART") base -= STATE_CART_WHOLE - rd32(&good[base - 4]);
        std::vector<size_t> at;
        for (const Span& span : section.spans) {
            if (!sample) {
                for (size_t i = 0; i < span.length; i++) at.push_back(base + span.offset + i);
                continue;
            }
            for (int k = 0; k < per_span && (size_t)k < span.length; k++)
                at.push_back(base + span.offset + (*sample)() % span.length);
        }
        sweep_bytes(good, at, section.exercise, n);
        if (testing::Test::HasFatalFailure()) return;
    }
}

// The whole sweep, every byte of every section: long, labelled "soak".
TEST_F(State, BoardRegisterAndApuFieldSweep) {
    SweepCount n;
    sweep_sections_run(nullptr, 0, &n);
    printf("state field sweep: %d states tried, %d refused, %d loaded and ran\n", n.tried, n.refused, n.ran);
    EXPECT_GT(n.refused, 0);
    EXPECT_GT(n.ran, 0);
}

// A PPU flag or pattern-table selector above 1 (a table above 1 indexes the
// cartridge's slot table past its end) or emphasis above 7 is refused.
TEST_F(State, PpuSelectorsOutOfRangeAreRefused) {
    ASSERT_TRUE(load_program("state_scroll", 0));
    run(30);
    const Bytes good = save_image();
    const size_t ppu_at = section_offset(good, "PPU ");
    ASSERT_NE(ppu_at, 0u);
    const struct {
        size_t field;
        uint8_t value;
    } cases[] = {
        {offsetof(PpuState, bg_table), 0xFF},  {offsetof(PpuState, sprite_table), 2},
        {offsetof(PpuState, sprite16), 2},     {offsetof(PpuState, inc32), 0x80},
        {offsetof(PpuState, nmi_enable), 2},   {offsetof(PpuState, greyscale), 2},
        {offsetof(PpuState, emphasis), 8},     {offsetof(PpuState, show_bg), 2},
        {offsetof(PpuState, addr_latch), 2},   {offsetof(PpuState, oam2_full), 2},
    };
    for (const auto& c : cases) {
        Bytes bad = good;
        bad[ppu_at + c.field] = c.value;
        const uint64_t before = mach_state_hash();
        EXPECT_EQ(load(bad), "save state sections do not match this machine") << "PPU byte " << c.field;
        EXPECT_EQ(mach_state_hash(), before) << "PPU byte " << c.field;
    }
    EXPECT_EQ(load(good), "");
    run(1);
}

// Every byte of the PPU's registers and latches (before its memories),
// flipped: refused unchanged, or loaded and run for a frame.
TEST_F(State, PpuFieldSweep) {
    SweepCount n;
    ASSERT_TRUE(load_program("state_scroll", 0));
    run(30);
    Bytes good = save_image();
    const size_t base = section_offset(good, "PPU ");
    ASSERT_NE(base, 0u);
    std::vector<size_t> at;
    for (size_t i = 0; i < offsetof(PpuState, oam); i++) at.push_back(base + i);
    sweep_bytes(good, at, [] { run(1); }, &n);
    printf("PPU field sweep: %d states tried, %d refused, %d loaded and ran\n", n.tried, n.refused, n.ran);
    EXPECT_GT(n.refused, 0);
    EXPECT_GT(n.ran, 0);
}

// A sample of the sweep for every run: every board and every field, with
// bytes drawn from a seed that changes per run (STATE_SWEEP_SEED repeats one).
TEST_F(State, BoardRegisterAndApuFieldSample) {
    const char* env = getenv("STATE_SWEEP_SEED");
    const uint64_t seed = env && *env ? strtoull(env, nullptr, 0)
                                      : (uint64_t)std::random_device{}() << 32 | std::random_device{}();
    printf("state field sample: seed %llu (STATE_SWEEP_SEED=%llu repeats it)\n", (unsigned long long)seed,
           (unsigned long long)seed);
    SCOPED_TRACE(testing::Message() << "sample seed " << seed << " (STATE_SWEEP_SEED repeats it)");
    std::mt19937_64 rng(seed);
    SweepCount n;
    sweep_sections_run(&rng, 1, &n);
    printf("state field sample: %d states tried, %d refused, %d loaded and ran\n", n.tried, n.refused, n.ran);
    EXPECT_GT(n.refused, 0);
    EXPECT_GT(n.ran, 0);
}

TEST_F(State, SnapshotRestoresTheMachine) {
    MachineSnapshot* snap = cyc_snapshot_create();
    ASSERT_TRUE(snap);
    for (int round = 0; round < 2; round++) {
        run(7);
        cyc_snapshot_take(snap);
        uint64_t at_take = mach_state_hash();
        std::vector<FrameRecord> reference = run(12);
        cyc_snapshot_restore(snap);
        EXPECT_EQ(mach_state_hash(), at_take);
        std::vector<FrameRecord> again = run(12);
        for (size_t i = 0; i < again.size(); i++) {
            ASSERT_EQ(again[i].state, reference[i].state) << "frame " << i;
            ASSERT_EQ(again[i].audio, reference[i].audio) << "frame " << i;
        }
    }
    cyc_snapshot_free(snap);
    cyc_snapshot_free(nullptr);
}

TEST_F(State, BackgroundLayerTravelsWithTheState) {
    run(4);  // rendering is on from the third frame
    cyc_present_background_enable(true);
    run(2);
    ASSERT_TRUE(cyc_background.complete);
    std::vector<uint16_t> layer(cyc_background.layer, cyc_background.layer + 256 * 240);
    bool any = false;
    for (uint16_t v : layer) any = any || v != layer[0];
    EXPECT_TRUE(any) << "the scrolling picture should vary";
    Bytes image = save_image();
    run(3);
    ASSERT_EQ(load(image), "");
    EXPECT_TRUE(cyc_background.complete);
    EXPECT_TRUE(std::equal(layer.begin(), layer.end(), cyc_background.layer));

    // Saved with the layer off: no data, and a later load with it on starts empty.
    cyc_present_background_enable(false);
    Bytes off = save_image();
    cyc_present_background_enable(true);
    run(1);
    EXPECT_EQ(load(off), "");
    EXPECT_FALSE(cyc_background.complete);
    cyc_present_background_enable(false);
}

// A board that uses its work RAM array only below its own work RAM stores
// the record lean; others keep it whole. An image in the whole layout of
// earlier builds loads as the lean one does and runs on identically, and a
// record of neither length is refused.
TEST_F(State, LeanCartRecordAndTheWholeLayoutBothLoad) {
    const size_t whole = sizeof(CartState), tail = sizeof(CartState) - offsetof(CartState, has_wram);
    for (uint16_t m : {0, 1, 2, 4, 5}) {
        SCOPED_TRACE("mapper " + std::to_string(m));
        ASSERT_TRUE(load_board(m));
        run(3);
        uint32_t wram_size = 0;
        if (uint8_t* w = mach_wram(&wram_size))
            for (uint32_t i = 0; i < wram_size; i++) w[i] = (uint8_t)(i * 7 + 1);
        const Bytes lean = save_image();
        const uint64_t at_save = mach_state_hash(), mem_at_save = mach_mem_hash();
        const size_t at = section_offset(lean, "CART");
        const uint32_t length = rd32(&lean[at - 4]);
        if (m == 5) EXPECT_EQ(length, whole) << "MMC5 keeps registers past its work RAM";
        else EXPECT_EQ(length, offsetof(CartState, wram) + wram_size + tail);
        // The earlier writer: the live record byte for byte, pointers cleared.
        const Bytes earlier = state_image_whole_cart(lean);
        EXPECT_EQ(earlier.size() - lean.size(), whole - length);
        Bytes record((const uint8_t*)&cart, (const uint8_t*)&cart + whole);
        memset(&record[offsetof(CartState, prg_rom)], 0, sizeof(void*));
        memset(&record[offsetof(CartState, chr_mem)], 0, sizeof(void*));
        const size_t earlier_at = section_offset(earlier, "CART");
        ASSERT_EQ(rd32(&earlier[earlier_at - 4]), whole);
        EXPECT_TRUE(std::equal(record.begin(), record.end(), earlier.begin() + earlier_at));

        const std::vector<FrameRecord> reference = run(20);
        for (const Bytes* image : {&earlier, &lean}) {
            ASSERT_EQ(load(*image), "");
            EXPECT_EQ(mach_state_hash(), at_save);
            EXPECT_EQ(mach_mem_hash(), mem_at_save);
            const std::vector<FrameRecord> again = run(20);
            for (size_t i = 0; i < again.size(); i++) ASSERT_TRUE(again[i] == reference[i]) << "frame " << i;
        }
        // A record of neither length changes nothing.
        Bytes header;
        std::vector<Section> sections = split(lean, &header);
        find(sections, "CART")->payload.push_back(0);
        const uint64_t before = mach_state_hash();
        EXPECT_EQ(load(join(header, sections)), "save state sections do not match this machine");
        EXPECT_EQ(mach_state_hash(), before);
    }
}
