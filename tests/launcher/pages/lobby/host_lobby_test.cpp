// The Host Lobby action and dialog against the test netplay provider:
// what opening it does, when Create Lobby is enabled, the port field's
// filter and save, Max Players and a refused lobby name. Creating rooms
// binds ports and runs in the namespace tests.
#include "room_entry_fixture.h"
#include "launcher/page_ids.h"
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Takes the size as an argument because the array decays to a pointer here. Longer text is cut to
// fit and ended with a null.
void set(char* field, size_t size, const char* text) { snprintf(field, size, "%s", text); }
// The field must be a real array: on a pointer, sizeof would give the size of the pointer and cut
// the text short.
#define SET(field, text) set(field, sizeof field, text)


}  // namespace

// Create needs all three at once: a port from 1 to 65535 written in digits alone, a usable
// address, and netplay allowed. The rows break one condition at a time and include both ends of
// the port range.
TEST(HostLobby, CreateEnabledForAPortAnAddressAndAllowedNetplay) {
    const struct {
        // 65536 is one past the last port, "12a" starts as a number but does not end as one, and
        // 99999999999 does not fit in 32 bits, so it must not wrap round into the valid range.
        const char* port;
        // "Unavailable" and "Detecting..." are texts that stand in the address field without being
        // an address; they disable Create just as an empty field does.
        const char* address;
        bool allowed;
        bool enabled;
    } cases[] = {
        {"", "10.0.0.5", true, false},          {"0", "10.0.0.5", true, false},
        {"65536", "10.0.0.5", true, false},     {"12a", "10.0.0.5", true, false},
        {"99999999999", "10.0.0.5", true, false}, {"65535", "10.0.0.5", true, true},
        {"1", "10.0.0.5", true, true},          {"7777", "Unavailable", true, false},
        {"7777", "Detecting...", true, false},  {"7777", "", true, false},
        {"7777", "10.0.0.5", false, false},
    };
    for (const auto& c : cases) {
        EntryVisit t;
        QuiNetplayUi& n = t.m()->net;
        t.m()->desc.lobby = c.allowed;
        SET(n.preferred_port, c.port);
        SET(n.advertised_ip, c.address);
        EXPECT_EQ(qui_host_can_create(t.m()), c.enabled) << "port \"" << c.port << "\" at " << c.address;
        // Enabled cases stop here, since a click on their button would go on to create a room.
        if (c.enabled) continue;
        // The drawn button does nothing.
        n.host_dialog_open = 1;
        t.frames();
        ASSERT_TRUE(t.click("host.create")) << c.port;
        EXPECT_EQ(t.net.count("create_room"), 0) << "port \"" << c.port << "\" at " << c.address;
        // Nothing may reach the provider before the check, so the rollback setting is not sent
        // either, and the dialog stays open for a correction.
        EXPECT_EQ(t.net.count("set_rollback"), 0);
        EXPECT_EQ(n.host_dialog_open, 1);
    }
}

TEST(HostLobby, DisabledForNetplayShowsTheNotReadyTooltip) {
    // The host program's own reason. Null selects the built-in line about the dump, any other text
    // is shown as it is.
    const struct {
        const char* not_ready;
        const char* tip;
    } cases[] = {{nullptr, "Mount the supported .cue dump for netplay."}, {"Finish setup first.", "Finish setup first."}};
    for (const auto& c : cases) {
        EntryVisit t;
        t.m()->netplay_not_ready = c.not_ready;
        t.m()->net.host_dialog_open = 1;
        t.m()->desc.lobby = 0;
        t.frames();
        const QuiProbeRect* r = t.f.probe("host.create");
        ASSERT_NE(r, nullptr);
        t.f.mouse_move((r->x0 + r->x1) / 2, (r->y0 + r->y1) / 2);
        // Runs more than one frame after the move, so that the hover is noticed and the tooltip
        // drawn.
        t.frames(3);
        EXPECT_TRUE(t.showed(c.tip)) << t.shown;
    }
}

// Opening goes through its checks in order: netplay allowed, then a player name, and after that it
// fills the fields and connects if online. A check that fails leaves the room name as it was and
// does not connect.
TEST(HostLobby, OpeningChecksNetplayAndTheNameThenFillsTheDialog) {
    // The defaults describe an online opening that succeeds with the stored name "Nia", so each
    // case sets just what differs from that.
    struct Case {
        const char* what;
        bool allowed = true;
        const char* not_ready = nullptr;
        const char* stored_name = "Nia";
        const char* handle = nullptr;  // signed in with this handle
        // 2 is online and 1 is LAN, which sets host_lan_only and makes no connection.
        int mode = 2;
        // Text already typed is kept; an empty field gets a default built from the player's name.
        const char* room_name = "";
        // Expected.
        bool opened = true;
        const char* status = "";
        // With neither a handle nor a stored name, the name dialog opens in place of the host
        // dialog, and the status stays empty.
        bool name_dialog = false;
        const char* room_after = "Nia's Lobby";
    };
    // The size must cover the highest index used below, 7. Raise it when adding a case, because
    // operator[] does not check its range.
    std::vector<Case> cases(8);
    cases[0].what = "not allowed";
    cases[0].allowed = false, cases[0].opened = false, cases[0].room_after = "";
    cases[0].status = "Mount the supported .cue dump before hosting.";
    cases[1].what = "not allowed, host text";
    cases[1].allowed = false, cases[1].not_ready = "Build the game first.", cases[1].opened = false;
    cases[1].status = "Build the game first.", cases[1].room_after = "";
    cases[2].what = "no name";
    cases[2].stored_name = "", cases[2].opened = false, cases[2].name_dialog = true, cases[2].room_after = "";
    cases[3].what = "signed in, no stored name";
    // The handle alone is enough of a name, so the name dialog stays closed.
    cases[3].stored_name = "", cases[3].handle = "runner7", cases[3].room_after = "runner7's Lobby";
    cases[4].what = "stored name";
    cases[5].what = "typed name kept";
    cases[5].room_name = "Friday league", cases[5].room_after = "Friday league";
    cases[6].what = "LAN";
    cases[6].mode = 1;
    cases[7].what = "handle over the stored name";
    // With both names present the handle wins: "runner7's Lobby", not "Nia's Lobby".
    cases[7].handle = "runner7", cases[7].room_after = "runner7's Lobby";
    for (const Case& c : cases) {
        EntryVisit t(c.mode);
        QuiModel* m = t.m();
        m->desc.lobby = c.allowed;
        m->netplay_not_ready = c.not_ready;
        SET(m->block.player_name, c.stored_name);
        SET(m->net.host_room_name, c.room_name);
        // A leftover from an earlier lobby, there to show that a successful opening clears it.
        SET(m->net.host_password, "old secret");
        if (c.handle) {
            t.net.ints["account_status"] = 2;
            t.net.texts["account_handle"] = c.handle;
        }
        // Not connected yet, so online hosting has to connect, and exactly once.
        t.net.ints["is_connected"] = 0;
        t.net.set_rows("local_address_at", "local_address_count",
                       std::vector<VintrelNetplayAddressRow>{local_address("192.168.1.20", "eth0")});
        qui_host_dialog_open(m);
        EXPECT_EQ(m->net.host_dialog_open, c.opened) << c.what;
        if (!c.opened) {
            EXPECT_STREQ(m->net.status, c.status) << c.what;
        }
        EXPECT_EQ(m->net.name_dialog_open, c.name_dialog) << c.what;
        EXPECT_STREQ(m->net.host_room_name, c.room_after) << c.what;
        if (!c.opened) {
            EXPECT_EQ(t.net.count("connect"), 0) << c.what;
            continue;
        }
        EXPECT_EQ(m->net.host_lan_only, c.mode == 1) << c.what;
        EXPECT_EQ(t.net.count("connect"), c.mode == 1 ? 0 : 1) << c.what << ": online hosting connects";
        EXPECT_STREQ(m->net.host_password, "") << c.what;
        EXPECT_STREQ(m->net.advertised_ip, "192.168.1.20") << c.what << ": the addresses are read again";
    }
}

// The full default would be 120 letters plus the 8 characters of "'s Lobby", 128 in all. The cut
// at 95 falls inside the handle, so the ending is lost and just the letters remain.
TEST(HostLobby, DefaultNameIsCutTo95Characters) {
    EntryVisit t;
    t.net.ints["account_status"] = 2;
    t.net.texts["account_handle"] = std::string(120, 'h');
    qui_host_dialog_open(t.m());
    EXPECT_EQ(std::string(t.m()->net.host_room_name), std::string(95, 'h'));
}

TEST(HostLobby, PortFieldTakesDigitsAndSavesWhenTheEditEnds) {
    EntryVisit t;
    QuiNetplayUi& n = t.m()->net;
    SET(n.advertised_ip, "192.168.1.20");
    n.host_dialog_open = 1;
    t.frames();
    // The signs, the point and the "e" would pass a filter for decimal or scientific numbers, but
    // this field drops them and keeps 123456. That is above 65535: the field filters characters,
    // while the range is judged by qui_host_can_create.
    ASSERT_TRUE(t.type_into("##host_port", "1.2+3-4*5/6e"));
    EXPECT_STREQ(n.preferred_port, "123456");
    EXPECT_EQ(t.folder.settings_file(), "") << "nothing saved while the edit goes on";
    // Leaving the field ends the edit, and that is what writes the settings file.
    t.click_away();
    EXPECT_NE(t.folder.settings_file().find("preferred_port=123456\n"), std::string::npos) << t.folder.settings_file();
}

TEST(HostLobby, AddressComboSetsBothAddressesAndSaves) {
    EntryVisit t;
    QuiNetplayUi& n = t.m()->net;
    t.net.set_rows("local_address_at", "local_address_count",
                   std::vector<VintrelNetplayAddressRow>{local_address("192.168.1.20", "eth0"),
                                                         local_address("10.8.0.3", "")});
    qui_host_dialog_open(t.m());
    t.frames();
    EXPECT_NE(t.text().find("eth0 (192.168.1.20)"), std::string::npos) << t.shown;
    ASSERT_TRUE(t.click("##host_ip"));
    t.frames();
    EXPECT_NE(t.text().find("10.8.0.3"), std::string::npos) << t.shown;
    // The suffix is the item's index from 0, so 1 is the second address, 10.8.0.3.
    ASSERT_TRUE(t.click("##host_ip/1"));
    t.frames();
    EXPECT_STREQ(n.advertised_ip, "10.8.0.3");
    // The pick is both advertised now and kept as the preference that goes into the settings file.
    EXPECT_STREQ(n.preferred_ip, "10.8.0.3");
    EXPECT_NE(t.folder.settings_file().find("preferred_ip=10.8.0.3\n"), std::string::npos) << t.folder.settings_file();
}

TEST(HostLobby, OneAddressIsAReadOnlyField) {
    EntryVisit t;
    t.net.set_rows("local_address_at", "local_address_count",
                   std::vector<VintrelNetplayAddressRow>{local_address("192.168.1.20", "eth0")});
    qui_host_dialog_open(t.m());
    t.frames();
    // The field is there and can be clicked, but the typed text must not change the address.
    ASSERT_TRUE(t.type_into("##host_ip", "1.1.1.1"));
    EXPECT_STREQ(t.m()->net.advertised_ip, "192.168.1.20");
}

// Seats are bounded by the host's maximum and, where there is a Lobby Type, by that type. Drawing
// the dialog corrects the stored number itself: no other call is made between setting it and
// reading it back.
TEST(HostLobby, MaxPlayersFollowsTheHostAndTheLobbyType) {
    const struct {
        // 1 is treated like 2: the field is locked with two seats.
        int max_players;
        int link;  // -1: no Lobby Type, else the provider's link kind
        // Values outside the range are pulled to its nearest end: 9 of 4 becomes 4, and 1 of 8
        // becomes 2. A 3 of 4 stays.
        int seats_before;
        // A Lobby Type locks the number even when the host allows 4: kind 1 forces 4 seats, kind 0
        // forces 2.
        const char* locked_text;  // null: not locked
        int seats_after;
        const char* offered;  // the items of the open combo, null: locked
    } cases[] = {
        {2, -1, 2, "(this game is 2-player)", 2, nullptr},
        {1, -1, 2, "(this game is 2-player)", 2, nullptr},
        {4, -1, 3, nullptr, 3, "2 3 4"},
        {4, -1, 9, nullptr, 4, "2 3 4"},
        {8, -1, 1, nullptr, 2, "2 3 4 5 6 7 8"},
        {4, 1, 2, "(set by lobby type)", 4, nullptr},
        {4, 0, 4, "(one console seats 2)", 2, nullptr},
    };
    for (const auto& c : cases) {
        EntryVisit t;
        QuiModel* m = t.m();
        m->max_players = c.max_players;
        m->net.host_seats = c.seats_before;
        m->net.host_dialog_open = 1;
        if (c.link >= 0) {
            t.net.ints["link_available"] = 1;
            t.net.ints["link_kind"] = c.link;
        }
        t.frames();
        std::string shown = t.text();
        EXPECT_EQ(m->net.host_seats, c.seats_after) << c.max_players << "/" << c.link;
        if (c.locked_text) {
            EXPECT_NE(shown.find(c.locked_text), std::string::npos) << shown;
            ASSERT_TRUE(t.click("##host_max_players"));
            // A click on the locked field still finds its probe but must not open a list, so the
            // stack holds just the dialog.
            EXPECT_EQ(GImGui->OpenPopupStack.Size, 1) << "locked: only the dialog is open";
            continue;
        }
        EXPECT_EQ(shown.find("(this game is 2-player)"), std::string::npos) << shown;
        ASSERT_TRUE(t.click("##host_max_players"));
        t.frames();
        EXPECT_EQ(GImGui->OpenPopupStack.Size, 2) << "the list is open";
        std::string offered;
        // Looks one past each end of the widest range, 2 to 8, so a stray item for 1 or 9 seats
        // would show in the result. Here the suffix is the number of seats, not an index.
        for (int seats = 1; seats <= 9; seats++)
            if (t.f.probe(("##host_max_players/" + std::to_string(seats)).c_str()))
                offered += (offered.empty() ? "" : " ") + std::to_string(seats);
        EXPECT_EQ(offered, c.offered) << c.max_players;
        // Choosing the last item takes it.
        ASSERT_TRUE(t.click(("##host_max_players/" + std::to_string(c.max_players)).c_str()));
        EXPECT_EQ(m->net.host_seats, c.max_players);
    }
}

// The dialog keeps no choice of its own: a pick is sent to the provider, and the seats and the
// explanation follow the kind the provider reports on a later frame.
TEST(HostLobby, LobbyTypeChoiceAsksTheProviderAgain) {
    EntryVisit t;
    t.m()->max_players = 4;
    t.net.ints["link_available"] = 1;
    t.m()->net.host_dialog_open = 1;
    t.frames();
    EXPECT_TRUE(t.showed("Lobby Type")) << t.shown;
    EXPECT_FALSE(t.showed("P1/P2 on console A"));
    ASSERT_TRUE(t.click("##host_lobby_kind"));
    t.frames();
    EXPECT_NE(t.f.probe("##host_lobby_kind/1"), nullptr) << "the list is open";
    // Leaves just the calls caused by the pick to compare.
    t.net.calls.clear();
    ASSERT_TRUE(t.click("##host_lobby_kind/1"));
    EXPECT_EQ(t.net.calls_of("set_link_kind"), std::vector<std::string>{"set_link_kind(1)"});
    // The provider's answer counts: it says link now.
    t.net.ints["link_kind"] = 1;
    t.frames();
    EXPECT_TRUE(t.showed("P1/P2 on console A, P3/P4 on console B")) << t.shown;
    EXPECT_EQ(t.m()->net.host_seats, 4);
    // Without the operation the choice stays hidden.
    t.net.ints["link_available"] = 0;
    // The kind is still 1 here, so it is link_available alone that hides the choice. Max Players
    // must stay.
    t.frames();
    EXPECT_FALSE(t.showed("Lobby Type")) << t.shown;
    EXPECT_TRUE(t.showed("Max Players"));
}

// The option needs online mode and both the read and the write operation; the other two rows each
// take away one of these.
TEST(HostLobby, SpectatorsOnlyOnlineWithBothOperations) {
    const struct {
        int mode;
        bool both;
        bool shown;
    } cases[] = {{2, true, true}, {1, true, false}, {2, false, false}};
    for (const auto& c : cases) {
        EntryVisit t(c.mode);
        // Reading the preference still works, but a checkbox that could not store its change must
        // not be shown.
        if (!c.both) t.net.ops.set_spectate_pref = nullptr;
        // Starts ticked, so the one click below has to send 0.
        t.net.ints["spectate_pref"] = 1;
        qui_host_dialog_open(t.m());
        t.frames();
        EXPECT_EQ(t.showed("up to 4, on top of the players"), c.shown) << c.mode << c.both << "\n" << t.shown;
        if (!c.shown) continue;
        ASSERT_TRUE(t.click("Allow Spectators"));
        EXPECT_EQ(t.net.calls_of("set_spectate_pref"), std::vector<std::string>{"set_spectate_pref(0)"});
    }
}

// The name is checked before anything else happens: a refusal sets the error under the field and
// returns false without connecting, sending the rollback setting or creating a room.
TEST(HostLobby, RefusedNameShowsUnderTheFieldUntilEdited) {
    EntryVisit t;
    QuiNetplayUi& n = t.m()->net;
    t.net.ints["chat_text_filtered"] = 1;
    SET(n.host_room_name, "Rude words");
    SET(n.advertised_ip, "192.168.1.20");
    n.host_dialog_open = 1;
    EXPECT_FALSE(qui_host_create(t.m()));
    EXPECT_STREQ(n.host_name_error, "That lobby name can't be used. Please rename the lobby.");
    EXPECT_EQ(t.net.count("create_room"), 0);
    EXPECT_EQ(t.net.count("set_rollback"), 0);
    EXPECT_EQ(t.net.count("connect"), 0);
    t.frames();
    EXPECT_TRUE(t.showed("That lobby name can't be used.")) << t.shown;
    // The provider would still refuse any text, so it is the edit itself that clears the error,
    // not a second check.
    ASSERT_TRUE(t.type_into("##host_lobby_name", "Nice"));
    EXPECT_STREQ(n.host_name_error, "");
    EXPECT_FALSE(t.showed("That lobby name can't be used.")) << t.shown;
}

TEST(HostLobby, CancelCloses) {
    EntryVisit t;
    t.m()->net.host_dialog_open = 1;
    t.frames();
    EXPECT_TRUE(t.showed("Password (optional)"));
    // ImGui finds the window by its title, so renaming the dialog breaks this lookup.
    ImGuiWindow* dialog = ImGui::FindWindowByName("Host Lobby");
    ASSERT_NE(dialog, nullptr);
    EXPECT_FLOAT_EQ(dialog->Size.x, 520);
    ASSERT_TRUE(t.click("host.cancel"));
    t.frames();
    EXPECT_EQ(t.m()->net.host_dialog_open, 0);
    EXPECT_FALSE(t.showed("Password (optional)")) << t.shown;
}
