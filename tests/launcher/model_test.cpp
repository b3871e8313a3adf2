// qui_model_init: descriptor copies, clamps and start values; qui_model_store.
#include "launcher/media_paths.h"
#include "launcher/model.h"
#include "launcher/model_init.h"
#include "launcher/profiles.h"
#include "online/netplay_ops.h"
#include "support/fixtures.h"
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace fs = std::filesystem;

namespace {

// Checks how qui_model_init builds a launcher model from a host descriptor, a settings block and a
// game path, and how qui_model_store hands the block back. The table rows each alter a zeroed
// descriptor and block, and then inspect the model made from them. Separate tests cover null
// inputs, the start values taken from a netplay provider, and the remembered game file.
// Descriptors hold plain pointers, so whatever a row points them at must still exist when init
// runs, after the row's setup has returned.
struct InitCase {
    const char* name;
    std::function<void(QuiHostDesc&, QuiSettingsBlock&)> setup;
    std::function<void(const QuiModel&)> check;
};

// Rows of a disc set for the disc-count cases.
QuiDiscEntry g_discs[10];

const InitCase kCases[] = {
    {"rewind interval 30 becomes 15", [](QuiHostDesc&, QuiSettingsBlock& b) { b.rewind_interval = 30; },
     [](const QuiModel& m) { EXPECT_EQ(m.block.rewind_interval, 15); }},
    {"rewind interval 7 becomes 15, buffer 120 becomes 50",
     [](QuiHostDesc&, QuiSettingsBlock& b) {
         // 7 lies closer to 4, which the next row shows is accepted, than to 15. The result is
         // therefore a fallback value and not a rounding to the nearest entry.
         b.rewind_interval = 7;
         b.rewind_buffer = 120;
     },
     [](const QuiModel& m) {
         EXPECT_EQ(m.block.rewind_interval, 15);
         EXPECT_EQ(m.block.rewind_buffer, 50);
     }},
    {"rewind values in their lists stay",
     [](QuiHostDesc&, QuiSettingsBlock& b) {
         // Both values differ from the fallbacks 15 and 50, so finding them unchanged shows they
         // were accepted.
         b.rewind_interval = 4;
         b.rewind_buffer = 200;
     },
     [](const QuiModel& m) {
         EXPECT_EQ(m.block.rewind_interval, 4);
         EXPECT_EQ(m.block.rewind_buffer, 200);
     }},
    {"max players 0 gives 2", [](QuiHostDesc& d, QuiSettingsBlock&) { d.console_name = "PLAYSTATION"; },
     [](const QuiModel& m) { EXPECT_EQ(m.max_players, 2); }},
    {"max players 12 gives 8",
     [](QuiHostDesc& d, QuiSettingsBlock&) {
         d.console_name = "PLAYSTATION";
         d.max_players = 12;
     },
     [](const QuiModel& m) {
         EXPECT_EQ(m.max_players, 8);
         // The seat numbers follow the clamped player count, not the descriptor's 12.
         EXPECT_EQ(m.online_seats, 8);
         EXPECT_EQ(m.net.host_seats, 8);
     }},
    {"max players clamped to the profile",
     [](QuiHostDesc& d, QuiSettingsBlock&) {
         d.console_name = "NINTENDO ENTERTAINMENT SYSTEM";
         // 8 passes the general cap seen in the row above, so the 4 has to come from the NES
         // profile.
         d.max_players = 8;
     },
     [](const QuiModel& m) { EXPECT_EQ(m.max_players, 4); }},
    {"disc set ends at an empty default path",
     [](QuiHostDesc& d, QuiSettingsBlock&) {
         g_discs[0] = {1, "Disc 1", "/d/a (Disc 1).cue"};
         g_discs[1] = {2, "Disc 2", ""};
         d.discs = g_discs;
         // Claims one row more than is filled in. Counting accepts row 0, meets the empty path in
         // row 1 and stops there, which gives 1.
         d.disc_count = 3;
     },
     [](const QuiModel& m) {
         EXPECT_EQ(m.disc_count, 1);
         EXPECT_EQ(m.disc_current, 0);
     }},
    {"ten disc rows count eight",
     [](QuiHostDesc& d, QuiSettingsBlock& b) {
         // Fills all ten entries, because the array is shared with the row above and still holds
         // its empty path.
         for (int i = 0; i < 10; i++) g_discs[i] = {i + 1, "Disc", "/d/disc.cue"};
         d.discs = g_discs;
         d.disc_count = 10;
         // Clamped against the eight counted discs, so it ends at index 7 and not at 9, the last
         // row supplied.
         b.current_disc = 12;
     },
     [](const QuiModel& m) {
         EXPECT_EQ(m.disc_count, 8);
         EXPECT_EQ(m.disc_current, 7);
     }},
    {"no discs: current -1", [](QuiHostDesc&, QuiSettingsBlock& b) { b.current_disc = 3; },
     [](const QuiModel& m) { EXPECT_EQ(m.disc_current, -1); }},
    {"seat range: minimum 0 means 2, seat count 0 becomes it",
     [](QuiHostDesc& d, QuiSettingsBlock&) { d.seat_max = 6; },
     [](const QuiModel& m) {
         // The correction lands in the model's own desc. The minimum is settled first, and the
         // block's zero seat count is then raised to it.
         EXPECT_EQ(m.desc.seat_min, 2);
         EXPECT_EQ(m.block.seat_count, 2);
     }},
    {"seat count above the maximum",
     [](QuiHostDesc& d, QuiSettingsBlock& b) {
         d.seat_min = 3;
         d.seat_max = 1;  // raised to the minimum
         // The range has to be put in order before the count is clamped: the maximum 1 becomes 3,
         // then 9 comes down to 3. Clamping against the raw maximum would give 1.
         b.seat_count = 9;
     },
     [](const QuiModel& m) {
         EXPECT_EQ(m.desc.seat_max, 3);
         EXPECT_EQ(m.block.seat_count, 3);
     }},
    {"zero shortcut codes take the defaults",
     [](QuiHostDesc& d, QuiSettingsBlock& b) {
         // Static because the descriptor keeps the pointer after this lambda returns. The twelve
         // entries not listed are zero.
         static const int32_t keys[16] = {41, 42, 43, 44};
         static const int32_t pads[16] = {1, 2, 3, 4};
         d.shortcut_rows = 1;
         // One less than the four nonzero defaults, so index 3 shows where filling the block
         // stops.
         d.shortcut_count = 3;
         d.shortcut_default_keys = keys;
         d.shortcut_default_pads = pads;
         // A code that is already set must survive, while its zero neighbours become 41 and 43.
         b.shortcut_keys[1] = 99;
         b.shortcut_pads[0] = 7;
     },
     [](const QuiModel& m) {
         EXPECT_EQ(m.block.shortcut_keys[0], 41);
         EXPECT_EQ(m.block.shortcut_keys[1], 99);
         EXPECT_EQ(m.block.shortcut_keys[2], 43);
         EXPECT_EQ(m.block.shortcut_keys[3], 0);  // beyond the row count
         EXPECT_EQ(m.block.shortcut_pads[0], 7);
         EXPECT_EQ(m.block.shortcut_pads[1], 2);
         // The default table is copied beyond the row count: index 3 holds 44 here although the
         // block's own code stays 0.
         EXPECT_EQ(m.shortcut_default_keys[3], 44);
     }},
    {"no shortcut defaults: the block's codes are the defaults",
     [](QuiHostDesc&, QuiSettingsBlock& b) { b.shortcut_keys[5] = 12; },
     [](const QuiModel& m) { EXPECT_EQ(m.shortcut_default_keys[5], 12); }},
    {"aspect mask 4 with index 1 gives 0",
     [](QuiHostDesc& d, QuiSettingsBlock& b) {
         // 4 is binary 100, so bit 2 is set and bit 1 is not. Index 1 is refused, and the fallback
         // 0 applies although bit 0 is clear as well.
         d.aspect_mask = 4;
         b.aspect_index = 1;
     },
     [](const QuiModel& m) { EXPECT_EQ(m.block.aspect_index, 0); }},
    {"aspect mask 4 keeps 21:9",
     [](QuiHostDesc& d, QuiSettingsBlock& b) {
         d.aspect_mask = 4;
         // An index beyond the range is brought down to 2, whose bit the mask contains, so it does
         // not fall back to 0.
         b.aspect_index = 7;
     },
     [](const QuiModel& m) { EXPECT_EQ(m.block.aspect_index, 2); }},
    {"renderer found by name",
     [](QuiHostDesc& d, QuiSettingsBlock& b) {
         static const char* names[] = {"sdl", "opengl", "vulkan"};
         d.renderer_choice = 1;
         d.renderer_names = names;
         d.renderer_count = 3;
         strcpy(b.renderer_name, "vulkan");
         // Contradicts the name on purpose: "vulkan" stands at position 2, and the name wins over
         // the stored index.
         b.renderer_index = 0;
     },
     [](const QuiModel& m) {
         EXPECT_EQ(m.block.renderer_index, 2);
         EXPECT_STREQ(m.block.renderer_name, "vulkan");
     }},
    {"unknown renderer name: first, name rewritten",
     [](QuiHostDesc& d, QuiSettingsBlock& b) {
         static const char* names[] = {"sdl", "opengl"};
         d.renderer_choice = 1;
         d.renderer_names = names;
         d.renderer_count = 2;
         strcpy(b.renderer_name, "gone");
     },
     [](const QuiModel& m) {
         EXPECT_EQ(m.block.renderer_index, 0);
         // The name is rewritten along with the index, so that the two describe the same renderer
         // again.
         EXPECT_STREQ(m.block.renderer_name, "sdl");
     }},
    {"renderer labels only: OpenGL when out of range",
     [](QuiHostDesc& d, QuiSettingsBlock& b) {
         // Without renderer_names there is nothing to match a stored name against. Index 5 is
         // outside the two labels, so the label containing OpenGL is picked, here index 1, ahead
         // of the first entry.
         static const char* labels[] = {"Software", "Fast OpenGL"};
         d.renderer_choice = 1;
         d.renderer_labels = labels;
         d.renderer_count = 2;
         b.renderer_index = 5;
     },
     [](const QuiModel& m) { EXPECT_EQ(m.block.renderer_index, 1); }},
    {"deadzone steps: 37 gives 35 for both players",
     [](QuiHostDesc& d, QuiSettingsBlock& b) {
         d.deadzone_steps = 1;
         b.deadzone[0] = 37;
         // Player two's value is not treated separately. On its own 90 would end at the upper
         // limit 50, as 70 does in the next row, but it takes player one's 35.
         b.deadzone[1] = 90;
     },
     [](const QuiModel& m) {
         EXPECT_EQ(m.block.deadzone[0], 35);
         EXPECT_EQ(m.block.deadzone[1], 35);
     }},
    {"deadzone steps: 70 gives 50",
     [](QuiHostDesc& d, QuiSettingsBlock& b) {
         d.deadzone_steps = 1;
         b.deadzone[0] = 70;
     },
     [](const QuiModel& m) { EXPECT_EQ(m.block.deadzone[0], 50); }},
    {"mouse: no sensitivity turns keyboard and mouse on",
     [](QuiHostDesc& d, QuiSettingsBlock&) { d.keyboard_mouse = 1; },
     [](const QuiModel& m) {
         // Zero sensitivity in the block counts as a mouse that was not set up yet, so the input
         // source, mouse look and a starting sensitivity are filled in together.
         EXPECT_EQ(m.block.input_source[0], 1);
         EXPECT_EQ(m.block.mouse_look, 1);
         EXPECT_FLOAT_EQ(m.block.mouse_sensitivity, 0.06f);
     }},
    {"mouse sensitivity clamped",
     [](QuiHostDesc& d, QuiSettingsBlock& b) {
         d.keyboard_mouse = 1;
         b.mouse_sensitivity = 3.0f;
     },
     [](const QuiModel& m) { EXPECT_FLOAT_EQ(m.block.mouse_sensitivity, 0.5f); }},
    {"gyro: 0 gives 1, 9 gives 4",
     [](QuiHostDesc& d, QuiSettingsBlock& b) {
         d.gyro = 1;
         b.gyro_sensitivity = 0;
     },
     [](const QuiModel& m) { EXPECT_FLOAT_EQ(m.block.gyro_sensitivity, 1.0f); }},
    {"gyro clamped to 4",
     [](QuiHostDesc& d, QuiSettingsBlock& b) {
         d.gyro = 1;
         b.gyro_sensitivity = 9;
     },
     [](const QuiModel& m) { EXPECT_FLOAT_EQ(m.block.gyro_sensitivity, 4.0f); }},
    {"ROM patch without the choice is cleared",
     [](QuiHostDesc&, QuiSettingsBlock& b) {
         // The descriptor is zeroed and so does not offer the patch choice. Flag, path and digest
         // have to go together, or a stale path or digest would stay in the block.
         b.rom_patch_enabled = 1;
         strcpy(b.rom_patch_path, "/p.ips");
         strcpy(b.patched_sha1, "abc");
     },
     [](const QuiModel& m) {
         EXPECT_EQ(m.block.rom_patch_enabled, 0);
         EXPECT_STREQ(m.block.rom_patch_path, "");
         EXPECT_STREQ(m.block.patched_sha1, "");
     }},
    {"window width and supersampling with their choices",
     [](QuiHostDesc& d, QuiSettingsBlock& b) {
         d.window_size_choice = 1;
         d.supersampling_choice = 1;
         d.vsync_choice = 1;
         // An arbitrary width ends at 960 instead of being kept. In the same row supersampling
         // comes down from 9 to 4, and vsync mode 0 is replaced by 1.
         b.window_width = 1000;
         b.supersampling = 9;
         b.vsync_mode = 0;
     },
     [](const QuiModel& m) {
         EXPECT_EQ(m.block.window_width, 960);
         EXPECT_EQ(m.block.supersampling, 4);
         EXPECT_EQ(m.block.vsync_mode, 1);
     }},
    {"lobby record cleared, memory-card slot flags 0/1",
     [](QuiHostDesc&, QuiSettingsBlock& b) {
         b.lobby_launch.valid = 1;
         // The sign decides, not whether the value is nonzero: -3 becomes 0 and 5 becomes 1.
         b.memcard_slot[0] = -3;
         b.memcard_slot[1] = 5;
     },
     [](const QuiModel& m) {
         EXPECT_EQ(m.block.lobby_launch.valid, 0);
         EXPECT_EQ(m.block.memcard_slot[0], 0);
         EXPECT_EQ(m.block.memcard_slot[1], 1);
     }},
    {"NES descriptor: title, noun, profile, labels",
     [](QuiHostDesc& d, QuiSettingsBlock&) {
         d.title = "Boltrunner";
         d.console_name = "NINTENDO ENTERTAINMENT SYSTEM";
         d.media_noun = "Disk";
         d.max_players = 2;
     },
     [](const QuiModel& m) {
         EXPECT_STREQ(m.title, "Boltrunner");
         EXPECT_STREQ(m.media_noun, "Disk");
         EXPECT_STREQ(m.profile->id, "nes");
         EXPECT_STREQ(m.labels.key[0][0], "Up");
         // Labels are filled for the fourth player too, although this descriptor allows two. The
         // pad label below checks the eighth.
         EXPECT_STREQ(m.labels.key[3][5], "Z");
         EXPECT_STREQ(m.labels.key[0][7], "A");
         EXPECT_STREQ(m.labels.key[0][8], "");  // past the profile's buttons
         EXPECT_STREQ(m.labels.alt_key[0][0], "(unbound)");
         EXPECT_STREQ(m.labels.pad[7][7], "(unbound)");
         EXPECT_EQ(m.page, 0);
         EXPECT_EQ(m.job_progress, -1);
         // No game path was given, so the file name and size hold placeholder texts instead of
         // empty strings.
         EXPECT_STREQ(m.game_file_name, "(none)");
         EXPECT_STREQ(m.game_size, "--");
     }},
};

// Runs each row against its own descriptor, block and model, so nothing carries over between rows
// except the contents of g_discs.
TEST(LauncherModelInit, Table) {
    for (const InitCase& c : kCases) {
        QuiHostDesc d{};
        // make_unique value-initialises the block, and the rows rely on the fields they leave
        // alone being zero.
        auto b = std::make_unique<QuiSettingsBlock>();
        c.setup(d, *b);
        auto m = std::make_unique<QuiModel>();
        qui_model_init(m.get(), b.get(), &d, "");
        // Attaches the row's name to any failure reported by the check below.
        SCOPED_TRACE(c.name);
        c.check(*m);
    }
}

// All three inputs may be null. The model then starts from the SNES profile with two players, and
// the rewind and network fields still get usable start values.
TEST(LauncherModelInit, NoDescriptor) {
    auto m = std::make_unique<QuiModel>();
    qui_model_init(m.get(), nullptr, nullptr, nullptr);
    EXPECT_STREQ(m->title, "Unknown Game");
    EXPECT_EQ(m->max_players, 2);
    EXPECT_STREQ(m->profile->id, "snes");
    EXPECT_STREQ(m->media_noun, "ROM");
    EXPECT_EQ(m->block.rewind_buffer, 50);
    EXPECT_EQ(m->block.rewind_interval, 15);
    EXPECT_STREQ(m->labels.key[0][11], "RShift");
    EXPECT_STREQ(m->net.direct_host_ip, "127.0.0.1");
    EXPECT_STREQ(m->net.direct_port, "7777");
    EXPECT_EQ(m->net.selected_room, -1);
    EXPECT_EQ(m->net.input_delay, 6);
    EXPECT_EQ(m->net.prediction, 10);
    EXPECT_EQ(m->net.rollback, 1);
    EXPECT_EQ(m->net.host_seats, 2);
}

// A provider table of our own: the real one comes with the lobby.
const char* fake_url(void*) { return "ws://127.0.0.1:9/lobby"; }
const char* fake_name(void*) { return "Rook"; }
int fake_in_room(void*) { return 1; }
int fake_delay(void*) { return 1; }  // below 2: the default stays
// High enough to replace the start value 6, unlike the 1 above.
int fake_delay4(void*) { return 4; }
int fake_rollback(void*) { return 0; }

// Initialises the same model four times, so the later steps also show that values from an earlier
// visit are replaced. Provider entries left null are treated as not supplied.
TEST(LauncherModelInit, OnlineStartValues) {
    VintrelNetplayOps p{};
    p.lobby_url = fake_url;
    p.player_name = fake_name;
    p.input_delay = fake_delay4;
    p.rollback_enabled = fake_rollback;
    QuiHostDesc d{};
    d.lobby = 1;
    d.netplay = &p;
    auto m = std::make_unique<QuiModel>();
    qui_model_init(m.get(), nullptr, &d, "");
    // There is no settings block here, so the name comes from the provider. The editable name and
    // the room name are then derived from it.
    EXPECT_STREQ(m->block.player_name, "Rook");
    EXPECT_STREQ(m->net.name_edit, "Rook");
    EXPECT_STREQ(m->net.lobby_url, "ws://127.0.0.1:9/lobby");
    EXPECT_STREQ(m->net.host_room_name, "Rook's Lobby");
    EXPECT_STREQ(m->net.preferred_port, "7777");
    EXPECT_STREQ(m->net.public_address, "Detecting...");
    EXPECT_EQ(m->net.input_delay, 4);
    EXPECT_EQ(m->net.rollback, 0);
    EXPECT_EQ(m->page, 0);

    // Returning after a LAN room's match: the LAN list's page with the room address.
    p.in_room = fake_in_room;
    p.input_delay = fake_delay;
    // The numbering differs between the two fields: open_online_page 2 asks for the LAN list,
    // which is net.mode 1, while 1 asks for the online list, which is net.mode 2.
    d.open_online_page = 2;
    // For a LAN return the message carries the room's address and ends up in lan_room_address.
    d.return_message = "127.0.0.1:7777";
    auto b = std::make_unique<QuiSettingsBlock>();
    // A name stored in the block takes precedence over the provider's "Rook".
    strcpy(b->player_name, "Mine");
    qui_model_init(m.get(), b.get(), &d, "");
    EXPECT_STREQ(m->block.player_name, "Mine");
    EXPECT_EQ(m->page, 3);
    EXPECT_EQ(m->net.lobby_connect_requested, 1);
    EXPECT_EQ(m->net.in_lan_room, 1);
    EXPECT_STREQ(m->net.lan_room_address, "127.0.0.1:7777");
    // The provider's 1 is refused and the start value 6 returns. The 4 from the first init must
    // not linger in the reused model.
    EXPECT_EQ(m->net.input_delay, 6);
    EXPECT_EQ(m->net.mode, 1) << "leaving the room goes back to the LAN list";

    // Not in a room (its host is gone): the LAN list, showing no room.
    p.in_room = nullptr;
    // The descriptor still asks for the LAN list and still carries the address. The missing
    // in_room entry alone decides that no room is shown.
    qui_model_init(m.get(), b.get(), &d, "");
    EXPECT_EQ(m->page, 3);
    EXPECT_EQ(m->net.in_lan_room, 0);
    EXPECT_EQ(m->net.mode, 1);

    // After an online room's match: the online list.
    p.in_room = fake_in_room;
    d.open_online_page = 1;
    d.return_message = nullptr;
    qui_model_init(m.get(), b.get(), &d, "");
    EXPECT_EQ(m->page, 3);
    // The provider reports a room again, but it is an online one, so the LAN flag stays 0.
    EXPECT_EQ(m->net.in_lan_room, 0);
    EXPECT_EQ(m->net.mode, 2);
}

// Covers which game file is chosen at start, and that storing the model writes both the settings
// and the remembered path.
TEST(LauncherModelInit, RememberedGameAndStore) {
    std::string dir = fresh_temp_dir("model");
    // A process-wide setting, so it must be in place before the first init and is put back at the
    // end for the tests that follow.
    qui_exe_dir_override((dir + "/exe").c_str());
    std::string game = dir + "/game.nes";
    { FILE* f = fopen(game.c_str(), "wb"); fputs("NES\x1a" "data", f); fclose(f); }
    // Holds the remembered path as one line. The newline written after it must not become part of
    // game_path.
    std::string cfg = dir + "/rom.cfg";
    { FILE* f = fopen(cfg.c_str(), "wb"); fprintf(f, "%s\n", game.c_str()); fclose(f); }
    QuiHostDesc d{};
    d.rom_cfg_path = cfg.c_str();
    // A named file stays chosen even when it cannot be opened; without one
    // the remembered image is.
    auto named = std::make_unique<QuiModel>();
    qui_model_init(named.get(), nullptr, &d, (dir + "/missing.nes").c_str());
    EXPECT_EQ(std::string(named->game_path), dir + "/missing.nes");
    auto m = std::make_unique<QuiModel>();
    qui_model_init(m.get(), nullptr, &d, "");
    EXPECT_TRUE(m->has_game);
    EXPECT_EQ(std::string(m->game_path), game);

    auto out = std::make_unique<QuiSettingsBlock>();
    m->block.volume = 77;
    // Removed after init has read it, so that finding the file again proves qui_model_store wrote
    // it.
    fs::remove(cfg);
    qui_model_store(m.get(), out.get());
    EXPECT_EQ(out->volume, 77);
    EXPECT_TRUE(fs::exists(cfg));  // no digest listed: the image is remembered
    qui_exe_dir_override(fs::current_path().c_str());  // the work folder again
}

}  // namespace
