// Test helper: the launcher's program folder (qui_exe_dir) stands at a given
// folder while the scope lives, and is what it was again afterwards.
#pragma once
#include "launcher/media_paths.h"
#include <string>

class ExeDirScope {
public:
    explicit ExeDirScope(const std::string& folder) {
        char dir[4096];
        had_ = qui_exe_dir(dir, sizeof dir) != 0;
        was_ = had_ ? dir : "";
        qui_exe_dir_override(folder.c_str());
    }
    ~ExeDirScope() { qui_exe_dir_override(had_ ? was_.c_str() : nullptr); }
    ExeDirScope(const ExeDirScope&) = delete;
    ExeDirScope& operator=(const ExeDirScope&) = delete;

private:
    std::string was_;
    bool had_ = false;
};
