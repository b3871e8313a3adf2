#include "support/temp_folder.h"
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <mutex>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Gives the owner back all rights on dir and the folders below it, top
// down, so a folder a test locked can be emptied.
void unlock_tree(const fs::path& dir) {
    std::error_code ec;
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ec);
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_directory(ec) && !it->is_symlink(ec)) unlock_tree(it->path());
}

// The folders fresh_temp_dir handed out, by owner. Never destroyed, so a
// forked child that exits normally removes nothing of its parent's.
struct Owners {
    std::mutex lock;
    std::vector<TempFolder> program, suite, test;
};
Owners& owners() {
    static Owners* o = new Owners;
    return *o;
}

void release(std::vector<TempFolder>& folders) {
    std::vector<TempFolder> gone;
    {
        std::lock_guard<std::mutex> hold(owners().lock);
        gone.swap(folders);
    }
}

class TempFolderRelease : public testing::EmptyTestEventListener {
    void OnTestEnd(const testing::TestInfo&) override { release(owners().test); }
    void OnTestSuiteEnd(const testing::TestSuite&) override { release(owners().suite); }
    void OnTestProgramEnd(const testing::UnitTest&) override { release(owners().program); }
};

const bool g_listening = [] {
    testing::UnitTest::GetInstance()->listeners().Append(new TempFolderRelease);
    return true;
}();

} // namespace

bool remove_temp_tree(const std::string& path) {
    std::error_code ec;
    fs::remove_all(path, ec);
    if (ec && fs::exists(path, ec)) {
        unlock_tree(path);
        fs::remove_all(path, ec);
    }
    return !fs::exists(fs::symlink_status(path, ec));
}

TempFolder::TempFolder(const char* prefix) : maker_(getpid()) {
    std::string pattern = testing::TempDir() + prefix + "_XXXXXX";
    if (mkdtemp(pattern.data()))
        path_ = pattern;
    else
        ADD_FAILURE() << "mkdtemp failed for " << pattern;
}

TempFolder::TempFolder(TempFolder&& other) noexcept : path_(std::move(other.path_)), maker_(other.maker_) {
    other.path_.clear();
}

TempFolder::~TempFolder() {
    // A forked child leaves its parent's folders alone.
    if (path_.empty() || getpid() != maker_) return;
    if (!remove_temp_tree(path_))
        fprintf(stderr, "temporary folder %s could not be removed\n", path_.c_str());
}

std::string fresh_temp_dir(const char* prefix) {
    (void)g_listening;
    TempFolder folder(prefix);
    std::string path = folder.path();
    const testing::UnitTest* unit = testing::UnitTest::GetInstance();
    Owners& o = owners();
    std::lock_guard<std::mutex> hold(o.lock);
    std::vector<TempFolder>& owner =
        unit->current_test_info() ? o.test : unit->current_test_suite() ? o.suite : o.program;
    owner.push_back(std::move(folder));
    return path;
}
