// Starts a window-mode program for tests: offscreen video, dummy audio, no
// launcher, stdout and stderr into dir/out.txt and dir/err.txt (program_in
// places the program in a test folder).
#pragma once
#include "support/program_copy.h"
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/types.h>
#include <unistd.h>
#include <vector>

// Returns the child's pid, or -1 when it could not be started. extra_env
// entries ("NAME=value") come before the defaults and so win over them.
inline pid_t spawn_window_program(const std::vector<std::string>& args, const std::string& dir,
                                  const std::vector<std::string>& extra_env = {}) {
    std::vector<std::string> arg_copy = args;
    std::vector<std::string> env = extra_env;
    for (const char* e : {"SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy", "CORVANE_NO_LAUNCHER=1"}) env.push_back(e);
    for (char** e = environ; *e; e++)
        if (strncmp(*e, "SDL_", 4) != 0 && strncmp(*e, "CORVANE_", 8) != 0) env.push_back(*e);
    std::vector<char*> argv, envp;
    for (std::string& a : arg_copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 1, (dir + "/out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&files, 2, (dir + "/err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, argv[0], &files, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&files);
    return rc == 0 ? pid : -1;
}
