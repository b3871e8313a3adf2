// The lobby room page through the whole launcher window against the real
// netplay provider on a veth address (10.9.0.1), with a provider_driver
// process as the LAN room's guest: both players seated on the page, the
// room chat both ways, and the host's PLAY handing over a launch record
// whose session the guest's launch shares.
#include "launcher/page_ids.h"
#include "veth_players.h"
#include "room_entry_fixture.h"
#include <gtest/gtest.h>
#include <string>

namespace {

// The number after "key=" in a driver's answer; -1 when absent.
long long field_of(const std::string& answer, const std::string& key) {
    const size_t at = answer.find(" " + key + "=");
    return at == std::string::npos ? -1 : atoll(answer.c_str() + at + key.size() + 2);
}

}  // namespace

TEST(RoomRealProvider, SeatsChatAndPlay) {
    if (!in_test_namespace()) GTEST_SKIP() << "adds a veth pair: runs inside netns_run.sh only";
    ASSERT_TRUE(veth_up());
    EntryVisit t{1};
    RealProvider provider;
    ASSERT_TRUE(attach_real_provider(provider, t.m(), "Nia"));
    const VintrelNetplayOps* ops = provider.ops;
    char bind[64] = "10.9.0.1:47430";
    ASSERT_EQ(ops->create_room(ops->user, "Den", bind, "", &t.m()->block, 1, 2), 0);
    QuiNetplayUi& n = t.m()->net;
    n.in_lan_room = 1;
    snprintf(n.lan_room_address, sizeof n.lan_room_address, "%s", bind);
    const LauncherFrames::Draw draw = t.f.window(t.m());
    ASSERT_TRUE(frames_pumped_until(t.f, draw, provider, [&] { return t.m()->page == QUI_PAGE_ROOM; }, 2000));

    ProviderDriver guest;
    ASSERT_TRUE(guest.start(fresh_temp_dir("room_guest"), {"--name", "Bob"}));
    const std::string joined = driver_call_framing(guest, "join_room lan:10.9.0.1:47430 -", t.f, draw, provider, 5000);
    ASSERT_EQ(joined.rfind("join_room = 0", 0), 0u) << joined;
    ASSERT_TRUE(frames_pumped_until(t.f, draw, provider, [&] { return t.f.probe("P2/name") != nullptr; }, 3000));
    t.text();
    EXPECT_NE(t.line_with("P1").find("Nia"), std::string::npos) << t.shown;
    EXPECT_NE(t.line_with("P1").find("Host"), std::string::npos) << t.shown;
    EXPECT_NE(t.line_with("P2").find("Bob"), std::string::npos) << t.shown;
    EXPECT_NE(t.line_with("P2").find("Connected"), std::string::npos) << t.shown;
    EXPECT_NE(t.line_with("PLAYERS").find("2 / 2 seated"), std::string::npos) << t.shown;

    // Chat from the page to the guest, and back.
    ASSERT_TRUE(t.f.click_probe("lobby_chat/##chat_edit", draw));
    t.f.text("hello Bob");
    t.f.frames(2, draw);
    t.f.key_tap(SDL_SCANCODE_RETURN, draw);
    EXPECT_STREQ(n.room_chat_edit, "") << "sent";
    EXPECT_EQ(driver_call_framing(guest, "until chat_count 1 3000", t.f, draw, provider, 4000).rfind(
                  "until chat_count = 1", 0),
              0u);
    EXPECT_NE(guest.call("chat").find("text=hello Bob"), std::string::npos);
    EXPECT_EQ(guest.call("send_chat hi Nia").rfind("send_chat = 0", 0), 0u);
    EXPECT_TRUE(frames_pumped_until(t.f, draw, provider, [&] { return t.showed("hi Nia"); }, 3000)) << t.shown;

    // The host's PLAY: a launch record for this visit and the same session for the guest.
    ASSERT_TRUE(t.f.click_probe("##lobby_play", draw));
    ASSERT_TRUE(frames_pumped_until(t.f, draw, provider, [&] { return t.m()->action == 1; }, 5000)) << n.status;
    const QuiLobbyLaunchRecord& launch = t.m()->block.lobby_launch;
    EXPECT_EQ(launch.valid, 1);
    EXPECT_NE(launch.session_id, 0);
    EXPECT_EQ(driver_call_framing(guest, "until poll_launch 1 3000", t.f, draw, provider, 4000).rfind(
                  "until poll_launch = 1", 0),
              0u);
    const std::string guest_launch = guest.call("launch");
    EXPECT_EQ(guest_launch.rfind("launch = 1", 0), 0u) << guest_launch;
    EXPECT_EQ(field_of(guest_launch, "session"), (long long)(uint32_t)launch.session_id) << guest_launch;
}
