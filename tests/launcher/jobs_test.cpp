// Background jobs with test callbacks, sequenced by a condition variable:
// the callback reports progress, then waits for the test's go.
#include "launcher/jobs.h"
#include "launcher/model.h"
#include "launcher/profiles.h"
#include "support/fixtures.h"
#include "support/temp_folder.h"
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace {

struct Gate {
    std::mutex lock;
    std::condition_variable changed;
    int reported = 0;  // progress reports made by the callback
    bool go = false;
    bool step = false;  // past the first report
    bool returned = false;
    int result = 1;
    // The restart writes rom.cfg beside the rebuilt game: keep it in a temporary folder.
    std::string out = fresh_temp_dir("rebuilt") + "/rebuilt-game";
};
Gate* g_gate;

int rebuild(const char*, char* out, int out_size, char* message, int message_size, QuiJobProgressFn progress,
            QuiJobSlot* slot) {
    progress(slot, 0.5f, "half way");
    {
        std::unique_lock<std::mutex> hold(g_gate->lock);
        g_gate->reported = 1;
        g_gate->changed.notify_all();
        g_gate->changed.wait(hold, [] { return g_gate->go || g_gate->step; });
    }
    progress(slot, -1.0f, "linking");
    {
        std::unique_lock<std::mutex> hold(g_gate->lock);
        g_gate->reported = 2;
        g_gate->changed.notify_all();
        g_gate->changed.wait(hold, [] { return g_gate->go; });
    }
    snprintf(out, out_size, "%s", g_gate->out.c_str());
    if (!g_gate->result) snprintf(message, message_size, "%s", "compiler exploded");
    int result = g_gate->result;
    std::lock_guard<std::mutex> hold(g_gate->lock);
    g_gate->returned = true;  // the gate is not touched after this
    g_gate->changed.notify_all();
    return result;
}

// Waits until the callback let go of the gate (it lives on the test's stack).
void wait_returned() {
    std::unique_lock<std::mutex> hold(g_gate->lock);
    ASSERT_TRUE(g_gate->changed.wait_for(hold, std::chrono::seconds(10), [] { return g_gate->returned; }));
}

void wait_reported(int n = 2) {
    std::unique_lock<std::mutex> hold(g_gate->lock);
    if (n == 2 && !g_gate->step) {
        g_gate->step = true;
        g_gate->changed.notify_all();
    }
    ASSERT_TRUE(g_gate->changed.wait_for(hold, std::chrono::seconds(10), [n] { return g_gate->reported >= n; }));
}
void release() {
    std::lock_guard<std::mutex> hold(g_gate->lock);
    g_gate->go = true;
    g_gate->changed.notify_all();
}
// Polls until the job ended (bounded).
void poll_until_idle(QuiModel* m) {
    for (int i = 0; i < 2000 && m->job_busy; i++) {
        qui_job_poll(m);
        if (m->job_busy) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_FALSE(m->job_busy);
}

std::unique_ptr<QuiModel> model() {
    auto m = std::make_unique<QuiModel>();
    m->profile = qui_console_profile_by_id("psx");
    m->desc.job_gate = 1;
    m->job_progress = -1;
    snprintf(m->game_path, QUI_PATH, "%s", "/nowhere/game.cue");
    return m;
}

}  // namespace

TEST(LauncherJobs, MissingCallbackFailsTheJob) {
    auto m = model();
    qui_build_start(m.get());
    EXPECT_TRUE(m->job_busy);
    EXPECT_STREQ(m->status, "Building game…");
    poll_until_idle(m.get());
    EXPECT_STREQ(m->error, "No rebuild callback.");
    EXPECT_STREQ(m->status, "");
    EXPECT_EQ(m->action, 0);
}

TEST(LauncherJobs, ProgressSpinnerAndRestart) {
    Gate gate;
    g_gate = &gate;
    auto m = model();
    m->desc.jobs.rebuild = rebuild;
    m->desc.jobs.restart_after_build = 1;
    m->desc.jobs.text_build_done = nullptr;
    qui_build_start(m.get());
    wait_reported(1);
    qui_job_poll(m.get());
    EXPECT_STREQ(m->status, "half way");
    {
        std::lock_guard<std::mutex> hold(gate.lock);
        gate.step = true;
        gate.changed.notify_all();
    }
    wait_reported();
    qui_job_poll(m.get());
    // The -1 report kept the shown progress (0.5) but replaced the text.
    EXPECT_FLOAT_EQ(m->job_progress, 0.5f);
    EXPECT_STREQ(m->status, "linking");
    EXPECT_FLOAT_EQ(m->job_spinner, 0.04f);
    for (int i = 0; i < 48; i++) qui_job_poll(m.get());
    EXPECT_NEAR(m->job_spinner, 1.0f, 1e-4);
    qui_job_poll(m.get());
    qui_job_poll(m.get());
    EXPECT_LT(m->job_spinner, 0.05f);  // wrapped after passing 1
    release();
    poll_until_idle(m.get());
    EXPECT_EQ(m->action, 3);
    EXPECT_EQ(std::string(m->restart_path), gate.out);
    EXPECT_STREQ(m->status, "Build complete — restarting…");
    EXPECT_TRUE(m->job_prepared);
}

TEST(LauncherJobs, FailedJobRestoresTheSwitchedBios) {
    Gate gate;
    gate.result = 0;
    g_gate = &gate;
    auto m = model();
    m->desc.jobs.rebuild = rebuild;
    snprintf(m->block.bios_path, QUI_PATH, "%s", "/bios/old.bin");
    snprintf(m->bios_pending_path, QUI_PATH, "%s", "/bios/new.bin");
    m->bios_switch_dialog = true;
    m->rebuild_requested = true;
    // Switch the BIOS and start a rebuild through the slot directly.
    snprintf(m->bios_previous_path, QUI_PATH, "%s", m->block.bios_path);
    snprintf(m->block.bios_path, QUI_PATH, "%s", m->bios_pending_path);
    m->bios_previous_saved = true;
    qui_build_start(m.get());
    wait_reported();
    release();
    poll_until_idle(m.get());
    EXPECT_STREQ(m->error, "compiler exploded");
    EXPECT_STREQ(m->block.bios_path, "/bios/old.bin");
    EXPECT_FALSE(m->bios_previous_saved);
    EXPECT_TRUE(m->wizard_open);  // a rebuild was requested
    EXPECT_EQ(m->wizard_step, 1);
    EXPECT_FALSE(m->rebuild_requested);
}

// A thread of an earlier job never finishes a newer one.
TEST(LauncherJobs, OldThreadCannotFinishANewJob) {
    Gate gate;
    g_gate = &gate;
    auto first = model();
    first->desc.jobs.rebuild = rebuild;
    qui_build_start(first.get());
    wait_reported();
    QuiJobSlot* old_slot = qui_job_current();
    auto second = model();
    qui_build_start(second.get());  // no callback: fails on its own
    EXPECT_NE(qui_job_current(), old_slot);
    release();  // the first thread finishes now, into its own slot
    wait_returned();
    poll_until_idle(second.get());
    EXPECT_STREQ(second->error, "No rebuild callback.");
    qui_job_poll(first.get());
    EXPECT_TRUE(first->job_busy);  // its slot is no longer the process's
}

TEST(LauncherJobs, GenerateWithoutGateOrCallbacks) {
    auto m = model();
    m->desc.job_gate = 0;
    m->rebuild_requested = true;
    qui_generate_job_start(m.get());
    EXPECT_FALSE(m->job_busy);
    EXPECT_FALSE(m->rebuild_requested);
    m->desc.job_gate = 1;
    qui_generate_job_start(m.get());
    EXPECT_FALSE(m->job_busy);
    EXPECT_TRUE(m->wizard_open);
    EXPECT_EQ(m->wizard_step, 1);
}
