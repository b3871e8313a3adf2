// Test fixture of whole online matches on net_pads.nes: two command-line
// hosts on loopback, each with its own scripted input, that must end on the
// same tick with equal machine states.
#pragma once
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <fstream>
#include <string>
#include <vector>
#include "support/fixtures.h"
#include "support/nes_match.h"
#include "support/program_copy.h"

class NesMatch : public ::testing::Test {
protected:
    std::string dir;
    // cycrun placed in the test's folder: the players' registry, secret and
    // save files it keeps beside itself stay there.
    std::string cycrun;
    void SetUp() override {
        dir = fresh_temp_dir("nes_match");
        mkdir((dir + "/program").c_str(), 0755);
        cycrun = program_in(dir + "/program", CYCRUN_PATH);
        ASSERT_FALSE(cycrun.empty()) << "cannot place " << CYCRUN_PATH << " in " << dir;
        std::ofstream(dir + "/in0.txt") << "10 1 0\n20 80 3\n300 42 1\n";
        std::ofstream(dir + "/in1.txt") << "5 2 0\n50 41 2\n400 10 0\n";
    }
    std::vector<std::string> args(int frames, const char* image = "net_pads") {
        return {cycrun, asm_image_path(image), "--headless", "--frames", std::to_string(frames)};
    }
    NesMatchEnv side(int slot, int ticks, int port0) {
        NesMatchEnv e{{"NES_NETPLAY", "1"},
                      {"NES_NET_SLOT", std::to_string(slot)},
                      {"NES_NET_MATCH_TICKS", std::to_string(ticks)},
                      {"NES_NET_TEST_INPUT", dir + "/in" + std::to_string(slot) + ".txt"},
                      {"NES_NET_FINAL_STATE", dir + "/final" + std::to_string(slot) + ".bin"},
                      {"NES_NET_CONNECT_TIMEOUT_MS", "20000"},
                      {"NES_NET_SESSION_ID", "4242"}};
        e["NES_NET_BIND"] = "127.0.0.1:" + std::to_string(port0 + slot);
        if (slot == 1) e["NES_NET_PEER"] = "127.0.0.1:" + std::to_string(port0);
        return e;
    }
    std::vector<uint8_t> bytes_of(const std::string& path) {
        std::vector<uint8_t> b;
        read_file(path, &b);
        return b;
    }
    // The program copied into its own folder, so each player's registry and
    // secret files stay apart.
    std::string copy_program(const std::string& who) {
        std::string folder = dir + "/" + who;
        mkdir(folder.c_str(), 0755);
        std::vector<uint8_t> exe = bytes_of(CYCRUN_PATH);
        std::string path = folder + "/cycrun";
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(exe.data()), exe.size());
        chmod(path.c_str(), 0755);
        return path;
    }
    // Plays one match (the two peers given, or the default pair); both must
    // exit 0 without a desync and agree on NET_FINAL and the final state.
    void play(const char* name, int ticks, const NesMatchEnv& extra0, const NesMatchEnv& extra1,
              std::string* host_out = nullptr, std::string* guest_out = nullptr) {
        NesMatchEnv e0 = side(0, ticks, 17800), e1 = side(1, ticks, 17800);
        for (auto& [k, v] : extra0) e0[k] = v;
        for (auto& [k, v] : extra1) e1[k] = v;
        NesMatchPeer host = nes_match_spawn(args(ticks), e0, dir + "/host.log");
        NesMatchPeer guest = nes_match_spawn(args(ticks), e1, dir + "/guest.log");
        expect_equal_end(name, ticks, &host, &guest, host_out, guest_out);
    }
    // Waits for both peers; both must exit 0 without a desync and agree on
    // NET_FINAL and the final state.
    void expect_equal_end(const char* name, int ticks, NesMatchPeer* host_peer, NesMatchPeer* guest_peer,
                          std::string* host_out = nullptr, std::string* guest_out = nullptr) {
        NesMatchPeer& host = *host_peer;
        NesMatchPeer& guest = *guest_peer;
        nes_match_finish(&host, 120);
        nes_match_finish(&guest, 10);
        std::string ho = host.out(), go = guest.out();
        if (host_out) *host_out = ho;
        if (guest_out) *guest_out = go;
        ASSERT_EQ(0, host.code) << name << "\n" << ho.substr(ho.size() > 4000 ? ho.size() - 4000 : 0);
        ASSERT_EQ(0, guest.code) << name << "\n" << go.substr(go.size() > 4000 ? go.size() - 4000 : 0);
        for (const std::string* o : {&ho, &go}) {
            EXPECT_EQ("0", nes_match_field(nes_match_line(*o, "NETPLAY_DRIVER"), "desyncs")) << name;
            // With the engine's quiesce both sides report it done.
            if (o->find("RB quiesce requested") != std::string::npos) {
                EXPECT_NE(std::string::npos, o->find("RB quiesced")) << name;
            }
        }
        std::string f0 = nes_match_line(ho, "NET_FINAL"), f1 = nes_match_line(go, "NET_FINAL");
        EXPECT_EQ("NET_FINAL sim=" + std::to_string(ticks), f0.substr(0, f0.find(" master"))) << name;
        EXPECT_EQ(f0, f1) << name;
        EXPECT_EQ("", nes_match_first_difference(bytes_of(dir + "/final0.bin"), bytes_of(dir + "/final1.bin")))
            << name << ": first differing section";
    }
};
