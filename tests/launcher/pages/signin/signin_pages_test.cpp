// The mode chooser (page 8) and the sign-in page (page 9) against the test
// netplay provider on a set UI clock: the card widths, the saved sign-in
// check that holds the online card for five seconds, where each card leads,
// the status lines, and the browser wait with its retry.
#include "launcher/page_ids.h"
#include "launcher/page_ops.h"
#include "lobby_fixture.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <string>

namespace {

// Draws the mode chooser and the sign-in page frame by frame on a clock the tests set, with the
// provider's account status and messages chosen by each test. A visit's draw function looks at the
// model's current page in every frame, so a click that changes the page decides what the next
// frame shows. Both pages notice a status change only while they are drawn, which is why the tests
// draw a frame after each new status and before each check. Results are read from probed
// rectangles, the drawn text, the model's page, mode and status line, and the provider's call
// count.
const char* const kGuestText =
    "Find players on the lobby server. This server does not offer sign-in, so you will play as a guest.";
const char* const kSignInText =
    "Find players on the lobby server. Sign in with Discord so your name is yours across sessions.";

// The draw function captures this, so a visit must not be copied or moved once built.
struct SigninVisit : LobbyVisit {
    LauncherFrames f;
    float page_width;
    LauncherFrames::Draw draw;

    // Starts with mode 0, which neither route to the lobbies sets: LAN gives 1 and online gives 2,
    // so a changed mode shows that a route ran.
    explicit SigninVisit(float width = 1180) : page_width(width) {
        m()->net.mode = 0;
        draw = [this] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(page_width, f.height()));
            // A window takes its padding at Begin, so the zero is pushed before it and popped
            // right after. The page then has the full page_width to lay out in, and its own items
            // keep the normal style.
            ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
            ImGui::Begin("##signin_pages", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoScrollbar);
            ImGui::PopStyleVar();
            if (m()->page == QUI_PAGE_SIGN_IN) qui_signin_page(m(), f.theme());
            else qui_netplay_mode_page(m(), f.theme());
            ImGui::End();
        };
        // The waits are remembered across pages: start from a frame that
        // sees no sign-in under way.
        on_page(QUI_PAGE_NETPLAY_MODE);
        f.frame(draw);
        // The sign-in page needs a frame of its own, since drawing the mode page doesn't run its
        // code. The visit then returns to the mode page, where the tests begin.
        on_page(QUI_PAGE_SIGN_IN);
        f.frame(draw);
        on_page(QUI_PAGE_NETPLAY_MODE);
    }
    void on_page(int page) { qui_page_set(m(), page); }
    // Makes the server offer sign-in and sets the account status: 0 signed out, 1 under way, 2
    // signed in, 3 failed.
    void offered(int status) {
        net.ints["signin_offered"] = 1;
        net.ints["account_status"] = status;
    }
    // The words a probed item drew, its lines joined by spaces.
    std::string words_in(const char* id) {
        const QuiProbeRect* r = f.probe(id);
        // An item that was not drawn gives a readable text, so the comparison fails with a clear
        // message instead of reading through a null pointer.
        if (!r) return "(not drawn)";
        std::string s = drawn_text(r);
        // Text wraps at the card's width; with the line breaks turned into spaces, the expected
        // sentence matches wherever it wrapped.
        std::replace(s.begin(), s.end(), '\n', ' ');
        return s;
    }
    float card_width(const char* id) {
        const QuiProbeRect* r = f.probe(id);
        // No expected width is negative, so -1 makes a missing card fail the check.
        return r ? r->x1 - r->x0 : -1;
    }
};

}  // namespace

TEST(NetplayModePage, CardWidthFollowsTheAvailableWidth) {
    const struct {
        float width;
        float card;
    } cases[] = {{900, 435}, {901, 420}, {1180, 420}, {700, 335}};
    // The rows at 900 and 700 split what is left after 30: (900 - 30) / 2 = 435 and (700 - 30) / 2
    // = 335. One pixel more, at 901, switches to the fixed 420, which 1180 also gets.
    for (const auto& c : cases) {
        SigninVisit s(c.width);
        s.f.frames(2, s.draw);
        EXPECT_FLOAT_EQ(s.card_width("card/lan"), c.card) << c.width;
        EXPECT_FLOAT_EQ(s.card_width("card/online"), c.card) << c.width;
        const QuiProbeRect* lan = s.f.probe("card/lan");
        const QuiProbeRect* online = s.f.probe("card/online");
        // Both rectangles are read through below, so a missing card has to end the test here.
        ASSERT_TRUE(lan && online);
        EXPECT_FLOAT_EQ(online->x0 - lan->x1, 24) << "the online card sits 24 px to the right";
        EXPECT_FLOAT_EQ(online->y0, lan->y0);
        EXPECT_FLOAT_EQ(lan->y1 - lan->y0, 150);
    }
}

TEST(NetplayModePage, SavedSignInCheckHoldsTheOnlineCardForFiveSeconds) {
    SigninVisit s;
    s.offered(1);
    // Read before the first frame that sees status 1, because the five seconds count from that
    // frame.
    const int64_t start = s.f.clock_ms();
    s.f.frame(s.draw);
    // At 4850 the wait is 150 ms short of its end, which leaves room for the frames the click
    // draws.
    s.f.set_clock_ms(start + 4850);
    s.f.frame(s.draw);
    EXPECT_NE(s.words_in("card/online").find("Checking your saved sign-in\xE2\x80\xA6"), std::string::npos)
        << s.words_in("card/online");
    // The click reports true even on the disabled card: it says that the item was found, and only
    // the page tells whether the card acted.
    ASSERT_TRUE(s.f.click_probe("card/online", s.draw));
    EXPECT_EQ(s.m()->page, QUI_PAGE_NETPLAY_MODE) << "disabled at 4.9 s";

    // Past the limit the card has its usual text back and works, while a line on the page says
    // that the check goes on.
    s.f.set_clock_ms(start + 5100);
    s.f.frame(s.draw);
    EXPECT_TRUE(s.showed("Still checking your saved sign-in \xE2\x80\x94 you can continue as a guest.")) << s.shown;
    EXPECT_EQ(s.words_in("card/online"), std::string("Online Netplay ") + kSignInText);
    ASSERT_TRUE(s.f.click_probe("card/online", s.draw));
    // The status is still 1, so the card leads to the sign-in page and not straight to the
    // lobbies.
    EXPECT_EQ(s.m()->page, QUI_PAGE_SIGN_IN) << "enabled at 5.1 s, not signed in yet";

    // The wait restarts once the status has left 1.
    s.on_page(QUI_PAGE_NETPLAY_MODE);
    s.net.ints["account_status"] = 0;
    // This frame lets the page see that the status left 1. Without it the old start would still
    // count, the wait would be long over and the card would be enabled.
    s.f.frame(s.draw);
    s.net.ints["account_status"] = 1;
    const int64_t again = s.f.clock_ms();
    s.f.frame(s.draw);
    s.f.set_clock_ms(again + 4850);
    ASSERT_TRUE(s.f.click_probe("card/online", s.draw));
    EXPECT_EQ(s.m()->page, QUI_PAGE_NETPLAY_MODE);
}

TEST(NetplayModePage, CardsLeadToTheirPages) {
    // Each row gives the card to click, what the provider answers, and the page, mode and status
    // line that must follow.
    struct Case {
        const char* what;
        const char* card;
        int offered, status;
        int page, mode;
        const char* status_text;
    } cases[] = {
        {"LAN", "card/lan", 1, 0, QUI_PAGE_LOBBIES, 1, ""},
        {"no sign-in offered", "card/online", 0, 0, QUI_PAGE_LOBBIES, 2, "Connecting to lobby server\xE2\x80\xA6"},
        {"offered, signed out", "card/online", 1, 0, QUI_PAGE_SIGN_IN, 0, "old"},
        {"offered, failed", "card/online", 1, 3, QUI_PAGE_SIGN_IN, 0, "old"},
        {"offered, signed in", "card/online", 1, 2, QUI_PAGE_LOBBIES, 2, "Connecting to lobby server\xE2\x80\xA6"},
    };
    for (const Case& c : cases) {
        SigninVisit s;
        s.net.ints["signin_offered"] = c.offered;
        s.net.ints["account_status"] = c.status;
        // Set to 1 beforehand, as the status is set to "old", so both outcomes can be seen: a way
        // to the lobbies resets the flag and rewrites the status, the way to the sign-in page
        // leaves both alone.
        s.m()->net.lobby_connect_requested = 1;
        snprintf(s.m()->net.status, sizeof s.m()->net.status, "old");
        s.f.frames(2, s.draw);
        if (!c.offered)
            EXPECT_EQ(s.words_in("card/online"), std::string("Online Netplay ") + kGuestText) << c.what;
        ASSERT_TRUE(s.f.click_probe(c.card, s.draw)) << c.what;
        EXPECT_EQ(s.m()->page, c.page) << c.what;
        EXPECT_EQ(s.m()->net.mode, c.mode) << c.what;
        EXPECT_STREQ(s.m()->net.status, c.status_text) << c.what;
        // Only the rows that end in the lobbies clear the request; the two that stop at the
        // sign-in page keep the 1.
        EXPECT_EQ(s.m()->net.lobby_connect_requested, c.page == QUI_PAGE_LOBBIES ? 0 : 1) << c.what;
    }
}

TEST(NetplayModePage, StatusLineUnderTheCards) {
    struct Case {
        int status;
        const char* message;
        const char* line;
    } cases[] = {
        {2, "", "Signed in as  Ann"},  // the handle 6 px on reads as two spaces
        {3, "The server said no.", "Not signed in \xE2\x80\x94 The server said no."},
        {3, "", "Not signed in"},
    };
    for (const Case& c : cases) {
        SigninVisit s;
        s.offered(c.status);
        // The handle is set in the failed rows too, where it must not appear in the line.
        s.net.texts["account_handle"] = "Ann";
        s.net.texts["account_message"] = c.message;
        s.f.frames(2, s.draw);
        const QuiProbeRect* card = s.f.probe("card/lan");
        ASSERT_NE(card, nullptr);
        // Cards are 150 px high, so a strip that begins 190 below their top covers 40 to 100 px
        // under their lower edge, across the whole page.
        QuiProbeRect below{"below", 0, card->y0 + 190, s.page_width, card->y0 + 190 + 60, 0};
        // Compared whole, so a failure without a message must end at "Not signed in", with no dash
        // after it.
        EXPECT_EQ(drawn_text(&below), c.line) << c.status;
    }
}

TEST(SigninPage, BackStartAndCompletionByItself) {
    SigninVisit s;
    s.offered(0);
    s.on_page(QUI_PAGE_SIGN_IN);
    s.f.frame(s.draw);
    ASSERT_TRUE(s.f.click_probe("signin.back", s.draw));
    EXPECT_EQ(s.m()->page, QUI_PAGE_NETPLAY_MODE);
    // Leaving by Back must not have started a sign-in.
    EXPECT_EQ(s.net.count("signin_start"), 0);

    s.on_page(QUI_PAGE_SIGN_IN);
    s.f.frame(s.draw);
    ASSERT_TRUE(s.f.click_probe("signin.start", s.draw));
    EXPECT_EQ(s.net.count("signin_start"), 1);

    // On failure the page shows the provider's own message.
    s.net.ints["account_status"] = 3;
    s.net.texts["account_message"] = "Discord sign-in did not complete. Press Retry.";
    s.f.frame(s.draw);
    EXPECT_TRUE(s.showed("Discord sign-in did not complete. Press Retry.")) << s.shown;

    s.net.ints["account_status"] = 2;
    // No click here: drawing the page with status 2 is enough to move on to the lobbies in online
    // mode.
    s.f.frame(s.draw);
    EXPECT_EQ(s.m()->page, QUI_PAGE_LOBBIES);
    EXPECT_EQ(s.m()->net.mode, 2);
    EXPECT_STREQ(s.m()->net.status, "Connecting to lobby server\xE2\x80\xA6");
}

TEST(SigninPage, RetryAppearsAfterTenSecondsAndRestartsTheWait) {
    SigninVisit s;
    s.offered(1);
    s.on_page(QUI_PAGE_SIGN_IN);
    const int64_t start = s.f.clock_ms();
    s.f.frame(s.draw);
    EXPECT_TRUE(s.showed("Waiting for Discord\xE2\x80\xA6")) << s.shown;
    s.f.set_clock_ms(start + 9900);
    s.f.frame(s.draw);
    EXPECT_EQ(s.f.probe("signin.retry"), nullptr) << "no retry within ten seconds";
    // While the wait runs neither button is drawn, so a second sign-in can't be started from the
    // page.
    EXPECT_EQ(s.f.probe("signin.start"), nullptr);

    s.f.set_clock_ms(start + 10100);
    s.f.frame(s.draw);
    const QuiProbeRect* retry = s.f.probe("signin.retry");
    ASSERT_NE(retry, nullptr);
    EXPECT_FLOAT_EQ(retry->x1 - retry->x0, 240);
    EXPECT_FLOAT_EQ(retry->y1 - retry->y0, 36);
    ASSERT_TRUE(s.f.click_probe("signin.retry", s.draw));
    // Retry goes through the same provider call as the start button, and one click makes one call.
    EXPECT_EQ(s.net.count("signin_start"), 1);
    s.f.frame(s.draw);
    // The clock still stands more than ten seconds after the first start, so Retry can only be
    // gone because the click set a new one.
    EXPECT_EQ(s.f.probe("signin.retry"), nullptr) << "the wait starts again";

    // A status that leaves 1 ends the wait; the next one starts afresh.
    const int64_t later = s.f.clock_ms() + 20000;
    // Twenty seconds on, even the restarted wait would have run out. That Retry stays away after
    // the status went 1, 0, 1 shows that the last change began a new wait.
    s.f.set_clock_ms(later);
    s.net.ints["account_status"] = 0;
    s.f.frame(s.draw);
    s.net.ints["account_status"] = 1;
    s.f.frame(s.draw);
    EXPECT_EQ(s.f.probe("signin.retry"), nullptr);
}

// What page 9 says while a sign-in runs: the provider's message until a
// browser opened (no "Waiting for Discord…" and no retry timer), the wait
// once it did; and a guest button wherever no sign-in service is to be had.
TEST(SigninPage, WaitsForTheBrowserOnlyOnceItOpenedAndOffersTheGuestPath) {
    // Status 1 covers two states told apart by the message: with one the server is still being
    // asked, without one the browser is open. A server that offers no sign-in gives the guest
    // button.
    const struct {
        const char* what;
        int status;
        int offered;
        const char* message;
        const char* shown;     // text the page draws
        const char* not_shown;
        bool guest;            // the guest button is drawn
        bool account;          // the page says an account is needed
    } cases[] = {
        {"asking the server", 1, 1, "Starting the sign-in\xE2\x80\xA6", "Starting the sign-in\xE2\x80\xA6",
         "Waiting for Discord", false, false},
        {"browser open", 1, 1, "", "Waiting for Discord\xE2\x80\xA6", "Starting the sign-in", false, true},
        {"no service reachable", 3, 0, "Could not reach the lobby server to start the sign-in.",
         "Could not reach the lobby server to start the sign-in.", "Waiting for Discord", true, false},
        {"server answered 503", 3, 0, "This lobby server does not offer Discord sign-in.",
         "This lobby server does not offer Discord sign-in.", "Waiting for Discord", true, false},
        {"offered, not asked yet", 0, 1, "", "Sign in with Discord", "Waiting for Discord", false, false},
        {"started, then no browser", 3, 1, "Could not launch a browser. Check your default browser setup, then press Retry.",
         "Could not launch a browser.", "Waiting for Discord", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SigninVisit s;
        s.net.ints["signin_offered"] = c.offered;
        s.net.ints["account_status"] = c.status;
        s.net.texts["account_message"] = c.message;
        s.on_page(QUI_PAGE_SIGN_IN);
        s.f.frame(s.draw);
        EXPECT_TRUE(s.showed(c.shown)) << s.shown;
        EXPECT_FALSE(s.showed(c.not_shown)) << s.shown;
        EXPECT_EQ(s.f.probe("signin.guest") != nullptr, c.guest);
        // The page's own line says what is true: an account is needed only
        // where the server answered that it offers sign-in.
        EXPECT_EQ(s.showed("needs an account"), c.account) << s.shown;
        // The guest sentence depends on the offer alone, whatever the status is.
        EXPECT_EQ(s.showed("play online as a guest"), c.offered == 0) << s.shown;
        // Only the "asking the server" row gets here. Twice the ten-second wait passes and Retry
        // must still be missing, because its timer starts with the browser.
        if (c.status == 1 && c.message[0]) {
            s.f.set_clock_ms(s.f.clock_ms() + 20000);
            s.f.frame(s.draw);
            EXPECT_EQ(s.f.probe("signin.retry"), nullptr) << "no browser to retry yet";
        }
        // The guest rows go on to click: the button ends where the online card does when no
        // sign-in is offered.
        if (!c.guest) continue;
        ASSERT_TRUE(s.f.click_probe("signin.guest", s.draw));
        EXPECT_EQ(s.m()->page, QUI_PAGE_LOBBIES);
        EXPECT_EQ(s.m()->net.mode, 2);
        EXPECT_STREQ(s.m()->net.status, "Connecting to lobby server\xE2\x80\xA6");
    }
}
