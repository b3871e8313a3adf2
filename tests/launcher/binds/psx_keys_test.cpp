// The PlayStation keyboard bindings file.
#include "launcher/binds/bind_model.h"
#include "launcher/binds/psx_keybinds.h"
#include "support/fixtures.h"
#include "support/launcher_files.h"
#include <gtest/gtest.h>

namespace {

class PsxKeys : public testing::Test {
protected:
    void SetUp() override {
        path_ = fresh_temp_dir("psx_keys") + "/keybinds.ini";
        // The keybinds are a global shared by the tests; with the flag cleared, the next access
        // reads this test's path.
        qui_psx_keybinds.loaded = 0;
    }
    std::string path_;
};

}  // namespace

TEST_F(PsxKeys, FileWithoutFaceOrStickLinesIsReplaced) {
    put_file(path_, "[player1]\nup = W\ndown = S\nleft = A\nright = D\n");
    qui_psx_keybinds_load(path_.c_str());
    // 82 is SDL's scancode for Up. Had the file been kept, W would give 26.
    EXPECT_EQ(qui_psx_key_get(path_.c_str(), 0, 0, 0), 82);  // defaults, not W
    std::string text = slurp(path_);
    EXPECT_EQ(text.rfind("# PSXVintrel Keyboard Keybinds (keyboard -> DualShock).\n", 0), 0u);
    // Replacing the file writes sections for players the old text never mentioned, up to the
    // fifth.
    EXPECT_NE(text.find("[player5]\nup        = Up\n"), std::string::npos) << text;
    EXPECT_NE(text.find("select    = Right Shift\n"), std::string::npos);
    EXPECT_NE(text.find("rs_right  = None\n"), std::string::npos);
}

TEST_F(PsxKeys, ReadSetAndWriteBack) {
    // A player section in which every listed action is None. The rs_ actions are not listed, and a
    // section like this counts as empty.
    std::string all_none;
    for (const char* a : {"up", "down", "left", "right", "triangle", "circle", "cross", "square", "l1", "l2", "r1",
                          "r2", "l3", "r3", "start", "select", "ls_up", "ls_down", "ls_left", "ls_right"})
        all_none += std::string(a) + " = None\n";
    // Each section checks one rule: two keys and a mouse button for player 1, an all-None section,
    // a number past the last player, a header in the wrong case, and a single None.
    put_file(path_, "[player1]\ncross = X, Z\ntriangle = MOUSE3\n[player2]\n" + all_none +
                        "[player6]\ncross = Q\n[Player3]\ncross = Q\n[player4]\ncross = None\n");
    qui_psx_keybinds_load(path_.c_str());
    EXPECT_EQ(qui_psx_key_get(path_.c_str(), 0, 6, 0), 27);
    EXPECT_EQ(qui_psx_key_get(path_.c_str(), 0, 6, 1), 29);
    // Mouse buttons are 512 plus their number, so MOUSE3 is 515.
    EXPECT_EQ(qui_psx_key_get(path_.c_str(), 0, 4, 0), 515);
    // Player 2 listed only "None": the defaults come back. [Player3] is not a player.
    EXPECT_EQ(qui_psx_key_get(path_.c_str(), 1, 6, 0), 27);
    EXPECT_EQ(qui_psx_key_get(path_.c_str(), 2, 6, 0), 27);
    EXPECT_EQ(qui_psx_key_get(path_.c_str(), 3, 6, 0), 0);  // one None among bound keys stays
    qui_psx_keybinds_write(path_.c_str());
    std::string text = slurp(path_);
    EXPECT_NE(text.find("cross     = X, Z\n"), std::string::npos) << text;
    EXPECT_NE(text.find("triangle  = Mouse3\n"), std::string::npos);
    EXPECT_EQ(text.find("[player6]"), std::string::npos);

    // The same code moves between the slots.
    qui_psx_key_set(path_.c_str(), 0, 6, 1, 27);
    EXPECT_EQ(qui_psx_key_get(path_.c_str(), 0, 6, 0), 0);
    EXPECT_EQ(qui_psx_key_get(path_.c_str(), 0, 6, 1), 27);
    EXPECT_NE(slurp(path_).find("cross     = None, X\n"), std::string::npos);
    qui_psx_keybinds_reset_player(path_.c_str(), 0);
    EXPECT_EQ(qui_psx_key_get(path_.c_str(), 0, 6, 0), 27);
    EXPECT_EQ(qui_psx_key_get(path_.c_str(), 0, 6, 1), 0);
    // A player index out of range reads as unbound.
    EXPECT_EQ(qui_psx_key_get(path_.c_str(), 7, 6, 0), 0);
}

TEST(PsxKeyParse, NamesAliasesAndMouse) {
    // Names match in any case. Unknown, empty and none all give 0, so a caller cannot tell a
    // misspelt key from an unbound one; mouse6 is past the last button and gives 0 too.
    struct Row {
        const char* name;
        int code;
    } rows[] = {{"X", 27},    {"Return", 40}, {"enter", 40}, {"ESC", 41},   {"rshift", 229}, {"mouse1", 513},
                {"MOUSE5", 517}, {"mouse6", 0}, {"lmb", 513}, {"rmb", 515}, {"none", 0},     {"", 0},
                {"fish", 0}};
    for (const Row& r : rows) EXPECT_EQ(qui_psx_key_parse(r.name), r.code) << r.name;
    EXPECT_STREQ(qui_psx_key_name(516), "Mouse4");
    EXPECT_STREQ(qui_psx_key_name(0), "None");
}
