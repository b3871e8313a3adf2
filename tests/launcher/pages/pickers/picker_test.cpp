// File requests and the built-in file browser: the pattern test, listing
// and order over temporary trees, the start folder, completions (desktop
// dialog through a fake zenity, the browser as fallback), the browser body
// driven by clicks and keys, and the path resolver.
#include "launcher/model.h"
#include "launcher/pages/pages.h"
#include "launcher/pages/pickers/picker.h"
#include "launcher/pages/probe.h"
#include "support/fake_zenity.h"
#include "support/launcher_frames.h"
#include "support/temp_folder.h"
#include "ui/imgui_compat.h"
#include <SDL2/SDL.h>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// The temporary stream is closed at the end of the statement, so the one byte is on disk before
// the caller's next line. A file of that name that already exists is cut down to that byte.
void touch(const std::string& path) { std::ofstream(path) << "x"; }
// Makes just the last part of the path, so the parent has to exist first: callers build nested
// trees from the outside in. The result is dropped, and a folder that is already there stays as it
// is.
void make_dir(const std::string& path) { mkdir(path.c_str(), 0755); }

// Sets (or with null unsets) an environment variable for its lifetime.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        // The old value is copied into a string before the variable is changed, because the
        // pointer from getenv may go stale once setenv or unsetenv runs.
        if (const char* old = getenv(name)) old_ = old;
        if (value) setenv(name, value, 1);
        else unsetenv(name);
    }
    // Locals are destroyed in reverse order, so guards can be nested on one variable: the inner
    // one puts back the outer one's value, and the outer one then restores what was there before
    // the test.
    ~ScopedEnv() {
        if (old_) setenv(name_.c_str(), old_->c_str(), 1);
        else unsetenv(name_.c_str());
    }

private:
    std::string name_;
    // Empty means the variable did not exist, which is not the same as existing with an empty
    // value. The destructor unsets it in the first case and sets it back in the second.
    std::optional<std::string> old_;
};

// Records every completion call.
struct Calls {
    // One element per call, in call order. nullopt records a null path, which is how a cancelled
    // request reports itself, so the size tells how often a completion ran and the element tells
    // with what.
    std::vector<std::optional<std::string>> got;
    // The returned function holds a pointer to this object, so the object must stay in place and
    // outlive the request. Null is turned into nullopt before a string is made, since a
    // std::string cannot be built from a null pointer.
    QuiPickerDone done() {
        return [this](const char* path) { got.push_back(path ? std::optional<std::string>(path) : std::nullopt); };
    }
};

// Leaves the browser closed between tests (a completion of a finished test
// refers to its locals: dropped, not called).
struct PickerTest : ::testing::Test {
    // The browser's state is one object shared by the whole process. Clearing it before a test as
    // well as after it also covers a state left open by code that ran outside this fixture.
    void SetUp() override { qui_builtin_picker() = QuiBuiltinPicker{}; }
    void TearDown() override { qui_builtin_picker() = QuiBuiltinPicker{}; }
};

// Folders get a leading slash, so one comparison of string lists checks the names, their order and
// which of them are folders.
std::vector<std::string> names(const std::vector<QuiPickerEntry>& entries) {
    std::vector<std::string> out;
    for (const QuiPickerEntry& e : entries) out.push_back((e.folder ? "/" : "") + e.name);
    return out;
}

// Opens the browser on request r (start path, kind, patterns as given).
void open_browser(QuiModel* m, int kind, const std::string& start, std::vector<std::string> patterns,
                  const char* description, QuiPickerDone done) {
    QuiPickerRequest r;
    // Kind 0 chooses an existing file, 1 a name to save as and 2 a folder. No title is set here,
    // so the browser shows its own title for the kind, which StartFolderRulesInTurn checks.
    r.kind = kind;
    r.start_path = start;
    r.patterns = std::move(patterns);
    // A null description has to become an empty string here, as assigning a null pointer to a
    // std::string is undefined.
    r.filter_description = description ? description : "";
    r.on_done = std::move(done);
    qui_file_pick(m, &r);
}

}  // namespace

TEST(PickerFilter, PatternTable) {
    // With no patterns any name passes, and "*" and "*.*" also take a name without a dot. A
    // pattern that starts with a star tests the end of the name: "*x" takes "box" but not "boy".
    // Without a star the whole name has to match. Case is ignored on both sides, so "Game.CUE"
    // takes "game.cue" and "*.bin" takes "DUMP.BIN".
    const std::vector<std::string> none, bin_rom = {"*.bin", "*.rom"}, star = {"*"}, star_dot = {"*.*"},
                                         exact = {"Game.CUE"}, lone_star = {"*x"}, empty = {""};
    struct Case {
        const std::vector<std::string>* patterns;
        const char* name;
        bool pass;
    } cases[] = {
        {&none, "anything.txt", true},
        {&bin_rom, "DUMP.BIN", true},
        {&bin_rom, "/some/dir/disk.Rom", true},
        {&bin_rom, "dump.cue", false},
        {&bin_rom, "bin", false},         // the suffix includes the dot
        {&bin_rom, "/x.bin/file", false}, // only the last component counts
        {&star, "noext", true},
        {&star_dot, "noext", true},
        {&empty, "noext", true},
        {&exact, "game.cue", true},
        {&exact, "other.cue", false},
        {&lone_star, "box", true},
        {&lone_star, "boy", false},
    };
    // EXPECT lets the remaining rows run after a failure, and the streamed name tells which row it
    // was.
    for (const Case& c : cases) EXPECT_EQ(qui_picker_filter_match(c.name, *c.patterns), c.pass) << c.name;
}

TEST(PickerListing, OrderKindsAndHiddenNames) {
    std::string dir = fresh_temp_dir("browser_list");
    // The names are picked for their order and not just for the filter: mixed case, a leading dot,
    // one name that begins like another and a "##" inside a name. "notes.txt" is there to be
    // filtered out.
    for (const char* f : {"b.nes", "B2.NES", "a.nes", "ab.nes", ".hidden.nes", "notes.txt", "a##b.nes"})
        touch(dir + "/" + f);
    for (const char* d : {"Zeta", "alpha", ".cfg"}) make_dir(dir + "/" + d);
    // Links are judged by what they point to. The link to a file is listed as a file, the link to
    // a folder appears among the folders, and the dangling one is left out although its name
    // matches the pattern.
    symlink((dir + "/a.nes").c_str(), (dir + "/link.nes").c_str());
    symlink((dir + "/missing.nes").c_str(), (dir + "/dangling.nes").c_str());
    symlink((dir + "/alpha").c_str(), (dir + "/to_alpha").c_str());

    std::vector<QuiPickerEntry> entries;
    ASSERT_TRUE(qui_picker_list(dir.c_str(), 0, {"*.nes"}, &entries));
    // Folders come first, whatever the patterns say, then the files by lowercased bytes. '#'
    // (0x23) is below '.' (0x2E), which is below digits and letters, so "a##b.nes" precedes
    // "a.nes", "a.nes" precedes "ab.nes", and "b.nes" precedes "B2.NES".
    EXPECT_EQ(names(entries), (std::vector<std::string>{"/.cfg", "/alpha", "/to_alpha", "/Zeta", ".hidden.nes",
                                                        "a##b.nes", "a.nes", "ab.nes", "b.nes", "B2.NES",
                                                        "link.nes"}));
    // Index 5 follows the four folders and ".hidden.nes". The path is the listed folder, a slash
    // and the unchanged name, with the "##" kept.
    EXPECT_EQ(entries[5].path, dir + "/a##b.nes");

    // Kind 2 keeps just the folders. The vector still holds the eleven entries of the first call,
    // so the match also shows that a listing replaces the old content and does not append to it.
    ASSERT_TRUE(qui_picker_list(dir.c_str(), 2, {"*.nes"}, &entries));
    EXPECT_EQ(names(entries), (std::vector<std::string>{"/.cfg", "/alpha", "/to_alpha", "/Zeta"}));

    // Not a folder: an error and nothing listed.
    EXPECT_FALSE(qui_picker_list((dir + "/a.nes").c_str(), 0, {}, &entries));
    // The four folders of the call before were still in the vector, so a failing call has to clear
    // it and not merely return false.
    EXPECT_TRUE(entries.empty());
}

TEST(PickerListing, EntryOrderRule) {
    // Builds an entry with the lowercased sort key next to the displayed name. tolower is defined
    // for unsigned char values and EOF, so the cast is needed for bytes above 0x7F, which can be
    // negative in a plain char.
    auto entry = [](const char* name, bool folder) {
        QuiPickerEntry e;
        e.name = name;
        e.key = name;
        for (char& c : e.key) c = (char)tolower((unsigned char)c);
        e.folder = folder;
        return e;
    };
    // The folder flag is compared before the key: a folder "zz" precedes a file "a", and the
    // swapped call must give false or the sort would have no consistent order.
    EXPECT_TRUE(qui_picker_entry_less(entry("zz", true), entry("a", false)));
    EXPECT_FALSE(qui_picker_entry_less(entry("a", false), entry("zz", true)));
    // Raw bytes would put 'B' (0x42) before 'a' (0x61). The lowercased keys compare 'a' with 'b'
    // and give the order a reader expects.
    EXPECT_TRUE(qui_picker_entry_less(entry("a", false), entry("B", false)));
    EXPECT_TRUE(qui_picker_entry_less(entry("ab", false), entry("abc", false)));
    // Bytes above 0x7F sort after ASCII (compared unsigned).
    EXPECT_TRUE(qui_picker_entry_less(entry("z", false), entry("\xC3\xA9", false)));
}

// The candidates are tried in a fixed order: the request's start path, the chosen game, the folder
// of the AppImage, HOME, and last the working folder. The test knocks them out one after another,
// so each expected answer depends on the earlier candidates still being unusable.
TEST_F(PickerTest, StartFolderRulesInTurn) {
    std::string dir = fresh_temp_dir("browser_start");
    std::string game_dir = dir + "/games", image_dir = dir + "/image", home = dir + "/home", work = dir + "/work";
    for (const std::string& d : {game_dir, image_dir, home, work}) make_dir(d);
    touch(game_dir + "/game.nes");
    touch(dir + "/start.nes");
    symlink((dir + "/start.nes").c_str(), (dir + "/link.nes").c_str());
    auto m = std::make_unique<QuiModel>();
    snprintf(m->game_path, sizeof m->game_path, "%s/game.nes", game_dir.c_str());
    // The AppImage file itself is not created. Its folder exists, and that folder is the expected
    // answer.
    ScopedEnv image("VINTREL_APPIMAGE_PATH", (image_dir + "/Boltrunner.AppImage").c_str());
    ScopedEnv home_env("HOME", home.c_str());
    char old_cwd[4096];
    ASSERT_NE(getcwd(old_cwd, sizeof old_cwd), nullptr);
    // The working folder belongs to the whole process, so the old one is saved above and restored
    // at the end. The checks in between are EXPECTs, which carry on after a failure, so the
    // restoring line is still reached.
    ASSERT_EQ(chdir(work.c_str()), 0);

    QuiPickerRequest r;
    r.start_path = dir + "/start.nes";
    // A start path that is a regular file comes back whole, not cut to its folder. Splitting it
    // into folder and pre-selected name happens when the browser opens.
    EXPECT_EQ(qui_picker_start_folder(m.get(), r), dir + "/start.nes");
    r.start_path = dir;
    EXPECT_EQ(qui_picker_start_folder(m.get(), r), dir);
    // A link or a missing path falls through to the chosen game.
    for (const char* start : {"/link.nes", "/missing.nes"}) {
        r.start_path = dir + start;
        EXPECT_EQ(qui_picker_start_folder(m.get(), r), game_dir + "/game.nes") << start;
    }
    // Takes the chosen game out of the running. r.start_path still names the missing file from the
    // loop's last round, so the first candidate stays out too.
    m->game_path[0] = 0;
    EXPECT_EQ(qui_picker_start_folder(m.get(), r), image_dir);
    {
        // Hides the outer guard's value with a path whose folder does not exist, so HOME is next.
        // no_home then removes that as well, leaving the working folder. Both guards end with this
        // block and the outer values return.
        ScopedEnv gone("VINTREL_APPIMAGE_PATH", (dir + "/nowhere/x.AppImage").c_str());
        EXPECT_EQ(qui_picker_start_folder(m.get(), r), home);
        ScopedEnv no_home("HOME", nullptr);
        EXPECT_EQ(qui_picker_start_folder(m.get(), r), work);
    }

    // Opening: a file is pre-selected (open and save) and its folder shown.
    Calls calls;
    open_browser(m.get(), 1, dir + "/start.nes", {}, nullptr, calls.done());
    // A reference to the live state, not a copy, so the checks after the later openings see the
    // new content.
    const QuiBuiltinPicker& st = qui_builtin_picker();
    EXPECT_TRUE(st.open);
    EXPECT_STREQ(st.title, "Save file");
    EXPECT_EQ(std::string(st.folder), dir);
    EXPECT_EQ(std::string(st.name), dir + "/start.nes");
    // For a folder request the file supplies the folder to show, but the name stays empty, as
    // there is no file to pre-select.
    open_browser(m.get(), 2, dir + "/start.nes", {}, nullptr, calls.done());
    EXPECT_STREQ(st.title, "Select folder");
    EXPECT_EQ(std::string(st.folder), dir);
    EXPECT_STREQ(st.name, "");
    // HOME that is no folder: the working folder.
    {
        ScopedEnv bad_home("HOME", (dir + "/nowhere").c_str());
        ScopedEnv gone("VINTREL_APPIMAGE_PATH", nullptr);
        open_browser(m.get(), 0, "", {}, nullptr, calls.done());
        EXPECT_EQ(std::string(st.folder), work);
        EXPECT_STREQ(st.title, "Select file");
    }
    ASSERT_EQ(chdir(old_cwd), 0);
}

TEST_F(PickerTest, CompletionsAreCalledExactlyOnce) {
    std::string dir = fresh_temp_dir("browser_done");
    touch(dir + "/a.nes");
    Calls first, second;
    open_browser(nullptr, 0, dir, {"*.nes"}, "NES image", first.done());
    // A second request cancels the first.
    open_browser(nullptr, 0, dir, {"*.nes"}, "NES image", second.done());
    // ASSERT guards the element access on the next line. The replaced request is told at once with
    // a null path, while the new one is still waiting.
    ASSERT_EQ(first.got.size(), 1u);
    EXPECT_FALSE(first.got[0]);
    EXPECT_TRUE(second.got.empty());
    snprintf(qui_builtin_picker().name, QUI_PICKER_PATH, "%s/a.nes", dir.c_str());
    std::string chosen;
    // Confirming checks the choice and writes it to chosen, but leaves the browser open.
    // qui_picker_finish then closes it and hands the path to the completion, so a caller needs
    // both, in this order.
    ASSERT_TRUE(qui_picker_confirm(&chosen));
    qui_picker_finish(chosen.c_str());
    ASSERT_EQ(second.got.size(), 1u);
    EXPECT_EQ(second.got[0], dir + "/a.nes");
    EXPECT_FALSE(qui_builtin_picker().open);
    EXPECT_STREQ(qui_builtin_picker().title, "Select file");
    qui_picker_finish(nullptr);  // nothing open: nobody is called again
    EXPECT_EQ(first.got.size(), 1u);
    EXPECT_EQ(second.got.size(), 1u);

    // A completion may open the next request.
    Calls third;
    // The completion opens a new request while the finish that called it is still running. That
    // request has to survive, so the browser's state cannot be cleared after the completion
    // returns.
    open_browser(nullptr, 2, dir, {}, nullptr, [&](const char*) { open_browser(nullptr, 2, dir, {}, nullptr, third.done()); });
    qui_picker_finish(nullptr);
    EXPECT_TRUE(qui_builtin_picker().open);
    qui_picker_finish(nullptr);
    EXPECT_EQ(third.got.size(), 1u);
}

TEST_F(PickerTest, DesktopDialogFirstBrowserWhenItCannotRun) {
    std::string dir = fresh_temp_dir("browser_native");
    touch(dir + "/chosen.nes");
    // The flag is a global that the fixture does not reset, so this test sets it before its first
    // request and again at its end.
    qui_picker_native_failed = false;
    {
        FakeZenity z(dir + "/chosen.nes");
        Calls c;
        qui_picker_request(nullptr, "Select game file", {"*.nes"}, "NES image", c.done());
        // The desktop dialog is waited for inside the request, so the completion has already run
        // when the call returns.
        ASSERT_EQ(c.got.size(), 1u);
        EXPECT_EQ(c.got[0], dir + "/chosen.nes");
        EXPECT_FALSE(qui_builtin_picker().open);
        // The patterns are offered as given and in upper case. The newline in the searched text
        // makes sure nothing follows "*.NES".
        EXPECT_NE(z.args().find("--file-filter=NES image | *.nes *.NES\n"), std::string::npos);
    }
    {
        FakeZenity z("", 1);  // cancelled
        Calls c;
        qui_picker_request_folder(nullptr, "Pick", c.done());
        ASSERT_EQ(c.got.size(), 1u);
        EXPECT_FALSE(c.got[0]);
        // A cancelled dialog did run, so it counts as an answer: the completion gets null and the
        // flag stays false.
        EXPECT_FALSE(qui_picker_native_failed);
    }
    {
        // An answer too long for the buffer: the browser takes over.
        FakeZenity z("/" + std::string(4999, 'a'));
        Calls c;
        qui_picker_request_save(nullptr, "Save", {"*.sav"}, nullptr, c.done());
        // The completion is held back while the browser takes over, and the kind and title of the
        // request carry over. Finishing by hand below shows that it then runs once, while c is
        // still alive.
        EXPECT_TRUE(c.got.empty());
        EXPECT_TRUE(qui_builtin_picker().open);
        EXPECT_EQ(qui_builtin_picker().kind, 1);
        EXPECT_STREQ(qui_builtin_picker().title, "Save");
        EXPECT_TRUE(qui_picker_native_failed);
        qui_picker_finish(nullptr);
        EXPECT_EQ(c.got.size(), 1u);
    }
    {
        // A second press made while the dialog was up was meant for it: it
        // does not reach the page to open another; releases do.
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0);
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);  // nothing an earlier test left
        for (Uint32 type : {SDL_KEYDOWN, SDL_KEYUP, SDL_MOUSEBUTTONDOWN}) {
            SDL_Event e{};
            e.type = type;
            e.key.keysym.scancode = SDL_SCANCODE_RETURN;
            SDL_PushEvent(&e);
        }
        FakeZenity z("", 1);  // cancelled
        Calls c;
        qui_picker_request(nullptr, "Install Mod Package", {"*.nesmod"}, nullptr, c.done());
        ASSERT_EQ(c.got.size(), 1u);
        SDL_Event left[8];
        // Fetches and removes the queued events in the range from key presses to the mouse wheel.
        // Three were pushed and both presses are expected to be gone, so one is left. The array
        // has room for more, so an extra event would show up in the count.
        const int n = SDL_PeepEvents(left, 8, SDL_GETEVENT, SDL_KEYDOWN, SDL_MOUSEWHEEL);
        ASSERT_EQ(n, 1);
        EXPECT_EQ(left[0].type, (Uint32)SDL_KEYUP);
        SDL_QuitSubSystem(SDL_INIT_EVENTS);
    }
    qui_picker_native_failed = false;
    {
        // No dialog program at all.
        FakeZenity z("/x");
        std::string empty = z.dir + "/empty";
        make_dir(empty);
        // An empty folder as the whole PATH means no dialog program can be found by name, which is
        // a different failure from a dialog that runs and answers badly.
        setenv("PATH", empty.c_str(), 1);
        Calls c;
        QuiPickerRequest r;
        r.start_path = dir;
        r.patterns = {"*.nes"};
        r.on_done = c.done();
        qui_picker_run(nullptr, &r);
        EXPECT_TRUE(c.got.empty());
        EXPECT_TRUE(qui_builtin_picker().open);
        EXPECT_EQ(std::string(qui_builtin_picker().folder), dir);
        EXPECT_TRUE(qui_picker_native_failed);
        EXPECT_FALSE(r.on_done);  // the request was taken
    }
    qui_picker_native_failed = false;
}

TEST_F(PickerTest, ConfirmRulesAndMessages) {
    std::string dir = fresh_temp_dir("browser_confirm");
    touch(dir + "/a.nes");
    touch(dir + "/b.txt");
    touch(dir + "/old.sav");
    make_dir(dir + "/sub");
    QuiBuiltinPicker& st = qui_builtin_picker();
    std::string chosen;
    // Puts the name straight into the state, as if it had been typed, and empties chosen first so
    // that a path left by an earlier call cannot satisfy a check.
    auto confirm = [&](const std::string& name) {
        snprintf(st.name, sizeof st.name, "%s", name.c_str());
        chosen.clear();
        return qui_picker_confirm(&chosen);
    };

    // A null completion is allowed: when the next opening cancels this request, there is nobody to
    // call.
    open_browser(nullptr, 0, dir, {"*.nes"}, "NES image", nullptr);
    struct OpenCase {
        std::string name;
        bool ok;
    } open_cases[] = {{dir + "/a.nes", true}, {dir + "/b.txt", false}, {dir + "/missing.nes", false},
                      {dir + "/sub", false}, {"a.nes", false}};  // taken as it stands: not beside the folder
    for (const OpenCase& c : open_cases) {
        // Cleared for each row, so the message compared below comes from this row's confirm and
        // not from the row before.
        st.error[0] = 0;
        EXPECT_EQ(confirm(c.name), c.ok) << c.name;
        EXPECT_STREQ(st.error, c.ok ? "" : "Select an existing file matching: NES image") << c.name;
    }
    open_browser(nullptr, 0, dir, {"*.nes"}, nullptr, nullptr);
    EXPECT_FALSE(confirm("nothing"));
    // Without a description there is nothing to name in the message, so a general text is used.
    EXPECT_STREQ(st.error, "Select an existing file of the right type.");

    open_browser(nullptr, 1, dir, {}, nullptr, nullptr);
    // Nothing follows the last slash, so there is no file name, even though the folder "sub"
    // exists.
    EXPECT_FALSE(confirm("sub/"));
    EXPECT_STREQ(st.error, "Type a file name to save as.");
    EXPECT_FALSE(confirm(""));
    EXPECT_STREQ(st.error, "Type a file name to save as.");
    EXPECT_FALSE(confirm("nowhere/new.sav"));
    EXPECT_STREQ(st.error, "That folder does not exist.");
    // Unlike when opening a file, a relative name is taken from the shown folder: "sub/new.sav"
    // becomes dir + "/sub/new.sav". The folder must exist, the file need not. A full path is kept
    // as it is.
    EXPECT_TRUE(confirm("sub/new.sav"));
    EXPECT_EQ(chosen, dir + "/sub/new.sav");
    EXPECT_TRUE(confirm(dir + "/new.sav"));
    EXPECT_EQ(chosen, dir + "/new.sav");
    // The first confirm on an existing file refuses and arms the overwrite. The second one with
    // the same name goes through.
    EXPECT_FALSE(confirm("old.sav"));
    EXPECT_TRUE(st.overwrite_armed);
    EXPECT_STREQ(st.error, "That file already exists. Press Overwrite to replace it.");
    EXPECT_TRUE(confirm("old.sav"));
    EXPECT_EQ(chosen, dir + "/old.sav");

    open_browser(nullptr, 2, dir, {}, nullptr, nullptr);
    EXPECT_TRUE(confirm(""));
    EXPECT_EQ(chosen, dir);
    // The shown folder is checked again on confirming. Writing a missing one into the state stands
    // for a folder that vanished after it was opened.
    snprintf(st.folder, sizeof st.folder, "%s/missing", dir.c_str());
    EXPECT_FALSE(confirm(""));
    EXPECT_STREQ(st.error, "Open an existing folder first.");
}

TEST(PathResolve, AbsoluteDriveAndRelative) {
    // SDL allocates this string and the caller frees it with SDL_free. It can be null, so it is
    // copied into a std::string first. The slash added below makes the expected values simple
    // joins.
    char* b = SDL_GetBasePath();
    std::string base = b ? b : "";
    SDL_free(b);
    if (!base.empty() && base.back() != '/') base += '/';
    EXPECT_EQ(qui_path_resolve("/x"), "/x");
    // Backslashes become slashes. A drive letter counts as absolute only with a separator after
    // the colon: "C:\a" stays on its drive, while a bare "C:" is joined to the base folder like
    // any relative name.
    EXPECT_EQ(qui_path_resolve("\\x\\y"), "/x/y");
    EXPECT_EQ(qui_path_resolve("C:\\a"), "C:/a");
    EXPECT_EQ(qui_path_resolve("a\\b"), base + "a/b");
    EXPECT_EQ(qui_path_resolve("C:"), base + "C:");
    EXPECT_EQ(qui_path_resolve(""), base);
}

// ---- The browser body, driven like a player would ----

namespace {

struct BrowserFrames {
    LauncherFrames f;
    // The function captures this and reads f on each call, so a BrowserFrames must not be copied
    // or moved: the copy would go on drawing with the old object's frames.
    LauncherFrames::Draw draw = [this] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(f.width(), f.height()));
        ImGui::Begin("##browser_test", nullptr, ImGuiWindowFlags_NoDecoration);
        qui_file_browser(nullptr, f.theme(), false);
        ImGui::End();
    };
    void frame() { f.frame(draw); }
    bool click(const char* id) { return f.click_probe(id, draw); }
    // The text goes to whichever field has the focus, so a click or the browser's own focus has to
    // come first. The frame is what lets the field take it in.
    void type(const char* text) {
        f.text(text);
        frame();
    }
    void key(int scancode) { f.key_tap(scancode, draw); }
    // Clicks into a text field and puts the cursor at its end.
    bool edit_at_end(const char* id) {
        if (!click(id)) return false;
        // A click leaves the cursor where the mouse hit the text. End moves it behind the last
        // character, so what is typed next is appended.
        key(SDL_SCANCODE_END);
        return true;
    }
};

}  // namespace

TEST_F(PickerTest, BrowserListsAndChoosesNamesWithHashes) {
    std::string dir = fresh_temp_dir("browser_hash");
    // ImGui hides the part of a label after "##" and builds the id from what follows "###". File
    // names may contain both, so neither may reach ImGui with that meaning.
    touch(dir + "/a##b.nes");
    touch(dir + "/a###c.nes");
    touch(dir + "/skip.txt");
    make_dir(dir + "/sub");
    touch(dir + "/sub/inner.nes");
    Calls c;
    open_browser(nullptr, 0, dir, {"*.nes"}, "NES image", c.done());
    BrowserFrames b;
    b.frame();
    // Every name is one whole entry; names differing after "###" are two.
    EXPECT_NE(b.f.probe("a##b.nes"), nullptr);
    EXPECT_NE(b.f.probe("a###c.nes"), nullptr);
    EXPECT_NE(b.f.probe("[Folder] sub"), nullptr);
    EXPECT_EQ(b.f.probe("skip.txt"), nullptr);
    // Clicking a file just fills the name field, and a second click replaces the first choice. The
    // completion waits for the confirm button.
    ASSERT_TRUE(b.click("a###c.nes"));
    EXPECT_EQ(std::string(qui_builtin_picker().name), dir + "/a###c.nes");
    ASSERT_TRUE(b.click("a##b.nes"));
    EXPECT_EQ(std::string(qui_builtin_picker().name), dir + "/a##b.nes");
    ASSERT_TRUE(b.click("builtin_picker_confirm"));
    ASSERT_EQ(c.got.size(), 1u);
    EXPECT_EQ(c.got[0], dir + "/a##b.nes");
    EXPECT_FALSE(qui_builtin_picker().open);
}

TEST_F(PickerTest, BrowserFoldersUpAndTypedFolder) {
    std::string dir = fresh_temp_dir("browser_nav");
    make_dir(dir + "/sub");
    touch(dir + "/sub/inner.nes");
    touch(dir + "/top.nes");
    Calls c;
    open_browser(nullptr, 2, dir, {}, nullptr, c.done());
    BrowserFrames b;
    b.frame();
    EXPECT_EQ(b.f.probe("##builtin_picker_selected"), nullptr);  // folders only: no name field
    EXPECT_EQ(b.f.probe("top.nes"), nullptr);
    ASSERT_TRUE(b.click("[Folder] sub"));
    EXPECT_EQ(std::string(qui_builtin_picker().folder), dir + "/sub");
    ASSERT_TRUE(b.click("Up"));
    EXPECT_EQ(std::string(qui_builtin_picker().folder), dir);
    // A typed folder is checked on Enter.
    ASSERT_TRUE(b.edit_at_end("##builtin_picker_directory"));
    b.type("/nope");
    b.key(SDL_SCANCODE_RETURN);  // Enter also leaves the field
    EXPECT_STREQ(qui_builtin_picker().error, "That folder does not exist or cannot be opened.");
    b.frame();
    ASSERT_TRUE(b.edit_at_end("##builtin_picker_directory"));
    // Five backspaces remove "/nope", which is still in the field after the refusal. Typing "/sub"
    // then gives a folder that exists, and Enter also clears the message.
    for (int i = 0; i < 5; i++) b.key(SDL_SCANCODE_BACKSPACE);
    b.type("/sub");
    b.key(SDL_SCANCODE_RETURN);
    EXPECT_STREQ(qui_builtin_picker().error, "");
    EXPECT_EQ(std::string(qui_builtin_picker().folder), dir + "/sub");
    ASSERT_TRUE(b.click("builtin_picker_confirm"));
    ASSERT_EQ(c.got.size(), 1u);
    EXPECT_EQ(c.got[0], dir + "/sub");
}

TEST_F(PickerTest, BrowserOverwriteNeedsTwoPressesAndTypingDisarms) {
    std::string dir = fresh_temp_dir("browser_save");
    touch(dir + "/old.sav");
    Calls c;
    // The start path is the existing save itself, so the name field is filled from the start and
    // the first press already meets the overwrite question.
    open_browser(nullptr, 1, dir + "/old.sav", {"*.sav"}, nullptr, c.done());
    BrowserFrames b;
    b.frame();
    const QuiBuiltinPicker& st = qui_builtin_picker();
    ASSERT_TRUE(b.click("builtin_picker_confirm"));
    EXPECT_TRUE(st.overwrite_armed);
    EXPECT_STREQ(st.error, "That file already exists. Press Overwrite to replace it.");
    EXPECT_TRUE(c.got.empty());
    // Typing a character and taking it back disarms.
    ASSERT_TRUE(b.edit_at_end("##builtin_picker_selected"));
    b.type("x");
    b.key(SDL_SCANCODE_BACKSPACE);
    // The name ends up exactly as it was, so it is the edit itself that disarms and not a
    // comparison of names. The next press therefore arms again, and the one after it completes.
    EXPECT_FALSE(st.overwrite_armed);
    EXPECT_EQ(std::string(st.name), dir + "/old.sav");
    ASSERT_TRUE(b.click("builtin_picker_confirm"));
    EXPECT_TRUE(c.got.empty());
    ASSERT_TRUE(b.click("builtin_picker_confirm"));
    ASSERT_EQ(c.got.size(), 1u);
    EXPECT_EQ(c.got[0], dir + "/old.sav");
}

TEST_F(PickerTest, BrowserMessagesAndCancel) {
    std::string dir = fresh_temp_dir("browser_msgs");
    make_dir(dir + "/dir");
    touch(dir + "/a.nes");
    Calls c;
    open_browser(nullptr, 1, dir, {}, nullptr, c.done());
    BrowserFrames b;
    b.frame();  // the name field has the focus
    b.type("dir/");
    ASSERT_TRUE(b.click("builtin_picker_confirm"));
    EXPECT_STREQ(qui_builtin_picker().error, "Type a file name to save as.");

    open_browser(nullptr, 0, dir, {"*.nes"}, "NES image", c.done());
    ASSERT_EQ(c.got.size(), 1u);  // the save request was cancelled
    b.frame();
    b.type("/no/such/game.nes");
    ASSERT_TRUE(b.click("builtin_picker_confirm"));
    EXPECT_STREQ(qui_builtin_picker().error, "Select an existing file matching: NES image");
    b.frame();  // the message moved the buttons down
    ASSERT_TRUE(b.click("Cancel"));
    ASSERT_EQ(c.got.size(), 2u);
    EXPECT_FALSE(c.got[1]);
    EXPECT_FALSE(qui_builtin_picker().open);
}

TEST_F(PickerTest, BrowserUnreadableFolderSaysSo) {
    std::string dir = fresh_temp_dir("browser_locked");
    touch(dir + "/a.nes");
    Calls c;
    open_browser(nullptr, 0, dir, {}, nullptr, c.done());
    BrowserFrames b;
    // A regular file as the shown folder makes the listing fail for root too, so this half can run
    // before the skip below.
    snprintf(qui_builtin_picker().folder, QUI_PICKER_PATH, "%s/a.nes", dir.c_str());
    b.frame();
    EXPECT_STREQ(qui_builtin_picker().error, "Unable to open this folder.");
    if (geteuid() == 0) GTEST_SKIP() << "root reads a mode-000 folder";
    make_dir(dir + "/locked");
    chmod((dir + "/locked").c_str(), 0);
    open_browser(nullptr, 0, dir + "/locked", {}, nullptr, c.done());
    b.frame();
    EXPECT_STREQ(qui_builtin_picker().error, "Unable to open this folder.");
    // The permissions are given back so that the temporary tree can be read and removed again.
    chmod((dir + "/locked").c_str(), 0755);
}

TEST_F(PickerTest, BrowserRefusesPathsLongerThanItsFields) {
    std::string dir = fresh_temp_dir("browser_long");
    // A folder whose full path passes the 1024-byte field.
    std::string deep = dir;
    // Each round adds 51 characters, a slash and 50 letters. The loop ends at 964 or more and at
    // 1014 at most, so deep still fits a 1024-byte field. The slash and 80 letters of the last
    // folder bring it to at least 1045, which does not.
    while (deep.size() < QUI_PICKER_PATH - 60) {
        deep += "/" + std::string(50, 'd');
        make_dir(deep);
    }
    std::string last = std::string(80, 'e');
    make_dir(deep + "/" + last);
    Calls c;
    open_browser(nullptr, 2, deep, {}, nullptr, c.done());
    BrowserFrames b;
    b.frame();
    ASSERT_TRUE(b.click(("[Folder] " + last).c_str()));
    EXPECT_STREQ(qui_builtin_picker().error, "That path is too long.");
    // The step is refused as a whole: a shortened path could name another folder, so the old one
    // stays.
    EXPECT_EQ(std::string(qui_builtin_picker().folder), deep);
}

// The whole choice by navigation: leave the name field, up to the list,
// into it, down to the second file, take it, back out, down to the
// confirm button and press it; once with keys and once with a gamepad.
TEST_F(PickerTest, BrowserWithKeyboardOrGamepadAlone) {
    std::string dir = fresh_temp_dir("browser_keys");
    touch(dir + "/first.nes");
    touch(dir + "/second.nes");
    enum Step { CANCEL, UP, DOWN, ACTIVATE };
    // The values of Step index the two input tables below, so their order must match the enum.
    const Step steps[] = {CANCEL, UP, ACTIVATE, DOWN, ACTIVATE, CANCEL, DOWN, DOWN, ACTIVATE};
    for (bool pad : {false, true}) {
        Calls c;
        open_browser(nullptr, 0, dir, {"*.nes"}, nullptr, c.done());
        BrowserFrames b;
        ImGuiIO& io = ImGui::GetIO();
        io.ConfigFlags |= pad ? ImGuiConfigFlags_NavEnableGamepad : ImGuiConfigFlags_NavEnableKeyboard;
        // ImGui takes gamepad navigation into account when both the config flag and this backend
        // flag are set. The keyboard round needs the config flag alone.
        if (pad) io.BackendFlags |= ImGuiBackendFlags_HasGamepad;
        b.frame();
        b.frame();  // the name field takes the focus
        for (Step s : steps) {
            if (pad) {
                const int input[] = {ImGuiNavInput_Cancel, ImGuiNavInput_DpadUp, ImGuiNavInput_DpadDown,
                                     ImGuiNavInput_Activate};
                // Held for one frame and released for the next. Without the released frame the two
                // DOWN steps in a row would look like one long press.
                io.NavInputs[input[s]] = 1.0f;
                b.frame();
                io.NavInputs[input[s]] = 0.0f;
                b.frame();
            } else {
                const int key[] = {SDL_SCANCODE_ESCAPE, SDL_SCANCODE_UP, SDL_SCANCODE_DOWN, SDL_SCANCODE_SPACE};
                b.key(key[s]);
            }
        }
        ASSERT_EQ(c.got.size(), 1u) << (pad ? "gamepad" : "keyboard");
        EXPECT_EQ(c.got[0], dir + "/second.nes") << (pad ? "gamepad" : "keyboard");
    }
}
