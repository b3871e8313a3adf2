// A program folder of its own for each test program that links this file:
// the host keeps its settings, saves, mods and diagnostics beside the
// executable, so the tests that run it in-process find the executable in a
// temporary folder, removed at the end, and never write into the build.
#include "platform/fs.h"
#include "support/temp_folder.h"
#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace {

class ProgramFolder : public testing::Environment {
public:
    void SetUp() override {
        char exe[4096];
        ASSERT_TRUE(plat_exe_path(exe, sizeof exe));
        std::string name = exe;
        name = name.substr(name.rfind('/') + 1);
        folder_ = std::make_unique<TempFolder>("program");
        plat_exe_path_override(folder_->file(name).c_str());
    }
    void TearDown() override {
        plat_exe_path_override(nullptr);
        folder_.reset();
    }

private:
    std::unique_ptr<TempFolder> folder_;
};

const testing::Environment* const g_program_folder = testing::AddGlobalTestEnvironment(new ProgramFolder);

} // namespace
