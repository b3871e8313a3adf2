// qui_ini_set and the text helpers.
#include "launcher/binds/ini_scan.h"
#include "launcher/binds/ini_set.h"
#include "launcher/file_write.h"
#include "support/fixtures.h"
#include "support/launcher_files.h"
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <sstream>
#include <string>
#include <sys/stat.h>

namespace {

// Checks the ini writer, the ini scanner, the atomic file writer and the trimming, comparing and
// reading helpers beneath them. Most tests are tables: a row's text goes to disk, one call runs,
// and the resulting bytes are compared exactly, so line ends, blank lines and untouched text count
// as much as the changed key. Calls that must fail are checked for what they leave behind: the old
// content, no .tmp file and, for a refused ini file, a message. Every test works in its own fresh
// temporary folder.
bool exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// One qui_ini_set call with the text before and after it. A null value is passed on as it stands
// and must be written as an empty one.
struct IniCase {
    const char* name;
    const char* in;  // null: no file
    const char* section;
    const char* key;
    const char* value;
    const char* out;
};

// The rows pin down which line gets written. A live key line beats a commented-out one, so
// "#y=old" stays when "y=cur" follows, but the comment is replaced when it is the sole match.
// Every live copy of a key is rewritten, in every copy of its section. A new key goes after the
// section's last non-blank line, and a new section gets one empty line before it unless one is
// already there. Each CR or LF inside an argument becomes one space, so "s\r\n[t]" turns into "s
// [t]" with two spaces and cannot start a line of its own.
const IniCase kCases[] = {
    {"missing file", nullptr, "camera", "zoom", "Q", "[camera]\nzoom = Q\n"},
    {"missing section after a non-empty line", "[a]\nx = 1", "b", "y", "2", "[a]\nx = 1\n\n[b]\ny = 2\n"},
    {"missing section after an empty line", "[a]\nx = 1\n\n", "b", "y", "2", "[a]\nx = 1\n\n[b]\ny = 2\n"},
    {"CRLF line ends stay", "[a]\r\nx = 1\r\ny = 2\r\n", "a", "y", "3", "[a]\r\nx = 1\r\ny = 3\r\n"},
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
    {"every copy of the section", "[a]\nk = 1\n[a]\nk = 1\n", "a", "k", "2", "[a]\nk = 2\n[a]\nk = 2\n"},
    {"every copy of the key", "[a]\nk = 1\nx = 0\nK=3\n", "a", "k", "2", "[a]\nk = 2\nx = 0\nk = 2\n"},
    {"a key in the second copy only", "[a]\nx = 0\n[b]\n[a]\nk = 1\n", "a", "k", "2", "[a]\nx = 0\n[b]\n[a]\nk = 2\n"},
    {"byte-order mark before a first-line section", "\xEF\xBB\xBF[a]\nk = 1\n", "a", "k", "2",
     "\xEF\xBB\xBF[a]\nk = 2\n"},
    {"byte-order mark on a later line is text", "[b]\n\xEF\xBB\xBF[a]\nk = 1\n", "a", "k", "2",
     "[b]\n\xEF\xBB\xBF[a]\nk = 1\n\n[a]\nk = 2\n"},
    {"last line ending in a lone CR keeps the blank separator", "[a]\nx = 1\r", "b", "y", "2",
     "[a]\nx = 1\r\r[b]\ny = 2\n"},
    {"line feed in the value stays on one line", "[a]\n", "a", "name", "pad\n[evil]\nx=1",
     "[a]\nname = pad [evil] x=1\n"},
    {"CR/LF in section and key", "", "s\r\n[t]", "k\ny", "v", "[s  [t]]\nk y = v\n"},
    {"absent value is empty", "[a]\n", "a", "k", nullptr, "[a]\nk = \n"},
};

TEST(LauncherIniSet, Table) {
    std::string dir = fresh_temp_dir("ini");
    int n = 0;
    for (const IniCase& c : kCases) {
        // A separate file per row keeps one row's output from becoming the next one's input, and
        // lets the null row start with no file at all.
        std::string path = dir + "/f" + std::to_string(n++) + ".ini";
        // Binary mode stops the stream from translating line ends, which the CR and CRLF rows
        // depend on.
        if (c.in) std::ofstream(path, std::ios::binary) << c.in;
        qui_ini_set(path.c_str(), c.section, c.key, c.value);
        EXPECT_EQ(slurp(path), c.out) << c.name;
        EXPECT_FALSE(exists(path + ".tmp")) << c.name;
    }
}

// config.ini as the window keeps it: the window's line splitter and line
// end choice, and a file the window calls "not a text file" left as it is
// with the reason for the page.
TEST(LauncherIniSet, KeepsConfigIniAsTheWindowDoes) {
    std::string utf16 = std::string("\xFF\xFE", 2);
    // Adding a zero byte after each ASCII character gives little-endian UTF-16, matching the FF FE
    // mark above.
    for (char c : std::string("[KeyMap]\r\nReset = X\r\n")) utf16 += std::string(1, c) + '\0';
    std::string binary(4096, '\0');
    // Since 13 is odd, the products run through all 256 byte values, zero included, before
    // repeating.
    for (size_t i = 0; i < binary.size(); i++) binary[i] = (char)(i * 13);
    // The fixed seed gives the same bytes on every run.
    std::mt19937 random(142);
    std::string noise(20000, ' ');
    for (char& c : noise) c = (char)(1 + random() % 255);  // no zero byte, yet no UTF-8
    // At the readers' cap: a text that the new line would push past it is
    // left as it is; one that reaches it exactly is written.
    const std::string head = "[KeyMap]\n#";
    // Room for the filler once the head, its own line feed and the 10 bytes of "Pause = P\n" are
    // taken off the cap. With that many x's the result is exactly QUI_TEXT_FILE_MAX bytes long;
    // one more x makes it a byte too long.
    const size_t room = (size_t)QUI_TEXT_FILE_MAX - head.size() - 1 - std::string("Pause = P\n").size();
    const std::string fits = head + std::string(room, 'x') + "\n";
    const std::string over = head + std::string(room + 1, 'x') + "\n";
    struct Row {
        const char* name;
        std::string in, out;  // out empty: the file is left as it is
        int error = EILSEQ;
    } rows[] = {
        {"CRLF: a new key takes CRLF", "[KeyMap]\r\nReset = X\r\n", "[KeyMap]\r\nReset = X\r\nPause = P\r\n"},
        {"CRLF without a final line end", "[KeyMap]\r\nReset = X", "[KeyMap]\r\nReset = X\r\nPause = P\r\n"},
        {"CR only", "# mine\r[KeyMap]\rReset = X\r", "# mine\r[KeyMap]\rReset = X\rPause = P\r"},
        {"CR only, key replaced", "[KeyMap]\rPause = Q\r[Other]\r", "[KeyMap]\rPause = P\r[Other]\r"},
        {"mixed line ends stay", "[KeyMap]\nReset = X\r\nTurbo = T\r[Next]\n",
         "[KeyMap]\nReset = X\r\nTurbo = T\rPause = P\n[Next]\n"},
        {"a lone CR inside a CRLF line stays in it", "[KeyMap]\r\nName = a\rPause = Q\r\n",
         "[KeyMap]\r\nName = a\rPause = Q\r\nPause = P\r\n"},
        {"UTF-16", utf16, ""},
        {"binary", binary, ""},
        {"20,000 random bytes without a zero", noise, ""},
        {"UTF-8 text", "[KeyMap]\n# caf\xC3\xA9\n", "[KeyMap]\n# caf\xC3\xA9\nPause = P\n"},
        {"reaches the cap", fits, fits + "Pause = P\n"},
        {"would pass the cap", over, "", EFBIG},
    };
    std::string dir = fresh_temp_dir("ini_window");
    int n = 0;
    for (const Row& r : rows) {
        std::string path = dir + "/config" + std::to_string(n++) + ".ini";
        put_file(path, r.in);
        // Cleared so that a code left by an earlier row cannot pass for this row's error.
        errno = 0;
        const bool wrote = qui_ini_set(path.c_str(), "KeyMap", "Pause", "P");
        if (r.out.empty()) {
            EXPECT_FALSE(wrote) << r.name;
            EXPECT_EQ(errno, r.error) << r.name;
            EXPECT_EQ(slurp(path), r.in) << r.name;
            // Must stop the test on null, because the next check builds a string from this
            // pointer.
            ASSERT_NE(qui_ini_refusal(), nullptr) << r.name;
            // The message carries the bare file name, so the folder and its slash are cut from the
            // path.
            EXPECT_EQ(std::string(qui_ini_refusal()),
                      path.substr(dir.size() + 1) + (r.error == EFBIG ? ": the file is too long" : ": not a text file") +
                          "; left as it is");
        } else {
            EXPECT_TRUE(wrote) << r.name;
            EXPECT_EQ(slurp(path), r.out) << r.name;
            // This also holds for rows that follow a refused one, so a successful write clears the
            // earlier message.
            EXPECT_EQ(qui_ini_refusal(), nullptr) << r.name;
        }
    }
}

// The readers split lines as the window does: CR-only files read whole.
TEST(LauncherIniScan, CrOnlyAndMixedFilesReadAsTheWindowReadsThem) {
    std::string dir = fresh_temp_dir("ini_scan");
    struct Row {
        const char* name;
        std::string text, pairs;
    } rows[] = {
        {"CR only", "[s]\rA = 1\rb=2\r", "s|a=1|b=2|"},
        {"CRLF with a lone CR", "[s]\r\nA = 1\rb=2\r\n", "s|a=1\rb=2|"},
        {"mixed", "[s]\nA = 1\r\nb=2\r[t]\n", "s|a=1|b=2|t|"},
        {"UTF-16", std::string("[\0s\0]\0", 6), ""},
    };
    // The callbacks append to one string in file order, so "[s]" and then "A = 1" give "s|a=1|",
    // with the key in lower case. In a file split at CRLF, a lone CR stays part of the value.
    for (const Row& r : rows) {
        std::string path = dir + "/scan.ini";
        put_file(path, r.text);
        std::string got;
        qui_ini_scan(
            path.c_str(), [&](const char* section) { got += std::string(section) + "|"; },
            [&](const char* key, const char* value) { got += std::string(key) + "=" + value + "|"; });
        EXPECT_EQ(got, r.pairs) << r.name;
    }
}

TEST(LauncherIniSet, LongLineCutAt767) {
    std::string dir = fresh_temp_dir("ini");
    std::string path = dir + "/long.ini";
    std::string value(2000, 'v');
    qui_ini_set(path.c_str(), "a", "k", value.c_str());
    std::string out = slurp(path);
    // The limit counts the whole written line without its line feed: "k = " takes 4 of the 767
    // characters, leaving 763 for the value.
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
    // A file inside the folder shows afterwards that its contents survived too.
    std::ofstream(folder + "/inside") << "x";
    EXPECT_FALSE(qui_file_write_atomic(folder, "data"));
    EXPECT_TRUE(exists(folder + "/inside"));
    EXPECT_FALSE(exists(folder + ".tmp"));

    // qui_ini_set on it leaves the folder alone as well.
    qui_ini_set(folder.c_str(), "a", "b", "c");
    EXPECT_TRUE(exists(folder + "/inside"));

    // keep.ini is a regular file, so no path below it can be created. This call uses the form that
    // takes a pointer and a length.
    EXPECT_FALSE(qui_file_write_atomic((dir + "/keep.ini/x").c_str(), "y", 1));
}

TEST(LauncherText, Helpers) {
    // Writable arrays are used instead of literals because trimming may change the buffer, as
    // qui_trim_inplace does.
    char a[] = " \t key = v \r\n";
    EXPECT_STREQ(qui_trim(a), "key = v");
    char b[] = "\v\f x \v";
    // qui_trim leaves vertical tabs and form feeds alone, while qui_trim_space below removes them
    // as well.
    EXPECT_STREQ(qui_trim(b), "\v\f x \v");
    char c[] = "\v\f x \v";
    EXPECT_STREQ(qui_trim_space(c), "x");
    char d[] = "  moved \n";
    qui_trim_inplace(d);
    EXPECT_STREQ(d, "moved");
    char e[] = "";
    EXPECT_STREQ(qui_genesis_trim(e), "");
    // Just the first 7 characters are compared, which leaves out the "!". The other text must end
    // there too, so a mere prefix, as in the next check, is no match.
    EXPECT_TRUE(qui_text_equal_ci("ZOOM_in!", 7, "zoom_IN"));
    EXPECT_FALSE(qui_text_equal_ci("zoom", 4, "zoom_in"));
    EXPECT_TRUE(qui_str_equal_ci("Player1", "PLAYER1"));
    EXPECT_FALSE(qui_str_equal_ci("Player1", "Player"));

    std::string dir = fresh_temp_dir("read");
    // Starts non-zero so that the failed read is seen to reset it.
    size_t n = 7;
    EXPECT_EQ(qui_file_read_all((dir + "/none").c_str(), &n), nullptr);
    EXPECT_EQ(n, 0u);
    std::ofstream(dir + "/bin", std::ios::binary) << std::string("a\0b", 3);
    char* data = qui_file_read_all((dir + "/bin").c_str(), &n);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(n, 3u);
    // A zero byte follows the data and is not counted in n. The buffer can therefore be used as a
    // C string, though n is needed to see past an embedded zero such as this one.
    EXPECT_EQ(data[3], 0);
    EXPECT_EQ(std::string(data, n), std::string("a\0b", 3));
    // The buffer belongs to the caller, who releases it with free.
    free(data);
}

}  // namespace
