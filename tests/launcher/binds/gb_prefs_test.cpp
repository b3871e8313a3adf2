// Game Boy keyboard bindings in runtime_prefs.ini.
#include "launcher/binds/gb_prefs.h"
#include "support/fixtures.h"
#include "support/launcher_files.h"
#include <gtest/gtest.h>

namespace {

class GbPrefsFile : public testing::Test {
protected:
    void SetUp() override {
        path_ = fresh_temp_dir("gbprefs") + "/runtime_prefs.ini";
        qui_gb_prefs.loaded = 0;
    }
    int get(int b, int s) { return qui_gb_key_get(path_.c_str(), b, s); }
    std::string path_;
};

}  // namespace

TEST_F(GbPrefsFile, DuplicatesAtLoad) {
    // The up arrow on a slot 0 while up slot 0 keeps it: a (non-default) wins.
    put_file(path_, "keyboard.a.0=key:82\n");
    qui_gb_prefs_load(path_.c_str());
    EXPECT_EQ(get(4, 0), 82);
    EXPECT_EQ(get(0, 0), 0);
    // One non-default key on up and down slot 1: up keeps it.
    put_file(path_, "keyboard.up.1=key:10\nkeyboard.down.1=key:10\n");
    qui_gb_prefs_load(path_.c_str());
    EXPECT_EQ(get(0, 1), 10);
    EXPECT_EQ(get(1, 1), 0);
    put_file(path_, "  keyboard.b.0 = key:abc\nkeyboard.start.0=fish\n# keyboard.a.0=key:9\n");
    qui_gb_prefs_load(path_.c_str());
    EXPECT_EQ(get(5, 0), 0);
    EXPECT_EQ(get(6, 0), 40);
    EXPECT_EQ(get(4, 0), 29);
}

TEST_F(GbPrefsFile, SetUnbindsElsewhereAndKeepsOtherPreferences) {
    put_file(path_, "volume=80\r\n[audio]\nkeyboard.b.1 = key:14\nlast=1");
    qui_gb_prefs_load(path_.c_str());
    qui_gb_key_set(path_.c_str(), 5, 1, 29);  // Z on b slot 1
    EXPECT_EQ(get(4, 0), 0);                  // a slot 0 lost Z
    EXPECT_EQ(get(5, 1), 29);
    std::string text = slurp(path_);
    EXPECT_EQ(text.rfind("volume=80\n[audio]\nkeyboard.b.1=key:29\nlast=1\nkeyboard.up.0=key:82\n", 0), 0u) << text;
    EXPECT_NE(text.find("keyboard.a.0=none\n"), std::string::npos);
    EXPECT_NE(text.find("keyboard.select.1=key:229\n"), std::string::npos);
    qui_gb_key_set(path_.c_str(), 0, 0, 515);  // mouse codes are refused
    EXPECT_EQ(get(0, 0), 82);
    qui_gb_prefs_reset(path_.c_str());
    EXPECT_EQ(get(4, 0), 29);
    EXPECT_NE(slurp(path_).find("volume=80\n"), std::string::npos);
}
