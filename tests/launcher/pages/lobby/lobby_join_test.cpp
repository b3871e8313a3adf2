// Joining a lobby row (at once or through the Join Lobby password dialog)
// and a LAN / Direct IP address (Join Direct) against the test netplay
// provider: the texts of each result and what a joined room leaves in the
// model.
#include "room_entry_fixture.h"
#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// The id decides what a successful join leaves behind: an id that starts with "lan:" gives the
// model a LAN address, "R-1" gives none. An id too long for the field is cut by snprintf, never
// written past its end.
VintrelNetplayRoom room_row(const char* id, int seats, bool password) {
    VintrelNetplayRoom r = test_room("Den", 1, seats, 20);
    snprintf(r.id, sizeof r.id, "%s", id);
    r.password = password;
    return r;
}

// The join call's arguments without the local endpoint.
std::string join_target(const FakeNetplay& net) {
    // The newest call is the one compared, so earlier repeats of a join are not seen here. Without
    // a call the result is an empty string, which fails the caller's comparison instead of reading
    // back() of an empty vector.
    std::vector<std::string> calls = net.calls_of("join_room");
    if (calls.empty()) return "";
    const std::string& c = calls.back();
    return c.substr(0, c.rfind(", "));
}

}  // namespace

// The join is driven without a dialog: rows and answer are set first, then one call selects the
// outcome. A new visit for each case keeps call counts and model fields from leaking into the
// next.
TEST(LobbyJoin, SelectedRowResults) {
    const struct {
        const char* what;
        int selected;
        const char* id;  // null: the provider has no row
        int seats;
        int result;
        // Expected.
        const char* status;
        // Says whether the provider must be asked, not whether the join works: the refused cases
        // are true as well, because the call is made and then fails.
        bool joined;
        const char* lan_address;  // null: not in a LAN room
        // Compared after a success only. A row that reports 0 seats is taken as 2, as "no seat
        // count" shows; the 0 in the failing cases is never looked at.
        int room_seats;
    } cases[] = {
        {"none selected", -1, "R-1", 2, 0, "Select a lobby from the server list.", false, nullptr, 0},
        {"row gone", 0, nullptr, 2, 0, "Selected lobby is no longer available.", false, nullptr, 0},
        {"online room", 0, "R-1", 4, 0, "", true, nullptr, 4},
        {"LAN row", 0, "lan:192.168.1.20:7777", 2, 0, "", true, "192.168.1.20:7777", 2},
        {"no seat count", 0, "R-1", 0, 0, "", true, nullptr, 2},
        {"no LAN room there", 0, "lan:192.168.1.20:7777", 2, -3,
         "No LAN/Direct IP lobby at that address. If the host is online, join from the server list.", true, nullptr,
         0},
        {"refused", 0, "R-1", 2, -1, "Could not join lobby.", true, nullptr, 0},
        {"refused, positive", 0, "R-1", 2, 5, "Could not join lobby.", true, nullptr, 0},
    };
    for (const auto& c : cases) {
        EntryVisit t;
        QuiNetplayUi& n = t.m()->net;
        // A room left before: its address goes unless the new one is LAN.
        n.in_lan_room = 1;
        snprintf(n.lan_room_address, sizeof n.lan_room_address, "10.0.0.9:7777");
        // With a null id no row is stored, so index 0 is selected but finds nothing. The row
        // carries no password, since a locked one would open the dialog instead of joining.
        if (c.id) t.net.set_rows("room_at", "list_rooms", std::vector<VintrelNetplayRoom>{room_row(c.id, c.seats, false)});
        // Has to be set before the join is started: the provider is asked inside
        // qui_lobby_join_selected and the checks follow without another frame.
        t.net.ints["join_room"] = c.result;
        n.selected_room = c.selected;
        qui_lobby_join_selected(t.m());
        EXPECT_STREQ(n.status, c.status) << c.what;
        EXPECT_EQ(t.net.count("join_room"), c.joined ? 1 : 0) << c.what;
        // No call was recorded in these cases, so the [0] below would index an empty vector.
        if (!c.joined) continue;
        EXPECT_EQ(join_target(t.net), std::string("join_room(") + c.id + ", ") << c.what << ": no password";
        EXPECT_NE(t.net.calls_of("join_room")[0].find(", 0.0.0.0:"), std::string::npos) << "a local endpoint";
        // A positive answer such as 5 is a refusal just like a negative one. The exception is 1,
        // which means the host has not answered yet and is covered by the JoinWait test.
        if (c.result != 0) {
            EXPECT_STREQ(n.lan_room_address, "10.0.0.9:7777") << c.what << ": a failed join changes nothing";
            continue;
        }
        // The flag was set to 1 above, so the online cases prove that a join resets it, not merely
        // that it was never set.
        EXPECT_EQ(n.in_lan_room, c.lan_address != nullptr) << c.what;
        EXPECT_STREQ(n.lan_room_address, c.lan_address ? c.lan_address : "") << c.what;
        EXPECT_EQ(n.room_seats, c.room_seats) << c.what;
    }
}

TEST(LobbyJoin, LockedRowOpensThePasswordDialogEmpty) {
    EntryVisit t;
    QuiNetplayUi& n = t.m()->net;
    t.net.set_rows("room_at", "list_rooms", std::vector<VintrelNetplayRoom>{room_row("R-1", 2, true)});
    // Text from an earlier room is planted here so that the empty field below proves the clearing;
    // otherwise that password would be offered for this room.
    snprintf(n.join_password, sizeof n.join_password, "left over");
    n.selected_room = 0;
    qui_lobby_join_selected(t.m());
    EXPECT_EQ(n.join_password_open, 1);
    EXPECT_STREQ(n.join_password, "");
    EXPECT_EQ(t.net.count("join_room"), 0);
    // The call above only sets the flag. The dialog's field can be probed once a frame has drawn
    // it.
    t.frames();
    EXPECT_NE(t.f.probe("join.password"), nullptr);
}

// The three failures leave the dialog up with the typed password, so the player can correct it and
// press Join again; success closes it and takes the row's 4 seats into the model.
TEST(JoinLobbyDialog, PasswordResultsKeepOrCloseTheDialog) {
    const struct {
        int result;
        const char* status;
        bool open_after;
    } cases[] = {
        {-2, "Incorrect password.", true},
        {-3, "No LAN/Direct IP lobby at that address.", true},
        {-1, "Could not join lobby.", true},
        {0, "", false},
    };
    for (const auto& c : cases) {
        EntryVisit t;
        QuiNetplayUi& n = t.m()->net;
        t.net.set_rows("room_at", "list_rooms", std::vector<VintrelNetplayRoom>{room_row("R-7", 4, true)});
        t.net.ints["join_room"] = c.result;
        n.selected_room = 0;
        qui_lobby_join_selected(t.m());
        // Typing and clicking go through drawn widgets, so the dialog needs frames before them;
        // the frames after the click let it show the failure or disappear.
        t.frames();
        ASSERT_TRUE(t.type_into("join.password", "s3cret"));
        ASSERT_TRUE(t.click("join.join"));
        t.frames();
        EXPECT_EQ(join_target(t.net), "join_room(R-7, s3cret") << c.result;
        EXPECT_STREQ(n.status, c.status) << c.result;
        EXPECT_EQ(n.join_password_open, c.open_after) << c.result;
        if (c.open_after) {
            // The status is checked twice on purpose: it must be stored in the model and also be
            // drawn while the dialog is open.
            EXPECT_TRUE(t.showed(c.status)) << t.shown;
            EXPECT_STREQ(n.join_password, "s3cret") << "a failed join keeps the field";
        } else {
            // The field's label stands for the dialog here: once it is no longer drawn, the dialog
            // is gone from the screen and not just flagged as closed.
            EXPECT_FALSE(t.showed("Password")) << t.shown;
            EXPECT_EQ(n.room_seats, 4);
        }
    }
}

TEST(JoinLobbyDialog, VanishedRowAndCancel) {
    EntryVisit t;
    QuiNetplayUi& n = t.m()->net;
    t.net.set_rows("room_at", "list_rooms", std::vector<VintrelNetplayRoom>{room_row("R-7", 2, true)});
    n.selected_room = 0;
    qui_lobby_join_selected(t.m());
    t.frames();
    // The row goes away while the dialog is up, and the selected index stays 0. Join must
    // therefore look the row up again at the press and stop before the provider is asked.
    t.net.rows["room_at"].clear();
    ASSERT_TRUE(t.click("join.join"));
    EXPECT_EQ(t.net.count("join_room"), 0);
    EXPECT_STREQ(n.status, "Selected lobby is no longer available.");
    t.frames();
    // The failed press has not closed the dialog, so its Cancel button is still there to be
    // clicked.
    ASSERT_TRUE(t.click("join.cancel"));
    t.frames();
    EXPECT_EQ(n.join_password_open, 0);
}

// The port must be a whole number from 1 to 65535: 0 and 65536 fall just outside, 65535 just
// inside, and an empty host disables Join whatever the port is.
TEST(JoinDirect, EnabledForAnAddressAndAPort) {
    const struct {
        const char* ip;
        const char* port;
        bool enabled;
    } cases[] = {
        {"192.168.1.20", "", false},    {"192.168.1.20", "0", false}, {"192.168.1.20", "65536", false},
        {"192.168.1.20", "12a", false}, {"", "7777", false},         {"192.168.1.20", "65535", true},
    };
    for (const auto& c : cases) {
        EntryVisit t(1);
        QuiNetplayUi& n = t.m()->net;
        // Both texts are written straight into the model because the port field drops what is not
        // a digit; "12a" could not be typed into it.
        snprintf(n.direct_host_ip, sizeof n.direct_host_ip, "%s", c.ip);
        snprintf(n.direct_port, sizeof n.direct_port, "%s", c.port);
        n.join_direct_open = 1;
        t.frames();
        ASSERT_TRUE(t.click("direct.join"));
        // A click on a disabled button still finds the button, so the click's own result says
        // nothing; whether a join was asked for is what tells enabled from disabled.
        EXPECT_EQ(t.net.count("join_room"), c.enabled ? 1 : 0) << c.ip << ":" << c.port;
    }
}

TEST(JoinDirect, StartsAtLoopbackAndTakesDigitsOnly) {
    EntryVisit t(1);
    QuiNetplayUi& n = t.m()->net;
    EXPECT_STREQ(n.direct_host_ip, "127.0.0.1");
    EXPECT_STREQ(n.direct_port, "7777");
    n.join_direct_open = 1;
    t.frames();
    EXPECT_TRUE(t.showed("join them from the server list.")) << t.shown;
    // The typed text replaces the 7777 that was there, and the dot and the plus are dropped one by
    // one: "1.2+3" leaves "123" rather than stopping at the first bad character.
    ASSERT_TRUE(t.type_into("direct.port", "1.2+3"));
    EXPECT_STREQ(n.direct_port, "123");
}

TEST(JoinDirect, ResultsAndTheJoinedRoom) {
    const struct {
        int result;
        const char* status;
    } cases[] = {
        {-2, "Incorrect password."},
        {-3, "No response from that IP:port. Check the host is in the LAN waiting room, UDP is forwarded, and the "
             "firewall allows the game port."},
        {-1, "Could not join (lobby full, already started, or game/version mismatch)."},
        {0, ""},
    };
    for (const auto& c : cases) {
        EntryVisit t(1);
        QuiNetplayUi& n = t.m()->net;
        // An address has no list row to give a seat count, so the joined room takes its seats from
        // online_seats; 3 differs from the 2 used elsewhere as the fallback.
        t.m()->online_seats = 3;
        t.net.ints["join_room"] = c.result;
        // Older text makes the success case meaningful: an empty status afterwards shows that the
        // join cleared it.
        snprintf(n.status, sizeof n.status, "older text");
        n.join_direct_open = 1;
        t.frames();
        ASSERT_TRUE(t.type_into("direct.host_ip", "192.168.1.20"));
        ASSERT_TRUE(t.type_into("direct.port", "7790"));
        ASSERT_TRUE(t.type_into("direct.password", "pw"));
        ASSERT_TRUE(t.click("direct.join"));
        t.frames();
        EXPECT_EQ(join_target(t.net), "join_room(lan:192.168.1.20:7790, pw") << c.result;
        EXPECT_STREQ(n.status, c.status) << c.result;
        EXPECT_EQ(n.join_direct_open, c.result != 0) << c.result;
        if (c.result != 0) {
            // A failed join must not leave the model believing it sits in a LAN room.
            EXPECT_EQ(n.in_lan_room, 0);
            continue;
        }
        EXPECT_EQ(n.in_lan_room, 1);
        EXPECT_STREQ(n.lan_room_address, "192.168.1.20:7790");
        EXPECT_EQ(n.room_seats, 3);
    }
}

// Only an IPv4 address is dialed; anything else gets its own line, and the
// longest failure line wraps inside the modal instead of widening it.
TEST(JoinDirect, RefusesWhatIsNotAnAddressAndWrapsTheLine) {
    // Each breaks the rule in its own way: seven numbers as from two addresses run together, a
    // host name, a number above 255, three numbers, and a leading space.
    const char* const refused[] = {"127.0.0.110.77.0.1", "lobby.example", "300.1.1.1", "1.2.3", " 10.0.0.1"};
    for (const char* ip : refused) {
        EntryVisit t(1);
        QuiNetplayUi& n = t.m()->net;
        snprintf(n.direct_host_ip, sizeof n.direct_host_ip, "%s", ip);
        n.join_direct_open = 1;
        t.frames();
        // The status changes at this press, so the form of the address is judged when Join is
        // pressed; an empty host, by contrast, keeps the button disabled.
        ASSERT_TRUE(t.click("direct.join"));
        EXPECT_EQ(t.net.count("join_room"), 0) << ip;
        EXPECT_STREQ(n.status,
                     "That is not an IP address. Enter four numbers from 0 to 255 separated by dots, like "
                     "192.168.1.20.")
            << ip;
        EXPECT_EQ(n.join_direct_open, 1) << ip;
    }
    EntryVisit t(1);
    QuiNetplayUi& n = t.m()->net;
    t.net.ints["join_room"] = -3;
    n.join_direct_open = 1;
    t.frames();
    ImGuiWindow* modal = ImGui::FindWindowByName("Join Direct");
    ASSERT_NE(modal, nullptr);
    // Copied as a number before the click, because the window behind the pointer goes on changing.
    // An unwrapped line would make it wider; the 1 pixel below allows for rounding.
    const float before = modal->Size.x;
    ASSERT_TRUE(t.click("direct.join"));
    t.frames();
    // The expected line begins "No response from". Without this check, another and shorter status
    // could pass the width test.
    ASSERT_EQ(n.status[0], 'N') << n.status;
    EXPECT_LE(modal->Size.x, before + 1) << "the failure line wraps at the help text's width";
    // Wrapping may put a line break between any two words, so breaks become spaces before whole
    // phrases are searched for.
    std::string flat = t.text();
    std::replace(flat.begin(), flat.end(), '\n', ' ');
    EXPECT_NE(flat.find("the firewall allows the game port."), std::string::npos) << flat;
    EXPECT_NE(flat.find("pick LAN / Direct IP on the NETPLAY page"), std::string::npos) << flat;
    EXPECT_EQ(flat.find("Only checked"), std::string::npos) << "no checkbox of that name exists";
}

// In the smallest window (420 x 300) the dialog stays inside it, and its
// buttons are inside or within its scrolling reach.
TEST(JoinDirect, FitsTheSmallestWindow) {
    LobbyVisit lv(1);
    LauncherFrames f(420, 300);
    // The host window covers the whole 420 x 300 area, and the dialog is called inside its Begin
    // and End, as a page would do it.
    auto draw = [&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(f.width(), f.height()));
        ImGui::Begin("##small_host", nullptr, ImGuiWindowFlags_NoDecoration);
        qui_join_direct_dialog(lv.m(), f.theme());
        ImGui::End();
    };
    lv.m()->net.join_direct_open = 1;
    // A Dear ImGui window that fits its content learns its size by being drawn, so several frames
    // pass before anything is measured.
    f.frames(4, draw);
    const ImGuiWindow* modal = ImGui::FindWindowByName("Join Direct");
    ASSERT_NE(modal, nullptr);
    EXPECT_GE(modal->Pos.x, 0);
    EXPECT_GE(modal->Pos.y, 0);
    EXPECT_LE(modal->Pos.x + modal->Size.x, 420);
    EXPECT_LE(modal->Pos.y + modal->Size.y, 300);
    for (const char* id : {"direct.cancel", "direct.join", "direct.password"}) {
        const QuiProbeRect* r = f.probe(id);
        ASSERT_NE(r, nullptr) << id;
        EXPECT_GE(r->x0, modal->Pos.x) << id;
        EXPECT_LE(r->x1, modal->Pos.x + modal->Size.x) << id << " runs off the dialog's side";
        // What can still be scrolled counts as reachable. With the dialog's bottom at 300,
        // ScrollMax 40 and Scroll 0, the limit is 340: a button ending at 335 passes and one at
        // 345 fails.
        EXPECT_LE(r->y1, modal->Pos.y + modal->Size.y + modal->ScrollMax.y - modal->Scroll.y) << id << " out of reach";
    }
}

// A join whose host has not answered (the provider's 1) leaves the window
// drawing: "Joining…" shows, Join is held, and every frame asks again with
// the same arguments until the answer goes where the join started; Cancel
// drops the wait and tells the provider to forget the join.
TEST(JoinWait, AskedAgainEachFrameUntilAnswered) {
    const struct {
        const char* what;
        const char* join_probe;  // the dialog's Join, null for a row
        const char* cancel_probe;
        bool cancel;
        const char* target;
    } cases[] = {
        {"lobby row", nullptr, nullptr, false, "join_room(lan:192.168.1.20:7777, "},
        {"password dialog", "join.join", "join.cancel", false, "join_room(lan:192.168.1.20:7777, s3cret"},
        {"Join Direct", "direct.join", "direct.cancel", false, "join_room(lan:127.0.0.1:7777, "},
        {"password dialog, cancelled", "join.join", "join.cancel", true, "join_room(lan:192.168.1.20:7777, s3cret"},
        {"Join Direct, cancelled", "direct.join", "direct.cancel", true, "join_room(lan:127.0.0.1:7777, "},
    };
    for (const auto& c : cases) {
        EntryVisit t(1);
        QuiNetplayUi& n = t.m()->net;
        // The two flags split the three ways in: a plain row has neither, Join Direct has direct,
        // and the password dialog has locked, which also puts the password on the listed row.
        const bool direct = c.join_probe && std::string(c.join_probe) == "direct.join";
        const bool locked = c.join_probe && !direct;
        t.net.set_rows("room_at", "list_rooms",
                       std::vector<VintrelNetplayRoom>{room_row("lan:192.168.1.20:7777", 2, locked)});
        // Stays at 1 until the test changes it, so the join can neither succeed nor fail in
        // between.
        t.net.ints["join_room"] = 1;
        n.selected_room = 0;
        // Join Direct is opened by its flag and leaves the selected row unused; the other cases
        // start from the row, and for an unlocked one that call is already the join.
        if (direct) n.join_direct_open = 1;
        else qui_lobby_join_selected(t.m());
        t.frames();
        if (locked) ASSERT_TRUE(t.type_into("join.password", "s3cret")) << c.what;
        if (c.join_probe) ASSERT_TRUE(t.click(c.join_probe)) << c.what;
        t.frames(3);
        EXPECT_TRUE(qui_join_waiting(t.m())) << c.what;
        EXPECT_STREQ(n.status, "Joining\xE2\x80\xA6") << c.what;
        // One question when the join starts and one on each of the three frames make 4. It is a
        // lower bound, as the click may draw frames of its own.
        EXPECT_GE(t.net.count("join_room"), 4) << c.what << ": asked again on each frame";
        // Searching with rfind from position 0 is a prefix test, so the endpoint at the end of the
        // call is left out of the comparison.
        for (const std::string& call : t.net.calls_of("join_room"))
            EXPECT_EQ(call.rfind(c.target, 0), 0u) << c.what << ": " << call;
        if (c.join_probe) {
            // The wait goes on asking while the click's own frames are drawn, so the count may
            // rise by up to 3 without a second join having begun.
            const int asked = t.net.count("join_room");
            ASSERT_TRUE(t.click(c.join_probe)) << c.what;
            EXPECT_LE(t.net.count("join_room"), asked + 3) << c.what << ": Join is held, no second join starts";
        }
        // Leaving the wait needs both halves: the model stops asking, and leave_room is called
        // once so that the provider does not finish the join later.
        if (c.cancel) {
            ASSERT_TRUE(t.click(c.cancel_probe)) << c.what;
            t.frames();
            EXPECT_FALSE(qui_join_waiting(t.m())) << c.what;
            EXPECT_EQ(t.net.count("leave_room"), 1) << c.what;
            EXPECT_EQ(n.in_lan_room, 0) << c.what;
            continue;
        }
        // Nothing is pressed again: the next frame's repeated question picks up the new answer and
        // finishes the join.
        t.net.ints["join_room"] = 0;
        t.frames();
        EXPECT_FALSE(qui_join_waiting(t.m())) << c.what;
        EXPECT_STREQ(n.status, "") << c.what;
        EXPECT_EQ(n.in_lan_room, 1) << c.what;
        // Both dialog flags are checked in every finished case, including the row join that opened
        // neither.
        EXPECT_EQ(n.join_password_open, 0) << c.what;
        EXPECT_EQ(n.join_direct_open, 0) << c.what;
        EXPECT_EQ(t.net.count("leave_room"), 0) << c.what;
    }
}
