// The window host as a user meets it: the program placed in a test folder
// with a "mods" folder beside it, driven and read over its TCP port.
#include "support/tcp_client.h"
#include "mods/archive.h"
#include "support/fixtures.h"
#include "support/window_spawn.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

class WindowUser : public testing::Test {
protected:
    std::string dir;
    pid_t pid = -1;
    TcpClient client;
    int id = 0;

    void SetUp() override { dir = fresh_temp_dir("window_user"); }
    void TearDown() override {
        client.close_now();
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    // Starts the program from the test folder with the window options and
    // the environment given, and connects to its TCP port.
    void start(const std::vector<std::string>& options, const std::vector<std::string>& env) {
        std::string exe = program_in(dir, std::string(CYC_BINARY_DIR) + "/cycrun");
        ASSERT_FALSE(exe.empty());
        int port = tcp_free_port();
        std::vector<std::string> args = {exe, asm_image_path("window_pad"), "--tcp", std::to_string(port),
                                         "--config", dir + "/config.ini", "--exit-after", "20000"};
        args.insert(args.end(), options.begin(), options.end());
        pid = spawn_window_program(args, dir, env);
        ASSERT_GT(pid, 0);
        for (int i = 0; i < 200 && !client.connect_to(port); i++) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ASSERT_GE(client.fd, 0) << "no server on port " << port << "\n" << text(dir + "/err.txt");
    }
    std::string ask(const std::string& cmd, const std::string& args = "") {
        std::string request = "{\"cmd\":\"" + cmd + "\",\"id\":" + std::to_string(++id) + args + "}\n";
        if (!client.send_text(request)) return "";
        std::vector<std::string> got = client.lines(1, nullptr, 5000);
        return got.empty() ? "" : got[0];
    }
    // Asks until the reply holds the text (bounded); the last reply.
    std::string ask_until(const std::string& cmd, const std::string& want) {
        std::string reply;
        for (int i = 0; i < 200; i++) {
            reply = ask(cmd);
            if (reply.find(want) != std::string::npos) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return reply;
    }
    static std::string text(const std::string& path) {
        std::vector<uint8_t> bytes;
        return read_file(path, &bytes) ? std::string(bytes.begin(), bytes.end()) : std::string();
    }
    // The session logs in the diagnostics folder beside the program, in name order.
    std::vector<std::string> session_logs() {
        std::vector<std::string> logs;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(dir + "/diagnostics", ec))
            if (e.path().extension() == ".log") logs.push_back(e.path().string());
        std::sort(logs.begin(), logs.end());
        return logs;
    }
};

// The catalog identity of the window_pad image: CRC-32 after its header.
std::string image_identity() {
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(read_file(asm_image_path("window_pad"), &bytes));
    char crc[9];
    snprintf(crc, sizeof crc, "%08x", bytes.size() > 16 ? mod_crc32(bytes.data() + 16, bytes.size() - 16) : 0u);
    return crc;
}

}  // namespace

// The "mods" folder beside the program is the window's mod catalog: its
// diagnostics package opens a session log, the menu lists its row, and
// mod_feature switches it.
TEST_F(WindowUser, ModsFolderBesideTheProgramIsTheCatalog) {
    std::string pkg = dir + "/mods/packages/corvane.developer.diagnostics/1";
    fs::create_directories(pkg);
    std::ofstream(pkg + "/manifest.toml") << "format_version = 1\nid = \"corvane.developer.diagnostics\"\nversion = \"1\"\n"
                                             "name = \"Diagnostics\"\n[[target]]\ngame_id = \"bolt-runner-usa\"\n"
                                             "rom_crc32 = \""
                                          << image_identity()
                                          << "\"\n[[feature]]\nid = \"diagnostics\"\nname = \"Diagnostics\"\n"
                                             "default_enabled = true\n";
    ASSERT_NO_FATAL_FAILURE(start({"--hidden"}, {}));
    ASSERT_NE(ask_until("ping", "\"ok\":true"), "");
    std::vector<std::string> logs = session_logs();
    ASSERT_EQ(logs.size(), 1u) << text(dir + "/err.txt");
    EXPECT_NE(text(logs[0]).find("[diagnostics] mod catalog ready game=bolt-runner-usa target_crc32=" + image_identity()),
              std::string::npos)
        << text(logs[0]);

    // The menu's Mods row switches the feature off: the session ends. The
    // categories are Display, Graphics, Audio, System, Controls and Mods.
    ASSERT_NE(ask("menu", ",\"open\":true").find("\"ok\":true,\"open\":true"), std::string::npos);
    for (const char* nav : {"down", "down", "down", "down", "down", "accept", "accept"})
        ask("menu", std::string(",\"nav\":\"") + nav + "\"");
    bool stopped = false;
    for (int i = 0; i < 200 && !stopped; i++) {
        stopped = text(logs[0]).find("diagnostics stopped") != std::string::npos;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(stopped) << text(logs[0]);
    ask("menu", ",\"open\":false");

    // mod_feature switches it on again: a second session log.
    std::string reply =
        ask("mod_feature", ",\"package\":\"corvane.developer.diagnostics\",\"feature\":\"diagnostics\",\"enabled\":true");
    EXPECT_EQ(reply, "{\"id\":" + std::to_string(id) + ",\"ok\":true}");
    EXPECT_EQ(session_logs().size(), 2u);
    ask("quit");
}

