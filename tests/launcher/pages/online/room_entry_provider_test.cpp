// Hosting and Join Direct through the whole launcher window against the
// real netplay provider on a veth address (10.9.0.1), with a
// provider_driver process as the other player: the room the dialog creates
// is joined by the driver at the advertised address, and the dialog joins
// the driver's password room; both visits go on to the room page.
#include "launcher/page_ids.h"
#include "launcher/page_ops.h"
#include "veth_players.h"
#include "room_entry_fixture.h"
#include <gtest/gtest.h>
#include <string>

namespace {

#define NEEDS_VETH()                                                                        \
    if (!in_test_namespace()) GTEST_SKIP() << "adds a veth pair: runs inside netns_run.sh only"; \
    ASSERT_TRUE(veth_up())

// A LAN visit of the whole window on the lobby list, on the real provider.
struct WindowVisit {
    EntryVisit t{1};
    RealProvider provider;
    LauncherFrames::Draw draw;
    bool start() {
        if (!attach_real_provider(provider, t.m(), "Nia")) return false;
        draw = t.f.window(t.m());
        qui_page_set(t.m(), QUI_PAGE_LOBBIES);
        t.f.frames(3, draw);
        return t.m()->page == QUI_PAGE_LOBBIES;
    }
    bool click(const char* id) { return t.f.click_probe(id, draw); }
    bool type_into(const char* id, const char* typed) {
        if (!click(id)) return false;
        t.f.key(SDL_SCANCODE_LCTRL, true);
        t.f.key_tap(SDL_SCANCODE_A, draw);
        t.f.key(SDL_SCANCODE_LCTRL, false);
        t.f.key_tap(SDL_SCANCODE_BACKSPACE, draw);
        t.f.text(typed);
        t.f.frames(2, draw);
        return true;
    }
    // Frames until the join the dialog started has its answer.
    bool answered(int limit_ms = 5000) {
        return frames_pumped_until(t.f, draw, provider, [&] { return !qui_join_waiting(t.m()); }, limit_ms);
    }
    bool on_room_page(int limit_ms) {
        return frames_pumped_until(t.f, draw, provider, [&] { return t.m()->page == QUI_PAGE_ROOM; }, limit_ms);
    }
};

}  // namespace

TEST(HostLobbyRealProvider, LanRoomAtTheAdvertisedAddressTakesTheDriver) {
    NEEDS_VETH();
    WindowVisit w;
    ASSERT_TRUE(w.start());
    QuiNetplayUi& n = w.t.m()->net;
    snprintf(n.preferred_ip, sizeof n.preferred_ip, "%s", kVethAddress);
    ASSERT_TRUE(w.click("##np_host"));
    w.t.f.frames(2, w.draw);
    ASSERT_EQ(n.host_dialog_open, 1) << w.t.text();
    EXPECT_EQ(n.host_lan_only, 1);
    EXPECT_STREQ(n.advertised_ip, kVethAddress);
    ASSERT_TRUE(w.type_into("##host_port", "47400"));
    ASSERT_TRUE(w.click("host.create"));
    EXPECT_EQ(n.host_dialog_open, 0) << qui_host_error();
    EXPECT_STREQ(n.lan_room_address, "10.9.0.1:47400");
    EXPECT_EQ(n.in_lan_room, 1);
    ASSERT_TRUE(w.on_room_page(2000));

    ProviderDriver guest;
    ASSERT_TRUE(guest.start(fresh_temp_dir("room_entry_guest"), {"--name", "Bob"}));
    const std::string joined =
        driver_call_framing(guest, "join_room lan:10.9.0.1:47400 -", w.t.f, w.draw, w.provider, 5000);
    EXPECT_EQ(joined.rfind("join_room = 0", 0), 0u) << joined;
    const VintrelNetplayOps* ops = w.provider.ops;
    EXPECT_TRUE(frames_pumped_until(w.t.f, w.draw, w.provider, [&] { return ops->member_count(ops->user) == 2; }, 3000));
    EXPECT_EQ(w.t.m()->page, QUI_PAGE_ROOM);
}

TEST(JoinDirectRealProvider, PasswordRoomOfTheDriver) {
    NEEDS_VETH();
    ProviderDriver host;
    ASSERT_TRUE(host.start(fresh_temp_dir("room_entry_host"), {"--name", "Ann"}));
    ASSERT_EQ(host.value("create_room 1 10.9.0.1:47410 sesame 2 Den"), 0);
    WindowVisit w;
    ASSERT_TRUE(w.start());
    QuiNetplayUi& n = w.t.m()->net;
    ASSERT_TRUE(w.click("Join Direct"));
    w.t.f.frames(2, w.draw);
    ASSERT_EQ(n.join_direct_open, 1);
    ASSERT_TRUE(w.type_into("direct.host_ip", kVethAddress));

    // Nobody at that port: the dialog says it is joining and the window
    // keeps drawing until the wait runs out (about 2.5 s).
    ASSERT_TRUE(w.type_into("direct.port", "47419"));
    ASSERT_TRUE(w.click("direct.join"));
    EXPECT_STREQ(n.status, "Joining\xE2\x80\xA6");
    w.t.f.frame(w.draw);
    EXPECT_NE(w.t.text().find("Joining"), std::string::npos) << w.t.text();
    int frames = 0;
    ASSERT_TRUE(frames_pumped_until(
        w.t.f, w.draw, w.provider, [&] { return ++frames, !qui_join_waiting(w.t.m()); }, 10000));
    EXPECT_GE(frames, 20) << "frames kept coming while the host did not answer";
    EXPECT_STREQ(n.status,
                 "No response from that IP:port. Check the host is in the LAN waiting room, UDP is forwarded, and the "
                 "firewall allows the game port.");

    ASSERT_TRUE(w.type_into("direct.port", "47410"));
    ASSERT_TRUE(w.type_into("direct.password", "open"));
    ASSERT_TRUE(w.click("direct.join"));
    ASSERT_TRUE(w.answered());
    EXPECT_STREQ(n.status, "Incorrect password.");
    EXPECT_EQ(n.join_direct_open, 1);
    EXPECT_EQ(w.t.m()->page, QUI_PAGE_LOBBIES);

    ASSERT_TRUE(w.type_into("direct.password", "sesame"));
    ASSERT_TRUE(w.click("direct.join"));
    ASSERT_TRUE(w.answered());
    EXPECT_STREQ(n.status, "");
    EXPECT_EQ(n.join_direct_open, 0);
    EXPECT_EQ(n.in_lan_room, 1);
    EXPECT_STREQ(n.lan_room_address, "10.9.0.1:47410");
    EXPECT_TRUE(w.on_room_page(2000));
    EXPECT_EQ(host.value("until member_count 2 2000"), 2);
}

// A host of another build (or game) answers the join with a refusal: the
// dialog says so, not that nobody answered.
TEST(JoinDirectRealProvider, AnotherBuildRefusesAndSaysSo) {
    NEEDS_VETH();
    ProviderDriver host;
    ASSERT_TRUE(host.start(fresh_temp_dir("room_entry_other"), {"--name", "Ann", "--version", "9.9.9+other"}));
    ASSERT_EQ(host.value("create_room 1 10.9.0.1:47420 - 2 Den"), 0);
    WindowVisit w;
    ASSERT_TRUE(w.start());
    QuiNetplayUi& n = w.t.m()->net;
    ASSERT_TRUE(w.click("Join Direct"));
    w.t.f.frames(2, w.draw);
    ASSERT_TRUE(w.type_into("direct.host_ip", kVethAddress));
    ASSERT_TRUE(w.type_into("direct.port", "47420"));
    ASSERT_TRUE(w.click("direct.join"));
    ASSERT_TRUE(w.answered());
    EXPECT_STREQ(n.status, "Could not join (lobby full, already started, or game/version mismatch).");
    EXPECT_EQ(n.in_lan_room, 0);
}
