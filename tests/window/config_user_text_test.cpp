// config.ini keeps the user's text: merge round trips (preamble, lines of no
// kind, CR and CRLF line ends, a byte-order mark), the reader on the same
// texts, and files no reader can use (binary, past the size cap, special
// files) or that a save would push past the cap left as they are with the
// reason in the message. Also stale temporaries of dead processes and write
// failures with their reason.
#include "platform/fs.h"
#include "support/temp_folder.h"
#include "window/settings.h"
#include "window/settings_merge.h"
#include <gtest/gtest.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Returns the path so a table row can create its file and name it in one expression. A failed open
// short-circuits before the write and skips the close, and the failed EXPECT lets the test run on.
std::string put(const std::string& path, const std::string& bytes) {
    FILE* f = fopen(path.c_str(), "wb");
    EXPECT_TRUE(f && fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size());
    if (f) fclose(f);
    return path;
}

// Reads in binary up to end of file, so zero bytes and CRs come back unchanged. A file that cannot
// be opened gives "(none)", which keeps it distinct from an empty one.
std::string get(const std::string& path) {
    std::string out;
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return "(none)";
    char piece[4096];
    size_t n;
    while ((n = fread(piece, 1, sizeof piece, f)) > 0) out.append(piece, n);
    fclose(f);
    return out;
}

// Stands for the text the program wants to store. Its note line reaches the result only when the
// existing file is blank; in the other rows only sections and keys are carried over.
const char kOwned[] = "# program note\n[Display]\nWindowScale = 4\n[Audio]\nVolume = 70\n";

}  // namespace

TEST(ConfigUserText, MergeKeepsEveryLineAndItsLineEnds) {
    // Keys already present change in place, missing keys go into their section, and missing
    // sections follow at the end. Added lines end as the file's first line does: the mixed row
    // starts with LF, so Volume gets LF although the line before it ends in CRLF. In that row a
    // lone CR ends a line, so [Audio] is found; in the file that starts with CRLF it does not, so
    // WindowScale = 2 stays part of the Note line and a new WindowScale is added.
    struct Row {
        const char* what;
        std::string existing, merged;
    } rows[] = {
        {"preamble only", "# my note\nFutureKey = 5\n",
         "# my note\nFutureKey = 5\n[Display]\nWindowScale = 4\n[Audio]\nVolume = 70\n"},
        {"lines of no kind", "stray words\n[Display]\nWindowScale = 2\nnot a key line\n[Mine]\n???\n",
         "stray words\n[Display]\nWindowScale = 4\nnot a key line\n[Mine]\n???\n[Audio]\nVolume = 70\n"},
        {"CR only", "# mine\r[Display]\rWindowScale = 2\r[Audio]\rVolume = 40\r",
         "# mine\r[Display]\rWindowScale = 4\r[Audio]\rVolume = 70\r"},
        {"CRLF", "[Display]\r\nWindowScale = 2\r\nExtra = 1\r\n",
         "[Display]\r\nWindowScale = 4\r\nExtra = 1\r\n[Audio]\r\nVolume = 70\r\n"},
        {"byte-order mark", "\xEF\xBB\xBF[Display]\nWindowScale = 2\n",
         "\xEF\xBB\xBF[Display]\nWindowScale = 4\n[Audio]\nVolume = 70\n"},
        {"byte-order mark before a first-line key", "\xEF\xBB\xBF" "FutureKey = 5\n[Audio]\nVolume = 1\n",
         "\xEF\xBB\xBF" "FutureKey = 5\n[Audio]\nVolume = 70\n[Display]\nWindowScale = 4\n"},
        {"a mark on a later line is text, as to the reader", "[Display]\nWindowScale = 2\n\xEF\xBB\xBF[Audio]\nVolume = 1\n",
         "[Display]\nWindowScale = 4\n\xEF\xBB\xBF[Audio]\nVolume = 1\n[Audio]\nVolume = 70\n"},
        {"every copy of a key and a section", "[Audio]\nVolume = 1\nVolume = 2\n[Display]\n[Audio]\nVolume = 3\n",
         "[Audio]\nVolume = 70\nVolume = 70\n[Display]\nWindowScale = 4\n[Audio]\nVolume = 70\n"},
        {"no final line end", "[Audio]\nVolume = 1", "[Audio]\nVolume = 70\n[Display]\nWindowScale = 4\n"},
        {"mixed line ends stay", "[Display]\nWindowScale = 2\r\nMine = 1\r[Audio]\r\n",
         "[Display]\nWindowScale = 4\r\nMine = 1\r[Audio]\r\nVolume = 70\n"},
        {"a lone CR inside a CRLF line stays in it", "[Display]\r\nNote = a\rWindowScale = 2\r\n",
         "[Display]\r\nNote = a\rWindowScale = 2\r\nWindowScale = 4\r\n[Audio]\r\nVolume = 70\r\n"},
        {"blank file", " \n\n", kOwned},
    };
    for (const Row& r : rows) {
        std::string once = cyc_settings_merge(r.existing, kOwned);
        EXPECT_EQ(once, r.merged) << r.what;
        // Each save merges into the result of the last one. If an added section or key were not
        // recognised on the next pass, the file would grow with each save.
        EXPECT_EQ(cyc_settings_merge(once, kOwned), once) << r.what << ": a second merge changes nothing";
    }
}

TEST(ConfigUserText, ReaderReadsCrCrlfAndMarkedFiles) {
    TempFolder dir("config_text");
    // The third text also lacks a final line end, and the fourth mixes all three kinds within one
    // file.
    const char* texts[] = {
        "[Display]\rWindowScale = 2\r[Audio]\rVolume = 40\r",
        "[Display]\r\nWindowScale = 2\r\n[Audio]\r\nVolume = 40\r\n",
        "\xEF\xBB\xBF[Display]\nWindowScale = 2\n[Audio]\nVolume = 40",
        "# note\n[Display]\rWindowScale = 2\r\n[Audio]\nVolume = 40\n",
    };
    for (const char* text : texts) {
        CycSettings s;
        cyc_settings_defaults(&s);
        std::string path = put(dir.file("config.ini"), text);
        ASSERT_TRUE(cyc_settings_load(&s, path.c_str(), nullptr, nullptr)) << text;
        EXPECT_EQ(s.window_scale, 2) << text;
        EXPECT_EQ(s.volume, 40) << text;
        // Saved and read again: the values and the user's line ends stay.
        s.volume = 41;
        ASSERT_TRUE(cyc_settings_save(&s, path.c_str(), nullptr));
        // A second struct filled with defaults, so the values checked below must come from the
        // file and not from what was set in s.
        CycSettings back;
        cyc_settings_defaults(&back);
        ASSERT_TRUE(cyc_settings_load(&back, path.c_str(), nullptr, nullptr));
        EXPECT_EQ(back.window_scale, 2);
        EXPECT_EQ(back.volume, 41);
        // The expected ending is taken from the original text, not from the saved file. For the CR
        // text the search is for "Volume = 41\r"; a save that normalised line ends would fail
        // here.
        std::string eol;
        cyc_settings_lines(text, &eol);
        EXPECT_NE(get(path).find("Volume = 41" + eol), std::string::npos) << text;
    }
}

TEST(ConfigUserText, UnusableFilesStayWithTheReason) {
    TempFolder dir("config_unusable");
    std::string binary(20000, '\0');
    // Multiplying by 7 and keeping the low byte runs through all 256 values, starting with a zero
    // byte at index 0.
    for (size_t i = 0; i < binary.size(); i++) binary[i] = (char)(i * 7);
    std::string noise(20000, ' ');  // no zero byte, and no UTF-8
    // The remainder is 0 to 254, so adding 1 gives 1 to 255 and never zero. This file therefore
    // has to be refused for its invalid UTF-8, not for a zero byte.
    for (size_t i = 0; i < noise.size(); i++) noise[i] = (char)(1 + (i * 2654435761u >> 7) % 255);
    // Three paths that a plain open and read would handle badly: a FIFO without a writer blocks, a
    // link to itself cannot be resolved, and /dev/zero never ends.
    std::string fifo = dir.file("fifo.ini"), loop = dir.file("loop.ini"), zero = dir.file("zero.ini");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(symlink(loop.c_str(), loop.c_str()), 0);
    ASSERT_EQ(symlink("/dev/zero", zero.c_str()), 0);
    // At the cap, and near it: read, but a save with this program's settings
    // would pass it.
    std::string at_cap = "[Display]\n#" + std::string(CYC_SETTINGS_FILE_MAX - 12, 'x') + "\n";
    // The length is 10 + 1 + (CYC_SETTINGS_FILE_MAX - 1012) + 1, so 1000 bytes remain below the
    // cap, too few for the settings a save adds. The text above uses 12 in place of 1012 and lands
    // exactly on the cap.
    std::string near_cap = "[Display]\n#" + std::string(CYC_SETTINGS_FILE_MAX - 1012, 'x') + "\n";
    const char* would_pass = "config.ini would pass 1 MiB with this program's settings; left as it is";
    struct Row {
        std::string path;
        const char* reason;
        // True for the rows that load correctly and fail only when saved.
        bool readable = false;
    } rows[] = {
        {put(dir.file("at_cap.ini"), at_cap), would_pass, true},
        {put(dir.file("near_cap.ini"), near_cap), would_pass, true},
        {put(dir.file("binary.ini"), binary), "not a text file"},
        {put(dir.file("noise.ini"), noise), "not a text file"},
        {put(dir.file("latin1.ini"), "[Netplay]\nPlayerName = Jos\xE9\n"), "not a text file"},
        {put(dir.file("huge.ini"), "[Display]\n" + std::string(CYC_SETTINGS_FILE_MAX, '#')), "the file is too long"},
        {fifo, "not a regular file"},
        {zero, "not a regular file"},
        {loop, "Too many levels of symbolic links"},
        {dir.path(), "Is a directory"},
    };
    for (const Row& r : rows) {
        // lstat looks at the link itself. With stat the self-referring link would fail, and the
        // /dev/zero link would report the device's inode.
        struct stat before, after;
        ASSERT_EQ(lstat(r.path.c_str(), &before), 0);
        // Only regular files are read back, because get() would block on the FIFO and never finish
        // on /dev/zero.
        std::string bytes = S_ISREG(before.st_mode) ? get(r.path) : "";
        CycSettings s;
        cyc_settings_defaults(&s);
        // Cleared before each call so that a reason left by an earlier one cannot satisfy the
        // check.
        errno = 0;
        EXPECT_EQ(cyc_settings_load(&s, r.path.c_str(), nullptr, nullptr), r.readable) << r.path;
        if (!r.readable) {
            EXPECT_STREQ(cyc_settings_error_text(errno), r.reason) << r.path;
        }
        errno = 0;
        EXPECT_FALSE(cyc_settings_save(&s, r.path.c_str(), nullptr)) << r.path;
        EXPECT_STREQ(cyc_settings_error_text(errno), r.reason) << r.path;
        ASSERT_EQ(lstat(r.path.c_str(), &after), 0);
        // Replacing a file by renaming a new one over it changes the inode, while writing in place
        // changes the bytes. Checking both covers either way of touching the file.
        EXPECT_EQ(after.st_ino, before.st_ino) << r.path << " was replaced";
        if (S_ISREG(before.st_mode)) EXPECT_EQ(get(r.path), bytes) << r.path;
    }
}

TEST(PlatformFiles, StaleTemporariesOfDeadProcessesGoWhenTheFolderIsWritten) {
    TempFolder dir("stale_temps");
    // Yields a process id that belonged to a real process and is now free. The child uses _exit so
    // that it runs no exit handlers and flushes none of the parent's buffered output.
    pid_t dead = fork();
    if (dead == 0) _exit(0);
    ASSERT_GT(dead, 0);
    // Until it is waited for, the exited child remains a zombie and its id still counts as in use.
    ASSERT_EQ(waitpid(dead, nullptr, 0), dead);
    std::string gone = dir.file("st.state.tmp-" + std::to_string(dead) + "-0");
    // The test's parent is still running, so this temporary could belong to a write in progress.
    std::string live = dir.file("st.state.tmp-" + std::to_string(getppid()) + "-0");
    std::string mine = dir.file("other.tmp-" + std::to_string(getpid()) + "-3");
    std::string plain = dir.file("notes.tmp-" + std::to_string(dead) + "-x");
    // Temporaries of other files, even of dead processes, are not this writer's.
    std::string other = dir.file("notes.txt.tmp-" + std::to_string(dead) + "-0");
    std::string longer = dir.file("xst.state.tmp-" + std::to_string(dead) + "-0");
    // Begins like a temporary of st.state, but is really one of a file called "st.state.tmp-1-2".
    // Matching only the start of the name would delete it.
    std::string nested = dir.file("st.state.tmp-1-2.tmp-" + std::to_string(dead) + "-0");
    for (const std::string& p : {gone, live, mine, plain, other, longer, nested}) put(p, "x");
    ASSERT_TRUE(plat_write_file_atomic(dir.file("st.state").c_str(), "new", 3));
    EXPECT_EQ(access(gone.c_str(), F_OK), -1) << "a dead process's temporary is removed";
    for (const std::string& p : {live, mine, plain, other, longer, nested}) EXPECT_EQ(access(p.c_str(), F_OK), 0) << p;
    EXPECT_EQ(get(dir.file("st.state")), "new");
}

TEST(PlatformFiles, WriteFailuresKeepTheirReason) {
    TempFolder dir("write_reasons");
    std::string fifo = dir.file("ff.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // The link's own folder exists, so replacing the link itself would succeed. The expected
    // failure shows that the write goes to the link's target, whose folder is absent.
    ASSERT_EQ(symlink((dir.path() + "/no/such").c_str(), dir.file("dangling").c_str()), 0);
    struct Row {
        std::string path;
        const char* reason;
    } rows[] = {
        {fifo, "not a regular file"},
        {dir.path(), "Is a directory"},
        {dir.file("no/such/file"), "No such file or directory"},
        {dir.file("dangling"), "No such file or directory"},
    };
    for (const Row& r : rows) {
        errno = 0;
        EXPECT_FALSE(plat_write_file_atomic(r.path.c_str(), "x", 1)) << r.path;
        EXPECT_STREQ(plat_error_text(errno), r.reason) << r.path;
    }
    if (access("/dev/full", W_OK) == 0) {
        // A full disk: the temporary's data cannot reach it.
        errno = 0;
        PlatReplace out;
        // The refusal comes from the open, before any data is written, so out is never used
        // afterwards.
        ASSERT_EQ(symlink("/dev/full", dir.file("full").c_str()), 0);
        EXPECT_FALSE(plat_replace_open(dir.file("full").c_str(), &out)) << "a device is never replaced";
        EXPECT_STREQ(plat_error_text(errno), "not a regular file");
    }
}
