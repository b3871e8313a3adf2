// A working folder of its own for each test program that links this file:
// the launcher reads and writes rom.cfg, disc.cfg, keybinds.ini and the like
// in the working folder and beside the executable, so its tests run in a
// temporary one that also stands for the executable's folder, removed at the
// end. Test programs run side by side would otherwise read each other's files.
#include "launcher/media_paths.h"
#include "support/temp_folder.h"
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

class WorkFolder : public testing::Environment {
public:
    void SetUp() override {
        char* was = getcwd(nullptr, 0);
        if (was) previous_ = was;
        free(was);
        folder_ = std::make_unique<TempFolder>("work");
        ASSERT_EQ(chdir(folder_->path().c_str()), 0) << "cannot enter " << folder_->path();
        qui_exe_dir_override(folder_->path().c_str());
    }
    void TearDown() override {
        qui_exe_dir_override(nullptr);
        if (!previous_.empty() && chdir(previous_.c_str()) != 0) perror("leaving the working folder");
        folder_.reset();
    }

private:
    std::string previous_;
    std::unique_ptr<TempFolder> folder_;
};

const testing::Environment* const g_work_folder = testing::AddGlobalTestEnvironment(new WorkFolder);

} // namespace
