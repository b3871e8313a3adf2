// The gamepad mapping store and its input.ini.
#include "launcher/binds/pad_binds.h"
#include "support/fixtures.h"
#include "support/launcher_files.h"
#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <string>

namespace {

// Each call names its file, and every test has a new one, so entries from one test do not count in
// the next.
class PadBinds : public testing::Test {
protected:
    void SetUp() override { path_ = fresh_temp_dir("pad_binds") + "/input.ini"; }
    // An empty guid asks for the file's own [mapping]; any other guid asks for that controller's
    // entry. Actions are numbered in binding order: 0 is up, 2 is left, 6 is cross.
    std::string label(const char* guid, int action) {
        char out[48];
        qui_psx_pads_label(path_.c_str(), guid, action, out, sizeof out);
        return out;
    }
    std::string path_;
};

// Every line of the [mapping] section with the given up, down and left values.
std::string psx_mapping(const std::string& up, const std::string& down = "dpdown", const std::string& left = "dpleft") {
    // The ls_up line makes the text count as current, so a reload leaves it alone unless a
    // direction needs repair. Without a stick line the reload would regenerate the file and hide
    // what the tests look for.
    return "[mapping]\nup = " + up + "\ndown = " + down + "\nleft = " + left +
           "\nright = dpright\nls_up = lefty-\n";
}

// The last eight characters, 10010000, come back in the fallback name checked below.
const char* const kGuidA = "030000005e0400008e02000010010000";

}  // namespace

TEST_F(PadBinds, FileWithoutStickLinesIsRegeneratedAroundForeignSections) {
    // There is no stick line here, which triggers the regeneration. Controller abc stands only in
    // [gamepads], so its [mapping.abc] section has to be filled from the defaults, with a deadzone
    // of 10.
    put_file(path_, "; mine\n[other]\nkeep = 1\r\n\n[mapping]\nup = dpup\ncross = b\n[gamepads]\nabc = Old\n");
    qui_psx_pads_reload(path_.c_str());
    std::string text = slurp(path_);
    // Foreign lines stay first (CR dropped, blank lines gone); managed sections are made again.
    EXPECT_EQ(text.rfind("; mine\n[other]\nkeep = 1\n[gamepads]\nabc = Old\n\n[mapping]\nup        = dpup\n", 0), 0u)
        << text;
    EXPECT_NE(text.find("cross     = b\n"), std::string::npos);
    EXPECT_NE(text.find("rs_right  = rightx+\n"), std::string::npos);
    EXPECT_NE(text.find("[mapping.abc]\ndeadzone  = 10\nname_custom = 0\nup        = dpup\n"), std::string::npos) << text;
    // A current file is kept as it is.
    put_file(path_, psx_mapping("dpup"));
    qui_psx_pads_reload(path_.c_str());
    EXPECT_EQ(slurp(path_), psx_mapping("dpup"));
}

TEST_F(PadBinds, NewFileGetsTheHeader) {
    // The file does not exist yet; the reload creates it with defaults.
    qui_psx_pads_reload(path_.c_str());
    std::string text = slurp(path_);
    EXPECT_EQ(text.rfind("; PSXVintrel input mapping. PSX buttons are active when any listed\n", 0), 0u) << text;
    EXPECT_NE(text.find("[controller]\nenabled = true\ndevice = 0\ndeadzone = 3277\n\n[mapping]\nup        = dpup\n"),
              std::string::npos);
    EXPECT_NE(text.find("l2        = lefttrigger\n"), std::string::npos);
    // With no named controller the whole [gamepads] section is left out, not written empty.
    EXPECT_EQ(text.find("\n[gamepads]\n"), std::string::npos);
}

TEST_F(PadBinds, DirectionCollisionsAreRepaired) {
    // A direction collides when it uses the d-pad source of another direction that still holds
    // that source itself. With up and down both on dpdown, up goes back to dpup; with down on a,
    // up may keep dpdown. A source outside the d-pad, such as a, is left alone.
    struct Case {
        std::string up, down, left;
        const char* want_up;
        bool rewritten;
    } cases[] = {
        {"dpdown", "dpdown", "dpleft", "dpup", true},
        {"dpleft", "dpdown", "dpleft", "dpup", true},
        {"a", "dpdown", "dpleft", "a", false},
        {"dpdown", "a", "dpleft", "dpdown", false},  // down moved away: no collision
    };
    for (const Case& c : cases) {
        // label reads path_, so moving it gives each case its own file and no bindings from the
        // case before.
        path_ = fresh_temp_dir("pad_binds") + "/input.ini";
        const std::string file = psx_mapping(c.up, c.down, c.left);
        put_file(path_, file);
        qui_psx_pads_reload(path_.c_str());
        EXPECT_EQ(label("", 0), c.want_up) << c.up;
        // Only a repair may write the file, so the cases without one must keep their text byte for
        // byte.
        EXPECT_EQ(slurp(path_) != file, c.rewritten) << c.up;
    }
    // Entries are repaired too.
    put_file(path_, psx_mapping("dpup") + "[mapping." + kGuidA + "]\nleft = dpright\n");
    qui_psx_pads_reload(path_.c_str());
    EXPECT_EQ(label(kGuidA, 2), "dpleft");
}

TEST_F(PadBinds, ValuesKeepTheFirstSourceAndDisabledUnbinds) {
    // A list keeps its first source in lower case, so "A, b" becomes a. Disabled and none both
    // unbind in any case, and an unknown action is dropped at the next write.
    put_file(path_, psx_mapping("dpup") + "cross = A, b\nsquare = Disabled\ncircle = NONE\nbogus = x\n");
    qui_psx_pads_reload(path_.c_str());
    // The reload alone would leave the text as it is, since its ls_up line makes it current.
    qui_psx_pads_remember(path_.c_str(), kGuidA, "Pad", -1);  // forces a rewrite
    std::string text = slurp(path_);
    EXPECT_NE(text.find("\ncross     = a\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nsquare    = none\n"), std::string::npos);
    EXPECT_NE(text.find("\ncircle    = none\n"), std::string::npos);
    EXPECT_EQ(text.find("bogus"), std::string::npos);
    // The new entry starts from the file's defaults; unbound ones show the binding table's default.
    EXPECT_EQ(label(kGuidA, 6), "a");
    EXPECT_EQ(label(kGuidA, 7), "x");
    // 99 is past the last action, so there is no default to fall back on.
    EXPECT_EQ(label(kGuidA, 99), "(unbound)");
}

TEST_F(PadBinds, UnboundEntryActionShowsTheFileDefault) {
    // x differs from a, the built-in default for cross, so the label shows that [mapping] is asked
    // before the binding table.
    put_file(path_, psx_mapping("dpup") + "cross = x\n[mapping." + kGuidA + "]\ncross = none\nname = Stick\n");
    qui_psx_pads_reload(path_.c_str());
    EXPECT_EQ(label(kGuidA, 6), "x");
    char name[64];
    qui_psx_pads_name(path_.c_str(), kGuidA, name, sizeof name);
    EXPECT_STREQ(name, "Stick");
    // A bound entry action wins.
    qui_psx_pads_bind(path_.c_str(), kGuidA, 6, 1, SDL_CONTROLLER_BUTTON_B, 0);
    EXPECT_EQ(label(kGuidA, 6), "b");
    qui_psx_pads_bind(path_.c_str(), kGuidA, 6, 2, SDL_CONTROLLER_AXIS_LEFTX, -1);
    EXPECT_EQ(label(kGuidA, 6), "leftx-");
    EXPECT_NE(slurp(path_).find("cross     = leftx-\n"), std::string::npos);
}

TEST_F(PadBinds, SixteenControllersAtMost) {
    // Fills every entry with guid0 to guid15, each with a deadzone of 20 that can be told from the
    // default 10.
    for (int i = 0; i < 16; i++) qui_psx_pads_remember(path_.c_str(), ("guid" + std::to_string(i)).c_str(), "P", 20);
    EXPECT_EQ(qui_psx_pads_count(path_.c_str()), 16);
    qui_psx_pads_remember(path_.c_str(), "guid16", "Seventeenth", -1);
    // Binding could also create an entry, so it has to be refused on a full store just as remember
    // is.
    qui_psx_pads_bind(path_.c_str(), "guid16", 6, 1, 0, 0);
    EXPECT_EQ(qui_psx_pads_count(path_.c_str()), 16);
    EXPECT_EQ(slurp(path_).find("guid16"), std::string::npos);
    // A controller without an entry reports the default deadzone.
    EXPECT_EQ(qui_psx_pads_deadzone(path_.c_str(), "guid16"), 10);
    EXPECT_EQ(qui_psx_pads_deadzone(path_.c_str(), "guid3"), 20);
    // A forgotten slot takes the next new controller.
    qui_psx_pads_forget(path_.c_str(), "guid3");
    qui_psx_pads_remember(path_.c_str(), "guid16", "Seventeenth", -1);
    char guid[40], name[64];
    // guid16 sits at index 3, the place guid3 left, and not behind guid15.
    ASSERT_EQ(qui_psx_pads_entry_at(path_.c_str(), 3, guid, sizeof guid, name, sizeof name), 1);
    EXPECT_STREQ(guid, "guid16");
    EXPECT_STREQ(name, "Seventeenth");
}

TEST_F(PadBinds, GamepadsListOnlyNamedEntriesOnOneLine) {
    qui_psx_pads_reset(path_.c_str(), kGuidA);  // an entry without a name
    // Each line-break character becomes one space, so \r\n leaves two. Kept as they are, the
    // breaks would make the rest of the name read back as a section header and an up binding.
    qui_psx_pads_rename(path_.c_str(), "b0b0", "Evil\r\n[mapping]\nup = a");
    std::string text = slurp(path_);
    EXPECT_NE(text.find("[gamepads]\nb0b0 = Evil  [mapping] up = a\n\n"), std::string::npos) << text;
    EXPECT_EQ(text.find(std::string(kGuidA) + " ="), std::string::npos);
    EXPECT_NE(text.find(std::string("[mapping.") + kGuidA + "]"), std::string::npos);
    // Read back, the name is one line and the mapping unchanged.
    qui_psx_pads_reload(path_.c_str());
    EXPECT_EQ(label("", 0), "dpup");
    EXPECT_EQ(qui_psx_pads_name_custom(path_.c_str(), "b0b0"), 1);
    // Names: a stored "Gamepad" or none gives the fallback in the list.
    // Read back, [gamepads] comes first, so its controller does too.
    char guid[40], name[64];
    ASSERT_EQ(qui_psx_pads_entry_at(path_.c_str(), 0, guid, sizeof guid, name, sizeof name), 1);
    EXPECT_STREQ(name, "Evil  [mapping] up = a");
    ASSERT_EQ(qui_psx_pads_entry_at(path_.c_str(), 1, guid, sizeof guid, name, sizeof name), 1);
    // The literal is split because a hex escape takes every hex digit after it, and the digits of
    // 10010000 would be swallowed. The name is an ellipsis plus the guid's last eight characters.
    EXPECT_STREQ(name, "Controller \xE2\x80\xA6""10010000");
    qui_psx_pads_remember(path_.c_str(), "abc", "Gamepad", -1);
    ASSERT_EQ(qui_psx_pads_entry_at(path_.c_str(), 2, guid, sizeof guid, name, sizeof name), 1);
    EXPECT_STREQ(guid, "abc");
    // A guid as short as abc adds no tail to the fallback in this list.
    EXPECT_STREQ(name, "Controller");
    // An index past the last entry returns 0, which is how a caller finds the end of the list.
    EXPECT_EQ(qui_psx_pads_entry_at(path_.c_str(), 3, guid, sizeof guid, name, sizeof name), 0);
}

TEST_F(PadBinds, RememberKeepsUserNamesAndSaveProfileClamps) {
    // A rename marks the name as the user's. The remember call after it must leave the name alone
    // but still take the deadzone, clamped from 150 to 100.
    qui_psx_pads_rename(path_.c_str(), kGuidA, "Mine");
    qui_psx_pads_remember(path_.c_str(), kGuidA, "SDL Name", 150);
    char name[64];
    qui_psx_pads_name(path_.c_str(), kGuidA, name, sizeof name);
    EXPECT_STREQ(name, "Mine");
    EXPECT_EQ(qui_psx_pads_deadzone(path_.c_str(), kGuidA), 100);
    // -1 puts the deadzone back to the default 10 and does not keep the stored 100. The call also
    // ends the user's hold on the name, which lets SDL Name in below.
    qui_psx_pads_save_profile(path_.c_str(), kGuidA, "", 0, -1);
    EXPECT_EQ(qui_psx_pads_deadzone(path_.c_str(), kGuidA), 10);
    // A generic name is stored first, to show that it does not block the real one that follows.
    qui_psx_pads_remember(path_.c_str(), kGuidA, "Gamepad", -1);
    qui_psx_pads_remember(path_.c_str(), kGuidA, "SDL Name", -1);
    qui_psx_pads_name(path_.c_str(), kGuidA, name, sizeof name);
    EXPECT_STREQ(name, "SDL Name");
}

TEST(PadBindsN64, ComputedWidthAndHeader) {
    std::string path = fresh_temp_dir("pad_n64") + "/input.ini";
    // The first call on a missing file creates it, header and default mapping included.
    qui_n64_pads_save_profile(path.c_str(), "n64guid", "Pad", 0, -1);
    std::string text = slurp(path);
    EXPECT_EQ(text.rfind("; n64pyx input mapping.", 0), 0u) << text;
    EXPECT_NE(text.find("NOT here \xE2\x80\x94 they stay"), std::string::npos);
    // Names are padded to eleven characters here, one for the letter plus these ten, the length of
    // name_custom. The PlayStation file pads to nine, so its up has seven blanks before the
    // separator.
    const std::string pad10(10, ' ');
    EXPECT_NE(text.find("[gamepads]\nn64guid = Pad\n\n[mapping]\na" + pad10 + " = a\nb" + pad10 + " = b\nz" + pad10 +
                        " = lefttrigger+\n"),
              std::string::npos)
        << text;
    // The -1 passed above becomes this store's own default, 15, where the PlayStation store uses
    // 10.
    EXPECT_NE(text.find("[mapping.n64guid]\ndeadzone    = 15\nname_custom = 0\n"), std::string::npos);
    // Without markers a file is kept as it is; its direction window is 4..7.
    put_file(path, "[mapping]\nup = dpdown\n");
    qui_n64_pads_reload(path.c_str());
    EXPECT_EQ(slurp(path), "[mapping]\nup = dpdown\n");
    // dpad_down is not listed and so has its default, dpdown, which makes this a collision. Action
    // 4 is dpad_up, the first of the window.
    put_file(path, "[mapping]\ndpad_up = dpdown\n");
    qui_n64_pads_reload(path.c_str());
    char out[48];
    qui_n64_pads_label(path.c_str(), "", 4, out, sizeof out);
    EXPECT_STREQ(out, "dpup");
    EXPECT_NE(slurp(path).find("dpad_up     = dpup\n"), std::string::npos);
}

TEST(PadBindsPool, FifthSpecPrintsThePoolMessage) {
    std::string path = fresh_temp_dir("pad_pool") + "/input.ini";
    // This call and the label call below claim stores for the PlayStation and N64 specs, which
    // leaves two of the four free.
    qui_psx_pads_count(path.c_str());
    char out[48];
    qui_n64_pads_label(path.c_str(), "", 0, out, sizeof out);
    // The copies are equal in content but differ in address, and a store belongs to an address.
    // Matched by content, all three would find the PlayStation store and claimed would be 3.
    static const PadBindsSpec extra[3] = {qui_psx_pad_spec, qui_psx_pad_spec, qui_psx_pad_spec};
    // Capturing starts once the two regular specs have their stores, so only output from the extra
    // ones is collected.
    testing::internal::CaptureStderr();
    int claimed = 0;
    for (const PadBindsSpec& s : extra) claimed += pad_binds_store_for(&s) != nullptr;
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(claimed, 2);
    EXPECT_NE(err.find("[pad_binds] no free store for spec "), std::string::npos) << err;
    EXPECT_NE(err.find(" \xE2\x80\x94 raise QUI_PAD_MAX_STORES\n"), std::string::npos);
    // A spec without a store answers with an empty list instead of failing.
    EXPECT_EQ(pad_binds_count(&extra[2], path.c_str()), 0);
}
