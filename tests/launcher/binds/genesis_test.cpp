// Genesis input sections of settings.ini.
#include "launcher/binds/genesis_input.h"
#include "support/fixtures.h"
#include "support/launcher_files.h"
#include <gtest/gtest.h>

namespace {

// Exercises reading and writing key and pad bindings per player, checking both the values returned
// and the exact text left on disk. Each test seeds a settings.ini in a fresh folder, then calls
// the getters or setters with zero-based player and button indexes. The bindings live in one
// global, qui_genesis_input, shared by the tests, so its loaded flag is cleared whenever the file
// is replaced without going through the setters.
class GenesisFile : public testing::Test {
protected:
    void SetUp() override {
        path_ = fresh_temp_dir("genesis") + "/settings.ini";
        qui_genesis_input.loaded = 0;
    }
    std::string path_;
};

}  // namespace

TEST_F(GenesisFile, NewSectionAfterOneEmptyLine) {
    put_file(path_, "[video]\nscale=3\n");
    qui_genesis_key_set(path_.c_str(), 1, 4, 30);
    std::string text = slurp(path_);
    // Searching backwards from position 0 makes this a prefix check. Player index 1 writes
    // [input.p2], and setting one key writes the section's other bindings too.
    EXPECT_EQ(text.rfind("[video]\nscale=3\n\n[input.p2]\nkey.Up = 12\n", 0), 0u) << text;
    EXPECT_NE(text.find("key.A = 30\n"), std::string::npos);
    EXPECT_NE(text.find("pad.Mode = button:4\n"), std::string::npos);
    EXPECT_EQ(text.find("[input.p1]"), std::string::npos);

    // Replacing in place, and inserting a missing line after the body's last line.
    put_file(path_, "[input.p1]\n  key.B   = 5\n\n[audio]\nvolume=1\n");
    // The text on disk was just replaced, so the bindings held from the first half must not be
    // reused.
    qui_genesis_input.loaded = 0;
    qui_genesis_pad_set(path_.c_str(), 0, 0, 2, 1, -1);
    text = slurp(path_);
    EXPECT_EQ(text.rfind("[input.p1]\nkey.B = 5\nkey.Up = 82\n", 0), 0u) << text;
    // Kind 2, number 1 and sign -1 are written as axis:1:-.
    EXPECT_NE(text.find("pad.Up = axis:1:-\n"), std::string::npos) << text;
    EXPECT_NE(text.find("pad.Mode = button:4\n\n[audio]\nvolume=1\n"), std::string::npos) << text;
}

TEST_F(GenesisFile, ReaderValues) {
    put_file(path_,
             "[input.p1]\npad.A = axis:2:-\npad.B = axis:2\npad.C = fish\nkey.start = 9\nkey.Start = 7\n"
             "[input.p9]\nkey.Up = 1\n");
    int kind, number, sign;
    qui_genesis_pad_get(path_.c_str(), 0, 4, &kind, &number, &sign);
    EXPECT_EQ(kind, 2);
    EXPECT_EQ(number, 2);
    EXPECT_EQ(sign, -1);
    qui_genesis_pad_get(path_.c_str(), 0, 5, &kind, &number, &sign);
    // An axis without a sign part reads as positive.
    EXPECT_EQ(sign, 1);
    qui_genesis_pad_get(path_.c_str(), 0, 6, &kind, &number, &sign);
    EXPECT_EQ(kind, 0);
    EXPECT_EQ(qui_genesis_key_get(path_.c_str(), 0, 7), 7);
    // The section has no key.Up, so the default is returned; the line under [input.p9] does not
    // reach player 1.
    EXPECT_EQ(qui_genesis_key_get(path_.c_str(), 0, 0), 82);
    EXPECT_EQ(qui_genesis_key_get(path_.c_str(), 2, 0), 0);  // no default keys for player 3
    EXPECT_EQ(qui_genesis_button_index("Mode"), 11);
    EXPECT_EQ(qui_genesis_button_index("mode"), -1);
}
