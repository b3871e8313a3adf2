// Create Lobby and the joins' local endpoint on the namespace's own UDP
// ports, against the test netplay provider: what is pushed and in which
// order, the refusals, what a created room leaves in the model and the
// settings file, and ports held by another socket.
#include "launcher/pages/lobby/room_entry.h"
#include "support/online/standin.h"
#include "platform/net.h"
#include "room_entry_fixture.h"
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace {

// Creates and joins rooms through the launcher's own calls and dialog buttons, with a provider
// that records what it is asked and answers what the test sets in net.ints. HostVisit fills in the
// dialog, HeldPort takes real UDP ports so that the port search meets real bind failures, and the
// checks read the call record, the model and the settings file. This macro must stand in the test
// body itself, before any port is bound, because GTEST_SKIP returns from the function it is
// written in.
#define NEEDS_NAMESPACE() \
    if (!in_test_namespace()) GTEST_SKIP() << "binds ports: runs inside netns_run.sh only"

// A UDP port held by another socket for the test's life.
struct HeldPort {
    // Opened before the constructor's body binds it and owned by this object. A copy would close
    // the same socket twice, so the tests keep lists of these as unique_ptr.
    QnetSocket s = qnet_udp_socket();
    explicit HeldPort(int port) {
        QnetEndpoint ep{};
        if (qnet_resolve_ipv4("0.0.0.0", static_cast<uint16_t>(port), &ep) != 0 || qnet_udp_bind(s, &ep) != 0)
            ADD_FAILURE() << "cannot hold port " << port;
    }
    ~HeldPort() { qnet_udp_close(&s); }
};

// A visit with the Host Lobby dialog open on 127.0.0.1:port.
struct HostVisit : EntryVisit {
    // Mode 1 is the LAN side and sets host_lan_only, mode 2 the online one. The network startup
    // comes first, so a test that builds its visit before a HeldPort has it done for that socket
    // too.
    explicit HostVisit(int mode, const char* port = "47300") : EntryVisit(mode) {
        qnet_net_startup();
        QuiNetplayUi& n = m()->net;
        snprintf(n.host_room_name, sizeof n.host_room_name, "Den");
        snprintf(n.host_password, sizeof n.host_password, "pw");
        snprintf(n.advertised_ip, sizeof n.advertised_ip, "127.0.0.1");
        snprintf(n.preferred_port, sizeof n.preferred_port, "%s", port);
        n.host_lan_only = mode == 1;
        n.host_dialog_open = 1;
    }
    // The provider calls from the first match setting on.
    std::vector<std::string> pushed() const {
        // rfind(x, 0) == 0 asks whether the call starts with x. Calls before the first
        // set_rollback are dropped, and after it only set_ and create_room calls are kept, in the
        // order they came.
        std::vector<std::string> out;
        bool on = false;
        for (const std::string& c : net.calls) {
            on = on || c.rfind("set_rollback", 0) == 0;
            if (on && (c.rfind("set_", 0) == 0 || c.rfind("create_room", 0) == 0)) out.push_back(c);
        }
        return out;
    }
};

}  // namespace

TEST(HostCreate, PushesTheMatchSettingsThenCreates) {
    NEEDS_NAMESPACE();
    const struct {
        int mode;
        const char* name;
        const char* created;
    } cases[] = {
        {1, "Den", "create_room(Den, 127.0.0.1:47300, pw, *, 1, 2)"},
        {2, "", "create_room(Netplay Lobby, 127.0.0.1:47300, pw, *, 0, 2)"},
    };
    for (const auto& c : cases) {
        HostVisit t(c.mode);
        QuiNetplayUi& n = t.m()->net;
        snprintf(n.host_room_name, sizeof n.host_room_name, "%s", c.name);
        n.rollback = 0;
        n.prediction = 7;
        n.input_delay = 4;
        // More than this host seats: the 9 must arrive as 2 in create_room and be written back to
        // the model.
        n.host_seats = 9;
        EXPECT_TRUE(qui_host_create(t.m()));
        // Comparing the whole list fixes the order and also fails on an extra or repeated setting.
        EXPECT_EQ(t.pushed(), (std::vector<std::string>{"set_rollback(0)", "set_prediction(7)", "set_input_delay(4)",
                                                         c.created}));
        EXPECT_EQ(n.host_seats, 2) << "clamped to what this host seats, and stored";
    }
}

TEST(HostCreate, RefusalsKeepTheDialogAndShowTheErrorLine) {
    NEEDS_NAMESPACE();
    const struct {
        int mode;
        int result;
        const char* error;
    } cases[] = {
        {1, -4, "Port 47300 is already in use. Choose a different port for this LAN lobby."},
        {2, -4, "No free UDP port near 47300. Try again."},
        {1, -1, "Could not create lobby."},
        {2, 2, "Could not create lobby."},
    };
    for (const auto& c : cases) {
        HostVisit t(c.mode);
        t.net.ints["create_room"] = c.result;
        // Drawn once before the click, so that the button is on screen to be found.
        t.frames();
        ASSERT_TRUE(t.click("host.create"));
        t.frames();
        EXPECT_STREQ(qui_host_error(), c.error) << c.mode << " " << c.result;
        EXPECT_TRUE(t.showed(c.error)) << t.shown;
        QuiNetplayUi& n = t.m()->net;
        EXPECT_EQ(n.host_dialog_open, 1);
        EXPECT_STREQ(n.host_room_name, "Den");
        EXPECT_STREQ(n.preferred_port, "47300");
        EXPECT_STREQ(n.lan_room_address, "");
        EXPECT_EQ(t.folder.settings_file(), "") << "nothing saved";
        // Cancel empties the line, and so does every frame the dialog is shut.
        ASSERT_TRUE(t.click("host.cancel"));
        EXPECT_STREQ(qui_host_error(), "");
        t.frames();
        EXPECT_FALSE(t.showed(c.error)) << t.shown;
    }
}

TEST(HostCreate, CreatedRoomFillsTheModelAndTheFile) {
    NEEDS_NAMESPACE();
    const struct {
        int mode;
        int connected;
        bool in_lan_room;
    } cases[] = {{1, 1, true}, {2, 1, false}, {2, 0, true}};
    for (const auto& c : cases) {
        HostVisit t(c.mode);
        QuiNetplayUi& n = t.m()->net;
        t.net.ints["is_connected"] = c.connected;
        // Room for four players lets the 3 seats below stand; otherwise they would be clamped as
        // in the first test.
        t.m()->max_players = 4;
        n.host_seats = 3;
        snprintf(n.preferred_ip, sizeof n.preferred_ip, "10.0.0.1");
        snprintf(n.lobby_url, sizeof n.lobby_url, "ws://lobby.invalid:8765");  // shown, never entered
        t.frames();
        ASSERT_TRUE(t.click("host.create"));
        t.frames();
        EXPECT_EQ(n.host_dialog_open, 0) << c.mode;
        EXPECT_FALSE(t.showed("Create Lobby")) << t.shown;
        EXPECT_STREQ(n.lan_room_address, "127.0.0.1:47300");
        EXPECT_STREQ(n.preferred_ip, "127.0.0.1");
        EXPECT_EQ(n.room_seats, 3);
        EXPECT_EQ(n.in_lan_room, c.in_lan_room) << c.mode << " connected " << c.connected;
        EXPECT_STREQ(qui_host_error(), "");
        const std::string file = t.folder.settings_file();
        EXPECT_NE(file.find("preferred_ip=127.0.0.1\n"), std::string::npos) << file;
        EXPECT_NE(file.find("preferred_port=47300\n"), std::string::npos) << file;
        EXPECT_EQ(file.rfind("lobby_url=\n", 0), 0u) << "the placeholder URL is not saved: " << file;
    }
}

TEST(HostCreate, OnlineMovesOffAHeldPortAndStoresIt) {
    NEEDS_NAMESPACE();
    HostVisit t(2);
    // Built after the visit, whose constructor starts the network layer. With 47300 taken, the
    // search moves on to 47301.
    HeldPort held(47300);
    EXPECT_TRUE(qui_host_create(t.m())) << qui_host_error();
    // A single call in the record: the free port is found before the provider is asked, not by
    // asking it again.
    EXPECT_EQ(t.net.calls_of("create_room"),
              std::vector<std::string>{"create_room(Den, 127.0.0.1:47301, pw, *, 0, 2)"});
    EXPECT_STREQ(t.m()->net.preferred_port, "47301");
    EXPECT_NE(t.folder.settings_file().find("preferred_port=47301\n"), std::string::npos) << t.folder.settings_file();
}

TEST(HostCreate, LanOnlyRefusesAHeldPort) {
    NEEDS_NAMESPACE();
    HostVisit t(1);
    HeldPort held(47300);
    EXPECT_FALSE(qui_host_create(t.m()));
    EXPECT_STREQ(qui_host_error(), "Port 47300 is already in use. Choose a different port for this LAN lobby.");
    // The held port is noticed before anything is pushed, so the provider sees neither the match
    // settings nor the room.
    EXPECT_EQ(t.net.count("create_room"), 0);
    EXPECT_EQ(t.net.count("set_rollback"), 0);
}

TEST(HostCreate, OnlineWithThirtyTwoHeldPortsGivesUp) {
    NEEDS_NAMESPACE();
    HostVisit t(2);
    std::vector<std::unique_ptr<HeldPort>> held;
    // Ports 47300 to 47331 are the 32 the online search goes through; with one of them free it
    // would create the room there.
    for (int p = 47300; p < 47332; p++) held.push_back(std::make_unique<HeldPort>(p));
    EXPECT_FALSE(qui_host_create(t.m()));
    EXPECT_STREQ(qui_host_error(), "No free UDP port near 47300. Try again.");
    EXPECT_EQ(t.net.count("create_room"), 0);
}

TEST(JoinEndpoint, AllGuestPortsHeldStopsEveryJoin) {
    NEEDS_NAMESPACE();
    // No HostVisit is built here, so the startup must be called before the first HeldPort opens
    // its socket.
    qnet_net_startup();
    std::vector<std::unique_ptr<HeldPort>> held;
    // Holds 7778 to 7809, the 32 ports a guest's join tries.
    for (int p = 7778; p < 7810; p++) held.push_back(std::make_unique<HeldPort>(p));
    const char* kText = "No free UDP port near 7778. Try again.";

    {
        EntryVisit direct(1);
        direct.m()->net.join_direct_open = 1;
        direct.frames();
        ASSERT_TRUE(direct.click("direct.join"));
        EXPECT_STREQ(direct.m()->net.status, kText);
        EXPECT_EQ(direct.m()->net.join_direct_open, 1);
        EXPECT_EQ(direct.net.count("join_room"), 0);
    }
    EntryVisit row;
    VintrelNetplayRoom r = test_room("Den", 1, 2, 10);
    row.net.set_rows("room_at", "list_rooms", std::vector<VintrelNetplayRoom>{r});
    // An index into the rows set above, here the single room.
    row.m()->net.selected_room = 0;
    qui_lobby_join_selected(row.m());
    EXPECT_STREQ(row.m()->net.status, kText);
    EXPECT_EQ(row.net.count("join_room"), 0);
    held.pop_back();
    qui_lobby_join_selected(row.m());
    EXPECT_EQ(row.net.calls_of("join_room"), std::vector<std::string>{"join_room(R-Den, , 0.0.0.0:7809)"});
}
