// Fixture of the charged-shot and slide tests: the stand-in sequel image
// (tests/asm/donor_fixture.s) is the accepted donor revision; afterwards
// both abilities and Ironrook are off and the donor is dropped.
#pragma once
#include "game/backport/charge.h"
#include "game/backport/donor.h"
#include "game/backport/donor_sound.h"
#include "game/backport/slide.h"
#include "game/character/rook.h"
#include "donor_fixture_crc.h"
#include "engine/hooks.h"
#include "engine/present.h"
#include "machine/machine.h"
#include <gtest/gtest.h>

class BackportTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(cyc_hooks_bind());
        bk4_donor_install_for_test(nullptr);
        bk4_donor_set_expected_crc_for_test(true, BK4_FIXTURE_PRG_CRC32);
    }
    void TearDown() override {
        mach_set_pad(0, 0);
        bk1_slide_parse_option(nullptr, "--slide", "off");
        bk1_charge_parse_option(nullptr, "--charge", "off");
        bk1_rook_parse_option(nullptr, "--ironrook", "off");
        bk1_rook_set_settings(0, 1, 1);
        bk4_donor_set_rom_path(nullptr);
        bk4_donor_install_for_test(nullptr);
        donor_snd_init();  // not ready without a donor image
        cyc_present_reset();
    }
};
