// Page 3 against the real netplay provider and the stand-in lobby server,
// in a fresh network namespace: the server's rooms fill the table, its
// server chat shows, typed text and a block from the presence menu reach
// it as requests, and an error it sends becomes the status text.
#include "launcher/pages/lobby/moderation.h"
#include "lobby_fixture.h"
#include "support/online/standin.h"
#include "real_provider.h"
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <string>

namespace {

// Sends the server's room list until the page shows its player (the
// server's replies to the client's own list requests name no players).
bool list_shown(LobbyStandIn& server, LauncherFrames& f, const LauncherFrames::Draw& draw, const std::string& list) {
    for (int attempt = 0; attempt < 10; attempt++) {
        server.cmd({{"cmd", "send"}, {"text", list}});
        if (frames_until(f, draw, [&] { return f.probe("online/name/0") != nullptr; }, 500)) return true;
    }
    return false;
}

// The requests the client sent with the given op.
std::vector<nlohmann::json> sent_ops(LobbyStandIn& server, const char* op) {
    std::vector<nlohmann::json> out;
    for (const std::string& text : server.messages()) {
        nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
        if (j.is_object() && j.value("op", "") == op) out.push_back(j);
    }
    return out;
}

}  // namespace

TEST(LobbyPageOnline, RealProviderAgainstTheStandInServer) {
    if (!in_test_namespace()) GTEST_SKIP() << "runs inside netns_run.sh only";
    LobbyStandIn server;
    ASSERT_TRUE(server.start({"--rooms"}));
    // The visit first: the NES bridge it runs sets up a provider of its own.
    LobbyVisit lv;
    RealProvider provider;
    ASSERT_TRUE(provider.start());
    const VintrelNetplayOps* ops = provider.ops;
    ops->set_lobby_url(ops->user, server.url().c_str());
    lv.m()->desc.netplay = ops;
    LauncherFrames f;
    auto draw = lv.page(f, 1280, 720);
    // The page's first frame connects and asks for the rooms in one tick.
    ASSERT_TRUE(frames_until(f, draw, [&] { return ops->is_connected(ops->user) != 0; }, 5000));

    const std::string list =
        "{\"op\":\"lobby_list\",\"lobbies\":[{\"lobby_id\":\"S0\",\"name\":\"Den\",\"game_name\":\"Boltrunner\","
        "\"game_version\":\"0.2.0+abcdef012345\",\"player_count\":1,\"max_slots\":4,\"has_password\":true}],"
        "\"players\":[{\"display_name\":\"Ann\",\"tag\":\"q7\",\"account\":\"acc-ann\"}]}";
    ASSERT_TRUE(list_shown(server, f, draw, list)) << lv.shown;
    EXPECT_NE(lv.line_with("Den").find("1/4"), std::string::npos) << lv.shown;

    server.cmd({{"cmd", "send"},
                {"text", "{\"op\":\"server_chat\",\"text\":\"hello there\",\"from\":\"Ann\",\"from_player_id\":\"q7\","
                         "\"from_account\":\"acc-ann\",\"mid\":\"x1\"}"}});
    ASSERT_TRUE(frames_until(f, draw, [&] { return lv.showed("hello there"); }, 3000)) << lv.shown;

    snprintf(lv.m()->net.server_chat_edit, sizeof lv.m()->net.server_chat_edit, "  gg  ");
    ASSERT_TRUE(f.click_probe("server_chat/Send", draw));
    ASSERT_TRUE(frames_until(f, draw, [&] { return !sent_ops(server, "server_chat").empty(); }, 3000));
    EXPECT_EQ(sent_ops(server, "server_chat")[0].value("text", ""), "gg");

    // Blocking Ann from the presence menu sends the list once.
    ASSERT_TRUE(list_shown(server, f, draw, list)) << lv.shown;
    const size_t blocks_before = sent_ops(server, "set_blocks").size();
    const QuiProbeRect* ann = f.probe("online/name/0");
    ASSERT_NE(ann, nullptr);
    f.mouse_move((ann->x0 + ann->x1) / 2, (ann->y0 + ann->y1) / 2);
    f.frame(draw);
    f.mouse_button(1, true);
    f.frame(draw);
    f.mouse_button(1, false);
    f.frames(2, draw);
    ASSERT_TRUE(f.click_probe("##player_menu/Block Player", draw)) << lv.shown;
    EXPECT_TRUE(qui_moderation_is_blocked("acc-ann"));
    ASSERT_TRUE(frames_until(f, draw, [&] { return sent_ops(server, "set_blocks").size() > blocks_before; }, 3000));
    f.frames(20, draw);
    auto blocks = sent_ops(server, "set_blocks");
    ASSERT_EQ(blocks.size(), blocks_before + 1);
    EXPECT_EQ(blocks.back()["accounts"], nlohmann::json::array({"acc-ann"}));
    EXPECT_FALSE(lv.showed("hello there")) << "a blocked sender's lines go";

    server.cmd({{"cmd", "send"}, {"text", "{\"op\":\"error\",\"code\":\"need_players\"}"}});
    ASSERT_TRUE(frames_until(f, draw, [&] { return lv.showed("Need two players before starting."); }, 3000))
        << lv.shown;
}
