// The launcher's capped text reader: a file at the cap is read whole, a FIFO
// or a file past the cap is refused with its reason. Every reader over
// special files in place of its file: pages/nonregular_readers_test.cpp.
#include "launcher/binds/ini_set.h"
#include "support/fixtures.h"
#include "support/launcher_files.h"
#include <gtest/gtest.h>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <sys/stat.h>

TEST(LauncherNonRegularFiles, ReadAllKeepsItsCapAndReadsUpToIt) {
    std::string dir = fresh_temp_dir("launcher_cap");
    std::string at_cap = dir + "/at_cap.ini";
    put_file(at_cap, std::string((size_t)QUI_TEXT_FILE_MAX, 'a'));
    size_t n = 0;
    char* data = qui_file_read_all(at_cap.c_str(), &n);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(n, (size_t)QUI_TEXT_FILE_MAX);
    free(data);

    std::string fifo = dir + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    errno = 0;
    EXPECT_EQ(qui_file_open_text(fifo.c_str()), nullptr);
    EXPECT_EQ(errno, ENODEV);
    put_file(dir + "/big", std::string((size_t)QUI_TEXT_FILE_MAX + 1, 'a'));
    EXPECT_EQ(qui_file_open_text((dir + "/big").c_str()), nullptr);
    EXPECT_EQ(errno, EFBIG);
}
