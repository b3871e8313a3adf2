// The NES bridge: settings conversion, the descriptor of a visit (run in
// process on SDL's dummy video driver), and the launcher's BIOS check.
#include "engine/descriptor.h"
#include "game/module/module.h"
#include "host/disk_host.h"
#include "host/image.h"
#include "host/lobby_bridge.h"
#include "launcher/bridge/nes_bridge.h"
#include "launcher/digests.h"
#include "launcher/model.h"
#include "netplay/identity.h"
#include "online/lobby/lobby_state.h"
#include "mods/romid.h"
#include "online/netplay_provider.h"
#include "online/provider/provider_state.h"
#include "platform/image_file.h"
#include "support/fixtures.h"
#include "support/launcher_descs.h"
#include "support/launcher_play_point.h"
#include "window/settings.h"
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

void write_bytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream f(path, std::ios::binary);
    f.write((const char*)bytes.data(), (std::streamsize)bytes.size());
}

// The digest a descriptor lists for an iNES image: SHA-256 past the header.
std::string headerless_sha256_hex(const std::vector<uint8_t>& bytes) {
    uint8_t digest[32];
    qui_sha256(bytes.data() + 16, bytes.size() - 16, digest);
    char hex[65];
    qui_hex_lower(digest, 32, hex);
    return hex;
}

std::string make_disk_image(const std::string& dir) { return nes_test_disk_image(dir + "/game.fds"); }

std::unique_ptr<CycSettings> defaults() {
    auto s = std::make_unique<CycSettings>();
    cyc_settings_defaults(s.get());
    return s;
}

// Environment for one in-process visit; restored afterwards.
struct VisitEnv {
    explicit VisitEnv(const char* script) {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        setenv("ZEP_FORCE_USABLE_BOUNDS", "2600x2000", 1);
        if (script) {
            setenv("ZEP_SCRIPT", script, 1);
            unsetenv("ZEP_SMOKE_FRAMES");
        } else {
            unsetenv("ZEP_SCRIPT");
            setenv("ZEP_SMOKE_FRAMES", "1", 1);
        }
    }
    ~VisitEnv() {
        unsetenv("ZEP_SCRIPT");
        unsetenv("ZEP_SMOKE_FRAMES");
        unsetenv("ZEP_FORCE_USABLE_BOUNDS");
        cyc_descriptor_use(nullptr);
    }
};

int visit(const std::string& config, const char** image, int disk, const GameModule* module = nullptr) {
    auto s = defaults();
    QuiBiosRequest bios{nullptr, nullptr, nullptr, 0};
    return cyc_launcher_run(s.get(), config.c_str(), module, image, disk, &bios, nullptr);
}

}  // namespace

TEST(LauncherBridge, SettingsConvertBothWaysWithClamps) {
    int map[7];
    int rows = cyc_launcher_row_map(0, map);
    ASSERT_EQ(rows, 6);
    auto s = defaults();
    s->bindings.buttons[0][0].key = 44;   // host a
    s->bindings.buttons[0][2].key = 55;   // host select
    s->bindings.buttons[1][4].pad = 12;   // host up, player 2
    s->bindings.shortcuts[3].key = 70;    // screenshot
    s->bindings.game_buttons[1][1].pad = 1005;
    s->vsync = 0;
    s->zapper_mouse = 0;
    auto b = std::make_unique<QuiSettingsBlock>();
    cyc_launcher_write_settings(s.get(), b.get(), map, rows);
    EXPECT_EQ(b->key_codes[0][4], 44);  // launcher A
    EXPECT_EQ(b->key_codes[0][7], 55);  // launcher Select
    EXPECT_EQ(b->pad_codes[1][0], 12);  // launcher Up
    EXPECT_EQ(b->shortcut_keys[2], 70);  // row 2 is shortcut 3
    EXPECT_EQ(b->shortcut_pads[rows + 3], 1005);
    EXPECT_EQ(b->vsync_mode, 2);
    EXPECT_EQ(b->zapper_mouse, -1);

    b->window_scale = 12;
    b->fullscreen = 5;
    b->vsync_mode = 3;
    b->volume = 130;
    b->rewind_buffer = 300;
    b->rewind_interval = 30;
    b->zapper_mouse = 0;
    b->zapper_crosshair = -1;
    b->input_source[0] = 3;
    b->deadzone[1] = -4;
    memset(b->player_name, 'n', sizeof b->player_name);
    memset(b->hd_pack_dir, 'h', sizeof b->hd_pack_dir);
    memset(b->pad_guid[0], 'g', sizeof b->pad_guid[0]);
    b->key_codes[1][4] = 99;
    b->shortcut_keys[0] = 81;
    b->shortcut_pads[rows] = 1003;
    auto back = defaults();
    cyc_launcher_read_settings(b.get(), back.get(), map, rows);
    EXPECT_EQ(back->window_scale, 8);
    EXPECT_EQ(back->fullscreen, 2);
    EXPECT_EQ(back->vsync, 1);
    EXPECT_EQ(back->volume, 100);
    EXPECT_EQ(back->rewind_depth, 240);
    EXPECT_EQ(back->rewind_interval, 30);
    EXPECT_EQ(back->zapper_mouse, 1);
    EXPECT_EQ(back->zapper_crosshair, 0);
    EXPECT_EQ(back->bindings.source[0], 2);
    EXPECT_EQ(back->bindings.deadzone[1], 0);
    EXPECT_EQ(strlen(back->player_name), 63u);
    EXPECT_EQ(strlen(back->hd_pack_dir), 511u);
    EXPECT_EQ(strlen(back->bindings.device[0]), 39u);
    EXPECT_EQ(back->bindings.buttons[1][0].key, 99);  // host a
    EXPECT_EQ(back->bindings.buttons[0][2].key, 55);  // select came back
    EXPECT_EQ(back->bindings.shortcuts[1].key, 81);   // row 0 is shortcut 1
    EXPECT_EQ(back->bindings.game_buttons[0][0].pad, 1003);
    b->vsync_mode = 2;
    cyc_launcher_read_settings(b.get(), back.get(), map, rows);
    EXPECT_EQ(back->vsync, 0);
}

TEST(LauncherBridge, ConsoleAliases) {
    EXPECT_TRUE(cyc_launcher_is_nes("Famicom"));
    EXPECT_TRUE(cyc_launcher_is_psx("PS1"));
    EXPECT_TRUE(cyc_launcher_is_genesis("md"));
    EXPECT_TRUE(cyc_launcher_is_gbc("CGB"));
    EXPECT_FALSE(cyc_launcher_is_gb("gbc"));
    EXPECT_FALSE(cyc_launcher_is_nds(nullptr));
    QuiHostDesc d{};
    EXPECT_EQ(cyc_launcher_platform_describe("SuperNintendo", &d), 1);
    EXPECT_STREQ(d.console_name, "SUPER NINTENDO");
    EXPECT_EQ(d.console_id, nullptr);
    EXPECT_EQ(d.reserved_snes_genesis, 1);
    d = QuiHostDesc{};
    EXPECT_EQ(cyc_launcher_platform_describe("ds", &d), 1);
    EXPECT_EQ(d.shortcut_count, 2);
    EXPECT_STREQ(d.shortcut_labels[1], "Virtual Stylus Tap");
    d = QuiHostDesc{};
    EXPECT_EQ(cyc_launcher_platform_describe("atari", &d), 0);
    EXPECT_EQ(d.console_id, nullptr);
    EXPECT_STREQ(d.media_noun, "ROM");
}

TEST(LauncherBridge, CartridgeAndDiskVisitsDescribeTheRows) {
    VisitEnv env(nullptr);
    std::string dir = fresh_temp_dir("bridge_rows");
    std::string cart = dir + "/Boltrunner (USA).nes";
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(read_file(asm_image_path("cpu_base"), &bytes));
    write_bytes(cart, bytes);
    const char* image = cart.c_str();
    EXPECT_EQ(visit(dir + "/c.ini", &image, 0), 1);  // the smoke frame ends the visit: quit
    EXPECT_EQ(image, cart.c_str());
    const QuiHostDesc* d = cyc_launcher_descriptor();
    EXPECT_EQ(d->shortcut_count, 10);
    EXPECT_STREQ(d->shortcut_labels[6], "Player 1: Game L");
    EXPECT_STREQ(d->shortcut_labels[9], "Player 2: Game R");
    EXPECT_STREQ(d->title, "Boltrunner (USA)");
    EXPECT_STREQ(d->console_name, "NINTENDO ENTERTAINMENT SYSTEM");
    EXPECT_EQ(d->rom_cfg_path, dir + "/rom.cfg");
    EXPECT_EQ(d->sha256_count, 0);  // the test program lists no digest
    EXPECT_EQ(d->integer_scale_choice, 1);
    EXPECT_EQ(d->hd_textures_choice, 0);

    GameBindingProfile profile{};
    profile.label_l = "Jump";
    GameModule module{};
    module.binding_profile = &profile;
    std::string disk = make_disk_image(dir);
    image = disk.c_str();
    EXPECT_EQ(visit(dir + "/c.ini", &image, 1, &module), 1);
    EXPECT_EQ(d->shortcut_count, 11);
    EXPECT_STREQ(d->shortcut_labels[0], "Disk (show / swap side)");
    EXPECT_STREQ(d->shortcut_labels[7], "Player 1: Jump");
    EXPECT_STREQ(d->shortcut_labels[8], "Player 1: Game R");
    EXPECT_STREQ(d->console_name, "FAMICOM DISK SYSTEM");
    EXPECT_STREQ(d->media_noun, "Disk");
    EXPECT_EQ(d->image_pattern_count, 2);

    // A settings path without a folder: rom.cfg on its own (no image, so
    // nothing is written beside the test program).
    image = nullptr;
    EXPECT_EQ(visit("c.ini", &image, 0), 1);
    EXPECT_STREQ(d->rom_cfg_path, "rom.cfg");
}

TEST(LauncherBridge, DigestTextAndRefusalNote) {
    VisitEnv env(nullptr);
    std::string dir = fresh_temp_dir("bridge_digest");
    CycGameDescriptor game{};
    std::string hex(64, 'a');
    game.image_sha256 = hex.c_str();
    cyc_descriptor_use(&game);
    const char* image = nullptr;
    int before = nes_lobby_return_count();
    cyc_launcher_note_refusal("peer refused");
    EXPECT_EQ(visit(dir + "/c.ini", &image, 0), 1);
    const QuiHostDesc* d = cyc_launcher_descriptor();
    ASSERT_EQ(d->sha256_count, 1);
    EXPECT_EQ(d->expected_sha256[0][31], 0xAA);
    EXPECT_STREQ(d->title, "NES");
    EXPECT_EQ(nes_lobby_return_count(), before + 1);
    EXPECT_STREQ(nes_lobby_last_return_reason(), "peer refused");

    hex[40] = 'g';  // one bad pair
    EXPECT_EQ(visit(dir + "/c.ini", &image, 0), 1);
    EXPECT_EQ(d->sha256_count, 0);
    EXPECT_EQ(nes_lobby_return_count(), before + 1);  // the note was used once

    game.title = nullptr;
    game.program_name = "game";
    EXPECT_EQ(visit(dir + "/c.ini", &image, 0), 1);
    EXPECT_STREQ(d->title, "game");
}

// The launcher's identity (header and window titles, ROM digest, lobby game
// name) follows the image it holds: the one remembered in rom.cfg when the
// run names none, then one chosen later; a file that is no image names no
// game in the titles and leaves the identity with the last image. Rooms
// compare what the image is: the same image under another file name is the
// same game to them.
TEST(LauncherBridge, IdentityFollowsTheLaunchersImage) {
    VisitEnv env("wait:2;quit");
    cyc_descriptor_use(nullptr);
    std::string dir = fresh_temp_dir("bridge_identity");
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(read_file(asm_image_path("cpu_base"), &bytes));
    const std::string space = dir + "/Space Game.nes", other = dir + "/Other Game.nes", notes = dir + "/notes.nes";
    const std::string copy = dir + "/space copy.nes";
    write_bytes(space, bytes);
    write_bytes(copy, bytes);
    bytes[20] ^= 1;
    write_bytes(other, bytes);
    std::ofstream(notes) << "only text\n";
    std::ofstream(dir + "/rom.cfg") << space << "\n";
    auto digest_of = [](const std::string& path) {
        std::vector<uint8_t> b;
        EXPECT_TRUE(read_file(path, &b));
        uint8_t d[32];
        qui_sha256(b.data(), b.size(), d);
        char hex[65];
        qui_hex_lower(d, 32, hex);
        return std::string(hex);
    };

    const char* image = nullptr;
    EXPECT_EQ(visit(dir + "/c.ini", &image, 0), 1);
    const QuiHostDesc* d = cyc_launcher_descriptor();
    ASSERT_NE(d->game_changed, nullptr);
    ASSERT_TRUE(d->lobby);
    const struct {
        const std::string* chosen;  // null: the visit's start
        const char* title;
        const std::string* image;
    } rows[] = {
        {nullptr, "Space Game", &space},
        {&other, "Other Game", &other},
        {&notes, "NES", &other},
        {&space, "Space Game", &space},
        {&copy, "space copy", &space},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.chosen ? *row.chosen : "the visit's start");
        if (row.chosen) d->game_changed(row.chosen->c_str());
        EXPECT_STREQ(d->title, row.title);
        ASSERT_NE(d->window_title, nullptr);
        EXPECT_EQ(std::string(d->window_title), std::string(row.title) + " - Launcher");
        const std::string digest = digest_of(*row.image);
        EXPECT_EQ(nes_rom_sha256_hex(), digest);
        const std::string game = "NES " + digest.substr(0, 12);
        EXPECT_EQ(vintrel_netplay_game(), game);
        EXPECT_EQ(qnet_lobby_state()->game_name, game);
    }
}

// The picker self-test ends a visit as a window that cannot open does.
TEST(LauncherBridge, PickerSelfTestFails) {
    VisitEnv env(nullptr);
    setenv("VINTREL_UI_PICKER_SELFTEST", "1", 1);
    const char* display = getenv("DISPLAY");
    std::string saved = display ? display : "";
    unsetenv("DISPLAY");
    std::string dir = fresh_temp_dir("bridge_selftest");
    const char* image = nullptr;
    EXPECT_EQ(visit(dir + "/c.ini", &image, 0), 2);
    // A visit without its window ends the program: the lobby client it
    // registered has left (a seat in a room is given back) and is closed.
    EXPECT_EQ(vintrel_netplay_provider(), nullptr);
    unsetenv("VINTREL_UI_PICKER_SELFTEST");
    if (display) setenv("DISPLAY", saved.c_str(), 1);
}

// PLAY is enabled only for the image whose headerless digest the descriptor
// lists; elsewhere the click does nothing and the script runs out (quit).
TEST(LauncherBridge, ListedDigestGatesPlay) {
    std::string dir = fresh_temp_dir("bridge_play");
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(read_file(asm_image_path("cpu_base"), &bytes));
    const std::string hex = headerless_sha256_hex(bytes);
    CycGameDescriptor game{};
    game.title = "Boltrunner";
    game.image_sha256 = hex.c_str();
    std::string good = dir + "/good.nes", other = dir + "/other.nes";
    write_bytes(good, bytes);
    bytes[20] ^= 1;
    write_bytes(other, bytes);
    {
        VisitEnv env(("wait:2;" + launcher_play_click() + ";wait:3").c_str());
        cyc_descriptor_use(&game);
        const char* image = good.c_str();
        EXPECT_EQ(visit(dir + "/c.ini", &image, 0), 0);
        EXPECT_EQ(std::string(image), good);
    }
    {
        VisitEnv env(("wait:2;" + launcher_play_click() + ";wait:3").c_str());
        cyc_descriptor_use(&game);
        const char* image = other.c_str();
        EXPECT_EQ(visit(dir + "/c.ini", &image, 0), 1);
        EXPECT_EQ(image, other.c_str());
    }
}

TEST(LauncherBridge, BiosCheckTable) {
    std::string dir = fresh_temp_dir("bridge_bios");
    std::vector<uint8_t> cart;
    ASSERT_TRUE(read_file(asm_image_path("cpu_base"), &cart));
    std::string cart_path = dir + "/c.nes";
    write_bytes(cart_path, cart);
    std::string disk = make_disk_image(dir);
    std::string wrong = dir + "/wrong.rom";
    write_bytes(wrong, std::vector<uint8_t>(8192, 0x11));
    QuiBiosVerdict v;

    EXPECT_EQ(cyc_launcher_bios_check(nullptr, nullptr, cart_path.c_str(), &v), 0);
    QuiBiosRequest none{nullptr, nullptr, nullptr, 0};
    ASSERT_EQ(cyc_launcher_bios_check(&none, nullptr, cart_path.c_str(), &v), 1);
    EXPECT_TRUE(v.ok);
    EXPECT_TRUE(v.optional);

    // --fds-bios given: a bad chosen file is refused with the check's words.
    QuiBiosRequest cli{wrong.c_str(), nullptr, nullptr, 0};
    ASSERT_EQ(cyc_launcher_bios_check(&cli, wrong.c_str(), disk.c_str(), &v), 1);
    EXPECT_FALSE(v.ok);
    EXPECT_STREQ(v.message, "Not the FDS BIOS: 8192 bytes, CRC BEAC2C52 (expected 8192 bytes, CRC 5E607DCF)");
    // Without a chosen file the --fds-bios one is checked, and named so.
    ASSERT_EQ(cyc_launcher_bios_check(&cli, nullptr, disk.c_str(), &v), 1);
    EXPECT_FALSE(v.ok);
    EXPECT_NE(strstr(v.message, "(--fds-bios, this run)"), nullptr) << v.message;

    // Without --fds-bios the chosen path takes the config.ini slot.
    ASSERT_EQ(cyc_launcher_bios_check(&none, wrong.c_str(), disk.c_str(), &v), 1);
    EXPECT_FALSE(v.ok);
    EXPECT_NE(strstr(v.message, "Not the FDS BIOS"), nullptr) << v.message;
    ASSERT_EQ(cyc_launcher_bios_check(&none, nullptr, disk.c_str(), &v), 1);
    EXPECT_STREQ(v.message, "No FDS BIOS selected");

    // A sidecar naming this file's CRC accepts it.
    std::ofstream(dir + "/wrong.toml") << "crc32 = \"0xBEAC2C52\"\nsize = 8192\n";
    ASSERT_EQ(cyc_launcher_bios_check(&none, wrong.c_str(), disk.c_str(), &v), 1);
    EXPECT_TRUE(v.ok);
    EXPECT_STREQ(v.message, "FDS BIOS OK (CRC BEAC2C52)");

    // The message stops at 159 characters.
    std::string long_path = dir + "/" + std::string(200, 'x') + ".rom";
    QuiBiosRequest long_cli{long_path.c_str(), nullptr, nullptr, 0};
    ASSERT_EQ(cyc_launcher_bios_check(&long_cli, nullptr, disk.c_str(), &v), 1);
    EXPECT_EQ(strlen(v.message), 159u);
}

// The chosen image is read once: the launcher's check and digests, the
// title, the room identity, the mods' ROM identity and the run all take that
// read. A file larger than any image is refused from its size: nothing of it
// is read, and each reader says why.
TEST(LauncherBridge, ChosenImageReadOnceAndHugeFileUnread) {
    std::string dir = fresh_temp_dir("bridge_read_once");
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(read_file(asm_image_path("cpu_base"), &bytes));
    const std::string hex = headerless_sha256_hex(bytes);
    CycGameDescriptor game{};  // no title: the room's game name is the image's digest
    game.image_sha256 = hex.c_str();
    const std::string good = dir + "/good.nes", big = dir + "/big.nes";
    write_bytes(good, bytes);
    wait_file_settled(good);
    write_bytes(big, {});
    ASSERT_EQ(truncate(big.c_str(), 1ll << 30), 0);  // truncate -s 1G big.nes

    const std::string play = "wait:2;" + launcher_play_click() + ";wait:3";
    for (const std::string* image_path : {&good, &big}) {
        SCOPED_TRACE(*image_path);
        const bool huge = image_path == &big;
        const uint64_t before = plat_image_bytes_read();
        {
            VisitEnv env(play.c_str());
            cyc_descriptor_use(&game);
            const char* image = image_path->c_str();
            // PLAY takes the listed image (its digest came from the one read)
            // and does nothing for the huge file.
            EXPECT_EQ(visit(dir + "/c.ini", &image, 0), huge ? 1 : 0);
        }
        char message[160] = "";
        EXPECT_EQ(cyc_launcher_image_check(image_path->c_str(), message, sizeof message), huge ? 0 : 1);
        EXPECT_EQ(nes_rom_hash_file(image_path->c_str()), huge ? 0 : 1);
        std::string identity, why;
        EXPECT_EQ(mod_rom_identity(*image_path, &identity, &why), !huge);
        EXPECT_FALSE(cyc_rom_is_disk_image(image_path->c_str()));
        CycImage run{};
        EXPECT_EQ(cyc_image_read(image_path->c_str(), &run), !huge);
        if (huge) {
            EXPECT_STREQ(message, "This file is too large to be an NES cartridge or disk image.");
            EXPECT_EQ(why, "selected image is larger than any iNES ROM or FDS disk image");
            EXPECT_STREQ(cyc_image_read_error(), "the file is larger than any cartridge or disk image");
        }
        cyc_image_release(&run);
        EXPECT_EQ(plat_image_bytes_read() - before, huge ? 0u : bytes.size());
    }
}
