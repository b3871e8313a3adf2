// The BIOS row, the two BIOS dialogs, the disc block and the BIOS and game
// file requests, over the NES disk-image descriptor of a real visit and the
// PlayStation descriptor. Shown texts are read from Dear ImGui's text log,
// colours from the vertices inside a probed rectangle.
#include "launcher/model.h"
#include "launcher/pages/pages.h"
#include "launcher/pages/pickers/picker.h"
#include "launcher/pages/probe.h"
#include "launcher/pages/widgets.h"
#include "launcher/shell/theme.h"
#include "body_frames.h"
#include "support/launcher_descs.h"
#include "support/launcher_frames.h"
#include "support/temp_folder.h"
#include "ui/imgui_compat.h"
#include <imgui_internal.h>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <set>
#include <string>

namespace {

// Writes a disk image into dir and builds a model with it as the chosen game. The descriptor goes
// out through keep, and callers declare that pointer before the model, so the model is destroyed
// first.
std::unique_ptr<QuiModel> disk_model(const std::string& dir, std::unique_ptr<LauncherDesc>* keep) {
    *keep = nes_disk_desc(dir);
    std::string image = nes_test_disk_image(dir + "/game.fds");
    return model_for((*keep)->desc, nullptr, image.c_str());
}

}  // namespace

TEST(BiosRow, NotSelectedRequiredAndLongPaths) {
    std::string dir = fresh_temp_dir("bios_row");
    std::unique_ptr<LauncherDesc> d;
    auto m = disk_model(dir, &d);
    ASSERT_STREQ(m->desc.bios_noun, "FDS BIOS");
    m->block.bios_path[0] = 0;
    m->bios_usable = false;
    // The theme belongs to the frames inside Body, so it can be fetched only after b exists. The
    // lambda captures the pointer by reference and therefore draws with the value assigned below.
    const QuiTheme* theme = nullptr;
    Body b([&] { qui_bios_row(m.get(), theme); });
    theme = b.f.theme();
    const ImU32 warning = packed(b.f.theme()->colors[QUI_COL_WARNING]);
    const ImU32 success = packed(b.f.theme()->colors[QUI_COL_SUCCESS]);

    // With no usable BIOS, a status text that is set is shown as it stands, in the warning colour.
    snprintf(m->bios_status, sizeof m->bios_status, "No FDS BIOS selected");
    b.frame();
    EXPECT_TRUE(b.shows("Not selected")) << b.text;
    EXPECT_TRUE(b.shows("No FDS BIOS selected")) << b.text;
    EXPECT_TRUE(b.colours("bios_status").count(warning));
    EXPECT_EQ(b.f.probe("Clear"), nullptr);  // nothing chosen, nothing to clear

    // An empty status makes the row word the state itself, here from the descriptor's noun "FDS
    // BIOS".
    m->bios_status[0] = 0;
    b.frame();
    EXPECT_TRUE(b.shows("FDS BIOS required")) << b.text;
    EXPECT_TRUE(b.colours("bios_status").count(warning));

    // The path is still empty, so a usable BIOS must have come from the search and not from a
    // choice.
    m->bios_usable = true;
    b.frame();
    EXPECT_TRUE(b.shows("Found automatically")) << b.text;
    EXPECT_TRUE(b.shows("FDS BIOS OK")) << b.text;
    EXPECT_TRUE(b.colours("bios_status").count(success));
    m->bios_rejected = true;  // the last choice was refused: never green
    b.frame();
    EXPECT_FALSE(b.colours("bios_status").count(success));
    EXPECT_TRUE(b.colours("bios_status").count(warning));

    // A long path keeps its end behind "…" and leaves room for the button.
    std::string longpath = "/start_of_path" + std::string(300, 'x') + "/disksys.rom";
    // The path is 14 + 300 + 12 = 326 characters, too wide for the row. The cut has to fall at the
    // front, because the file name at the end is what tells two choices apart.
    snprintf(m->block.bios_path, sizeof m->block.bios_path, "%s", longpath.c_str());
    b.frame();
    EXPECT_TRUE(b.shows("\xE2\x80\xA6")) << b.text;
    EXPECT_TRUE(b.shows("/disksys.rom")) << b.text;
    EXPECT_FALSE(b.shows("/start_of_path")) << b.text;
    const QuiProbeRect* path = b.f.probe("bios_path");
    const QuiProbeRect* button = b.f.probe("Select BIOS...");
    ASSERT_TRUE(path && button);
    // The shortened text must end at or before the left edge of the button, which keeps its full
    // 120 pixel width.
    EXPECT_LE(path->x1, button->x0);
    EXPECT_FLOAT_EQ(button->x1 - button->x0, 120);
    // Clear forgets the file; its tooltip names the BIOS.
    ASSERT_TRUE(b.hover("Clear"));
    EXPECT_TRUE(b.shows("Forget this file and look for FDS BIOS automatically (beside the game, then in bios/)."))
        << b.text;
    ASSERT_TRUE(b.f.click_probe("Clear", b.draw));
    EXPECT_STREQ(m->block.bios_path, "");
}

// Both dialogs are drawn in every frame and each appears only while its own flag in the model is
// set, so the test opens one by setting the flag and reads the flag back to see it closed.
TEST(BiosDialogs, GenerateNeedsAGameAndAPrepareJob) {
    std::string dir = fresh_temp_dir("bios_dialogs");
    auto d = platform_desc("psx", dir);
    ASSERT_TRUE(d);
    // Without a prepare job there is nothing that could generate a BIOS, which disables the button
    // and selects the first of the two tooltips.
    d->desc.jobs.prepare = nullptr;
    d->desc.jobs.prepare_progress = nullptr;
    auto m = model_for(d->desc);
    const QuiTheme* theme = nullptr;
    Body b([&] {
        qui_bios_switch_dialog(m.get(), theme);
        qui_bios_not_ready_dialog(m.get(), theme);
    });
    theme = b.f.theme();

    m->bios_switch_dialog = true;
    snprintf(m->bios_pending_path, sizeof m->bios_pending_path, "/bios/retail.bin");
    b.f.frames(3, b.draw);  // opened, sized, placed
    EXPECT_TRUE(b.shows("Selected:")) << b.text;
    EXPECT_TRUE(b.shows("/bios/retail.bin")) << b.text;
    ASSERT_TRUE(b.hover("Generate & rebuild"));
    EXPECT_TRUE(b.shows("Generate is unavailable (project/SDK not found).")) << b.text;
    // The click lands on the button's rectangle, so only the flag that stays set shows that the
    // press was ignored.
    ASSERT_TRUE(b.f.click_probe("Generate & rebuild", b.draw));
    EXPECT_TRUE(m->bios_switch_dialog);  // disabled: nothing ran
    ASSERT_TRUE(b.f.click_probe("Cancel", b.draw));
    EXPECT_FALSE(m->bios_switch_dialog);
    b.frame();
    EXPECT_EQ(b.f.probe("Cancel"), nullptr);  // closed with its flag

    // The tooltip without a game, with a prepare job.
    m = model_for(d->desc);
    // The stub only has to be non-null: with a job present, the absent game is the remaining
    // reason for a disabled button, and the tooltip changes to name it.
    m->desc.jobs.prepare = [](const char*, char*, int, char*, int) { return 0; };
    m->has_game = false;
    m->bios_not_ready_dialog = true;
    // An empty BIOS path is what the dialog reports as "OpenBIOS".
    m->block.bios_path[0] = 0;
    b.f.frames(3, b.draw);  // opened, sized, placed
    EXPECT_TRUE(b.shows("Current selection: OpenBIOS")) << b.text;
    ASSERT_TRUE(b.hover("Generate & rebuild"));
    EXPECT_TRUE(b.shows("Select a disc image first")) << b.text;
    ASSERT_TRUE(b.f.click_probe("Cancel", b.draw));
    EXPECT_FALSE(m->bios_not_ready_dialog);
}

TEST(DiscSection, VerdictsChecklistAndDiscChooser) {
    std::string dir = fresh_temp_dir("disc_section");
    auto d = platform_desc("psx", dir);
    ASSERT_TRUE(d);
    // The table ends with an entry of null pointers, which is not a disc: disc_count below is 2
    // for these three entries.
    static const QuiDiscEntry two[] = {{1, "Disc One", "/d1.cue"}, {2, "Disc Two", "/d2.cue"}, {0, nullptr, nullptr}};
    d->desc.lobby = 1;
    auto m = model_for(d->desc);
    QuiTheme theme_a, theme_b;
    qui_theme_for(&theme_a, "psx");
    qui_theme_for(&theme_b, "snes");
    // Drawing goes through this pointer, so assigning it changes the theme between frames without
    // a new Body.
    const QuiTheme* theme = &theme_a;
    Body b([&] { qui_disc_section(m.get(), theme, 400); });

    m->has_game = false;
    b.frame();
    EXPECT_TRUE(b.shows("No disc selected")) << b.text;
    EXPECT_FALSE(b.shows("Tracks"));

    m->has_game = true;
    // A reference into the model: later writes to c show in the next frame.
    QuiDiscCheck& c = m->disc_check;
    c = QuiDiscCheck{};
    snprintf(c.serial, sizeof c.serial, "SLUS-00001");
    // Verdict 3 reads as failed and verdict 1, further down, as verified. The other fields fill
    // the checklist rows independently of it.
    c.verdict = 3;
    c.iso_header_ok = 0;
    c.sbi_state = 1;
    c.track_count = 0;
    snprintf(c.track_message, sizeof c.track_message, "Audio tracks differ from the reference.");
    c.tracks_ok = 0;
    // The failure red is a fixed colour, not one of the theme's: the floats pack to 241, 82, 82,
    // and the loop expects that same value under two different themes.
    const ImU32 red = ImGui::ColorConvertFloat4ToU32(ImVec4(0.945f, 0.322f, 0.322f, 1.0f));
    for (const QuiTheme* t : {&theme_a, &theme_b}) {
        theme = t;
        b.frame();
        EXPECT_TRUE(b.shows("Disc verification failed")) << b.text;
        EXPECT_TRUE(b.colours("disc_verdict").count(red));
    }
    EXPECT_TRUE(b.shows("SLUS-00001"));
    EXPECT_TRUE(b.shows("Mismatch"));
    EXPECT_TRUE(b.shows("Missing"));
    EXPECT_TRUE(b.shows("Tracks"));  // no count but a message: the row reads "—"
    EXPECT_TRUE(b.shows("Audio tracks differ from the reference."));
    EXPECT_EQ(b.f.probe("##disc_selection"), nullptr);  // one disc: no chooser

    c.verdict = 1;
    c.iso_header_ok = 1;
    c.sbi_state = 0;
    c.track_count = 12;
    // track_message still holds the text from the failed check, so its absence below shows that
    // tracks_ok alone hides it.
    c.tracks_ok = 1;
    m->desc.discs = two;
    m->disc_count = 2;
    // disc_current is an index from zero, so 1 picks the second entry, "Disc Two", whose own
    // number is 2.
    m->disc_current = 1;
    b.frame();
    EXPECT_TRUE(b.shows("Disc verified")) << b.text;
    EXPECT_TRUE(b.colours("disc_verdict").count(packed(theme->colors[QUI_COL_SUCCESS])));
    EXPECT_TRUE(b.shows("N/A"));
    EXPECT_TRUE(b.shows("12"));
    EXPECT_FALSE(b.shows("Audio tracks differ"));  // tracks fine: no message
    EXPECT_TRUE(b.shows("Disc Selection"));
    EXPECT_TRUE(b.shows("Disc Two"));  // the preview is the current disc
    EXPECT_NE(b.f.probe("##disc_selection"), nullptr);

    // Without netplay the tracks row goes.
    m->desc.lobby = 0;
    b.frame();
    EXPECT_FALSE(b.shows("Tracks"));
}

TEST(BiosAndGameRequests, FiltersStartPathsAndCompletions) {
    std::string dir = fresh_temp_dir("bios_requests");
    std::unique_ptr<LauncherDesc> d;
    auto m = disk_model(dir, &d);
    // Accepts whatever file it is given, so the 8192 zero bytes written below can pass as a BIOS.
    m->desc.bios_check = [](void*, const char*, const char*, QuiBiosVerdict* v) {
        v->ok = 1;
        return 1;
    };
    // The picker state is shared by the whole process, so it is emptied first to drop what an
    // earlier test left in it.
    qui_builtin_picker() = QuiBuiltinPicker{};
    // No display: every request lands in the built-in browser.
    const char* display = getenv("DISPLAY");
    // Copied before unsetenv, since the pointer from getenv may not stay valid once the
    // environment changes.
    std::string old_display = display ? display : "";
    unsetenv("DISPLAY");
    std::string bios = dir + "/disksys.rom";
    std::ofstream(bios) << std::string(8192, '\0');

    qui_bios_file_pick(m.get(), "Select FDS BIOS", false);
    // Refers to the shared state itself, so st also shows each later request without being fetched
    // again.
    QuiBuiltinPicker& st = qui_builtin_picker();
    ASSERT_TRUE(st.open);
    EXPECT_STREQ(st.title, "Select FDS BIOS");
    EXPECT_EQ(st.patterns, (std::vector<std::string>{"*.rom", "*.bin", "*.*"}));
    EXPECT_EQ(st.filter_description, "Famicom Disk System BIOS");
    // Stands in for the user's choice: finishing with a path runs the request's completion, which
    // stores it in the model, and finishing with null is a cancel.
    qui_picker_finish(bios.c_str());
    EXPECT_EQ(std::string(m->block.bios_path), bios);

    // Without host patterns: the generic BIOS filter, starting at the chosen BIOS.
    m->desc.bios_patterns = nullptr;
    m->desc.bios_pattern_count = 0;
    // A null title falls back to the default one, and the last argument asks for the browser drawn
    // inline.
    qui_bios_file_pick(m.get(), nullptr, true);
    EXPECT_STREQ(st.title, "Select BIOS file");
    EXPECT_EQ(st.patterns, (std::vector<std::string>{"*.bin", "*.rom"}));
    EXPECT_EQ(st.filter_description, "BIOS image (.bin .rom)");
    EXPECT_TRUE(st.inline_browser);
    EXPECT_EQ(std::string(st.name), bios);
    qui_picker_finish(nullptr);  // cancelled: the choice stays
    EXPECT_EQ(std::string(m->block.bios_path), bios);

    // Game requests start at the chosen game, else at VINTREL_DISC_HINT.
    const char* pats[] = {"*.fds", nullptr, "*.nes"};
    // The null in the middle is skipped and does not end the list: a count of 3 yields two
    // patterns.
    QuiPickerRequest r;
    qui_game_pick_request(&r, m.get(), nullptr, pats, 3, "Disk image", false);
    EXPECT_EQ(r.title, "Select game file");
    EXPECT_EQ(r.patterns, (std::vector<std::string>{"*.fds", "*.nes"}));
    EXPECT_EQ(r.start_path, std::string(m->game_path));
    std::string hint = dir + "/hint.fds";
    std::ofstream(hint) << "x";
    setenv("VINTREL_DISC_HINT", hint.c_str(), 1);
    // The hint counts only while no game is chosen, so the path is emptied before asking again.
    m->game_path[0] = 0;
    qui_game_pick_request(&r, m.get(), "Select disk", pats, 3, nullptr, false);
    EXPECT_EQ(r.start_path, hint);
    setenv("VINTREL_DISC_HINT", dir.c_str(), 1);  // a folder is no hint
    qui_game_pick_request(&r, m.get(), "Select disk", pats, 3, nullptr, false);
    EXPECT_EQ(r.start_path, "");
    unsetenv("VINTREL_DISC_HINT");

    // A second valid image, distinct from the model's first game, so that the changed path proves
    // the completion ran.
    std::string other = nes_test_disk_image(dir + "/other.fds");
    qui_game_file_pick(m.get(), nullptr, pats, 3, "Disk image", false);
    ASSERT_TRUE(st.open);
    qui_picker_finish(other.c_str());
    EXPECT_EQ(std::string(m->game_path), other);
    qui_game_file_pick(m.get(), nullptr, pats, 3, "Disk image", false);
    qui_picker_finish(nullptr);  // cancelled: the game stays chosen
    EXPECT_EQ(std::string(m->game_path), other);
    EXPECT_TRUE(m->has_game);

    if (!old_display.empty()) setenv("DISPLAY", old_display.c_str(), 1);
}
