// Fixture of the bench program run in window mode (offscreen video, dummy
// audio) with its test-command server on a loopback port the test picks,
// and a client that sends one command and reads its reply line.
#pragma once
#include "support/tcp_client.h"
#include "support/bench.h"
#include "support/fixtures.h"
#include "support/window_spawn.h"
#include <gtest/gtest.h>
#include <chrono>
#include <csignal>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

class BenchWindowTcp : public testing::Test {
protected:
    pid_t pid = -1;
    std::string dir;
    TcpClient client;

    // Starts the program with `extra` options; its output goes to dir.
    void start(const std::string& name, const std::vector<std::string>& extra) {
        dir = fresh_temp_dir(name.c_str());
        int port = tcp_free_port();
        std::string exe = program_in(dir, BENCH_BOLTRUNNER);  // its replays and mods stay in dir
        std::vector<std::string> args = {exe,       bench_image_path(), "--hidden", "--tcp", std::to_string(port),
                                         "--config", dir + "/config.ini", "--exit-after", "20000"};
        args.insert(args.end(), extra.begin(), extra.end());
        pid = spawn_window_program(args, dir);
        ASSERT_GT(pid, 0);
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
