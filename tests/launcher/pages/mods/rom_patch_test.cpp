// The ROM PATCH box of the Mods page over the NES cartridge descriptor of a
// real visit: choosing and clearing a patch file through the built-in
// browser, and the reason a refused PLAY leaves in it.
#include "body_frames.h"
#include "frame_fixture.h"
#include "launcher/model.h"
#include "launcher/page_ids.h"
#include "launcher/pages/pages.h"
#include "launcher/pages/widgets.h"
#include "support/launcher_files.h"
#include <gtest/gtest.h>
#include <string>

// Draws the patch box in headless frames over a visit's model, clicks its controls and compares
// the model with the text on screen. The model is the shared state: a click or a chosen file
// changes the path, the enabled flag or the status there, and the next frame shows it, so a frame
// is drawn before new text is read. The second test gets its status from PLAY in the full window,
// then draws the box alone over the same model.
TEST(RomPatchSection, BrowseThenClear) {
    FrameVisit v;
    v.m->desc.rom_patch_choice = 1;
    BuiltinBrowserOnly browser;
    // Captured by reference because the theme belongs to the frames inside b, which do not exist
    // yet. It must be set before the first b.frame(), or the section would draw with a null theme.
    const QuiTheme* theme = nullptr;
    Body b([&] { qui_rom_patch_section(v.m.get(), theme); });
    theme = b.f.theme();
    const ImU32 muted = packed(theme->colors[QUI_COL_MUTED]);
    b.frame();
    EXPECT_TRUE(b.shows("No patch selected")) << b.text;
    const QuiProbeRect* browse = b.f.probe("Browse...");
    const QuiProbeRect* clear = b.f.probe("Clear");
    ASSERT_TRUE(browse && clear);
    EXPECT_FLOAT_EQ(browse->x1 - browse->x0, 95);
    EXPECT_FLOAT_EQ(clear->x1 - clear->x0, 70);
    EXPECT_FLOAT_EQ(clear->y1 - clear->y0, 28);
    EXPECT_FLOAT_EQ(clear->x0 - browse->x1, 8);

    // Enabling without a file says what is missing.
    ASSERT_TRUE(b.f.click_probe("Enable ROM patch", b.draw));
    // The click is refused while the path is empty, so the flag stays 0.
    EXPECT_EQ(v.m->block.rom_patch_enabled, 0);
    b.frame();
    EXPECT_TRUE(b.shows("Select a patch file first.")) << b.text;
    EXPECT_TRUE(b.colours("rom_patch_status").count(packed(theme->colors[QUI_COL_ACCENT])));

    // The name is too long for the row, so the row is searched only for its tail and the tooltip
    // for the whole path.
    const std::string patch = v.dir.file("a_rather_long_name_for_a_patch_of_this_game_that_will_not_fit.ips");
    // An IPS header followed directly by the end marker: a well-formed patch with no records.
    put_file(patch, std::string("PATCH") + "EOF");
    ASSERT_TRUE(b.f.click_probe("Browse...", b.draw));
    ASSERT_TRUE(BuiltinBrowserOnly::serves(0, "Select ROM patch", {"*.ips", "*.ips32", "*.bps"}, "ROM patches"));
    ASSERT_TRUE(BuiltinBrowserOnly::choose(patch));
    EXPECT_EQ(std::string(v.m->block.rom_patch_path), patch);
    // The refused click left this at 0; choosing a file turns the patch on without another click.
    EXPECT_EQ(v.m->block.rom_patch_enabled, 1);
    b.frame();
    EXPECT_TRUE(b.shows("will_not_fit.ips")) << b.text;
    EXPECT_TRUE(b.colours("rom_patch_path").count(muted));
    EXPECT_EQ(b.f.probe("rom_patch_status"), nullptr);  // choosing a file clears the old status
    ASSERT_TRUE(b.hover("rom_patch_path"));
    EXPECT_TRUE(b.shows(patch)) << "the tooltip holds the whole path: " << b.text;

    ASSERT_TRUE(b.f.click_probe("Clear", b.draw));
    EXPECT_STREQ(v.m->block.rom_patch_path, "");
    EXPECT_STREQ(v.m->patch_status, "");
    b.frame();
    EXPECT_TRUE(b.shows("No patch selected")) << b.text;
    EXPECT_EQ(b.f.probe("rom_patch_status"), nullptr);
}

TEST(RomPatchSection, RefusedPlayShowsWhy) {
    FrameVisit v;
    v.m->desc.rom_patch_choice = 1;
    v.m->patch_note = "Patches apply to a clean copy of the game.";
    // Path and flag are set directly, without the browser, so PLAY is the step that meets the bad
    // file.
    v.m->block.rom_patch_enabled = 1;
    const std::string patch = v.dir.file("broken.ips");
    put_file(patch, std::string("not a patch"));
    snprintf(v.m->block.rom_patch_path, sizeof v.m->block.rom_patch_path, "%s", patch.c_str());
    std::string status;
    {
        // These frames end with the block, before Body sets up its own below; only the model and
        // the copied status carry over.
        LauncherFrames f;
        auto draw = f.window(v.m.get());
        f.frames(2, draw);
        ASSERT_TRUE(f.click_probe("##play", draw));
        // No action means the launcher did not start the game; it turned to the Mods page instead.
        EXPECT_EQ(v.m->action, 0);
        EXPECT_EQ(v.m->page, QUI_PAGE_MODS);
        status = v.m->patch_status;
        // An empty status would make the search for it below prove nothing.
        ASSERT_FALSE(status.empty());
    }
    const QuiTheme* theme = nullptr;
    Body b([&] { qui_rom_patch_section(v.m.get(), theme); });
    theme = b.f.theme();
    b.frame();
    EXPECT_TRUE(b.shows(status)) << b.text;
    EXPECT_TRUE(b.shows("Patches apply to a clean copy of the game.")) << b.text;
    EXPECT_TRUE(b.colours("rom_patch_status").count(packed(theme->colors[QUI_COL_ACCENT])));
}
