// The page test harness itself: headless frames with injected input and the
// probed rectangles, the descriptors of a real bridge visit and of the other
// consoles, and the two providers.
#include "launcher/model.h"
#include "launcher/page_ids.h"
#include "launcher/pages/probe.h"
#include "launcher/pages/ui_clock.h"
#include "mods/api.h"
#include "support/fixtures.h"
#include "support/launcher_descs.h"
#include "support/launcher_frames.h"
#include "support/launcher_mods.h"
#include "ui/imgui_compat.h"
#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace {

// A window with one probed button; counts its clicks.
struct OneButton {
    int clicks = 0;
    LauncherFrames::Draw draw() {
        // The closure holds this object's address, so the OneButton must outlive each frame drawn
        // with it. Closures from separate draw() calls share the one click count.
        return [this] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(400, 300));
            ImGui::Begin("##t", nullptr, ImGuiWindowFlags_NoDecoration);
            ImGui::SetCursorPos(ImVec2(100, 100));
            if (ImGui::Button("Press", ImVec2(120, 40))) clicks++;
            // Has to follow the button directly: the rectangle the tests expect is that of the
            // item just submitted.
            qui_probe("press");
            ImGui::End();
        };
    }
};

}  // namespace

TEST(LauncherFrames, InjectedClickOnProbedButtonIsSeen) {
    LauncherFrames f;
    OneButton b;
    // A frame has to be drawn before the lookup, since the probe exists only once the draw code
    // has run.
    f.frame(b.draw());
    const QuiProbeRect* r = f.probe("press");
    ASSERT_NE(r, nullptr);
    // The window sits at the origin, so the cursor position is also the screen position: 100 + 120
    // gives the right edge 220, and 100 + 40 the bottom edge 140.
    EXPECT_FLOAT_EQ(r->x0, 100);
    EXPECT_FLOAT_EQ(r->y0, 100);
    EXPECT_FLOAT_EQ(r->x1, 220);
    EXPECT_FLOAT_EQ(r->y1, 140);
    EXPECT_TRUE(f.click_probe("press", b.draw()));
    EXPECT_EQ(b.clicks, 1);
    // Outside the button, and a press without a release: no click.
    f.click(300, 250, b.draw());
    // The point (150, 120) lies inside 100..220 by 100..140. An ImGui button fires on release by
    // default, so three frames with the button held leave the count at 1 and the release makes it
    // 2.
    f.mouse_move(150, 120);
    f.mouse_button(0, true);
    f.frames(3, b.draw());
    EXPECT_EQ(b.clicks, 1);
    f.mouse_button(0, false);
    f.frame(b.draw());
    EXPECT_EQ(b.clicks, 2);
    EXPECT_FALSE(f.click_probe("missing", b.draw()));
}

TEST(LauncherFrames, ProbesOnlyWhileOnAndOnlyTheLastFrame) {
    LauncherFrames f;
    bool shown = true;
    // Captures by reference, so changing shown between frames changes what the next frame draws
    // and probes.
    auto draw = [&] {
        ImGui::Begin("##t");
        if (shown) {
            ImGui::Button("A");
            qui_probe("a");
        }
        ImGui::End();
    };
    f.frame(draw);
    ASSERT_NE(f.probe("a"), nullptr);
    shown = false;
    f.frame(draw);
    EXPECT_EQ(f.probe("a"), nullptr) << "a rectangle of an earlier frame";
    shown = true;
    // The button is shown again at this point, so an empty list can only come from probing being
    // off, not from a button that was not drawn.
    qui_probe_enable(false);
    f.frame(draw);
    EXPECT_TRUE(qui_probe_rects().empty());
    EXPECT_EQ(f.probe("a"), nullptr);
}

TEST(LauncherFrames, KeysTextAndClockReachTheFrame) {
    LauncherFrames f(1280, 720, nullptr, nullptr, 5000);
    // Both flags are set and not cleared by the draw code, so a key seen in a single frame of a
    // several-frame tap is still known afterwards.
    bool enter = false, ctrl = false;
    char buf[32] = "";
    auto draw = [&] {
        ImGui::Begin("##t");
        if (ImGui::IsNamedKeyPressed(ImGuiKey_Enter, false)) enter = true;
        if (ImGui::GetIO().KeyCtrl) ctrl = true;
        // Focus goes to the next widget, the text field. Asking only in the frame the window
        // appears avoids taking the focus again in each later frame.
        if (ImGui::IsWindowAppearing()) ImGui::SetKeyboardFocusHere();
        ImGui::InputText("##in", buf, sizeof buf);
        ImGui::End();
    };
    f.frames(3, draw);  // the focus request lands
    // One ASCII letter and one two-byte UTF-8 character: the field must hold the same three bytes,
    // not a code point cut to one byte.
    f.text("h\xC3\xA9");
    f.frames(2, draw);
    EXPECT_STREQ(buf, "h\xC3\xA9");
    f.key_tap(SDL_SCANCODE_RETURN, draw);
    EXPECT_TRUE(enter);
    f.key(SDL_SCANCODE_LCTRL, true);
    f.frame(draw);
    EXPECT_TRUE(ctrl);
    // Released again so that the modifier is not held during the timing frames below.
    f.key(SDL_SCANCODE_LCTRL, false);

    // The UI clock and the UI's own time move with the frames.
    f.set_step_ms(10);
    const int64_t t0 = f.clock_ms();
    EXPECT_EQ((int64_t)qui_ui_clock_ms(), t0);
    const double imgui0 = ImGui::GetTime();
    // At 10 ms a step, 400 ms is a whole 40 steps, so the clock can land exactly on t0 + 400.
    f.wait_ms(400, draw);
    EXPECT_EQ(f.clock_ms(), t0 + 400);
    EXPECT_EQ((int64_t)qui_ui_clock_ms(), t0 + 400);
    // ImGui adds up floating-point frame times, hence a tolerance of one millisecond instead of
    // equality.
    EXPECT_NEAR(ImGui::GetTime() - imgui0, 0.4, 1e-3);
}

// Every descriptor builds a model whose launcher window draws, and the
// header's Settings is a probed button that a click reaches.
TEST(LauncherDescs, DescriptorsOfTheBridgeAndTheConsoles) {
    std::string dir = fresh_temp_dir("pages_desc");
    auto cart = nes_cartridge_desc(dir);
    EXPECT_STREQ(cart->desc.console_id, "nes");
    EXPECT_STREQ(cart->desc.title, "Boltrunner");
    EXPECT_EQ(cart->desc.settings_path, dir + "/config.ini");
    EXPECT_EQ(cart->desc.rom_cfg_path, dir + "/rom.cfg");
    // Stops the test on an empty list, because the next check indexes the last label with count -
    // 1.
    ASSERT_GT(cart->desc.shortcut_count, 0);
    EXPECT_STREQ(cart->desc.shortcut_labels[cart->desc.shortcut_count - 1], "Player 2: Game R");
    // The descriptor points into the object that owns it, so that object must stay at its address
    // while the descriptor is in use.
    EXPECT_EQ(cart->desc.defaults_block, &cart->defaults);
    EXPECT_EQ(cart->desc.netplay, nullptr);
    EXPECT_EQ(cart->desc.mods_ops, nullptr);

    auto disk = nes_disk_desc(dir);
    EXPECT_STREQ(disk->desc.console_name, "FAMICOM DISK SYSTEM");
    EXPECT_EQ(disk->desc.image_pattern_count, 2);
    EXPECT_EQ(disk->desc.needs_bios, 1);
    EXPECT_EQ(disk->desc.bios_check_ctx, &disk->bios);
    EXPECT_EQ(disk->desc.shortcut_count, cart->desc.shortcut_count + 1) << "the disk row";

    struct Case {
        const char* console;
        const char* id;
        const char* name;
    } cases[] = {{"psx", "psx", "PLAYSTATION"},
                 {"n64", "n64", "NINTENDO 64"},
                 {"gba", "gba", "GAME BOY ADVANCE"},
                 {"snes", nullptr, "SUPER NINTENDO"}};
    for (const Case& c : cases) {
        auto d = platform_desc(c.console, dir);
        ASSERT_TRUE(d) << c.console;
        EXPECT_STREQ(d->desc.console_name, c.name);
        if (c.id) EXPECT_STREQ(d->desc.console_id, c.id);
        else EXPECT_EQ(d->desc.console_id, nullptr);
    }
    EXPECT_FALSE(platform_desc("atari", dir));

    // Moving the unique_ptrs moves only ownership; the descriptors stay where they are, and their
    // pointers into themselves remain valid.
    std::vector<std::unique_ptr<LauncherDesc>> all;
    all.push_back(std::move(cart));
    all.push_back(std::move(disk));
    for (const Case& c : cases) all.push_back(platform_desc(c.console, dir));
    for (const auto& d : all) {
        // Labels failures by console name, because console_id is null for the snes row.
        const char* id = d->desc.console_name;
        auto m = model_for(d->desc);
        LauncherFrames f(1280, 720, nullptr, d->desc.console_id);
        f.frames(2, f.window(m.get()));
        ASSERT_NE(f.probe("##play"), nullptr) << id;
        EXPECT_TRUE(f.click_probe("Settings", f.window(m.get()))) << id;
        EXPECT_EQ(m->page, QUI_PAGE_SETTINGS) << id;
    }
}

TEST(LauncherProviders, FakeNetplayReturnsSetValuesAndLogsCalls) {
    FakeNetplay fake;
    const VintrelNetplayOps& ops = fake.ops;
    const void* const* slots = (const void* const*)&ops;
    // Reads the table as an array of pointers, so an entry without a fake is reported by its
    // index. This relies on pointer-sized members; slot 0 is not checked.
    for (int i = 1; i < VINTREL_NETPLAY_SLOTS; i++) EXPECT_NE(slots[i], nullptr) << "slot " << i;

    // Unset values: zero, empty text, no row.
    EXPECT_EQ(ops.is_connected(ops.user), 0);
    EXPECT_STREQ(ops.lobby_url(ops.user), "");
    VintrelNetplayRoom room{};
    EXPECT_EQ(ops.room_at(ops.user, 0, &room), 0);

    VintrelNetplayRoom a{}, b{};
    snprintf(a.name, sizeof a.name, "first");
    snprintf(b.name, sizeof b.name, "second");
    // Links the row getter to its counting call: two rows make list_rooms return 2, room_at(1)
    // fill in "second" and room_at(2) return 0.
    fake.set_rows<VintrelNetplayRoom>("room_at", "list_rooms", {a, b});
    fake.ints["is_connected"] = 1;
    fake.texts["lobby_url"] = "ws://127.0.0.1:1";
    fake.texts["lan_address"] = "192.168.1.20";
    // One call can take three settings under its name: the text fills the buffer, the integer is
    // the return value, and the ".out" integer goes to the out parameter.
    fake.texts["swap_request_pending"] = "Nia";
    fake.ints["swap_request_pending"] = 1;
    fake.ints["swap_request_pending.out"] = 3;
    fake.variants = {{7, "classic"}};

    EXPECT_EQ(ops.is_connected(ops.user), 1);
    EXPECT_STREQ(ops.lobby_url(ops.user), "ws://127.0.0.1:1");
    EXPECT_EQ(ops.list_rooms(ops.user), 2);
    EXPECT_EQ(ops.room_at(ops.user, 1, &room), 1);
    EXPECT_STREQ(room.name, "second");
    EXPECT_EQ(ops.room_at(ops.user, 2, &room), 0);
    char small[8];
    ops.lan_address(ops.user, small, sizeof small);
    EXPECT_STREQ(small, "192.168");
    char name[16];
    // Starts at a value the fake does not supply, so the 3 checked below must have been written by
    // the call.
    int seat = -1;
    EXPECT_EQ(ops.swap_request_pending(ops.user, name, sizeof name, &seat), 1);
    EXPECT_STREQ(name, "Nia");
    EXPECT_EQ(seat, 3);
    int id = 0;
    EXPECT_STREQ(ops.variant_at(ops.user, 0, &id), "classic");
    EXPECT_EQ(id, 7);
    EXPECT_EQ(ops.variant_at(ops.user, 1, &id), nullptr);
    char bind[] = "0.0.0.0:7777";
    ops.create_room(ops.user, "Room \xC3\xA9", bind, nullptr, nullptr, 1, 2);
    ops.set_ready(ops.user, 1);

    // The log also counts the call made before the rows were set: indices 0, 1 and 2 in turn, so
    // entry 1 is room_at(1, *).
    EXPECT_EQ(fake.count("room_at"), 3);
    EXPECT_EQ(fake.calls_of("room_at")[1], "room_at(1, *)");
    // Of the two null arguments, the first is logged as null and the second as *, so the log does
    // not show what was passed in a * position.
    EXPECT_EQ(fake.calls_of("create_room")[0], "create_room(Room \xC3\xA9, 0.0.0.0:7777, null, *, 1, 2)");
    EXPECT_EQ(fake.calls.back(), "set_ready(1)");
    EXPECT_EQ(fake.calls_of("lan_address")[0], "lan_address(*)");
}

TEST(LauncherProviders, ModsCatalogCopyCanLoseSlots) {
    {
        TestModsProvider mods;
        // The package is put in the root before open(), and the catalog then lists it as its
        // single row.
        mods.root.add("speedy", "1.0.0", feature_table("fast"));
        ASSERT_EQ(mods.open(), "ok");
        ASSERT_NE(mods.ops.package_count, nullptr);
        EXPECT_EQ(mods.ops.package_count(mods.ops.context), 1);
        ModPackageRow row{};
        ASSERT_TRUE(mods.ops.package_row(mods.ops.context, 0, &row));
        EXPECT_STREQ(row.id, "speedy");
        // Clearing slots here must affect this provider's table alone; the catalog's own play
        // entry is checked next.
        mods.ops.play = nullptr;
        mods.ops.last_error = nullptr;
        EXPECT_NE(mod_catalog_page_ops()->play, nullptr) << "the copy, not the catalog's table";
    }
    EXPECT_EQ(mod_catalog_page_ops(), nullptr) << "closed with the provider";
}
