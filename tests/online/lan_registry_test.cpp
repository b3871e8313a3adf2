// The local room registry file in a temporary folder: versions 1-3, the
// identity filter, the same-machine join, atomic rewrites and mode 0600.
#include <gtest/gtest.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include "online/nat/host_endpoint.h"
#include "online/lan/lan_registry.h"
#include "support/fixtures.h"

namespace {

// Checks the registry calls from both sides: hand-written text goes in through the reader, and
// published text is compared byte for byte with what the file should hold. The file at path
// carries the state from one call to the next, so the order of calls inside a test matters. Reads
// and joins tell their results apart by code: 0 for success, -1 for a missing or cut-off file, -2
// for a taken seat, -3 for a wrong password and -4 for a room that does not match or is not valid.
// The last test needs no file and holds a UDP port instead.
class LanRegistry : public ::testing::Test {
protected:
    std::string path;
    void SetUp() override { path = fresh_temp_dir("lan_registry") + "/netplay_lan_lobby.txt"; }
    void write_raw(const std::string& text) {
        FILE* f = fopen(path.c_str(), "wb");
        fwrite(text.data(), 1, text.size(), f);
        fclose(f);
    }
    std::string read_raw() {
        std::vector<uint8_t> b;
        read_file(path, &b);
        return std::string(b.begin(), b.end());
    }
    // Keeps the permission bits and drops the file type: 0100600 & 0777 gives 0600. If stat fails,
    // st stays zeroed and the result is 0, which fails the comparison with 0600.
    int mode() {
        struct stat st{};
        stat(path.c_str(), &st);
        return st.st_mode & 0777;
    }
    static QnetLanRoom sample() {
        QnetLanRoom r{};
        // The file holds one field per line, so a line break kept in the name would push the later
        // fields down by one.
        snprintf(r.room_name, sizeof(r.room_name), "Room\nName");
        snprintf(r.game, sizeof(r.game), "Y");
        snprintf(r.version, sizeof(r.version), "1.0");
        snprintf(r.endpoint, sizeof(r.endpoint), "192.168.1.5:7777");
        snprintf(r.host_name, sizeof(r.host_name), "Host");
        snprintf(r.password, sizeof(r.password), "pw");
        r.input_delay = 3;
        r.prediction = 1;
        r.start_id = 77;
        r.session_variant = -2;
        snprintf(r.mod_set, sizeof(r.mod_set), "a,b");
        return r;
    }
};

} // namespace

TEST_F(LanRegistry, OlderVersionsAndOptionalLines) {
    write_raw("QNET_LAN_LOBBY_1\nR\nY\n1.0\n10.0.0.1:7777\nH\n\npw\n1\n1\n");
    // r is left uninitialised, so the defaults checked below must be written by the reader itself.
    // The ten lines of version 1 end before the delay, rollback, prediction and mod set.
    QnetLanRoom r;
    ASSERT_EQ(qnet_lan_registry_read(path.c_str(), "", "", &r), 0);
    EXPECT_EQ(r.input_delay, 2);
    EXPECT_EQ(r.prediction, 4);
    EXPECT_EQ(r.rollback, 0);
    EXPECT_STREQ(r.mod_set, "");
    EXPECT_EQ(r.started, 1);
    EXPECT_EQ(r.host_slot, 1);
    // Thirteen lines with CR LF ends, the last three being delay 5, rollback 1 and prediction 1.
    // The start id, session variant and mod set would follow and fall back to 0, 0 and empty.
    write_raw("QNET_LAN_LOBBY_3\r\nR\r\nY\r\n1.0\r\n10.0.0.1:7777\r\nH\r\n\r\npw\r\n0\r\n0\r\n5\r\n1\r\n1\r\n");
    ASSERT_EQ(qnet_lan_registry_read(path.c_str(), "", "", &r), 0);
    EXPECT_EQ(r.input_delay, 5);
    EXPECT_EQ(r.rollback, 1);
    EXPECT_EQ(r.prediction, 2) << "a typed 1 reads as 2";
    EXPECT_EQ(r.start_id, 0u);
    EXPECT_EQ(r.session_variant, 0);
    EXPECT_STREQ(r.mod_set, "");
    write_raw("QNET_LAN_LOBBY_3\nR\nY\n1.0\n10.0.0.1:7777\nH\n\npw\n0\n0\n5\n1\n");
    EXPECT_EQ(qnet_lan_registry_read(path.c_str(), "", "", &r), -1) << "ends before line 13";
    write_raw("QNET_LAN_LOBBY_4\nR\nY\n1.0\n10.0.0.1:7777\nH\n\npw\n0\n0\n");
    EXPECT_EQ(qnet_lan_registry_read(path.c_str(), "", "", &r), -4);
    write_raw("QNET_LAN_LOBBY_1\nR\nY\n1.0\n\nH\n\npw\n0\n0\n");
    EXPECT_EQ(qnet_lan_registry_read(path.c_str(), "", "", &r), -4) << "empty endpoint";
    // host_name keeps 63 of the 200 letters. The reader must still consume the other 137, or they
    // would be taken for the guest name.
    write_raw("QNET_LAN_LOBBY_1\nR\nY\n1.0\n10.0.0.1:7777\n" + std::string(200, 'h') + "\nGuest\npw\n0\n0\n");
    ASSERT_EQ(qnet_lan_registry_read(path.c_str(), "", "", &r), 0);
    EXPECT_EQ(std::string(r.host_name), std::string(63, 'h'));
    EXPECT_STREQ(r.guest_name, "Guest") << "the rest of a long line is skipped";
    EXPECT_EQ(qnet_lan_registry_read((path + ".none").c_str(), "", "", &r), -1);
}

TEST_F(LanRegistry, WriteReadIdentityAndJoin) {
    QnetLanRoom in = sample();
    ASSERT_EQ(qnet_lan_registry_publish(path.c_str(), &in), 0);
    EXPECT_EQ(mode(), 0600);
    std::string text = read_raw();
    // The empty line after Host is the free guest seat. Prediction goes out as 4 although the
    // struct holds 1, whereas a 1 found in the file reads as 2.
    EXPECT_EQ(text, "QNET_LAN_LOBBY_3\nRoom Name\nY\n1.0\n192.168.1.5:7777\nHost\n\npw\n0\n0\n3\n0\n4\n77\n-2\na,b\n");
    QnetLanRoom r;
    EXPECT_EQ(qnet_lan_registry_read(path.c_str(), "X", "", &r), -4);
    EXPECT_EQ(qnet_lan_registry_read(path.c_str(), "Y", "2.0", &r), -4);
    ASSERT_EQ(qnet_lan_registry_read(path.c_str(), "Y", "1.0", &r), 0);
    EXPECT_STREQ(r.room_name, "Room Name");
    EXPECT_EQ(r.prediction, 4) << "1 was written as 4";
    EXPECT_EQ(r.start_id, 77u);
    EXPECT_EQ(r.session_variant, -2);

    EXPECT_EQ(qnet_lan_registry_join(path.c_str(), "Y", "1.0", "bad", "Gus", &r), -3);
    QnetLanRoom joined;
    ASSERT_EQ(qnet_lan_registry_join(path.c_str(), "Y", "1.0", "pw", "", &joined), 0);
    EXPECT_STREQ(joined.guest_name, "Player");
    EXPECT_EQ(mode(), 0600);
    EXPECT_EQ(qnet_lan_registry_join(path.c_str(), "Y", "1.0", "bad", "Other", &r), -3) << "password before seat";
    EXPECT_EQ(qnet_lan_registry_join(path.c_str(), "Y", "1.0", "pw", "Other", &r), -2);

    qnet_lan_registry_set_started(path.c_str(), 5);
    ASSERT_EQ(qnet_lan_registry_read(path.c_str(), "", "", &r), 0);
    EXPECT_EQ(r.started, 1);
    // With 0 the file stays and the room is reset to no guest and not started. With 1 the file is
    // removed, so a second removal returns -1.
    EXPECT_EQ(qnet_lan_registry_clear(path.c_str(), 0), 0);
    ASSERT_EQ(qnet_lan_registry_read(path.c_str(), "", "", &r), 0);
    EXPECT_EQ(r.started, 0);
    EXPECT_STREQ(r.guest_name, "");
    EXPECT_EQ(mode(), 0600);
    EXPECT_EQ(qnet_lan_registry_clear(path.c_str(), 1), 0);
    EXPECT_EQ(access(path.c_str(), F_OK), -1);
    EXPECT_EQ(qnet_lan_registry_clear(path.c_str(), 1), -1);
    EXPECT_EQ(qnet_lan_registry_clear("", 0), -1);
    QnetLanRoom empty{};
    EXPECT_EQ(qnet_lan_registry_publish(path.c_str(), &empty), -4);
}

TEST_F(LanRegistry, ReadersNeverSeeATornFile) {
    QnetLanRoom a = sample();
    // The file must exist before the fork, or the parent's first reads could fail with -1 and
    // count as bad.
    ASSERT_EQ(qnet_lan_registry_publish(path.c_str(), &a), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        QnetLanRoom r = sample();
        for (int i = 0; i < 10000; ++i) {
            // The name gains 0 to 49 letters, so successive files differ in length and a partly
            // written one could show missing or mixed lines.
            snprintf(r.host_name, sizeof(r.host_name), "host-%d-%s", i, std::string(i % 50, 'x').c_str());
            // _exit skips the exit handlers and does not flush stdio buffers copied from the
            // parent, so the child prints no test output.
            if (qnet_lan_registry_publish(path.c_str(), &r) != 0) _exit(1);
        }
        _exit(0);
    }
    int bad = 0, reads = 0, status = 0;
    bool done = false;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!done && std::chrono::steady_clock::now() < end) {
        QnetLanRoom r;
        int rc = qnet_lan_registry_read(path.c_str(), "Y", "1.0", &r);
        ++reads;
        if (rc != 0) ++bad;
        done = waitpid(child, &status, WNOHANG) == child;
    }
    if (!done) {
        // Reached when the child is still running after 120 seconds. A killed child has no exit
        // status, so WIFEXITED is false and the test fails.
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(bad, 0) << "of " << reads << " reads";
}

// A registry room is real only while its host holds the endpoint's port on
// this machine; a host whose program ended leaves a port anyone may bind.
TEST(LanRegistryHost, PresentOnlyWhileThePortIsHeld) {
    QnetSocket held = qnet_udp_open_port(0, nullptr);
    ASSERT_TRUE(qnet_socket_valid(held));
    QnetEndpoint local{};
    socklen_t len = sizeof local;
    ASSERT_EQ(getsockname(held, reinterpret_cast<sockaddr*>(&local), &len), 0);
    const unsigned port = ntohs(local.sin_port);
    const struct {
        std::string endpoint;
        bool present;
    } cases[] = {
        {"127.0.0.1:" + std::to_string(port), true},
        {"10.9.0.1:" + std::to_string(port), true},  // the port, whatever address was advertised
        {"", false},
        {"10.9.0.1", false},
        {"10.9.0.1:0", false},
    };
    for (const auto& c : cases) {
        QnetLanRoom room{};
        snprintf(room.endpoint, sizeof room.endpoint, "%s", c.endpoint.c_str());
        EXPECT_EQ(qnet_lan_registry_host_present(&room), c.present) << c.endpoint;
    }
    // The port is the same as in the first case, so the change from true to false comes from
    // closing the socket alone.
    qnet_udp_close(&held);
    QnetLanRoom gone{};
    snprintf(gone.endpoint, sizeof gone.endpoint, "127.0.0.1:%u", port);
    EXPECT_FALSE(qnet_lan_registry_host_present(&gone)) << "the host's program ended";
}
