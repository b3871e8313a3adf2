// Whole matches: two command-line hosts play net_pads.nes over loopback,
// each with its own scripted input, and must end on the same tick with the
// same machine state; and the refusals a start or a boot can end with.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <signal.h>
#include <unistd.h>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>
#include "netplay/wire.h"
#include "platform/net.h"
#include "support/nes_match_fixture.h"

namespace {

// Starts real host and guest processes and reads the verdict from their exit codes and logs. In
// most tests side() supplies a player's environment and args() its command line; the test changes
// one thing in them, spawns the processes, waits for them to finish and only then compares. Here a
// finished match exits with 0, while a refused start or a lost peer exits with 2. Two players meet
// only if both sides are given the same port, and the tests that pick a port themselves each use a
// different one.
TEST_F(NesMatch, PlainLoopbackEndsEqual) {
    std::string host, guest;
    NesMatchEnv shot{{"NES_NET_SHOT_TICK", "120"}};
    play("plain", 600, shot, shot, &host, &guest);
    std::string h120 = nes_match_line(host, "NET_TICK_DIGEST tick=120 "), g120 = nes_match_line(guest, "NET_TICK_DIGEST tick=120 ");
    ASSERT_EQ(0u, h120.find("NET_TICK_DIGEST tick=120 live master=")) << h120;
    // Cut at "master" so that only the digests are compared; the words before it are checked for
    // the host alone, just above.
    EXPECT_EQ(h120.substr(h120.find("master")), g120.substr(g120.find("master")));
    EXPECT_EQ(std::string::npos, host.find("NET_TICK_DIGEST tick=119")) << "only the tick asked for";
    EXPECT_NE(std::string::npos, host.find("nes_netplay: boot barrier passed after ")) << host;
    EXPECT_NE(std::string::npos, host.find("(sram=host-authoritative)")) << host;
    EXPECT_NE(std::string::npos, host.find("NETPLAY_FIELDS live=")) << host;
    EXPECT_NE(std::string::npos, host.find("RB_STATE_TIMING netplay bytes=")) << host;
    EXPECT_NE(std::string::npos, host.find("RB_BRIDGE cycle_frame_returns=1 native_stack_snapshot=0")) << host;
}

// Forged datagrams reach a waiting host before its guest: HELLO and READY
// with the id every host used before ids were drawn, and a pair with the
// host's own id split over two addresses. The host adopts neither; the real
// guest, given the host's id as a player starting by hand would be, plays
// the match to equal states.
TEST_F(NesMatch, ForgedHandshakesBeforeTheGuestClaimNothing) {
    NesMatchEnv e0 = side(0, 300, 17880), e1 = side(1, 300, 17880);
    // Without a preset id the host draws its own, which is then read back from its "started" line.
    e0.erase("NES_NET_SESSION_ID");
    NesMatchPeer host = nes_match_spawn(args(300), e0, dir + "/host.log");
    std::string started;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The assignment inside the condition keeps the latest line. If 30 s pass without one, started
    // stays empty, the id parses as 0 and the ASSERT below stops the test.
    while ((started = nes_match_line(host.out(), "nes_netplay: started ")).empty() &&
           std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    uint32_t id = static_cast<uint32_t>(strtoul(nes_match_field(started, "session").c_str(), nullptr, 10));
    ASSERT_NE(0u, id) << host.out();

    QnetEndpoint to;
    ASSERT_EQ(0, qnet_resolve_ipv4("127.0.0.1", 17880, &to));
    QnetSocket one = qnet_udp_socket(), two = qnet_udp_socket();
    // ASSERT needs a function returning void, which this lambda is; a failure leaves only the
    // lambda, not the test.
    auto send = [&](QnetSocket s, bool hello, uint32_t sid) {
        uint8_t buf[64];
        int n = hello ? qnet_wire_encode_hello(buf, sizeof buf, QNET_SESSION_TAG, sid, 1, 2, 2)
                      : qnet_wire_encode_ready(buf, sizeof buf, QNET_SESSION_TAG, sid, 1);
        ASSERT_GT(n, 0);
        qnet_udp_sendto(s, buf, static_cast<size_t>(n), &to);
    };
    // UDP may drop datagrams, so the four are repeated five times, about 250 ms in all. With the
    // host's real id, HELLO comes from one socket and READY from the other, so neither address
    // completes the pair.
    for (int i = 0; i < 5; ++i) {
        send(one, true, 1);
        send(one, false, 1);
        send(one, true, id);
        send(two, false, id);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    qnet_udp_close(&one);
    qnet_udp_close(&two);
    // The guest must name the id the host drew; the one side() gave it would belong to another
    // session.
    e1["NES_NET_SESSION_ID"] = std::to_string(id);
    NesMatchPeer guest = nes_match_spawn(args(300), e1, dir + "/guest.log");
    expect_equal_end("forged handshakes", 300, &host, &guest);
}

TEST_F(NesMatch, WindowGuestAgreesWithAHeadlessHost) {
    NesMatchEnv e0 = side(0, 300, 17870), e1 = side(1, 300, 17870);
    // These SDL drivers need neither a display nor a sound device, so the window build can run on
    // a bare test machine.
    e1["SDL_VIDEODRIVER"] = "offscreen";
    e1["SDL_AUDIODRIVER"] = "dummy";
    e1["CORVANE_NO_LAUNCHER"] = "1";
    // Unlike args(300), this command line carries no tick count; the guest's match length has to
    // come from the environment made by side().
    std::vector<std::string> window = {cycrun, asm_image_path("net_pads"), "--hidden"};
    NesMatchPeer host = nes_match_spawn(args(300), e0, dir + "/host.log");
    NesMatchPeer guest = nes_match_spawn(window, e1, dir + "/guest.log");
    nes_match_finish(&host, 60);
    nes_match_finish(&guest, 10);
    ASSERT_EQ(0, host.code) << host.out();
    ASSERT_EQ(0, guest.code) << guest.out();
    std::string f0 = nes_match_line(host.out(), "NET_FINAL");
    // The line must begin with this text, and the space after 300 rules out 3000. Equality with
    // the guest's line then fixes its tick count too.
    EXPECT_EQ(0u, f0.find("NET_FINAL sim=300 ")) << f0;
    EXPECT_EQ(f0, nes_match_line(guest.out(), "NET_FINAL"));
}

TEST_F(NesMatch, DelayModeInventsNothing) {
    NesMatchEnv delay{{"NES_NET_MODE", "delay"}};
    std::string host;
    play("delay", 300, delay, delay, &host);
    // Both sides run in delay mode, but only the host's driver line is examined.
    EXPECT_EQ("0", nes_match_field(nes_match_line(host, "NETPLAY_DRIVER"), "invents")) << host;
}

TEST_F(NesMatch, GuestBatteryFileIsNeitherLoadedNorWritten) {
    // The guest's own save differs; after the match both battery RAMs equal
    // the host's, and the guest's file is untouched.
    std::string host_sav = dir + "/host.sav", guest_sav = dir + "/guest.sav";
    std::vector<uint8_t> guest_bytes(8192, 0xA5);
    {
        // The unnamed stream is closed at the semicolon, so all 8192 bytes are on disk before the
        // guest starts.
        std::ofstream(guest_sav, std::ios::binary).write(reinterpret_cast<const char*>(guest_bytes.data()), 8192);
    }
    NesMatchEnv e0 = side(0, 120, 17800), e1 = side(1, 120, 17800);
    std::vector<std::string> a0 = args(120), a1 = args(120);
    a0.insert(a0.end(), {"--save-file", host_sav});
    a1.insert(a1.end(), {"--save-file", guest_sav});
    NesMatchPeer host = nes_match_spawn(a0, e0, dir + "/host.log");
    NesMatchPeer guest = nes_match_spawn(a1, e1, dir + "/guest.log");
    nes_match_finish(&host, 60);
    nes_match_finish(&guest, 10);
    ASSERT_EQ(0, host.code) << host.out();
    ASSERT_EQ(0, guest.code) << guest.out();
    EXPECT_EQ(guest_bytes, bytes_of(guest_sav));
    EXPECT_EQ(nes_match_line(host.out(), "NET_FINAL"), nes_match_line(guest.out(), "NET_FINAL"));
    // The test never creates the host's file, so its full size shows that the host wrote its
    // battery RAM there.
    EXPECT_EQ(8192u, bytes_of(host_sav).size());
}

// The cases run one after another and reuse p, so each process must be finished and its log
// checked before the next spawn overwrites it. The first three are refused for their settings; the
// last has valid settings but no partner.
TEST_F(NesMatch, StartRefusals) {
    NesMatchPeer p = nes_match_spawn(args(60), {{"NES_NETPLAY", "1"}, {"NES_NET_SLOTS", "3"}}, dir + "/a.log");
    nes_match_finish(&p, 30);
    EXPECT_EQ(2, p.code);
    EXPECT_NE(std::string::npos, p.out().find("[cycle netplay] start refused: seats_unsupported")) << p.out();
    // Slot 1 is the guest, which cannot draw a session id as a host does and so must be given one.
    p = nes_match_spawn(args(60), {{"NES_NETPLAY", "1"}, {"NES_NET_SLOT", "1"}}, dir + "/g.log");
    nes_match_finish(&p, 30);
    EXPECT_EQ(2, p.code);
    EXPECT_NE(std::string::npos, p.out().find("start refused: session_id_missing")) << p.out();
    p = nes_match_spawn(args(60), {{"NES_NETPLAY", "1"}, {"NES_NET_TRANSPORT", "ice"}}, dir + "/b.log");
    nes_match_finish(&p, 30);
    EXPECT_EQ(2, p.code);
    EXPECT_NE(std::string::npos, p.out().find("start refused: ice_not_built")) << p.out();
    NesMatchEnv lonely = side(0, 60, 17820);
    // Keeps the wait for a peer far below the 30 s allowed for the process to end.
    lonely["NES_NET_CONNECT_TIMEOUT_MS"] = "1500";
    p = nes_match_spawn(args(60), lonely, dir + "/c.log");
    nes_match_finish(&p, 30);
    EXPECT_EQ(2, p.code);
    EXPECT_NE(std::string::npos, p.out().find("nes_netplay: peers not connected after ")) << p.out();
    EXPECT_NE(std::string::npos, p.out().find("start refused: connect_timeout")) << p.out();
}

TEST_F(NesMatch, NoTimeoutWaitsForALatePeer) {
    NesMatchEnv e0 = side(0, 60, 17830), e1 = side(1, 60, 17830);
    // Zero means no limit, not a limit already reached: the host is still waiting when the guest
    // starts 3 s later.
    e0["NES_NET_CONNECT_TIMEOUT_MS"] = "0";
    NesMatchPeer host = nes_match_spawn(args(60), e0, dir + "/host.log");
    std::this_thread::sleep_for(std::chrono::seconds(3));
    NesMatchPeer guest = nes_match_spawn(args(60), e1, dir + "/guest.log");
    nes_match_finish(&host, 60);
    nes_match_finish(&guest, 10);
    EXPECT_EQ(0, host.code) << host.out();
    EXPECT_EQ(0, guest.code) << guest.out();
}

TEST_F(NesMatch, AnotherRomIsRefusedByTheHost) {
    NesMatchEnv e0 = side(0, 60, 17840), e1 = side(1, 60, 17840);
    e1["NES_NET_CONNECT_TIMEOUT_MS"] = "3000";
    std::vector<std::string> other = args(60, "input_pads");
    NesMatchPeer host = nes_match_spawn(args(60), e0, dir + "/host.log");
    NesMatchPeer guest = nes_match_spawn(other, e1, dir + "/guest.log");
    nes_match_finish(&host, 60);
    nes_match_finish(&guest, 30);
    EXPECT_EQ(2, host.code);
    EXPECT_NE(std::string::npos, host.out().find("start refused: peer_capability_mismatch")) << host.out();
    EXPECT_EQ(2, guest.code);
    // The guest is not told of the mismatch; it just gets no connection and gives up after its own
    // 3 s.
    EXPECT_NE(std::string::npos, guest.out().find("start refused: connect_timeout")) << guest.out();
}

TEST_F(NesMatch, AnotherExecutableIsRefusedByTheHost) {
    std::string copy = dir + "/cycrun_copy";
    std::vector<uint8_t> exe = bytes_of(CYCRUN_PATH);
    ASSERT_FALSE(exe.empty());
    // One extra byte at the end changes the file's contents but not how the program runs, so the
    // refusal must come from comparing the executables.
    exe.push_back(0);
    {
        std::ofstream(copy, std::ios::binary).write(reinterpret_cast<const char*>(exe.data()), exe.size());
    }
    // A file made by ofstream has no execute permission, and the copy could not be spawned without
    // it.
    chmod(copy.c_str(), 0755);
    NesMatchEnv e0 = side(0, 60, 17850), e1 = side(1, 60, 17850);
    e1["NES_NET_CONNECT_TIMEOUT_MS"] = "3000";
    std::vector<std::string> a1 = args(60);
    a1[0] = copy;
    NesMatchPeer host = nes_match_spawn(args(60), e0, dir + "/host.log");
    NesMatchPeer guest = nes_match_spawn(a1, e1, dir + "/guest.log");
    nes_match_finish(&host, 60);
    nes_match_finish(&guest, 30);
    EXPECT_EQ(2, host.code);
    EXPECT_NE(std::string::npos, host.out().find("start refused: peer_capability_mismatch")) << host.out();
}

TEST_F(NesMatch, KilledGuestEndsTheMatchWithPeerDisconnected) {
    // 100000 ticks keep the match from ending by itself before the kill.
    NesMatchEnv e0 = side(0, 100000, 17860), e1 = side(1, 100000, 17860);
    // Makes the guest log a digest at tick 600, which the loop below takes as proof that the match
    // is well under way.
    e1["NES_NET_SHOT_TICK"] = "600";
    NesMatchPeer host = nes_match_spawn(args(100000), e0, dir + "/host.log");
    NesMatchPeer guest = nes_match_spawn(args(100000), e1, dir + "/guest.log");
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (guest.out().find("NET_TICK_DIGEST tick=600") == std::string::npos && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // SIGKILL cannot be caught, so the guest has no chance to say goodbye and the host can notice
    // the loss only by silence.
    kill(guest.pid, SIGKILL);
    nes_match_finish(&guest, 5);
    auto killed = std::chrono::steady_clock::now();
    nes_match_finish(&host, 10);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - killed).count();
    std::string out = host.out();
    EXPECT_EQ(2, host.code) << out;
    EXPECT_NE(std::string::npos, out.find("nes_netplay: peer gone (silent 1.5 s; packets_rx=")) << out;
    // The host gives up after 1.5 s of silence, which leaves 2 s for it to shut down. The 10 s
    // wait above is longer than this bound, so a slow exit is measured rather than cut short.
    EXPECT_LT(seconds, 3.5);
}

} // namespace
