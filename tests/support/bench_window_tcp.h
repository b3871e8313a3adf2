// Fixture of the bench program run in window mode (offscreen video, dummy
// audio) with its test-command server on a loopback port the test picks,
// and a client that sends one command and reads its reply line.
#pragma once
#include "window/tcp_client.h"
#include "support/bench.h"
#include "support/fixtures.h"
#include <gtest/gtest.h>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char** environ;

class BenchWindowTcp : public testing::Test {
protected:
    pid_t pid = -1;
    std::string dir;
    TcpClient client;

    // Starts the program with `extra` options; its output goes to dir.
    void start(const std::string& name, const std::vector<std::string>& extra) {
        dir = fresh_temp_dir(name.c_str());
        int port = tcp_free_port();
        std::string exe = BENCH_BOLTRUNNER;
        std::vector<std::string> args = {exe,       bench_image_path(), "--hidden", "--tcp", std::to_string(port),
                                         "--config", dir + "/config.ini", "--exit-after", "20000"};
        args.insert(args.end(), extra.begin(), extra.end());
        std::vector<std::string> env = {"SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy", "CORVANE_NO_LAUNCHER=1"};
        for (char** e = environ; *e; e++)
            if (strncmp(*e, "SDL_", 4) != 0 && strncmp(*e, "CORVANE_", 8) != 0) env.push_back(*e);
        std::vector<char*> argv, envp;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        for (std::string& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        posix_spawn_file_actions_addopen(&files, 1, (dir + "/out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&files, 2, (dir + "/err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_EQ(posix_spawn(&pid, exe.c_str(), &files, nullptr, argv.data(), envp.data()), 0);
        posix_spawn_file_actions_destroy(&files);
        for (int i = 0; i < 200 && !client.connect_to(port); i++) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ASSERT_GE(client.fd, 0) << "no server on port " << port;
    }
    void TearDown() override {
        client.close_now();
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    std::string ask(const std::string& request) {
        EXPECT_TRUE(client.send_text(request + "\n"));
        std::vector<std::string> got = client.lines(1, nullptr, 10000);
        return got.empty() ? "" : got[0];
    }
};
