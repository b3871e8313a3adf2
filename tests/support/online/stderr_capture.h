// Test support: what a test writes to stderr, read back.
#pragma once
#include <cstddef>
#include <string>

// Collects what is written to stderr between construction and text().
struct StderrCapture {
    int saved = -1;
    std::string path;
    StderrCapture();
    std::string text();
    ~StderrCapture();
};
size_t count_of(const std::string& haystack, const std::string& needle);
