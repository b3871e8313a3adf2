/*
 * Loads the smoke cartridge first, then clears the machine, cartridge mapper and output state, and
 * resets the APU last, over memory that is already zero.
 */
#include "support/apu_unit.h"
#include <gtest/gtest.h>
#include <cstring>
#include <vector>
#include "machine/apu.h"
#include "machine/cart.h"
#include "machine/machine.h"
#include "support/fixtures.h"

static void load_fixture_cart() {
    // The file is read once per process, but the cartridge is loaded anew on every call.
    static std::vector<uint8_t> img;
    if (img.empty()) {
        ASSERT_TRUE(read_file(asm_image_path("smoke"), &img));
    }
    ASSERT_TRUE(cart_load_ines(img.data(), img.size()));
}

void apu_unit_reset() {
    load_fixture_cart();
    memset(&hw, 0, sizeof hw);
    mach_extras.region = 0;
    mach_extras.extra_active = 0;
    cart.mapper = 0;
    memset(&apu_out, 0, sizeof apu_out);
    apu_reset();
}
