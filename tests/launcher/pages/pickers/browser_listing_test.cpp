// The built-in browser reads a folder once and keeps the listing: readings
// counted over frames (first showing, a change in the folder, Refresh, a new
// folder, a browser opened anew), names holding line ends drawn on one line,
// and a FIFO chosen as a file refused as "not a regular file".
#include "launcher/pages/pages.h"
#include "launcher/pages/pickers/picker.h"
#include "launcher/pages/probe.h"
#include "support/launcher_frames.h"
#include "support/temp_folder.h"
#include "ui/imgui_compat.h"
#include <gtest/gtest.h>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void touch(const std::string& path) { std::ofstream(path) << "x"; }

void open_at(const std::string& folder, int kind = 0) {
    qui_builtin_picker() = QuiBuiltinPicker{};
    QuiPickerRequest r;
    r.kind = kind;
    r.start_path = folder;
    r.on_done = [](const char*) {};
    qui_file_pick(nullptr, &r);
}

struct Browser {
    LauncherFrames f;
    LauncherFrames::Draw draw = [this] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(f.width(), f.height()));
        ImGui::Begin("##listing_test", nullptr, ImGuiWindowFlags_NoDecoration);
        qui_file_browser(nullptr, f.theme(), false);
        ImGui::End();
    };
    // Readings made over n frames.
    unsigned long readings(int n) {
        unsigned long before = qui_file_browser_listings();
        f.frames(n, draw);
        return qui_file_browser_listings() - before;
    }
};

struct BrowserListing : ::testing::Test {
    void TearDown() override { qui_builtin_picker() = QuiBuiltinPicker{}; }
};

}  // namespace

TEST_F(BrowserListing, ReadsTheFolderOnlyWhenItMayHaveChanged) {
    std::string dir = fresh_temp_dir("browser_listing");
    for (int i = 0; i < 50; i++) touch(dir + "/f" + std::to_string(i) + ".nes");
    mkdir((dir + "/sub").c_str(), 0755);
    open_at(dir);
    Browser b;
    EXPECT_EQ(b.readings(1), 1u) << "the first frame reads the folder";
    EXPECT_EQ(b.readings(120), 0u) << "two seconds of frames of an unchanged folder read nothing";

    usleep(20000);  // past the file system's time step
    touch(dir + "/a_new.nes");  // sorts first, so it is drawn
    EXPECT_EQ(b.readings(70), 1u) << "the check each second sees the folder changed";
    EXPECT_NE(b.f.probe("a_new.nes"), nullptr);

    unsigned long before = qui_file_browser_listings();
    ASSERT_TRUE(b.f.click_probe("Refresh", b.draw));
    EXPECT_EQ(qui_file_browser_listings() - before, 1u) << "Refresh reads it once";
    EXPECT_EQ(b.readings(30), 0u);

    before = qui_file_browser_listings();
    ASSERT_TRUE(b.f.click_probe("[Folder] sub", b.draw));
    b.f.frame(b.draw);
    EXPECT_EQ(qui_file_browser_listings() - before, 1u) << "a new folder is read once";
    EXPECT_EQ(b.readings(60), 0u);

    // Shown again after a pause: read afresh, not the listing of the last visit.
    touch(dir + "/sub/late.nes");
    b.f.wait_ms(2000, [] {});
    EXPECT_EQ(b.readings(1), 1u);
    EXPECT_NE(b.f.probe("late.nes"), nullptr);
}

TEST_F(BrowserListing, NamesWithLineEndsDrawOnOneLine) {
    std::string dir = fresh_temp_dir("browser_newline");
    touch(dir + "/two\nlines.nes");
    touch(dir + "/cr\rname.nes");
    open_at(dir);
    Browser b;
    b.readings(1);
    EXPECT_NE(b.f.probe("two?lines.nes"), nullptr);
    EXPECT_NE(b.f.probe("cr?name.nes"), nullptr);
    // The entry still chooses the file by its real name.
    ASSERT_TRUE(b.f.click_probe("two?lines.nes", b.draw));
    EXPECT_EQ(std::string(qui_builtin_picker().name), dir + "/two\nlines.nes");
}

TEST_F(BrowserListing, FifoChosenAsAFileIsRefused) {
    std::string dir = fresh_temp_dir("browser_fifo");
    std::string fifo = dir + "/game.nes";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    open_at(dir);
    QuiBuiltinPicker& st = qui_builtin_picker();
    snprintf(st.name, sizeof st.name, "%s", fifo.c_str());
    std::string chosen;
    EXPECT_FALSE(qui_picker_confirm(&chosen));
    EXPECT_STREQ(st.error, "That file cannot be opened: not a regular file.");
}
