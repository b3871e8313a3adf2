// Battery RAM of a loaded image kept across a reload through the host's
// battery file.
#include <gtest/gtest.h>
#include "host/files.h"
#include "machine/cart.h"
#include "machine/machine.h"
#include "support/cart_image.h"
#include "support/fixtures.h"
#include <filesystem>
#include <string>
#include <vector>

namespace {

// The battery bit alone (iNES 1.0, byte 8 = 0) states battery RAM at
// $6000-$7FFF: boards without RAM by default get 8 KB of it, kept across a
// reload through the battery file; boards whose rules forbid RAM get none.
TEST(CartLoad, BatteryBitAloneGivesBatteryRam) {
    struct Row {
        uint16_t mapper;
        uint32_t prg16, chr8;
        bool battery;
        uint32_t nvram;
    };
    const Row rows[] = {
        {0, 2, 1, true, 8192}, {0, 2, 1, false, 0}, {2, 8, 0, true, 8192}, {2, 8, 0, false, 0},
        {3, 2, 4, true, 8192}, {3, 2, 4, false, 0}, {7, 8, 0, true, 8192}, {7, 8, 0, false, 0},
        {40, 4, 1, true, 0},
    };
    struct Dir {
        std::string path = fresh_temp_dir("cyc_battery_bit");
        ~Dir() { std::filesystem::remove_all(path); }
    } dir;
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "mapper " << r.mapper << " battery " << r.battery);
        ImageSpec s;
        s.mapper = r.mapper;
        s.prg16 = r.prg16;
        s.chr8 = r.chr8;
        s.flags6 = r.battery ? 2 : 0;
        std::vector<uint8_t> img = make_image(s);
        ASSERT_TRUE(cart_load_ines(img.data(), img.size())) << cart_load_error();
        EXPECT_STREQ(cart_load_error(), "");
        EXPECT_EQ(cart.header.prg_nvram, r.nvram);
        EXPECT_EQ(cart.header.prg_ram, 0u);
        EXPECT_EQ(mach_save_data_size(0), r.nvram);
        if (r.mapper == 40) continue;  // $6000-$7FFF is a ROM bank there
        cart_cpu_write(0x6000, 0x5A);
        cart_cpu_write(0x7FFF, 0xC3);
        uint8_t lo = 0, hi = 0;
        EXPECT_EQ(cart_cpu_read(0x6000, &lo), r.nvram != 0);
        EXPECT_EQ(cart_cpu_read(0x7FFF, &hi), r.nvram != 0);
        if (!r.nvram) continue;
        EXPECT_EQ(lo, 0x5A);
        EXPECT_EQ(hi, 0xC3);
        std::string sav = dir.path + "/m" + std::to_string(r.mapper) + ".sav";
        ASSERT_TRUE(cyc_battery_save(sav.c_str(), 0));
        ASSERT_TRUE(cart_load_ines(img.data(), img.size()));
        ASSERT_TRUE(cart_cpu_read(0x6000, &lo));
        EXPECT_EQ(lo, 0x00) << "a reload starts with cleared RAM";
        ASSERT_TRUE(cyc_battery_load(sav.c_str(), 0));
        ASSERT_TRUE(cart_cpu_read(0x6000, &lo));
        ASSERT_TRUE(cart_cpu_read(0x7FFF, &hi));
        EXPECT_EQ(lo, 0x5A);
        EXPECT_EQ(hi, 0xC3);
    }
}

}  // namespace
