// Shader presets on a temporary folder: which files are listed under which
// names, the same-file test, and the Shader row (preview, the disabled
// "Custom" entry, stored paths, a removed folder, Browse, Folder, Clear).
#include "launcher/model.h"
#include "launcher/pages/pages.h"
#include "launcher/pages/pickers/picker.h"
#include "launcher/pages/settings/shader_presets.h"
#include "platform/opener.h"
#include "settings_fixture.h"
#include "support/fake_zenity.h"
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The tests run against real files: a fixture writes a small shader tree and points the page's
// folder override at it. Some then call the scan, name and same-file functions directly, while
// others draw the Shader row alone in a SettingsBody, click its controls and compare the path
// stored in the model. The folder override, built-in picker and opener are global, so whoever
// changes them has to put them back, or later tests would see the temporary ones.
void put(const fs::path& p) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "void main() {}\n";
}

// A preset folder in a temporary folder that the Shader row uses while the
// fixture lives.
struct ShaderTree : ::testing::Test {
    TempFolder tmp{"shaders"};
    // Declared after the temporary folder because its initial value uses that folder's path;
    // members are initialised in order of declaration.
    fs::path folder = fs::path(tmp.path()) / "shaders";
    void SetUp() override {
        // Three of the seven files are to be listed. The others cover one reason each for being
        // left out: a leading underscore on a file, a hidden folder, a foreign extension and a
        // leading underscore on a folder.
        for (const char* f : {"crt-lottes.glslp", "Scanline_Soft.GLSL", "sub/a-b.glsl", "_common.glsl", ".git/x.glsl",
                              "notes.txt", "sub/_wip/y.glsl"})
            put(folder / f);
        qui_shader_folder_override(folder.c_str());
        qui_builtin_picker() = QuiBuiltinPicker{};
    }
    void TearDown() override {
        // Null ends the override, so the temporary path is not used after this test.
        qui_shader_folder_override(nullptr);
        qui_builtin_picker() = QuiBuiltinPicker{};
    }
};

// Gives the picker the two-argument form that SettingsBody draws with.
void row(QuiModel* m, const QuiTheme* t) { qui_shader_picker(m, t, 0); }

void with_shaders(QuiHostDesc& d) { d.shader_choice = 1; }

std::vector<std::string> names(const std::vector<QuiShaderPreset>& list) {
    std::vector<std::string> out;
    for (const QuiShaderPreset& p : list) out.push_back(p.name);
    return out;
}

// The opener is a plain function pointer and cannot capture anything, so the recorded targets have
// to be global. A test clears them before use.
std::vector<std::string> g_opened;
int record_open(const char* target) {
    g_opened.push_back(target);
    return 1;
}

}  // namespace

TEST_F(ShaderTree, ListsVisibleShadersByNameInByteOrder) {
    const auto list = qui_shader_scan(folder.string());
    EXPECT_EQ(names(list), (std::vector<std::string>{"Crt Lottes", "Scanline Soft", "Sub A B"}));
    // Stops the test here if the count is wrong, since the next line reads the third entry.
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[2].path, (folder / "sub/a-b.glsl").string());

    struct Name {
        const char* relative;
        const char* name;
    } table[] = {{"crt-lottes.glslp", "Crt Lottes"},
                 {"Scanline_Soft.GLSL", "Scanline Soft"},
                 {"sub/a-b.glsl", "Sub A B"},
                 {"x_y.z.glsl", "X Y.z"},
                 {"über.glsl", "über"}};  // only ASCII letters are upper-cased
    // Only the last extension is dropped; "-", "_" and "/" become spaces and start a new capital,
    // but a dot does not: "x_y.z.glsl" gives "X Y.z".
    for (const Name& n : table) EXPECT_EQ(qui_shader_preset_name(n.relative), n.name) << n.relative;
    for (const char* ext : {"a.glsl", "a.GLSLP", "a.GlSl"}) EXPECT_TRUE(qui_shader_extension_ok(ext)) << ext;
    // The extension must be the last one and complete with its dot, so a bare "glsl" and
    // "a.glsl.txt" both fail.
    for (const char* ext : {"a.glslx", "a.gls", "glsl", "a.glsl.txt"}) EXPECT_FALSE(qui_shader_extension_ok(ext)) << ext;

    // Byte order: upper case before lower case, a prefix first.
    put(folder / "crt.glsl");
    put(folder / "b.glsl");
    // The order is that of the shown names, not the file names: "crt-lottes.glslp" would sort
    // before "crt.glsl", as "-" comes before ".", yet "Crt" is listed first.
    EXPECT_EQ(names(qui_shader_scan(folder.string())),
              (std::vector<std::string>{"B", "Crt", "Crt Lottes", "Scanline Soft", "Sub A B"}));
    // A missing folder and an empty path both give an empty list rather than an error.
    EXPECT_TRUE(qui_shader_scan((folder / "missing").string()).empty());
    EXPECT_TRUE(qui_shader_scan("").empty());
}

TEST_F(ShaderTree, SameFileAsStoredOrThroughALink) {
    const std::string preset = (folder / "crt-lottes.glslp").string();
    // The link lies outside the preset folder, so only following it can show that it is the same
    // file.
    const std::string link = tmp.file("link.glslp");
    fs::create_symlink(preset, link);
    EXPECT_TRUE(qui_shader_same_file(preset.c_str(), preset));
    EXPECT_TRUE(qui_shader_same_file(link.c_str(), preset));
    EXPECT_FALSE(qui_shader_same_file("", preset));
    EXPECT_FALSE(qui_shader_same_file(nullptr, preset));
    EXPECT_FALSE(qui_shader_same_file((folder / "sub/a-b.glsl").c_str(), preset));
    EXPECT_FALSE(qui_shader_same_file(tmp.file("nothing.glsl").c_str(), preset));

    // The row previews the preset's name for the link.
    SettingsBody b("psx", row, 900, with_shaders);
    snprintf(b.m->block.shader_path, sizeof b.m->block.shader_path, "%s", link.c_str());
    b.settle();
    EXPECT_TRUE(b.shows("Crt Lottes"));
    EXPECT_FALSE(b.shows("Custom"));
}

TEST_F(ShaderTree, OutsidePathIsCustomAndItsEntryDisabled) {
    const std::string outside = tmp.file("mine.glsl");
    put(outside);
    SettingsBody b("psx", row, 900, with_shaders);
    snprintf(b.m->block.shader_path, sizeof b.m->block.shader_path, "%s", outside.c_str());
    b.settle();
    EXPECT_TRUE(b.shows("Custom"));
    ASSERT_TRUE(b.click("##shader_preset"));
    // The entries of the list can be probed only after a frame has drawn it open.
    b.settle();
    ASSERT_TRUE(b.probe("Custom"));
    EXPECT_TRUE(b.probe("Crt Lottes"));
    ASSERT_TRUE(b.click("Custom"));
    // A click on the disabled entry must neither clear nor replace the stored path.
    EXPECT_EQ(std::string(b.m->block.shader_path), outside);
    b.f.click(1, b.f.height() - 1, b.draw);  // closes the list
    ASSERT_TRUE(b.hover("##shader_preset"));
    EXPECT_TRUE(b.shows(outside));
}

TEST_F(ShaderTree, NoPathMeansNoneSelectedAndClearDisabled) {
    SettingsBody b("psx", row, 900, with_shaders);
    b.settle();
    EXPECT_TRUE(b.shows("None"));
    ASSERT_TRUE(b.click("##shader_preset"));
    b.settle();
    // The "Custom" entry exists only for a path that matches no preset; without a path there is
    // nothing for it to stand for.
    EXPECT_FALSE(b.probe("Custom"));
    ASSERT_TRUE(b.click("Sub A B"));
    EXPECT_NE(std::string(b.m->block.shader_path), "");
    EXPECT_EQ(b.m->block.renderer_index, 1);  // a shader needs the GPU renderer
    b.settle();
    EXPECT_TRUE(b.shows("Sub A B"));
    ASSERT_TRUE(b.click("Shader/Clear"));
    EXPECT_STREQ(b.m->block.shader_path, "");
    b.settle();
    ASSERT_TRUE(b.click("Shader/Clear"));  // disabled now: nothing happens
    EXPECT_STREQ(b.m->block.shader_path, "");
    // The combo is as wide as the row leaves, at least 120 px.
    const float inner = b.f.theme()->metrics[QUI_MET_GAP_Y];
    const QuiProbeRect *combo = b.probe("##shader_preset"), *clear = b.probe("Shader/Clear");
    ASSERT_TRUE(combo && clear);
    // Between the combo and Clear lie two buttons, 78 and 72 px wide, and three gaps. With a gap
    // of 8, for example, that is 174 px.
    EXPECT_NEAR(clear->x0 - combo->x1, 78 + 72 + 3 * inner, 1);
    // Too narrow for the whole row, so the combo falls back to its minimum width.
    b.window_width = 300;
    b.settle();
    EXPECT_FLOAT_EQ(b.probe("##shader_preset")->x1 - b.probe("##shader_preset")->x0, 120);
}

TEST_F(ShaderTree, StoredPathPerHost) {
    struct Case {
        const char* console;
        const char* expected;  // psx: relative to the working folder, the temporary one here
    } cases[] = {{"snes", "assets/shaders/crt-lottes.glslp"}, {"psx", "shaders/crt-lottes.glslp"}};
    // The working folder belongs to the whole process, so it is kept here and set again at the
    // end.
    const std::string old_cwd = fs::current_path().string();
    ASSERT_EQ(chdir(tmp.path().c_str()), 0);
    // The same file is picked on both hosts. On snes the stored path starts with "assets/shaders/"
    // although the folder is elsewhere; on psx it is what remains after the working folder.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.console);
        SettingsBody b(c.console, row, 900, with_shaders);
        EXPECT_EQ(b.m->snes, std::string(c.console) == "snes");
        b.settle();
        ASSERT_TRUE(b.click("##shader_preset"));
        b.settle();
        ASSERT_TRUE(b.click("Crt Lottes"));
        EXPECT_STREQ(b.m->block.shader_path, c.expected);
    }
    ASSERT_EQ(chdir(old_cwd.c_str()), 0);
}

TEST_F(ShaderTree, RemovedFolderEmptiesTheListNextFrame) {
    SettingsBody b("psx", row, 900, with_shaders);
    b.settle();
    EXPECT_EQ(qui_shader_presets().size(), 3u);
    // Nothing is clicked between the changes: drawing the row is enough to read the folder again,
    // for an added file as for a removed folder.
    put(folder / "new.glsl");
    b.frame();
    EXPECT_EQ(qui_shader_presets().size(), 4u);
    fs::remove_all(folder);
    b.frame();
    EXPECT_TRUE(qui_shader_presets().empty());
}

TEST_F(ShaderTree, FolderCreatesAndOpensTheFolder) {
    // Neither "new" nor "shaders" exists yet, so the button has to create both levels.
    const fs::path fresh = fs::path(tmp.path()) / "new" / "shaders";
    qui_shader_folder_override(fresh.c_str());
    g_opened.clear();
    // With the recorder in place no file manager is started. The normal opener is set again right
    // after the click.
    qnet_opener_set(record_open);
    SettingsBody b("psx", row, 900, with_shaders);
    b.settle();
    ASSERT_TRUE(b.click("Shader/Folder"));
    qnet_opener_set(nullptr);
    EXPECT_TRUE(fs::is_directory(fresh));
    // Comparing the whole list also proves that the folder was opened exactly once.
    EXPECT_EQ(g_opened, std::vector<std::string>{fresh.string()});
    ASSERT_TRUE(b.hover("Shader/Folder"));
    EXPECT_TRUE(b.shows("Open assets/shaders to add presets."));
}

TEST_F(ShaderTree, BrowseStoresThePickedFile) {
    const std::string picked = tmp.file("elsewhere/pick.glslp");
    put(picked);
    SettingsBody b("psx", row, 900, with_shaders);
    b.settle();
    {
        // The fake dialog answers with the picked file for as long as this block lasts; its log is
        // read inside the block too.
        FakeZenity z(picked);
        ASSERT_TRUE(b.click("Shader/Browse"));
        const std::string args = [&] {
            std::ifstream in(z.log);
            return std::string(std::istreambuf_iterator<char>(in), {});
        }();
        EXPECT_NE(args.find("Select GLSL shader"), std::string::npos) << args;
        EXPECT_NE(args.find("GLSL shader (.glsl .glslp)"), std::string::npos) << args;
    }
    // The picked file lies outside the preset folder. Its path is stored unchanged, and the row
    // previews it as "Custom".
    EXPECT_EQ(std::string(b.m->block.shader_path), picked);
    b.settle();
    EXPECT_TRUE(b.shows("Custom"));
}
