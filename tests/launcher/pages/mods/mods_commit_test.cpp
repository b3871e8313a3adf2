// The mods commit before a game starts and the mods status line's failure
// text, with the real mod catalog over a hand-made mods root.
#include <gtest/gtest.h>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include "launcher/model.h"
#include "launcher/pages/pages.h"
#include "mods/api.h"
#include "support/mods/mods_root.h"
#include "mods/page.h"
#include "mods/romid.h"
#include "support/mods/zip_builder.h"

namespace {

// An iNES image whose program bytes are the given text.
std::string write_image(const ModsRoot& r, const char* name, const std::string& body) {
    // The header is 16 bytes: the four byte iNES mark, two count bytes and ten zeros. The body
    // follows, so two images with different texts differ in their program bytes.
    Bytes bytes = bytes_of(std::string("NES\x1A\x01\x01", 6) + std::string(10, '\0') + body);
    write_bytes(r.root / name, bytes);
    return (r.root / name).string();
}

struct ModsCommit : ::testing::Test {
    ModsRoot r;
    ModPageOps ops{};  // a copy of the catalog's table, so slots can be nulled
    std::unique_ptr<QuiModel> m = std::make_unique<QuiModel>();
    std::string good, other;

    // The order is fixed: the identity of good.nes is needed to write the package, and the package
    // must be in the root before the catalog opens. Package and catalog share that target, so
    // other.nes matches neither.
    void SetUp() override {
        good = write_image(r, "good.nes", "the game this catalog targets");
        other = write_image(r, "other.nes", "some other game");
        std::string target, message;
        ASSERT_TRUE(mod_rom_identity(good, &target, &message)) << message;
        r.add("hud", "1.0", feature_table("clock", "default_enabled = true\n"), target);
        ASSERT_EQ(mod_catalog_open(r.root.c_str(), kTestGame, target.c_str()), 1) << mod_catalog_last_error();
        ASSERT_NE(mod_catalog_page_ops(), nullptr);
        ops = *mod_catalog_page_ops();
        // The model points at this fixture's copy, so a slot changed by a test takes effect on the
        // next call without touching the catalog's own table.
        m->desc.mods_ops = &ops;
        snprintf(m->game_path, sizeof m->game_path, "%s", good.c_str());
    }
    std::string status() const { return m->mods_status; }
};

}  // namespace

TEST_F(ModsCommit, NothingToCommitCountsAsCommitted) {
    EXPECT_TRUE(qui_mods_commit_for_play(nullptr));
    ops.play = nullptr;
    // An image the catalog would refuse, so a true result shows that no commit was tried.
    snprintf(m->game_path, sizeof m->game_path, "%s", other.c_str());
    EXPECT_TRUE(qui_mods_commit_for_play(m.get())) << "no play slot";
    m->desc.mods_ops = nullptr;
    EXPECT_TRUE(qui_mods_commit_for_play(m.get())) << "no provider";
    EXPECT_EQ(status(), "");
}

TEST_F(ModsCommit, TheTargetedImageCommits) {
    EXPECT_TRUE(qui_mods_commit_for_play(m.get())) << mod_catalog_last_error();
    EXPECT_EQ(status(), "");
    // The file is the trace of a real commit, as a skipped one also returns true with an empty
    // status.
    EXPECT_TRUE(std::filesystem::exists(r.root / "state.toml"));
}

TEST_F(ModsCommit, AnotherImageFailsWithTheCatalogsText) {
    snprintf(m->game_path, sizeof m->game_path, "%s", other.c_str());
    EXPECT_FALSE(qui_mods_commit_for_play(m.get()));
    EXPECT_EQ(status(), "The selected ROM does not match this mod catalog target.");
}

TEST_F(ModsCommit, ThePatchedCopyIsWhatPlays) {
    // game_path still names the good image, so the refusal can come from patched_path alone.
    // Emptying it below lets the chosen file count again.
    snprintf(m->patched_path, sizeof m->patched_path, "%s", other.c_str());
    EXPECT_FALSE(qui_mods_commit_for_play(m.get())) << "the patched copy, not the chosen file, is committed";
    m->patched_path[0] = 0;
    EXPECT_TRUE(qui_mods_commit_for_play(m.get()));
}

TEST_F(ModsCommit, FailureTextFallsBackWithoutAnError) {
    struct Case {
        const char* (*last_error)(void*);
        const char* status;
    } cases[] = {
        {nullptr, "The mod operation failed."},
        {[](void*) -> const char* { return ""; }, "The mod operation failed."},
        {[](void*) -> const char* { return nullptr; }, "The mod operation failed."},
        {[](void*) -> const char* { return "Disk full"; }, "Disk full"},
    };
    // The wrong image makes the real commit fail in every case, leaving the error slot as the one
    // thing that varies.
    snprintf(m->game_path, sizeof m->game_path, "%s", other.c_str());
    for (const Case& c : cases) {
        ops.last_error = c.last_error;
        // Old text in the line shows that each failure replaces it, even when the provider has
        // nothing to say.
        snprintf(m->mods_status, sizeof m->mods_status, "stale");
        EXPECT_FALSE(qui_mods_commit_for_play(m.get()));
        EXPECT_EQ(status(), c.status);
    }
    qui_mods_fail_status(nullptr);  // no model: nothing happens
}

TEST_F(ModsCommit, LongErrorsAreCutToTheStatusLine) {
    ops.last_error = [](void*) -> const char* {
        // Static because the returned pointer is read after the lambda has ended.
        static const std::string text(400, 'e');
        return text.c_str();
    };
    qui_mods_fail_status(m.get());
    // 400 characters come in; 255 and the terminator remain.
    EXPECT_EQ(strlen(m->mods_status), 255u);
}
