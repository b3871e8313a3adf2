// Temporary folders of the tests. A TempFolder owns one new folder under the
// test temporary folder ($TMPDIR, else /tmp) and removes it with everything
// in it when it goes. fresh_temp_dir hands out a folder owned by what is
// running: the current test, else the current test suite (SetUpTestSuite),
// else the test program; it is removed when that ends, passed or failed.
#pragma once
#include <string>
#include <sys/types.h>

class TempFolder {
public:
    explicit TempFolder(const char* prefix);
    ~TempFolder();
    TempFolder(TempFolder&& other) noexcept;
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    TempFolder& operator=(TempFolder&&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
    pid_t maker_;
};

// A new, empty folder <prefix>_XXXXXX, removed when the running test, test
// suite or program ends.
std::string fresh_temp_dir(const char* prefix);

// Removes a folder and all it holds, first giving the owner back write and
// search rights on folders a test locked; false when something stays.
bool remove_temp_tree(const std::string& path);
