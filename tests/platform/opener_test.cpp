// The desktop opener: which folders it hands over, and that xdg-open gets
// the path as its one argument, with no shell in between.
#include <gtest/gtest.h>
#include "support/fixtures.h"
#include <sys/stat.h>
#include <unistd.h>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>
#include "platform/opener.h"
#include "support/temp_folder.h"

namespace {

// Targets passed to record_open, in call order. It is a global because the hook takes only the
// path, with no context pointer to carry a list.
std::vector<std::string> g_opened;
// Returns 1 for any target, so a 0 from qnet_open_folder while this hook is set cannot have come
// from the hook.
int record_open(const char* target) {
    g_opened.push_back(target);
    return 1;
}

struct RecordingOpener {
    RecordingOpener() {
        g_opened.clear();
        qnet_opener_set(record_open);
    }
    // Null takes the recorder out again; the PATH-based tests below need the real launch, not this
    // hook.
    ~RecordingOpener() { qnet_opener_set(nullptr); }
};

// Puts a folder first in PATH for as long as it lives.
struct PathFirst {
    std::string saved;
    explicit PathFirst(const std::string& dir) {
        const char* p = getenv("PATH");
        saved = p ? p : "";
        setenv("PATH", (dir + ":/usr/bin:/bin").c_str(), 1);
    }
    ~PathFirst() { setenv("PATH", saved.c_str(), 1); }
};

}  // namespace

TEST(OpenFolder, OnlyExistingDirectoriesAreHandedOver) {
    TempFolder tmp("opener");
    // A shell would split this name at the semicolon and blanks and run both id commands; the
    // recorded target must equal it byte for byte.
    const std::string odd = tmp.file("my games; $(id) `id` & 'x'");
    ASSERT_EQ(mkdir(odd.c_str(), 0700), 0);
    std::ofstream(tmp.file("file.txt")) << "x";
    RecordingOpener rec;
    struct Case {
        std::string path;
        int result;
    } cases[] = {
        {tmp.path(), 1},
        {odd, 1},
        {tmp.file("missing"), 0},
        {tmp.file("file.txt"), 0},
        {"", 0},
    };
    for (const Case& c : cases) {
        g_opened.clear();
        EXPECT_EQ(qnet_open_folder(c.path.c_str()), c.result) << c.path;
        // A refused path must leave the list empty: returning 0 after calling the opener would
        // still fail here.
        EXPECT_EQ(g_opened, c.result ? std::vector<std::string>{c.path} : std::vector<std::string>{}) << c.path;
    }
    EXPECT_EQ(qnet_open_folder(nullptr), 0);
    EXPECT_TRUE(g_opened.empty());
}

TEST(OpenFolder, LeadingDashIsNotReadAsAnOption) {
    TempFolder tmp("opener");
    ASSERT_EQ(mkdir(tmp.file("-n").c_str(), 0700), 0);
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    // The bare relative name "-n" only exists from inside the temporary folder.
    ASSERT_EQ(chdir(tmp.path().c_str()), 0);
    RecordingOpener rec;
    const int result = qnet_open_folder("-n");
    // Go back before the checks, so that a failing one cannot leave later tests in a folder that
    // is about to go away.
    ASSERT_EQ(chdir(here), 0);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(g_opened, std::vector<std::string>{"./-n"});
}

TEST(OpenFolder, XdgOpenGetsThePathAsOneArgument) {
    TempFolder tmp("opener");
    const std::string bin = tmp.file("bin"), out = tmp.file("args.txt");
    const std::string folder = tmp.file("two words; $(id) *");
    ASSERT_EQ(mkdir(bin.c_str(), 0700), 0);
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    const std::string script = bin + "/xdg-open";
    // The script writes the argument count and then each argument on its own line. It fills a
    // .part file and renames it, so the loop below can never see args.txt half written.
    std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" << out << ".part'\nmv '" << out << ".part' '"
                          << out << "'\n";
    ASSERT_EQ(chmod(script.c_str(), 0700), 0);
    {
        PathFirst path(bin);
        ASSERT_EQ(qnet_open_folder(folder.c_str()), 1);
    }
    // The script may still be running when qnet_open_folder returns, so poll for up to 500 x 10
    // ms, about 5 seconds.
    for (int i = 0; i < 500 && access(out.c_str(), F_OK) != 0; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(read_text_file(out), "1\n" + folder + "\n");
}

TEST(OpenFolder, MissingOpenerReportsFailure) {
    TempFolder tmp("opener");
    PathFirst path(tmp.file("empty"));
    // PathFirst also adds /usr/bin and /bin, where a real xdg-open may live, so PATH is narrowed
    // to one folder that was never created. The destructor still restores the saved value.
    setenv("PATH", tmp.file("empty").c_str(), 1);
    EXPECT_EQ(qnet_open_folder(tmp.path().c_str()), 0);
}
