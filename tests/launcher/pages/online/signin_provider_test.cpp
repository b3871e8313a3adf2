// The sign-in pages against the real netplay provider and the /auth
// stand-in, in a fresh network namespace: Network Settings points the
// lobby URL at the stand-in, the mode chooser leads to the sign-in page,
// the browser sign-in completes there by itself, and the Player Name
// dialog then shows the account.
#include "launcher/page_ids.h"
#include "lobby_fixture.h"
#include "online/account/account.h"
#include "support/online/auth_standin.h"
#include "support/online/standin.h"
#include "platform/opener.h"
#include "real_provider.h"
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <vector>

namespace {

std::vector<std::string> g_opened;
int record_open(const char* url) {
    g_opened.emplace_back(url);
    return 1;
}

// The account module's test seams for one test: no browser, short polls.
struct AccountSeams {
    AccountSeams() {
        qnet_account_reset_for_test();
        qnet_opener_set(record_open);
        qnet_account_set_sleep_unit_us(2000);
        g_opened.clear();
    }
    ~AccountSeams() {
        qnet_account_wait_idle(10000);
        qnet_opener_set(nullptr);
        qnet_account_set_sleep_unit_us(0);
        qnet_account_reset_for_test();
    }
};

}  // namespace

TEST(SigninPagesOnline, BrowserSignInThroughTheRealProvider) {
    if (!in_test_namespace()) GTEST_SKIP() << "runs inside netns_run.sh only";
    AuthServer server;
    ASSERT_TRUE(server.start());
    {
        std::lock_guard<std::mutex> lock(server.m);
        server.polls_pending = 100000;  // until the test lets the poll finish
    }
    LobbyVisit lv;
    AccountSeams seams;
    RealProvider provider;
    ASSERT_TRUE(provider.start());
    const VintrelNetplayOps* ops = provider.ops;
    QuiModel* m = lv.m();
    m->desc.netplay = ops;
    m->net.mode = 0;
    qui_page_set(m, QUI_PAGE_NETPLAY_MODE);
    LauncherFrames f;
    auto draw = f.window(m);
    f.frame(draw);

    qui_network_settings_open(m);
    f.frames(2, draw);
    snprintf(m->net.lobby_url, sizeof m->net.lobby_url, "%s", server.url().c_str());
    ASSERT_TRUE(f.click_probe("network_settings.save", draw));
    EXPECT_EQ(std::string(ops->lobby_url(ops->user)), server.url());
    EXPECT_EQ(m->net.network_dialog_open, 0);

    qui_page_set(m, QUI_PAGE_NETPLAY_MODE);
    f.frames(2, draw);
    ASSERT_TRUE(f.click_probe("card/online", draw)) << drawn_text();
    ASSERT_EQ(m->page, QUI_PAGE_SIGN_IN);
    f.frame(draw);
    ASSERT_TRUE(f.click_probe("signin.start", draw)) << drawn_text();
    ASSERT_TRUE(frames_until(f, draw, [&] { return lv.showed("Waiting for Discord\xE2\x80\xA6"); }, 3000)) << lv.shown;
    ASSERT_TRUE(frames_until(
        f, draw, [&] { return !server.seen_paths().empty() && server.seen_paths().back() == "/auth/discord/poll"; },
        5000));
    EXPECT_EQ(g_opened, std::vector<std::string>{"http://127.0.0.1/signin?x=1"}) << "the sign-in page, once";

    {
        std::lock_guard<std::mutex> lock(server.m);
        server.polls_pending = 0;
    }
    ASSERT_TRUE(frames_until(f, draw, [&] { return m->page == QUI_PAGE_LOBBIES; }, 5000)) << lv.shown;
    EXPECT_EQ(m->net.mode, 2);
    EXPECT_STREQ(m->net.status, "Connecting to lobby server\xE2\x80\xA6");

    qui_player_name_dialog_open(m);
    EXPECT_STREQ(m->net.name_edit, "Ann") << "the field starts with the handle";
    f.frames(2, draw);
    EXPECT_NE(lv.line_with("Signed in as").find("Ann"), std::string::npos) << lv.shown;
    EXPECT_TRUE(lv.showed("Display name (other players see this)")) << lv.shown;
}
