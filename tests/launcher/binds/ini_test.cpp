// qui_ini_set and the text helpers.
#include "launcher/binds/ini_set.h"
#include "launcher/file_write.h"
#include "support/fixtures.h"
#include "support/launcher_files.h"
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <sys/stat.h>

namespace {

bool exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

struct IniCase {
    const char* name;
    const char* in;  // null: no file
    const char* section;
    const char* key;
    const char* value;
    const char* out;
};

const IniCase kCases[] = {
    {"missing file", nullptr, "camera", "zoom", "Q", "[camera]\nzoom = Q\n"},
    {"missing section after a non-empty line", "[a]\nx = 1", "b", "y", "2", "[a]\nx = 1\n\n[b]\ny = 2\n"},
    {"missing section after an empty line", "[a]\nx = 1\n\n", "b", "y", "2", "[a]\nx = 1\n\n[b]\ny = 2\n"},
    {"CR line ends become LF", "[a]\r\nx = 1\r\ny = 2\r\n", "a", "y", "3", "[a]\nx = 1\ny = 3\n"},
    {"commented-out line replaced", "[a]\n# y = old\nz = 1\n", "a", "y", "new", "[a]\ny = new\nz = 1\n"},
    {"uncommented wins over earlier comment", "[a]\n#y=old\ny=cur\n", "a", "y", "new", "[a]\n#y=old\ny = new\n"},
    {"section matched in any case", "[Camera]\nzoom = A\n", "camera", "ZOOM", "B", "[Camera]\nZOOM = B\n"},
    {"new key after last non-blank line", "[a]\nx = 1\n\n\n[b]\nq = 0\n", "a", "y", "2",
     "[a]\nx = 1\ny = 2\n\n\n[b]\nq = 0\n"},
    {"empty body: right after the section line", "[a]\n\n[b]\n", "a", "k", "v", "[a]\nk = v\n\n[b]\n"},
    {"Controls beside ControlsP2", "[Input]\nControlsP2 = pad\n", "Input", "Controls", "kb",
     "[Input]\nControlsP2 = pad\nControls = kb\n"},
    {"ControlsP2 untouched, Controls replaced", "[Input]\nControlsP2=a\nControls\t= b\n", "Input", "Controls", "c",
     "[Input]\nControlsP2=a\nControls = c\n"},
    {"key with blanks before =", "[a]\n  key   =  1\n", "a", "key", "2", "[a]\nkey = 2\n"},
    {"section line without ]", "[a\nk = 1\n", "a", "k", "2", "[a\nk = 2\n"},
    {"only the first matching section", "[a]\nk = 1\n[a]\nk = 1\n", "a", "k", "2", "[a]\nk = 2\n[a]\nk = 1\n"},
    {"line feed in the value stays on one line", "[a]\n", "a", "name", "pad\n[evil]\nx=1",
     "[a]\nname = pad [evil] x=1\n"},
    {"CR/LF in section and key", "", "s\r\n[t]", "k\ny", "v", "[s  [t]]\nk y = v\n"},
    {"absent value is empty", "[a]\n", "a", "k", nullptr, "[a]\nk = \n"},
};

TEST(LauncherIniSet, Table) {
    std::string dir = fresh_temp_dir("ini");
    int n = 0;
    for (const IniCase& c : kCases) {
        std::string path = dir + "/f" + std::to_string(n++) + ".ini";
        if (c.in) std::ofstream(path, std::ios::binary) << c.in;
        qui_ini_set(path.c_str(), c.section, c.key, c.value);
        EXPECT_EQ(slurp(path), c.out) << c.name;
        EXPECT_FALSE(exists(path + ".tmp")) << c.name;
    }
}

TEST(LauncherIniSet, LongLineCutAt767) {
    std::string dir = fresh_temp_dir("ini");
    std::string path = dir + "/long.ini";
    std::string value(2000, 'v');
    qui_ini_set(path.c_str(), "a", "k", value.c_str());
    std::string out = slurp(path);
    EXPECT_EQ(out, "[a]\nk = " + std::string(767 - 4, 'v') + "\n");
}

// A target that cannot be replaced keeps its bytes and leaves no temporary file.
TEST(LauncherFileWrite, FailureKeepsOldFile) {
    std::string dir = fresh_temp_dir("write");
    std::string path = dir + "/keep.ini";
    ASSERT_TRUE(qui_file_write_atomic(path, "old\n"));
    EXPECT_EQ(slurp(path), "old\n");
    ASSERT_TRUE(qui_file_write_atomic(path, "new\n"));
    EXPECT_EQ(slurp(path), "new\n");
    EXPECT_FALSE(exists(path + ".tmp"));

    // The target is a folder: rename fails, the folder and no .tmp remain.
    std::string folder = dir + "/sub";
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    std::ofstream(folder + "/inside") << "x";
    EXPECT_FALSE(qui_file_write_atomic(folder, "data"));
    EXPECT_TRUE(exists(folder + "/inside"));
    EXPECT_FALSE(exists(folder + ".tmp"));

    // qui_ini_set on it leaves the folder alone as well.
    qui_ini_set(folder.c_str(), "a", "b", "c");
    EXPECT_TRUE(exists(folder + "/inside"));

    EXPECT_FALSE(qui_file_write_atomic((dir + "/keep.ini/x").c_str(), "y", 1));
}

TEST(LauncherText, Helpers) {
    char a[] = " \t key = v \r\n";
    EXPECT_STREQ(qui_trim(a), "key = v");
    char b[] = "\v\f x \v";
    EXPECT_STREQ(qui_trim(b), "\v\f x \v");
    char c[] = "\v\f x \v";
    EXPECT_STREQ(qui_trim_space(c), "x");
    char d[] = "  moved \n";
    qui_trim_inplace(d);
    EXPECT_STREQ(d, "moved");
    char e[] = "";
    EXPECT_STREQ(qui_genesis_trim(e), "");
    EXPECT_TRUE(qui_text_equal_ci("ZOOM_in!", 7, "zoom_IN"));
    EXPECT_FALSE(qui_text_equal_ci("zoom", 4, "zoom_in"));
    EXPECT_TRUE(qui_str_equal_ci("Player1", "PLAYER1"));
    EXPECT_FALSE(qui_str_equal_ci("Player1", "Player"));

    std::string dir = fresh_temp_dir("read");
    size_t n = 7;
    EXPECT_EQ(qui_file_read_all((dir + "/none").c_str(), &n), nullptr);
    EXPECT_EQ(n, 0u);
    std::ofstream(dir + "/bin", std::ios::binary) << std::string("a\0b", 3);
    char* data = qui_file_read_all((dir + "/bin").c_str(), &n);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(n, 3u);
    EXPECT_EQ(data[3], 0);
    EXPECT_EQ(std::string(data, n), std::string("a\0b", 3));
    free(data);
}

}  // namespace
