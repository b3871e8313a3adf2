// The first-run setup wizard over hosts that offer build jobs (the console
// descriptors with job callbacks of the test's own; a held job waits on a
// condition variable until the test lets it go): the console kind, the
// setup heading, the working screen's status cut, both screens and their
// moves, the disc list and the working screen.
#include "launcher/jobs.h"
#include "launcher/model.h"
#include "launcher/pages/pages.h"
#include "launcher/pages/pickers/picker.h"
#include "launcher/pages/setup/setup_rules.h"
#include "launcher/profiles.h"
#include "launcher/setting_ops.h"
#include "support/launcher_descs.h"
#include "support/temp_folder.h"
#include "body_frames.h"
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>
#include <vector>
#include <algorithm>

namespace {

// The job callbacks: each reports progress, then waits until released and
// returns the result set for it.
struct Hold {
    // Guards the flags and the result below, which the test thread and the job thread share; read
    // or write them only while holding it.
    std::mutex lock;
    std::condition_variable changed;
    // The condition hold_wait sleeps on. It stays true after a release, so a job that reaches the
    // wait later passes straight through until hold_reset clears it.
    bool released = false;
    bool entered = false;
    // What the job callbacks return: nonzero for success, 0 for failure, in which case they also
    // write a failure message.
    int result = 1;
};
Hold& hold() {
    static Hold* h = new Hold;  // outlives a job thread still waiting at exit
    return *h;
}
// Must run before the job starts: the release that ended an earlier test leaves released true, and
// a new job would then run through without being held. Setting the result under the same lock
// means the job thread sees flags and result together.
void hold_reset(int result) {
    std::lock_guard<std::mutex> g(hold().lock);
    hold().released = hold().entered = false;
    hold().result = result;
}
// Sets the flag under the lock and notifies after the inner block has dropped it, so the woken
// thread can take the mutex at once. Calling it with no job waiting, or twice, does no harm,
// because the flag and not the notification carries the release.
void hold_release() {
    {
        std::lock_guard<std::mutex> g(hold().lock);
        hold().released = true;
    }
    hold().changed.notify_all();
}
// Blocks the calling job until hold_release. The predicate is tested before sleeping, so an
// earlier release is not missed and a spurious wake-up does not end the wait. After 20 seconds it
// returns the set result anyway, which keeps a forgotten release from hanging the test run.
int hold_wait() {
    std::unique_lock<std::mutex> g(hold().lock);
    hold().entered = true;
    hold().changed.notify_all();
    hold().changed.wait_for(g, std::chrono::seconds(20), [] { return hold().released; });
    return hold().result;
}
// Releases a held job when a test ends, passed or failed.
struct HoldGuard {
    // Resets the shared state, so declare the guard before anything that can start a job. A result
    // of 0 makes the held job fail.
    explicit HoldGuard(int result = 1) { hold_reset(result); }
    // A failed ASSERT returns from the test early and skips its own hold_release; the destructor
    // still runs then and lets the job thread go.
    ~HoldGuard() { hold_release(); }
};

// Reports a quarter of the progress before it blocks, so the working screen has a value to show
// while the job is held. The message is written only when the result is 0.
int held_toolchain(int, const char*, char* message, int size, QuiJobProgressFn progress, QuiJobSlot* slot) {
    progress(slot, 0.25f, "Downloading portable cmake/clang\xE2\x80\xA6");
    const int ok = hold_wait();
    if (!ok) snprintf(message, size, "Download failed: no route to host.");
    return ok;
}
// Hands the input path back as the output path, so the prepared file is the very file the job was
// given. It does so on failure too, and reports no progress.
int held_prepare(const char* in, char* out, int out_size, char* message, int size, QuiJobProgressFn, QuiJobSlot*) {
    const int ok = hold_wait();
    snprintf(out, out_size, "%s", in);
    if (!ok) snprintf(message, size, "Prepare failed.");
    return ok;
}
// This answer to toolchain_check brings up the "Build tools" install page; toolchain_installed
// together with version_update brings up "Toolchain update" instead.
int toolchain_missing() { return 0; }
int toolchain_installed() { return 1; }
// Two different versions, so that an update is on offer; the update page prints them as
// "Installed: 1.0   Latest: 2.0".
int version_update(char installed[64], char available[64]) {
    snprintf(installed, 64, "1.0");
    snprintf(available, 64, "2.0");
    return 1;
}

// A host of the console with build jobs; adjust changes the descriptor
// before the model is built.
struct Wizard {
    // Tall enough for the PlayStation setup screen without scrolling.
    Body b{[this] { qui_first_run_setup(m.get(), b.f.theme()); }, 1280, 1100};
    std::string dir;
    std::unique_ptr<LauncherDesc> d;
    // Built last. The draw function of b reads m at draw time, so no frame may be drawn before the
    // constructor has filled it. Declared after d, it is also destroyed first, while the
    // descriptor it was built from still exists.
    std::unique_ptr<QuiModel> m;

    // The order matters: the defaults come first so that adjust can override them, and the model
    // comes last so that it is built from the final descriptor. Changing d->desc afterwards is not
    // the way to reach a running wizard; the tests write to m->desc for that.
    Wizard(const char* console, const std::function<void(QuiHostDesc&)>& adjust) {
        dir = fresh_temp_dir("setup_wizard");
        d = platform_desc(console, dir);
        QuiHostDesc& desc = d->desc;
        // Without the gate the wizard draws nothing, even with the job callbacks in place.
        desc.job_gate = 1;
        desc.jobs.prepare_progress = held_prepare;
        // Tests that want the "Confirm" headings and the generate button set this back to 0 in
        // adjust.
        desc.jobs.prepare_required = 1;
        desc.jobs.toolchain_ensure = held_toolchain;
        desc.jobs.toolchain_repo_name = "toolchain-repo";
        desc.jobs.toolchain_repo_url = "https://example.org/toolchain";
        desc.jobs.toolchain_releases_url = "https://example.org/toolchain/releases";
        desc.jobs.disc_tool_url = "https://example.org/disc-tool";
        if (adjust) adjust(desc);
        m = model_for(desc);
    }
    // Several frames by default, since a window that changes its content needs more than one frame
    // to reach its new size and position. Pass 1 where a test must show that a single frame is
    // enough.
    void frames(int n = 3) { b.f.frames(n, b.draw); }
    // Frames until the job ended (bounded).
    void finish_job() {
        // 500 rounds of 4 ms give the job at least two seconds. Call hold_release first: a job
        // that is still held may wait up to 20 seconds, and the loop can run out before that.
        for (int i = 0; i < 500 && m->job_busy; i++) {
            b.frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(4));
        }
        // In a helper ASSERT leaves only the helper, so after a failure here the calling test
        // carries on with its next line.
        ASSERT_FALSE(m->job_busy);
    }
    // A chosen, identified game the readiness tests accept.
    void choose_game() {
        // Writes the choice straight into the model, so no picker and no identification runs. The
        // sheet exists on disk, but the track it names does not.
        std::string game = dir + "/game.cue";
        std::ofstream(game) << "FILE \"game.bin\" BINARY\n";
        snprintf(m->game_path, sizeof m->game_path, "%s", game.c_str());
        m->has_game = true;
        snprintf(m->game_size, sizeof m->game_size, "1 KB");
        m->disc_check.verdict = 1;
        m->disc_check.accepted = 1;
        // Continue also needs a usable BIOS; with this false it is blocked with "BIOS check
        // required".
        m->bios_usable = true;
    }
    // False when the hover fails, without looking at the text; otherwise the text is searched
    // after the hover has drawn its frames.
    bool tooltip(const char* id, const std::string& text) { return b.hover(id) && b.shows(text); }
};

// No desktop picker: every request lands in the built-in browser.
struct NoDisplay {
    std::string old;
    // Tells a variable that was unset from one set to an empty string, since old is empty in both
    // cases; only the second is put back.
    bool had;
    NoDisplay() {
        const char* d = getenv("DISPLAY");
        had = d != nullptr;
        old = d ? d : "";
        unsetenv("DISPLAY");
        // Drops a request left open by an earlier test, which would otherwise pass for one made by
        // this test.
        qui_builtin_picker() = QuiBuiltinPicker{};
    }
    ~NoDisplay() {
        if (had) setenv("DISPLAY", old.c_str(), 1);
        qui_builtin_picker() = QuiBuiltinPicker{};
    }
};

// Dear ImGui keeps a window it has drawn before, so finding it by name does not mean it is on
// screen. Active limits the answer to windows of the current frame; 0 stands for not drawn.
float window_width(const char* name) {
    ImGuiWindow* w = ImGui::FindWindowByName(name);
    return w && w->Active ? w->Size.x : 0;
}

}  // namespace

// The kinds are 1 for PlayStation, 2 for Game Boy Advance, 3 for Super Nintendo and 0 for the
// rest. Matching ignores case and accepts a name inside a longer one. When two names occur the
// lower kind wins, as in "PSX GBA" giving 1 and "GBA SNES" giving 2. "GAME BOY" alone is not kind
// 2, and null counts as no name.
TEST(SetupRules, ConsoleKindOfNames) {
    const struct {
        const char* name;
        int kind;
    } cases[] = {
        {"PLAYSTATION", 1}, {"PlayStation", 1}, {"playstation 2 style", 1}, {"psx", 1}, {"PS1", 1},
        {"gba", 2}, {"Game Boy Advance", 2}, {"GAME BOY", 0}, {"snes", 3}, {"Super Nintendo", 3},
        {"\xE3\x82\xB9\xE3\x83\xBC\xE3\x83\x91\xE3\x83\xBC\xE3\x83\x95\xE3\x82\xA1\xE3\x83\x9F\xE3\x82\xB3\xE3\x83\xB3", 0},
        {"PSX GBA", 1}, {"GBA SNES", 2}, {"", 0}, {nullptr, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(qui_console_kind(c.name), c.kind) << (c.name ? c.name : "null");
}

// The flags go to qui_setup_heading in the order g, r, b. With g and r set the rebuild heading
// wins; g without r gives a "Confirm" heading, where b decides whether the BIOS is mentioned;
// without g it is "Setup required". The kind then selects the wording of the text.
TEST(SetupRules, HeadingMatrixFirstMatchWins) {
    const struct {
        int kind;
        bool g, r, b;
        const char* heading;
        const char* text;
    } cases[] = {
        {1, true, true, true, "Rebuild required for this BIOS", "Boltrunner was built against a different BIOS."},
        {1, true, false, true, "Confirm BIOS and Disc", "Select a PlayStation BIOS (or keep OpenBIOS) and a "
                                                         "Redump-style .cue with sibling .bin tracks so Boltrunner"},
        {0, true, false, true, "Confirm BIOS and Disc", "Confirm a BIOS image and a playable Disc below \xE2\x80\x94"},
        {0, true, false, false, "Confirm Disc", "Confirm a playable Disc below \xE2\x80\x94 the previous pick"},
        {1, false, false, true, "Setup required", "Boltrunner needs a Disc to launch. You must legally own the dumps."},
        {2, false, false, true, "Setup required", "Boltrunner needs a Game Boy Advance BIOS dump and a playable Disc"},
        {3, false, false, true, "Setup required", "Boltrunner needs a playable Super Nintendo Disc before"},
        {3, false, false, false, "Setup required", "Boltrunner needs a playable Super Nintendo Disc before"},
        {0, false, false, true, "Setup required", "Boltrunner needs a BIOS image and a playable Disc before"},
        {1, false, false, false, "Setup required", "Boltrunner needs a playable Disc before you can launch. Pick your "
                                                   "file below (you must legally own this dump)."},
    };
    for (const auto& c : cases) {
        QuiSetupHeading h = qui_setup_heading(c.kind, c.g, c.r, c.b, "Boltrunner", "Disc");
        EXPECT_EQ(h.heading, c.heading) << c.kind << c.g << c.r << c.b;
        // The heading must match exactly, the text only has to contain the given piece, so the
        // rest of a sentence may change without touching the table.
        EXPECT_NE(h.text.find(c.text), std::string::npos) << h.text;
    }
    // An empty title and noun read "this game" and "ROM".
    QuiSetupHeading h = qui_setup_heading(0, false, false, false, "", nullptr);
    // rfind with position 0 can match only at the start, so this tests that the text begins with
    // the phrase.
    EXPECT_EQ(h.text.rfind("this game needs a playable ROM before", 0), 0u) << h.text;
}

TEST(SetupRules, StatusCutToTwoLinesOnWholeCharacters) {
    LauncherFrames f;
    const std::string ellipsis = "\xE2\x80\xA6";
    // One sample of plain words and two that mix long runs without spaces with characters of two,
    // three and four bytes, so that cuts fall near multi-byte sequences and not only at spaces.
    const std::string texts[] = {
        "Compiling translation units for the generated sources of the disc image, then linking the game binary "
        "with the portable toolchain and verifying every digest against the identity table of the game.",
        std::string(60, 'x') + "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9 caf\xC3\xA9 " + std::string(40, 'y') +
            std::string(30 * 2, 'z'),
        std::string(50, 'a') + std::string("\xE6\xBC\xA2\xE5\xAD\x97\xE6\xBC\xA2\xE5\xAD\x97") + std::string(70, 'b') +
            "\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80" + std::string(80, 'c'),
    };
    // The measuring needs a current font, which Dear ImGui has only inside a frame, so the checks
    // run in the draw callback.
    f.frame([&] {
        const float line = ImGui::GetFontSize();
        for (float width : {120.0f, 200.0f, 333.0f, 432.0f}) {
            for (const std::string& text : texts) {
                const std::string cut = qui_setup_status_fit(text.c_str(), width);
                // Height of the text wrapped at width. Two lines measure twice the font size,
                // which is what the limits below compare against.
                auto height = [&](const std::string& s) {
                    return ImGui::CalcTextSize(s.c_str(), s.c_str() + s.size(), false, width).y;
                };
                // Makes sure the sample really needs a third line at this width; a text that fits
                // would come back without an ellipsis and the checks below would not apply.
                ASSERT_GT(height(text), line * 2.5f) << "needs more than two lines at " << width;
                ASSERT_GE(cut.size(), ellipsis.size());
                ASSERT_EQ(cut.substr(cut.size() - ellipsis.size()), ellipsis) << cut;
                // What is left without the three-byte ellipsis must be an unchanged beginning of
                // the text.
                const std::string prefix = cut.substr(0, cut.size() - ellipsis.size());
                ASSERT_EQ(text.compare(0, prefix.size(), prefix), 0) << cut;
                EXPECT_LE(height(cut), line * 2 + 0.5f) << cut << " at " << width;
                // Never inside a sequence; one more character no longer fits.
                const unsigned char next = (unsigned char)text[prefix.size()];
                EXPECT_NE(next & 0xC0, 0x80) << cut;
                // Steps over one whole character: past its first byte, then past its continuation
                // bytes. For a three-byte character after a prefix of 50 bytes, more goes from 51
                // to 53. Adding that character must overflow two lines, which proves the cut is as
                // long as it can be.
                size_t more = prefix.size() + 1;
                while (more < text.size() && ((unsigned char)text[more] & 0xC0) == 0x80) more++;
                EXPECT_GT(height(text.substr(0, more) + ellipsis), line * 2 + 0.5f) << cut << " at " << width;
            }
        }
        EXPECT_EQ(qui_setup_status_fit("Short status.", 300), "Short status.");
    });
    // The match respects case. "WARNING" counts only at the start of the status, while "DO NOT" is
    // also found further in.
    for (const char* warn : {"WARNING: x", "Building \xE2\x80\x94 DO NOT unplug", "Do not close the window"})
        EXPECT_TRUE(qui_setup_status_warning(warn)) << warn;
    for (const char* plain : {"Working\xE2\x80\xA6", "warning: lower case", "do not close", "A WARNING later"})
        EXPECT_FALSE(qui_setup_status_warning(plain)) << plain;
}

// The host does not ask for a toolchain, so the wizard starts on the setup screen and has no
// earlier step to go back to.
TEST(SetupScreens, WithoutToolchainStepTheSetupScreenOpensAndQuitQuits) {
    Wizard w("psx", nullptr);
    ASSERT_TRUE(w.m->wizard_open);  // no game chosen
    w.frames();
    EXPECT_TRUE(w.b.shows("Setup required")) << w.b.text;
    EXPECT_TRUE(w.b.shows("1. PlayStation BIOS (optional)")) << w.b.text;
    EXPECT_TRUE(w.b.shows("2. Disc image")) << w.b.text;
    EXPECT_TRUE(w.b.shows("3. Generate from disc")) << w.b.text;
    EXPECT_FALSE(w.b.shows("Build tools"));
    EXPECT_EQ(w.b.f.probe("setup_back"), nullptr);
    EXPECT_FLOAT_EQ(window_width("First-run setup"), 640);
    ASSERT_TRUE(w.b.f.click_probe("setup_quit", w.b.draw));
    EXPECT_EQ(w.m->action, 2);

    // The NES host of this program offers no build jobs: nothing is drawn.
    w.m->action = 0;
    // Changes the model's own descriptor while the wizard is running: the gate is read while
    // drawing, so the screen disappears without the model being rebuilt.
    w.m->desc.job_gate = 0;
    w.frames(2);
    EXPECT_EQ(w.b.f.probe("setup_quit"), nullptr);
    EXPECT_FALSE(w.b.shows("Setup required"));
}

// Walks from the toolchain page (step 0) through a held install job to the setup screen (step 1)
// and back. The job has to stay held until the working screen has been checked.
TEST(SetupScreens, ToolchainInstallRunsTheWorkingScreenAndBackReturns) {
    HoldGuard held;
    NoDisplay no_display;
    Wizard w("psx", [](QuiHostDesc& d) {
        d.jobs.toolchain_required = 1;
        d.jobs.toolchain_check = toolchain_missing;
    });
    ASSERT_EQ(w.m->wizard_step, 0);
    w.frames();
    EXPECT_TRUE(w.b.shows("Build tools")) << w.b.text;
    EXPECT_TRUE(w.b.shows("Boltrunner builds game sources on your machine.")) << w.b.text;
    EXPECT_EQ(w.b.f.probe("tc_versions"), nullptr);  // nothing installed, nothing known
    ASSERT_NE(w.b.f.probe("tc_repo"), nullptr);
    EXPECT_TRUE(w.tooltip("tc_repo", "https://example.org/toolchain"));
    // Neither download nor zip: Next is disabled and says why.
    ASSERT_NE(w.b.f.probe("tc_zip_path"), nullptr);
    EXPECT_TRUE(w.tooltip("tc_next", "Enable automatic download or select a toolchain zip")) << w.b.text;
    // The click helper returns true for a disabled button as well: it tells that the item was
    // there to click, not that the click did anything. Only job_busy shows that no job started.
    ASSERT_TRUE(w.b.f.click_probe("tc_next", w.b.draw));
    EXPECT_FALSE(w.m->job_busy);

    // Browse zip opens the built-in browser inside the wizard, 720 wide.
    ASSERT_TRUE(w.b.f.click_probe("Browse zip##tc", w.b.draw));
    w.frames();
    EXPECT_TRUE(qui_builtin_picker().open && qui_builtin_picker().inline_browser);
    EXPECT_STREQ(qui_builtin_picker().title, "Select cmake-clang-v1 toolchain zip");
    EXPECT_EQ(qui_builtin_picker().patterns, std::vector<std::string>{"*.zip"});
    EXPECT_FLOAT_EQ(window_width("First-run setup"), 720);
    // A planted message, to show that answering the picker clears an earlier error; the same is
    // done below for the download checkbox.
    snprintf(w.m->error, sizeof w.m->error, "old error");
    // Answers the open request as if the player had picked this path. The file is never created,
    // so the path is stored without a look at the disk.
    qui_picker_finish((w.dir + "/tools.zip").c_str());
    w.frames();
    EXPECT_STREQ(w.m->toolchain_zip, (w.dir + "/tools.zip").c_str());
    EXPECT_STREQ(w.m->error, "");
    EXPECT_FLOAT_EQ(window_width("First-run setup"), 640);

    // Automatic download: the zip row goes; Next starts the job and the
    // working screen replaces the wizard in the same frame.
    snprintf(w.m->error, sizeof w.m->error, "old error");
    ASSERT_TRUE(w.b.f.click_probe("tc_auto", w.b.draw));
    EXPECT_TRUE(w.m->toolchain_auto_download);
    EXPECT_STREQ(w.m->error, "");
    w.frames();  // the window shrinks and centres again
    EXPECT_EQ(w.b.f.probe("tc_zip_path"), nullptr);
    ASSERT_TRUE(w.b.f.click_probe("tc_next", w.b.draw));
    EXPECT_TRUE(w.m->job_busy);
    EXPECT_NE(w.b.f.probe("setup_working_title"), nullptr);
    w.frames();
    // The job is waiting in hold_wait, so the working screen cannot close while these lines are
    // checked.
    EXPECT_TRUE(w.b.shows("Installing build tools")) << w.b.text;
    EXPECT_TRUE(w.b.shows("Please wait \xE2\x80\x94 Boltrunner is working. Do not close this window.")) << w.b.text;
    EXPECT_EQ(w.b.f.probe("tc_next"), nullptr);
    hold_release();
    w.finish_job();
    w.frames();
    EXPECT_EQ(w.m->wizard_step, 1);
    EXPECT_TRUE(w.b.shows("Setup required")) << w.b.text;
    EXPECT_TRUE(w.b.shows("Build tools ready")) << w.b.text;

    ASSERT_TRUE(w.b.f.click_probe("setup_back", w.b.draw));
    EXPECT_EQ(w.m->wizard_step, 0);
    // Going back clears the status, so "Build tools ready" does not stay on the page that offers
    // the install.
    EXPECT_STREQ(w.m->status, "");
    w.frames();
    EXPECT_TRUE(w.b.shows("Build tools")) << w.b.text;
}

// Skip starts no job: it keeps the toolchain marked as present, records the skip and moves on to
// the setup screen. No HoldGuard is needed for that reason. Going back takes the skip away, so the
// update is offered again.
TEST(SetupScreens, UpdateModeSkipKeepsTheInstall) {
    Wizard w("psx", [](QuiHostDesc& d) {
        d.jobs.toolchain_required = 1;
        d.jobs.toolchain_check = toolchain_installed;
        d.jobs.version = version_update;
    });
    ASSERT_EQ(w.m->wizard_step, 0);
    const ImU32 warning = packed(w.b.f.theme()->colors[QUI_COL_WARNING]);
    w.frames();
    EXPECT_TRUE(w.b.shows("Toolchain update")) << w.b.text;
    EXPECT_TRUE(w.b.shows("Installed: 1.0   Latest: 2.0")) << w.b.text;
    EXPECT_TRUE(w.b.colours("tc_versions").count(warning));
    EXPECT_TRUE(w.tooltip("tc_skip", "Keep the installed toolchain for this session."));
    ASSERT_TRUE(w.b.f.click_probe("tc_skip", w.b.draw));
    EXPECT_FALSE(w.m->job_busy);
    EXPECT_TRUE(w.m->toolchain_present);
    EXPECT_TRUE(w.m->toolchain_update_skipped);
    w.frames();
    EXPECT_TRUE(w.b.shows("Setup required")) << w.b.text;
    EXPECT_TRUE(w.b.shows("Keeping current toolchain")) << w.b.text;
    ASSERT_TRUE(w.b.f.click_probe("setup_back", w.b.draw));
    w.frames();
    EXPECT_FALSE(w.m->toolchain_update_skipped);
    EXPECT_TRUE(w.b.shows("Toolchain update")) << w.b.text;
}

// qui_setup_continue_block returns the first reason that applies, or an empty string when setup
// can continue. The order is running job, BIOS that needs a rebuild, unusable BIOS, then disc
// layout.
TEST(SetupScreens, ConfirmTooltipsInOrder) {
    Wizard w("psx", [](QuiHostDesc& d) {
        d.jobs.prepare_required = 0;  // generate available: "Confirm BIOS and Disc"
        d.lobby = 1;
    });
    QuiModel& m = *w.m;
    w.frames();
    EXPECT_TRUE(w.b.shows("Confirm BIOS and Disc")) << w.b.text;
    EXPECT_EQ(w.b.f.probe("setup_prepare"), nullptr);  // generate replaces the prepare block
    EXPECT_TRUE(w.tooltip("setup_continue", "Select a Disc first")) << w.b.text;

    // Each state fixes the reason before it; the next one shows.
    w.choose_game();
    // Several blocks are set at once and then lifted one by one, so each check shows which reason
    // takes precedence and not merely that a reason exists.
    m.bios_usable = false;
    m.bios_needs_rebuild = true;
    m.job_busy = true;
    EXPECT_EQ(qui_setup_continue_block(&m), "Wait for the current job to finish");
    m.job_busy = false;
    EXPECT_EQ(qui_setup_continue_block(&m), "Generate & rebuild with this BIOS first, or switch to OpenBIOS");
    m.bios_needs_rebuild = false;
    EXPECT_EQ(qui_setup_continue_block(&m), "BIOS check required");
    w.frames();
    EXPECT_TRUE(w.tooltip("setup_continue", "BIOS check required")) << w.b.text;
    m.bios_usable = true;
    m.disc_check.accepted = 0;
    EXPECT_EQ(qui_setup_continue_block(&m), "Disc mount / track layout not accepted");
    m.desc.lobby = 0;  // without netplay the track layout does not block
    EXPECT_EQ(qui_setup_continue_block(&m), "");
    w.frames();
    ASSERT_TRUE(w.b.f.click_probe("setup_continue", w.b.draw));
    EXPECT_FALSE(m.wizard_open);
    w.frames();
    EXPECT_EQ(w.b.f.probe("setup_continue"), nullptr);
}

// With continue_automatically there is no Continue button; the wizard closes itself on a frame
// where nothing blocks it. A pending action holds it open even though the game is ready, and one
// frame after the action is cleared it is gone.
TEST(SetupScreens, ContinueAutomaticallyClosesOnceSetupCanContinue) {
    Wizard w("psx", [](QuiHostDesc& d) {
        d.jobs.prepare_required = 0;
        d.jobs.continue_automatically = 1;
    });
    w.frames();
    EXPECT_TRUE(w.m->wizard_open);  // nothing chosen yet
    EXPECT_EQ(w.b.f.probe("setup_continue"), nullptr);
    w.choose_game();
    w.m->action = 3;  // a restart is on its way: stay
    w.frames();
    EXPECT_TRUE(w.m->wizard_open);
    w.m->action = 0;
    w.frames(1);
    EXPECT_FALSE(w.m->wizard_open);
}

TEST(SetupScreens, RebuildNeededOffersGenerateAndOpenBios) {
    Wizard w("psx", [](QuiHostDesc& d) { d.jobs.prepare_required = 0; });
    w.choose_game();
    // A path in bios_path stands for a BIOS of the player's own, an empty one for the bundled
    // OpenBIOS. That is why the switch below is checked by the path becoming empty.
    snprintf(w.m->block.bios_path, sizeof w.m->block.bios_path, "%s/retail.bin", w.dir.c_str());
    w.m->bios_needs_rebuild = true;
    snprintf(w.m->bios_status, sizeof w.m->bios_status, "Retail BIOS not compiled in.");
    const ImU32 warning = packed(w.b.f.theme()->colors[QUI_COL_WARNING]);
    w.frames();
    EXPECT_TRUE(w.b.shows("Rebuild required for this BIOS")) << w.b.text;
    EXPECT_TRUE(w.b.colours("setup_bios_status").count(warning));
    EXPECT_EQ(w.b.f.probe("setup_continue"), nullptr);
    ASSERT_NE(w.b.f.probe("setup_generate"), nullptr);
    EXPECT_TRUE(w.tooltip("setup_openbios", "Play now with the bundled OpenBIOS (no rebuild)."));
    EXPECT_TRUE(w.tooltip("Use OpenBIOS##setup", "Switch to bundled OpenBIOS (no rebuild)."));
    ASSERT_TRUE(w.b.f.click_probe("setup_openbios", w.b.draw));
    EXPECT_STREQ(w.m->block.bios_path, "");
    w.frames();
    EXPECT_TRUE(w.tooltip("Use OpenBIOS##setup", "OpenBIOS is already selected."));
}

// With prepare_uses_game the job runs on the game already chosen, so the button opens no picker
// and stays blocked until there is a game.
TEST(SetupScreens, PrepareOnTheChosenGameStartsTheWorkingScreen) {
    HoldGuard held;
    Wizard w("psx", [](QuiHostDesc& d) { d.jobs.prepare_uses_game = 1; });
    w.frames();
    EXPECT_TRUE(w.tooltip("setup_prepare", "Select a verified Disc first")) << w.b.text;
    w.choose_game();
    // A track in place of the cue sheet brings up a hint only; prepare still starts with it.
    std::string track = w.dir + "/game.BIN";
    std::ofstream(track) << "x";
    snprintf(w.m->game_path, sizeof w.m->game_path, "%s", track.c_str());
    w.frames();
    EXPECT_TRUE(w.b.shows("You picked a track image (.BIN).")) << w.b.text;
    ASSERT_TRUE(w.b.f.click_probe("setup_prepare", w.b.draw));
    EXPECT_TRUE(w.m->job_busy);
    EXPECT_NE(w.b.f.probe("setup_working_title"), nullptr);
    hold_release();
    w.finish_job();
    // Set because the held job returned 1, the default result of HoldGuard.
    EXPECT_TRUE(w.m->job_prepared);
}

TEST(SetupScreens, RequestsOpenTheBrowserInsideTheWizard) {
    HoldGuard held;
    NoDisplay no_display;
    Wizard w("psx", nullptr);  // prepare asks for its own file
    // Clears the picker before clicking, so the open flag and the title can only come from this
    // click. Returns the title; the request stays open and the caller has to finish it.
    auto request = [&](const char* id) {
        qui_builtin_picker() = QuiBuiltinPicker{};
        w.frames();
        EXPECT_TRUE(w.b.f.click_probe(id, w.b.draw)) << id;
        EXPECT_TRUE(qui_builtin_picker().open && qui_builtin_picker().inline_browser) << id;
        return std::string(qui_builtin_picker().title);
    };
    EXPECT_EQ(request("Browse BIOS##setup"), "Select PlayStation BIOS (SCPH1001.BIN)");
    // A null path ends the request without a file. The check after the three browse requests shows
    // that none of them started a job.
    qui_picker_finish(nullptr);
    // The game: the profile's patterns, or the host's when it lists any.
    EXPECT_EQ(request("Browse game##setup"), "Select Disc (.cue/.bin/.car/.chd)");
    std::vector<std::string> profile(w.m->profile->image_patterns,
                                     w.m->profile->image_patterns + w.m->profile->image_pattern_count);
    EXPECT_EQ(qui_builtin_picker().patterns, profile);
    qui_picker_finish(nullptr);
    // The descriptor takes only a pointer to this array, so the array has to outlive the frames
    // that read it.
    static const char* const host[] = {"*.cue"};
    w.m->desc.image_patterns = host;
    w.m->desc.image_pattern_count = 1;
    request("Browse game##setup");
    EXPECT_EQ(qui_builtin_picker().patterns, std::vector<std::string>{"*.cue"});
    qui_picker_finish(nullptr);
    EXPECT_FALSE(w.m->job_busy);

    // Prepare without the chosen game: the file it is given starts the job.
    EXPECT_EQ(request("setup_prepare"), "Select disc (.cue/.bin/.car)");
    EXPECT_EQ(qui_builtin_picker().patterns, (std::vector<std::string>{"*.cue", "*.bin", "*.car"}));
    const std::string disc = w.dir + "/disc.cue";
    std::ofstream(disc) << "FILE \"disc.bin\" BINARY\n";
    qui_picker_finish(disc.c_str());
    // The job starts inside the picker's answer itself; no frame has been drawn in between.
    EXPECT_TRUE(w.m->job_busy);
    w.frames(1);
    EXPECT_NE(w.b.f.probe("setup_working_title"), nullptr);
    hold_release();
    w.finish_job();
}

// Disc indices count from 0 while the names count from 1, so "setup_disc_path/1", copy(1) and
// disc_located[1] all belong to Disc 2.
TEST(SetupDiscs, FindOtherDiscsAfterOneIsLocated) {
    NoDisplay no_display;
    std::string dir = fresh_temp_dir("setup_discs");
    // The set expects its discs elsewhere; the player's copies are in dir.
    static std::string expected[3];
    // The entries point into the strings of expected, so those must not be changed or destroyed
    // while the table is in use.
    static QuiDiscEntry set[4];
    for (int i = 0; i < 3; i++) {
        expected[i] = "/nonexistent/Game (Disc " + std::to_string(i + 1) + ").cue";
        set[i] = {i + 1, nullptr, expected[i].c_str()};
    }
    set[3] = {0, nullptr, nullptr};
    auto copy = [&](int i) { return dir + "/Game (Disc " + std::to_string(i + 1) + ").cue"; };
    auto d = platform_desc("psx", dir);
    auto m = model_for(d->desc);
    m->desc.discs = set;
    // The model was built before the discs were put into its descriptor, so the count and the
    // current disc are set by hand.
    m->disc_count = 3;
    m->disc_current = 0;
    static const char* const patterns[] = {"*.cue", "*.bin"};
    // The theme comes from the Body, whose draw function needs it. The lambda captures the
    // variable by reference, and it is filled after b exists but before the first frame.
    const QuiTheme* theme = nullptr;
    Body b([&] { qui_setup_discs(m.get(), theme, patterns, 2, "Disc image", "Pick every disc of the set."); });
    theme = b.f.theme();
    const ImU32 warning = packed(theme->colors[QUI_COL_WARNING]), success = packed(theme->colors[QUI_COL_SUCCESS]);

    // None located: the expected names, and the hover that says what to do.
    b.frame();
    EXPECT_TRUE(b.shows("0 of 3 located")) << b.text;
    EXPECT_TRUE(b.colours("setup_discs_located").count(warning));
    EXPECT_TRUE(b.shows("Game (Disc 2).cue")) << b.text;
    ASSERT_TRUE(b.hover("setup_disc_path/1"));
    EXPECT_TRUE(b.shows("Look for a file named:\nGame (Disc 2).cue")) << b.text;
    ASSERT_TRUE(b.hover("Find other discs"));
    EXPECT_TRUE(b.shows("Pick one disc first, then this looks for the rest.")) << b.text;
    ASSERT_TRUE(b.hover("setup_discs_help"));
    EXPECT_TRUE(b.shows("Pick every disc of the set.")) << b.text;

    // One located, no siblings beside it yet.
    std::ofstream(copy(0)) << "x";
    // Marks Disc 1 as located directly, without the picker. The search then looks in the folder of
    // this file.
    snprintf(m->disc_located[0], QUI_PATH, "%s", copy(0).c_str());
    b.frame();
    EXPECT_TRUE(b.shows("1 of 3 located")) << b.text;
    ASSERT_TRUE(b.f.click_probe("Find other discs", b.draw));
    EXPECT_STREQ(m->status, "No sibling disc images found next to the one you picked -- browse for them.");

    // With the others beside it, the search finds both.
    std::ofstream(copy(1)) << "x";
    std::ofstream(copy(2)) << "x";
    // Emptied so that the next check cannot be satisfied by the message of the previous search.
    m->status[0] = 0;
    ASSERT_TRUE(b.f.click_probe("Find other discs", b.draw));
    // Counts only the newly found Discs 2 and 3; Disc 1 was located already.
    EXPECT_STREQ(m->status, "Located 2 more disc image(s).");
    EXPECT_EQ(std::string(m->disc_located[2]), copy(2));
    b.frame();
    EXPECT_TRUE(b.shows("3 of 3 located")) << b.text;
    EXPECT_TRUE(b.colours("setup_discs_located").count(success));
    ASSERT_TRUE(b.hover("setup_disc_path/2"));
    EXPECT_TRUE(b.shows(copy(2))) << b.text;  // the full path as tooltip
    m->status[0] = 0;
    ASSERT_TRUE(b.f.click_probe("Find other discs", b.draw));  // all located: disabled
    EXPECT_STREQ(m->status, "");

    // A row's Browse asks for that disc and stores the answer for it.
    ASSERT_TRUE(b.f.click_probe("setup_disc_browse/1", b.draw));
    ASSERT_TRUE(qui_builtin_picker().open);
    EXPECT_TRUE(qui_builtin_picker().inline_browser);
    EXPECT_STREQ(qui_builtin_picker().title, "Select Disc 2 (.cue/.bin/.car/.chd)");
    EXPECT_EQ(qui_builtin_picker().patterns, (std::vector<std::string>{"*.cue", "*.bin"}));
    // Neither the expected name nor a file on disk: a manual pick is taken as given and replaces
    // the copy the search had found.
    const std::string other = dir + "/other.cue";
    qui_picker_finish(other.c_str());
    EXPECT_EQ(std::string(m->disc_located[1]), other);
}

TEST(SetupWorking, TitleStatusAndProgress) {
    std::string dir = fresh_temp_dir("setup_working");
    auto d = platform_desc("psx", dir);
    auto m = model_for(d->desc);
    // No job runs here. The flag alone keeps the working screen open, and the test sets title,
    // status and progress by hand.
    m->job_busy = true;
    const QuiTheme* theme = nullptr;
    Body b([&] { qui_setup_working(m.get(), theme); });
    theme = b.f.theme();
    const ImU32 warning = packed(theme->colors[QUI_COL_WARNING]), accent = packed(theme->colors[QUI_COL_ACCENT]);

    // The title: the job's, the host's button label, else "Setup".
    snprintf(m->job_title, sizeof m->job_title, "Installing build tools\xE2\x80\xA6");
    b.f.frames(3, b.draw);
    EXPECT_TRUE(b.shows("Installing build tools")) << b.text;
    EXPECT_TRUE(b.shows("Working\xE2\x80\xA6")) << b.text;  // no status yet
    m->job_title[0] = 0;
    m->desc.jobs.button_label = "Build the game";
    b.frame();
    EXPECT_TRUE(b.shows("Build the game")) << b.text;
    m->desc.jobs.button_label = nullptr;
    b.frame();
    EXPECT_TRUE(b.shows("Setup")) << b.text;

    // A status of three lines shows two, ending in "…", in the accent colour.
    std::string status;
    for (int i = 0; i < 12; i++) status += "Compiling unit " + std::to_string(i) + " of the generated sources; ";
    // Stands at the very end of the status, so its absence from the drawn text shows that the tail
    // was dropped.
    status += "LAST-WORDS";
    snprintf(m->status, sizeof m->status, "%s", status.c_str());
    b.frame();
    EXPECT_TRUE(b.shows("Compiling unit 0")) << b.text;
    EXPECT_TRUE(b.shows("\xE2\x80\xA6")) << b.text;
    EXPECT_FALSE(b.shows("LAST-WORDS")) << b.text;
    const QuiProbeRect* shown = b.f.probe("setup_working_status");
    ASSERT_NE(shown, nullptr);
    EXPECT_LE(shown->y1 - shown->y0, ImGui::GetFontSize() * 2 + 1);
    EXPECT_TRUE(b.colours("setup_working_status").count(accent));
    snprintf(m->status, sizeof m->status, "WARNING: the disc image is not verified");
    b.frame();
    EXPECT_TRUE(b.colours("setup_working_status").count(warning));
    EXPECT_FALSE(b.colours("setup_working_status").count(accent));

    // The bar shows the job's progress, or the fallback while it has none.
    auto filled = [&] {
        const QuiProbeRect* r = b.f.probe("setup_working_progress");
        const ImU32 fill = ImGui::GetColorU32(ImGuiCol_PlotHistogram);
        float right = r ? r->x0 : 0;
        ImDrawData* data = ImGui::GetDrawData();
        for (int l = 0; r && data && l < data->CmdListsCount; l++)
            for (const ImDrawVert& v : data->CmdLists[l]->VtxBuffer)
                if (v.col == fill && v.pos.y >= r->y0 && v.pos.y <= r->y1 && v.pos.x >= r->x0 && v.pos.x <= r->x1)
                    right = std::max(right, v.pos.x);
        return r ? (right - r->x0) / (r->x1 - r->x0) : -1.0f;
    };
    // A negative progress means the job has reported none, so the fallback is drawn; as soon as a
    // real value is there, it wins over the fallback.
    m->job_progress = -1;
    m->job_progress_fallback = 0.5f;
    b.frame();
    EXPECT_NEAR(filled(), 0.5f, 0.05f);
    m->job_progress = 0.25f;
    b.frame();
    EXPECT_NEAR(filled(), 0.25f, 0.05f);

    snprintf(m->error, sizeof m->error, "Download failed: no route to host.");
    b.frame();
    EXPECT_TRUE(b.shows("Download failed: no route to host.")) << b.text;
    // The job ended: the screen closes.
    m->job_busy = false;
    b.f.frames(2, b.draw);
    EXPECT_EQ(b.f.probe("setup_working_title"), nullptr);
}
