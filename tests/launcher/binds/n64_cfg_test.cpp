// The N64 input.cfg file.
#include "launcher/binds/n64_input_cfg.h"
#include "support/fixtures.h"
#include "support/launcher_files.h"
#include <gtest/gtest.h>

namespace {

class N64Cfg : public testing::Test {
protected:
    void SetUp() override {
        path_ = fresh_temp_dir("n64cfg") + "/input.cfg";
        // The bindings live in one global that outlasts a test, so the flag is cleared to make the
        // next access read this test's path.
        qui_n64_input_cfg.loaded = 0;
    }
    // Device 0 holds the kb lines and device 1 the pad lines; i is the input's index and s the
    // slot, so kind(0, 2, 1) asks about kb.Z.1.
    int kind(int d, int i, int s) {
        int k, v;
        qui_n64_input_get(path_.c_str(), d, i, s, &k, &v);
        return k;
    }
    int value(int d, int i, int s) {
        int k, v;
        qui_n64_input_get(path_.c_str(), d, i, s, &k, &v);
        return v;
    }
    std::string path_;
};

}  // namespace

TEST_F(N64Cfg, DefaultsRoundTrip) {
    qui_n64_input_cfg_defaults();
    qui_n64_input_cfg_write(path_.c_str());
    std::string text = slurp(path_);
    // rfind with position 0 can match only at the start, so this checks how the file begins.
    EXPECT_EQ(text.rfind("# ArenafoldVintrel input bindings - managed by the launcher's\n", 0), 0u);
    EXPECT_NE(text.find("#   field: key:<scancode> | button:<n> | axis+:<n> | axis-:<n> | none\nkb.A.0=key:27\n"),
              std::string::npos);
    EXPECT_NE(text.find("pad.Z.1=axis+:5\n"), std::string::npos);
    EXPECT_EQ(text.find("kb.A.1"), std::string::npos);
    // Only b is compared after the reload, because loaded is state and not a binding. Unbound
    // slots have to survive too, although kb.A.1 has no line.
    N64InputCfg before = qui_n64_input_cfg;
    qui_n64_input_cfg_load(path_.c_str());
    EXPECT_EQ(memcmp(&before.b, &qui_n64_input_cfg.b, sizeof before.b), 0);
}

TEST_F(N64Cfg, NoneBindingsAndStrictLines) {
    qui_n64_input_set(path_.c_str(), 0, 2, 1, 0, -1);  // Z slot 1 to none: no line
    EXPECT_EQ(slurp(path_).find("kb.Z.1"), std::string::npos);
    qui_n64_input_set(path_.c_str(), 0, 3, 0, 0, -1);  // START slot 0 to none
    // Makes the next get read the file again, so the checks see what was stored and not the values
    // still in memory.
    qui_n64_input_cfg.loaded = 0;
    EXPECT_EQ(kind(0, 3, 0), 1);  // slot 0 came back as its default
    EXPECT_EQ(kind(0, 2, 1), 0);  // slot 1 stays none: its slot-0 line is present

    put_file(path_,
             "kb.A.2=key:4\nkb.a.0=key:4\nkb.B.0= key:4\nkb.L.0=fish:3\nkb.R.0 =key:9\npad.A.0=button:x\n"
             "kb.C_UP.0=joyaxis-:3\nkb.START.1=key:5\nkb.START.0=key:6\n");
    qui_n64_input_cfg_load(path_.c_str());
    // The three refused lines for A and B carry 4, so 27 and 29 can only be the defaults.
    EXPECT_EQ(value(0, 0, 0), 27);  // slot 2 and lower case ignored
    EXPECT_EQ(value(0, 1, 0), 29);  // blank after "="
    EXPECT_EQ(value(0, 8, 0), 20);  // unknown kind
    EXPECT_EQ(value(0, 9, 0), 9);   // blank before "=" is harmless
    EXPECT_EQ(value(1, 0, 0), 0);   // not a number
    EXPECT_EQ(kind(0, 10, 0), 7);
    EXPECT_EQ(value(0, 3, 0), 6);
    EXPECT_EQ(kind(0, 3, 1), 0);  // the later slot-0 line cleared slot 1

    // Kind 9 has no word in the file format, so the writer falls back to none. The array is set
    // directly to get such a kind in.
    qui_n64_input_cfg.b[0][0][0] = {9, 1};
    qui_n64_input_cfg_write(path_.c_str());
    EXPECT_NE(slurp(path_).find("kb.A.0=none\n"), std::string::npos);
    qui_n64_input_reset_device(path_.c_str(), 0);
    EXPECT_EQ(value(0, 0, 0), 27);
}

TEST(N64CfgLabels, ButtonsAxesAndNone) {
    char out[32];
    // Past the named range, kinds 2 and 4 give a bare word without the number, while kinds 5 and 6
    // show it. Key 4 is SDL's scancode for A; scancode 0 has no name, so its number is printed.
    struct Row {
        int kind, value;
        const char* text;
    } rows[] = {{2, 9, "LB"},         {4, 4, "LT"},       {0, 0, "\xE2\x80\x94"}, {3, 1, "L-Stick Down"},
                {4, 9, "Axis-"},      {2, 20, "Button"},  {5, 3, "Btn 3"},         {6, 2, "Axis 2+"},
                {1, 4, "A"},          {1, 0, "Key 0"}};
    for (const Row& r : rows) {
        qui_n64_input_label(r.kind, r.value, out, sizeof out);
        EXPECT_STREQ(out, r.text) << r.kind << " " << r.value;
    }
}
