/*
 * Points descriptor 2 at a file in a fresh temporary folder and puts the saved descriptor back on
 * destruction. text can be called repeatedly and returns everything since construction. Nested
 * captures must end in reverse order.
 */
#include "support/online/stderr_capture.h"
#include <fcntl.h>
#include <unistd.h>
#include <cstdint>
#include <cstdio>
#include <vector>
#include "support/fixtures.h"

StderrCapture::StderrCapture() {
    path = fresh_temp_dir("online_stderr") + "/stderr.txt";
    fflush(stderr);
    saved = dup(2);
    int fd = open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0600);
    dup2(fd, 2);
    close(fd);
}

std::string StderrCapture::text() {
    fflush(stderr);
    std::vector<uint8_t> bytes;
    read_file(path, &bytes);
    return std::string(bytes.begin(), bytes.end());
}

StderrCapture::~StderrCapture() {
    fflush(stderr);
    if (saved >= 0) {
        dup2(saved, 2);
        close(saved);
    }
}

size_t count_of(const std::string& haystack, const std::string& needle) {
    size_t n = 0;
    // Stepping by one counts overlapping matches: "aa" occurs twice in "aaa".
    for (size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) ++n;
    return n;
}
