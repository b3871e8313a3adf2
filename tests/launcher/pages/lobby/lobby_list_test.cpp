// Page 3 against the test netplay provider: the error texts, the lobby
// table's rows and clicks, the page's split at its width and height limits,
// LAN mode, the status line, the server chat (sending, following new lines,
// hiding ignored and blocked senders), PLAYERS ONLINE and the launch
// hand-over.
#include "launcher/actions.h"
#include "launcher/pages/lobby/lobby_rules.h"
#include "launcher/shell/emoji.h"
#include "room_fixture.h"
#include "mods/page.h"
#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Drawn in the ping column when a room's ping is unknown, which the rooms below express as -1.
const char* const kEmDash = "\xE2\x80\x94";

// One error code through the poll: the status text and what else it did.
TEST(LobbyErrors, CodesBecomeTexts) {
    // Each code is set as the provider's last error and polled once. Most end as a status text;
    // the two name rejections leave the status empty and put their text beside a field instead,
    // which their check functions look at.
    struct Case {
        // A code may carry details after its first word. From "desync: the machines differ from
        // tick 2 (...)" the tick number alone reaches the sentence; without a number, as in
        // "desync: no tick", a general sentence is used.
        const char* code;
        // Unset and empty are separate cases, and both must fall back to "Cooldown For Declining";
        // a text that is present is shown after "Matchmaking: ".
        const char* automatch_error;  // null: unset
        const char* status;
        std::function<void(const QuiModel&)> check;
    } cases[] = {
        {"name_rejected", nullptr, "",
         [](const QuiModel& m) {
             // The rejected name is also removed from the stored settings, so it is not sent
             // again, and the name dialog comes back with the error in it.
             EXPECT_STREQ(m.net.name_error, "That name can't be used. Please pick another one.");
             EXPECT_STREQ(m.block.player_name, "");
             EXPECT_EQ(m.net.name_dialog_open, 1);
             EXPECT_EQ(m.net.name_dialog_auto_shown, 1);
         }},
        {"lobby_name_rejected", nullptr, "",
         [](const QuiModel& m) {
             // The lobby's name is at fault here, so the host dialog returns and the player's own
             // name stays.
             EXPECT_STREQ(m.net.host_name_error, "That lobby name can't be used. Please rename the lobby.");
             EXPECT_EQ(m.net.host_dialog_open, 1);
             EXPECT_STREQ(m.block.player_name, "Nia");
         }},
        {"cooldown", "Declined twice", "Matchmaking: Declined twice", nullptr},
        {"cooldown", "", "Matchmaking: Cooldown For Declining", nullptr},
        {"cooldown", nullptr, "Matchmaking: Cooldown For Declining", nullptr},
        {"need_players", nullptr, "Need two players before starting.", nullptr},
        {"missing_endpoints", nullptr, "Peer connection info missing \xE2\x80\x94 have guests rejoin, then retry Play.",
         nullptr},
        {"mod_offer_too_large", nullptr, "Too many mods installed to announce to the lobby. Remove some and try again.",
         nullptr},
        {"lobby_not_connected", nullptr, "Not connected to the lobby server. Press Refresh to connect, then try again.",
         nullptr},
        // How a match or a LAN room ended, each in a sentence of its own.
        {"peer_left", nullptr, "The other player left the match.", nullptr},
        {"peer_disconnected", nullptr, "The other player stopped responding, so the match ended.", nullptr},
        {"connect_timeout", nullptr, "The other player's game did not connect in time, so the match did not start.",
         nullptr},
        {"lan_guest_gone", nullptr, "The other player's game stopped answering, so their seat is free again.", nullptr},
        {"lan_host_gone", nullptr, "The host's game stopped answering, so the room is gone.", nullptr},
        {"lan_room_closed", nullptr, "The host closed the room.", nullptr},
        {"lan_self_silent", nullptr,
         "This computer stopped answering for a while, so the host freed its seat. Join the room again to play.",
         nullptr},
        // An online room ends in the words a LAN room uses.
        {"room_closed", nullptr, "The host closed the room.", nullptr},
        {"room_kicked", nullptr, "The host removed you from the room.", nullptr},
        {"lan_rejoin_timeout", nullptr, "The host did not take you back into the room in time, so you left it.",
         nullptr},
        {"desync: the machines differ from tick 2 (open fork; local 023724a1, peer b1e63680)", nullptr,
         "The two games differed from tick 2, so the match was stopped.", nullptr},
        {"desync: no tick", nullptr, "The two games went out of step, so the match ended.", nullptr},
        // A code without a text of its own never reaches the screen.
        {"xyz", nullptr, "Netplay stopped because of an error. The log has the details.", nullptr},
        {"%s%n", nullptr, "Netplay stopped because of an error. The log has the details.", nullptr},
    };
    // The clear_error count is compared with exactly 1, so each code needs a visit whose call log
    // starts empty.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        LobbyVisit lv;
        lv.net.texts["last_error"] = c.code;
        // For null the key is left out altogether, so the provider has no text at all rather than
        // an empty one.
        if (c.automatch_error) lv.net.texts["automatch_error"] = c.automatch_error;
        // The code "%s%n" in the table would do damage if a code were ever used as a printf
        // format; it must end in the general sentence like "xyz".
        qui_netplay_error_poll(lv.m(), &lv.net.ops);
        EXPECT_STREQ(lv.m()->net.status, c.status);
        if (c.check) c.check(*lv.m());
        // Codes with a text of their own and those without are cleared alike; one left standing
        // would be reported again by the next poll.
        EXPECT_EQ(lv.net.count("clear_error"), 1);
    }
    LobbyVisit quiet;
    qui_netplay_error_poll(quiet.m(), &quiet.net.ops);
    EXPECT_EQ(quiet.net.count("clear_error"), 0) << "no code, nothing to clear";
}

// A line goes when it stops being true: the freed seat once someone sits
// there again, the closed room once its host lists a room again; the lost
// seat offers "Join Again", which dials the room's address.
TEST(LobbyErrors, RoomLinesGoWhenTheyStopBeingTrue) {
    // These are the sentences of the error table above. The status holds nothing but the text, so
    // the upkeep has to know the lines by their wording: changing a sentence in one place means
    // changing it in the others.
    const char* const kGuestGone = "The other player's game stopped answering, so their seat is free again.";
    const char* const kClosed = "The host closed the room.";
    const char* const kHostGone = "The host's game stopped answering, so the room is gone.";
    const char* const kSelf =
        "This computer stopped answering for a while, so the host freed its seat. Join the room again to play.";
    struct Case {
        const char* what;
        const char* line;
        int members;
        const char* listed;  // a LAN room id listed, or null
        bool stays;
        // Of these lines, just the lost seat offers a way back, because its room still exists; it
        // also stays although the host is listed, unlike the closed room's line.
        bool rejoin;  // "Join Again" is offered
    } cases[] = {
        {"the seat is still free", kGuestGone, 1, nullptr, true, false},
        {"a guest sits there again", kGuestGone, 2, nullptr, false, false},
        {"the closed room's host lists nothing", kClosed, 0, "lan:10.9.0.2:7777", true, false},
        {"the same host opens a new room", kClosed, 0, "lan:10.9.0.1:7790", false, false},
        {"the silent host lists nothing", kHostGone, 0, "lan:10.9.0.2:7777", true, false},
        {"the silent host answers again", kHostGone, 0, "lan:10.9.0.1:7777", false, false},
        {"this computer lost its seat", kSelf, 0, "lan:10.9.0.1:7777", true, true},
        {"another line", "Need two players before starting.", 2, "lan:10.9.0.1:7777", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LobbyVisit lv;
        lv.m()->net.mode = 1;
        // The address of the room that was left. It outlives the room because the upkeep compares
        // it with the listed ids and a rejoin dials it.
        snprintf(lv.m()->net.lan_room_address, sizeof lv.m()->net.lan_room_address, "10.9.0.1:7777");
        snprintf(lv.m()->net.status, sizeof lv.m()->net.status, "%s", c.line);
        std::vector<VintrelNetplayMember> members;
        // One member is Nia alone, so the freed seat is still free; a second one, Bob, makes the
        // line untrue.
        for (int i = 0; i < c.members; i++) members.push_back(test_member(i, i ? "Bob" : "Nia", i == 0));
        lv.net.set_rows("member_at", "member_count", members);
        VintrelNetplayRoom room = test_room("Den", 1, 2, 3);
        if (c.listed) snprintf(room.id, sizeof room.id, "%s", c.listed);
        lv.net.set_rows<VintrelNetplayRoom>("room_at", "list_rooms", c.listed ? std::vector<VintrelNetplayRoom>{room}
                                                                               : std::vector<VintrelNetplayRoom>{});
        qui_room_lines_upkeep(lv.m(), &lv.net.ops);
        EXPECT_STREQ(lv.m()->net.status, c.stays ? c.line : "");
        // The offer depends on the status line being shown, so it is asked for after the upkeep
        // had its chance to remove the line.
        EXPECT_EQ(qui_rejoin_offered(lv.m()), c.rejoin);
        if (!c.rejoin) continue;
        lv.net.ints["join_room"] = 1;  // the host has not answered yet
        qui_rejoin(lv.m());
        // The remembered address is split at its colon into the two fields that the Join Direct
        // dialog edits, so a failed attempt leaves them filled in.
        EXPECT_STREQ(lv.m()->net.direct_host_ip, "10.9.0.1");
        EXPECT_STREQ(lv.m()->net.direct_port, "7777");
        EXPECT_NE(lv.net.count("join_room"), 0) << "the room's address is dialed";
        // The join is still waiting at this point, so the offer ends with the press and not with
        // the host's answer.
        EXPECT_FALSE(qui_rejoin_offered(lv.m())) << "offered once";
    }
}

// Enter or Space on the focused first row of the LAN and the online list
// joins that room, as a double click does.
TEST(LobbyTable, EnterOrSpaceOnTheFocusedRowJoins) {
    // Two modes times two keys make four runs, each with its own visit and window so that focus
    // and selection start afresh.
    for (int mode : {1, 2})
    for (SDL_Scancode key : {SDL_SCANCODE_RETURN, SDL_SCANCODE_SPACE}) {
        SCOPED_TRACE(std::string(mode == 1 ? "LAN, " : "online, ") + SDL_GetScancodeName(key));
        LobbyVisit lv(mode);
        lv.net.set_rows<VintrelNetplayRoom>("room_at", "list_rooms", {test_room("A", 1, 2, 5), test_room("B", 1, 2, 5)});
        lv.net.ints["join_room"] = 1;  // the host has not answered yet
        LauncherFrames f;
        auto draw = lv.window_on(f, QUI_PAGE_LOBBIES);
        const QuiProbeRect* row = f.probe("##lobby_row/0");
        ASSERT_NE(row, nullptr);
        // Tells whether the keyboard focus is on the first row. The focus rectangle is stored
        // relative to its window, so the window's position is added before comparing it with the
        // probe: for a row from 200 to 232, a top edge from 196 to 232 is accepted. Nothing
        // focused yet counts as no.
        auto on_row = [&] {
            const ImGuiContext& g = *GImGui;
            if (!g.NavWindow || !g.NavId) return false;
            const float top = g.NavWindow->Pos.y + g.NavWindow->NavRectRel[0].Min.y;
            return top >= row->y0 - 4 && top <= row->y1;
        };
        // The limit of 40 turns a row that Tab never reaches into a failed assertion instead of an
        // endless loop.
        for (int i = 0; i < 40 && !on_row(); i++) f.key_tap(SDL_SCANCODE_TAB, draw);
        ASSERT_TRUE(on_row()) << "Tab reaches the first row";
        f.key_tap(key, draw);
        f.frames(2, draw);
        EXPECT_EQ(lv.m()->net.selected_room, 0);
        // The waiting join is asked again on later frames, so the count is at least 1 and not
        // exactly 1.
        EXPECT_GE(lv.net.count("join_room"), 1) << "the room is joined";
    }
}

TEST(LobbyTable, RowsShowTheRoom) {
    LobbyVisit lv;
    // The numbers are players, seats and ping: 1, 4 and 35 show up as "1/4" and "35 ms".
    VintrelNetplayRoom linked = test_room("Den", 1, 4, 35);
    linked.link_kind = 1;
    linked.password = 1;
    linked.allow_spectators = 1;
    // Spectators are shown as the present number out of the most allowed, so 1 of 2 gives "1/2".
    linked.max_spectators = 2;
    linked.spectator_count = 1;
    // An empty name is replaced by "Unnamed lobby", and a ping of -1 by a dash. A ping of 0 is a
    // real value, which the next room shows as "0 ms".
    VintrelNetplayRoom nameless = test_room("", 2, 2, -1);
    VintrelNetplayRoom no_seats = test_room("Open", 0, 8, 0);
    // Spectators are allowed but no maximum is set, so the column still says "No".
    no_seats.allow_spectators = 1;
    // Both link kinds used here, 1 and 2, get the same [PSX-Link] mark.
    no_seats.link_kind = 2;
    VintrelNetplayRoom locked = test_room("Vault", 1, 2, 120);
    locked.password = 1;
    lv.net.set_rows<VintrelNetplayRoom>("room_at", "list_rooms", {linked, nameless, no_seats, locked});
    // Overrides the count that came with the four rows, so the page asks for index 4 and gets
    // nothing.
    lv.net.ints["list_rooms"] = 5;  // the fifth row vanished before it was fetched
    LauncherFrames f;
    auto draw = lv.page(f, 1280, 720);
    f.frames(2, draw);
    struct Row {
        const char* label;
        // The cells are searched for anywhere in the row's line, so their order is not checked.
        // The full room, 2/2, still has its Join button.
        std::vector<const char*> cells;
    } rows[] = {
        {"Den  [PSX-Link] [locked]", {"1/4", "1/2", "35 ms", "Join"}},
        {"Unnamed lobby", {"2/2", "No", kEmDash, "Join"}},
        {"Open  [PSX-Link]", {"0/8", "No", "0 ms"}},
        {"Vault  [locked]", {"1/2", "No", "120 ms"}},
    };
    for (const Row& r : rows) {
        std::string line = lv.line_with(r.label);
        ASSERT_NE(line, "") << r.label << "\n" << lv.shown;
        for (const char* cell : r.cells) EXPECT_NE(line.find(cell), std::string::npos) << r.label << ": " << line;
    }
    EXPECT_NE(f.probe("##lobby_row/3"), nullptr);
    EXPECT_EQ(f.probe("##lobby_row/4"), nullptr) << "an unfilled row is skipped";
    EXPECT_FALSE(lv.showed("No lobbies yet"));
    EXPECT_EQ(lv.net.calls_of("set_room_scope").back(), "set_room_scope(2)");

    // Every row is 32 px tall and its 64 x 24 Join button sits in its middle.
    const QuiProbeRect* a = f.probe("##lobby_row/0");
    // Rows 0 and 1 are neighbours, so the distance between their upper edges is the height of one
    // row, spacing included.
    const QuiProbeRect* b = f.probe("##lobby_row/1");
    const QuiProbeRect* join = f.probe("Join/1");
    ASSERT_TRUE(a && b && join);
    EXPECT_FLOAT_EQ(b->y0 - a->y0, 32);
    EXPECT_FLOAT_EQ(join->x1 - join->x0, 64);
    EXPECT_FLOAT_EQ(join->y1 - join->y0, 24);
    // Equal sums of top and bottom mean equal middles without halving: a row from 100 to 132 and a
    // button from 104 to 128 both give 232.
    EXPECT_FLOAT_EQ(join->y0 + join->y1, b->y0 + b->y1);

    // The rows stay stored; the page must go by the count alone and show the empty text.
    lv.net.ints["list_rooms"] = 0;
    f.frames(2, draw);
    EXPECT_TRUE(lv.showed("No lobbies yet - host one.")) << lv.shown;

    // An empty list with the lobby connection closed is no empty server;
    // while a connect is under way, and in LAN mode, it is.
    const struct {
        int mode, connected, connecting;
        const char* shown;
    } empties[] = {
        {2, 0, 0, "Not connected to the lobby server - press Refresh to connect again."},
        {2, 0, 1, "No lobbies yet - host one."},
        {2, 1, 0, "No lobbies yet - host one."},
        {1, 0, 0, "No lobbies yet - host one."},
    };
    for (const auto& e : empties) {
        // The mode is chosen when the visit is made, so each case builds its own visit and window.
        LobbyVisit ev(e.mode);
        ev.net.ints["list_rooms"] = 0;
        ev.net.ints["is_connected"] = e.connected;
        ev.net.ints["is_connecting"] = e.connecting;
        LauncherFrames ef;
        ef.frames(2, ev.page(ef, 1280, 720));
        EXPECT_TRUE(ev.showed(e.shown)) << e.mode << e.connected << e.connecting << "\n" << ev.shown;
    }
}

TEST(LobbyTable, ClicksSelectAndJoinFollowsTheGame) {
    LobbyVisit lv;
    lv.net.set_rows<VintrelNetplayRoom>("room_at", "list_rooms", {test_room("A", 1, 2, 5), test_room("B", 1, 2, 5)});
    LauncherFrames f;
    auto draw = lv.page(f, 1280, 720);
    f.frames(2, draw);
    // Old text is set so that a click on a row can be seen to clear it.
    snprintf(lv.m()->net.status, sizeof lv.m()->net.status, "old status");
    f.frames(2, draw);  // the status line moves the table down
    // Probed only now, because the rectangle from before the status line appeared would lie above
    // the row and the click could hit another one.
    const QuiProbeRect* row = f.probe("##lobby_row/1");
    ASSERT_NE(row, nullptr);
    // Forty pixels from the left edge is on the row itself and away from its Join button, so this
    // click selects without joining.
    f.click(row->x0 + 40, (row->y0 + row->y1) / 2, draw);
    EXPECT_EQ(lv.m()->net.selected_room, 1);
    EXPECT_STREQ(lv.m()->net.status, "");

    // Join is live for the NES cartridge; a disc console without a verified
    // disc disables it.
    f.frames(2, draw);
    // The cleared status line has let the table move back up, so the position must be read again
    // before the mouse goes there.
    const QuiProbeRect* join = f.probe("Join/0");
    ASSERT_NE(join, nullptr);
    f.mouse_move((join->x0 + join->x1) / 2, (join->y0 + join->y1) / 2);
    f.frames(2, draw);
    // Dear ImGui sets this flag when the item under the mouse is disabled, which needs the mouse
    // resting on the button for a drawn frame first.
    EXPECT_FALSE(GImGui->HoveredIdDisabled);
    f.click((join->x0 + join->x1) / 2, (join->y0 + join->y1) / 2, draw);
    // Row 1 was selected before; pressing the button of row 0 moves the selection to the room
    // being joined.
    EXPECT_EQ(lv.m()->net.selected_room, 0);

    auto psx = platform_desc("psx", lv.v.dir.path());
    ASSERT_NE(psx, nullptr);
    // The whole model is replaced, so the provider, the lobby offer and the mode must be set
    // again; without them the page would have no table to look at.
    lv.v.m = model_for(psx->desc);
    lv.m()->desc.netplay = &lv.net.ops;
    lv.m()->desc.lobby = 1;
    lv.m()->net.mode = 2;
    // A precondition and not the result: it makes sure that the game is what disables Join.
    ASSERT_FALSE(qui_netplay_allowed(lv.m()));
    f.frames(3, draw);
    join = f.probe("Join/0");
    ASSERT_NE(join, nullptr);
    f.mouse_move((join->x0 + join->x1) / 2, (join->y0 + join->y1) / 2);
    f.frames(2, draw);
    EXPECT_TRUE(GImGui->HoveredIdDisabled) << "Join is disabled";
}

// The page's area split: the PLAYERS ONLINE column from 880 px, the server
// chat's share above 430 px, nothing of either in LAN mode.
TEST(LobbyLayout, WidthAndHeightLimits) {
    struct Case {
        int mode;
        // Both limits are tried on either side. From a width of 880 the list gives up 300 for the
        // column and 20 for the gap, so 880 leaves 560 and 1280 leaves 960; at 879 it keeps the
        // full width. At a height of 430 the list takes all of it and the chat keeps its own
        // height besides, so the two no longer share the area.
        float w, h;
        bool column, chat;
        float list_w, list_h;  // list_h 0: not checked
    } cases[] = {
        {2, 879, 720, false, true, 879, 0},
        {2, 880, 720, true, true, 560, 0},
        {2, 1280, 431, true, true, 960, 183},
        {2, 1280, 430, true, true, 960, 430},
        {1, 1280, 720, false, false, 1280, 720},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " " << c.w << "x" << c.h);
        LobbyVisit lv(c.mode);
        lv.net.set_rows<VintrelNetplayOnlinePlayer>("online_player_at", "online_player_count",
                                                    {test_player("Me", "m", true)});
        // The window is made as large as the page, so nothing else limits the layout.
        LauncherFrames f(c.w, c.h);
        auto draw = lv.page(f, c.w, c.h);
        f.frames(2, draw);
        const QuiProbeRect* list = f.probe("netplay_lobbies");
        ASSERT_NE(list, nullptr);
        EXPECT_FLOAT_EQ(list->x1 - list->x0, c.list_w);
        if (c.list_h > 0) {
            EXPECT_FLOAT_EQ(list->y1 - list->y0, c.list_h);
        }
        const QuiProbeRect* column = f.probe("netplay_online");
        EXPECT_EQ(column != nullptr, c.column);
        // The column always stands directly beside the list and ends at the same height, whatever
        // the chat below takes.
        if (column) {
            EXPECT_FLOAT_EQ(column->x1 - column->x0, 300);
            EXPECT_FLOAT_EQ(column->x0 - list->x1, 20);
            EXPECT_FLOAT_EQ(column->y1 - column->y0, list->y1 - list->y0);
        }
        const QuiProbeRect* chat = f.probe("netplay_server_chat");
        EXPECT_EQ(chat != nullptr, c.chat);
        // The chat runs across the full page width, under the column as well as the list, and its
        // height of 230 does not change with the window.
        if (chat) {
            EXPECT_FLOAT_EQ(chat->y1 - chat->y0, 230);
            EXPECT_FLOAT_EQ(chat->x1 - chat->x0, c.w);
            if (c.h > 430) {
                EXPECT_FLOAT_EQ(chat->y0 - list->y1, 16) << "the gap G";
            }
        }
        // The scope follows the mode in each case: 1 asks for LAN rooms and 2 for online ones.
        EXPECT_EQ(lv.net.calls_of("set_room_scope").back(), c.mode == 1 ? "set_room_scope(1)" : "set_room_scope(2)");
    }
    // The chat needs a connection and all three of its operations.
    EXPECT_FALSE(qui_lobby_areas(1280, 720, true, true, true, false, 8).server_chat);
    EXPECT_FALSE(qui_lobby_areas(1280, 720, true, true, false, true, 8).server_chat);
    // The column hangs on the fourth argument, the chat on the fifth and sixth: switching off any
    // one of them removes its part while the others stay on.
    EXPECT_FALSE(qui_lobby_areas(1280, 720, true, false, true, true, 8).online_column);
    // The gap is not a fixed number: a last argument of 2 gives 10, while the drawn pages above
    // measured 16.
    EXPECT_FLOAT_EQ(qui_lobby_areas(1280, 720, true, true, true, true, 2).chat_gap, 10);
}

// Connecting, the status line, and the Player Name dialog opened once.
TEST(LobbyPage, ConnectsOnceAndKeepsTheStatusLine) {
    LobbyVisit lv;
    QuiModel* m = lv.m();
    // Without a stored name the page has a reason to open the name dialog.
    m->block.player_name[0] = 0;
    // Both states stay 0 even after connect is called, so the first frame already sees an attempt
    // that has ended without a connection.
    lv.net.ints["is_connected"] = 0;
    lv.net.ints["is_connecting"] = 0;
    LauncherFrames f;
    auto draw = lv.page(f, 1280, 720);
    f.frame(draw);
    EXPECT_EQ(lv.net.count("connect"), 1);
    EXPECT_EQ(lv.net.count("refresh_rooms"), 1);
    EXPECT_EQ(lv.net.count("set_player_name"), 0) << "no stored name to send";
    // This mark keeps later frames from calling connect again, which the count after three more
    // frames confirms.
    EXPECT_EQ(m->net.lobby_connect_requested, 1);
    EXPECT_EQ(m->net.name_dialog_open, 1);
    EXPECT_EQ(m->net.name_dialog_auto_shown, 1);
    EXPECT_STREQ(m->net.status, "Could not reach lobby server.") << "neither connected nor connecting";
    // Closed by hand as a player would. The auto-shown mark remains 1, and that keeps the page
    // from opening the dialog again.
    m->net.name_dialog_open = 0;
    snprintf(m->net.status, sizeof m->net.status, "Connecting to lobby server\xE2\x80\xA6");
    lv.net.ints["is_connecting"] = 1;
    f.frames(3, draw);
    EXPECT_EQ(m->net.name_dialog_open, 0) << "opened once only";
    EXPECT_EQ(lv.net.count("connect"), 1);
    EXPECT_STREQ(m->net.status, "Connecting to lobby server\xE2\x80\xA6");
    // The switch from connecting to connected takes the "Connecting" text away within one frame.
    lv.net.ints["is_connecting"] = 0;
    lv.net.ints["is_connected"] = 1;
    f.frame(draw);
    EXPECT_STREQ(m->net.status, "");
    // One, three and one frames have been drawn, and the provider must be pumped at least once in
    // each for its answers to arrive.
    EXPECT_GE(lv.net.count("pump"), 5);

    // The footer's Refresh and leaving the page ask again.
    qui_page_set(m, QUI_PAGE_LOBBIES);
    // The lobby page is made current first because the reset happens on leaving it; the mark goes
    // back to 0, so the next visit may connect again.
    qui_page_set(m, QUI_PAGE_HOME);
    EXPECT_EQ(m->net.lobby_connect_requested, 0);
    snprintf(m->block.player_name, sizeof m->block.player_name, "Nia");
    // With a name stored it is now sent to the provider. Being connected spares the connect call,
    // but the list is still refreshed, which makes the second refresh.
    qui_lobby_connect(m);
    EXPECT_EQ(lv.net.calls_of("set_player_name").back(), "set_player_name(Nia)");
    EXPECT_EQ(lv.net.count("connect"), 1) << "already connected";
    EXPECT_EQ(lv.net.count("refresh_rooms"), 2);

    // Signed in: no dialog even without a stored name.
    LobbyVisit signed_in;
    signed_in.m()->block.player_name[0] = 0;
    // Signed in takes both entries here, the status 2 and a handle; the handle then serves in
    // place of a stored name.
    signed_in.net.ints["account_status"] = 2;
    signed_in.net.texts["account_handle"] = "nia#1";
    LauncherFrames g;
    g.frame(signed_in.page(g, 1280, 720));
    EXPECT_EQ(signed_in.m()->net.name_dialog_open, 0);
}

// "Your display" is offered only for a host with several views.
TEST(LobbyPage, ViewChoiceNeedsSeveralNames) {
    static const char* const views[] = {"Small", "Large", "Wide"};
    // A single view leaves nothing to choose, so 1 hides the control just as 0 does.
    for (int count : {0, 1, 3}) {
        LobbyVisit lv;
        lv.m()->desc.online_list = count ? views : nullptr;
        lv.m()->desc.online_list_count = count;
        // Lies outside even the longest list. With three views it must be put back to 0 before the
        // name is looked up, or the read would go past the array.
        lv.m()->block.online_list_index = 7;
        LauncherFrames f;
        f.frames(2, lv.page(f, 1280, 720));
        EXPECT_EQ(f.probe("Your display##netplay_view") != nullptr, count == 3) << count;
        if (count == 3) {
            EXPECT_EQ(lv.m()->block.online_list_index, 0) << "an index outside the list";
            EXPECT_NE(lv.line_with("Your display").find("Small"), std::string::npos) << lv.shown;
        }
    }
}

TEST(LobbyPage, NothingWithoutProviderOrOffer) {
    LobbyVisit lv;
    // The provider is still attached, so this switch alone has to keep the page from being drawn.
    lv.m()->desc.lobby = 0;
    LauncherFrames f;
    f.frames(2, lv.page(f, 1280, 720));
    // The whole call log must be empty: without the offer the page may not even pump the provider
    // or set a room scope.
    EXPECT_TRUE(lv.net.calls.empty());
    EXPECT_EQ(f.probe("netplay_lobbies"), nullptr);
}

// The server chat's edit line: what is sent, what stays.
TEST(LobbyChat, SendingTrimsSpacesAndKeepsFailedText) {
    // Spaces are trimmed at both ends but tabs are not, so "  hi  " goes out as "hi" and "\thi\t"
    // unchanged. A line of spaces is not sent and alters neither the field nor the status.
    struct Case {
        const char* typed;
        // 0 means the line was taken. Anything else keeps the typed text so that it can be sent
        // again, and says so in the status.
        int result;          // of the provider's send
        const char* sent;    // null: nothing sent
        const char* left;    // the edit line afterwards
        const char* status;
    } cases[] = {
        {"   ", 0, nullptr, "   ", "old"},
        {"  hi  ", 0, "hi", "", ""},
        {"\thi\t", 0, "\thi\t", "", ""},
        {"hi", 1, "hi", "hi", "Server chat is not available right now."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.typed)));
        LobbyVisit lv;
        lv.net.ints["send_server_chat"] = c.result;
        LauncherFrames f;
        auto draw = lv.page(f, 1280, 720);
        f.frames(2, draw);
        QuiNetplayUi& n = lv.m()->net;
        // Set after the first frames, so that drawing the page for the first time cannot change it
        // before the click.
        snprintf(n.status, sizeof n.status, "old");
        snprintf(n.server_chat_edit, sizeof n.server_chat_edit, "%s", c.typed);
        ASSERT_TRUE(f.click_probe("server_chat/Send", draw));
        // The whole list of calls is compared, which catches a line sent twice as well as one that
        // should not have gone out.
        std::vector<std::string> want;
        if (c.sent) want.push_back(std::string("send_server_chat(") + c.sent + ")");
        EXPECT_EQ(lv.net.calls_of("send_server_chat"), want);
        EXPECT_STREQ(n.server_chat_edit, c.left);
        EXPECT_STREQ(n.status, c.status);
    }
}

// Typing into the field and Enter: the text goes out and the field keeps
// the keyboard focus for the next line.
TEST(LobbyChat, EnterSendsAndKeepsFocus) {
    LobbyVisit lv;
    LauncherFrames f;
    auto draw = lv.page(f, 1280, 720);
    f.frames(2, draw);
    ASSERT_TRUE(f.click_probe("server_chat/##chat_edit", draw));
    // The characters are queued as input and need a frame to reach the field before Enter is
    // pressed.
    f.text("gg all");
    f.frames(2, draw);
    f.key_tap(SDL_SCANCODE_RETURN, draw);
    EXPECT_EQ(lv.net.calls_of("send_server_chat"), (std::vector<std::string>{"send_server_chat(gg all)"}));
    EXPECT_STREQ(lv.m()->net.server_chat_edit, "");
    // Enter ends editing in a Dear ImGui text field, so the focus has to be given back, and that
    // shows on a later frame.
    f.frames(2, draw);
    EXPECT_TRUE(ImGui::GetIO().WantTextInput) << "the field has the focus again";
    // Typing again without a click is the real proof: the letter arrives only if the field holds
    // the focus.
    f.text("x");
    f.frames(2, draw);
    EXPECT_STREQ(lv.m()->net.server_chat_edit, "x");
}

// A private-use glyph in the field goes out as the emoji it stands for.
bool square_render(const char*, size_t, int, QuiEmojiBitmap* out) {
    out->width = out->height = 2;
    // Four bytes for each of the 2 x 2 pixels make 16. Their colour does not matter, since the
    // test needs an emoji that the registry accepts and not a picture.
    out->pixels = (uint8_t*)calloc(16, 1);
    return true;
}

TEST(LobbyChat, EmojiReachTheProviderRestored) {
    // The renderer must be in place before the glyphs are built, because building is when the
    // emoji are drawn.
    qui_emoji_render_override(square_render);
    qui_emoji_glyphs_build(nullptr, nullptr, 18.0f);
    const std::string rocket = "go \xF0\x9F\x9A\x80";
    char field[64];
    // Replaces the emoji with its private-use glyph, the form in which the edit field holds it.
    qui_text_emoji_safe(rocket.c_str(), field, sizeof field);
    // If nothing had been replaced, the text would go out right without any restoring and the test
    // would prove nothing.
    ASSERT_NE(std::string(field), rocket) << "the registry took the emoji";
    LobbyVisit lv;
    LauncherFrames f;
    auto draw = lv.page(f, 1280, 720);
    f.frames(2, draw);
    snprintf(lv.m()->net.server_chat_edit, sizeof lv.m()->net.server_chat_edit, "%s", field);
    ASSERT_TRUE(f.click_probe("server_chat/Send", draw));
    // The override is not part of the visit, so it is taken back here before it can affect another
    // test.
    qui_emoji_render_override(nullptr);
    EXPECT_EQ(lv.net.calls_of("send_server_chat"), (std::vector<std::string>{"send_server_chat(" + rocket + ")"}));
}

TEST(LobbyChat, LogFollowsNewLinesOnly) {
    LobbyVisit lv;
    std::vector<VintrelNetplayChatLine> lines;
    // Forty lines are more than the log can show at once, which gives it something to scroll.
    for (int i = 1; i <= 40; i++) lines.push_back(test_line(i, "Ann", "acc-ann", "line"));
    lv.net.set_rows("server_chat_at", "server_chat_count", lines);
    LauncherFrames f;
    auto draw = lv.page(f, 1280, 720);
    f.frames(3, draw);
    ImGuiWindow* log = child_window("##chat_log");
    ASSERT_NE(log, nullptr);
    // Without this, a log too short to scroll would pass the next check with 0 equal to 0.
    ASSERT_GT(log->ScrollMax.y, 0);
    EXPECT_FLOAT_EQ(log->Scroll.y, log->ScrollMax.y);
    // The mark of what was seen reaches the last line's number. A later line, 41, is recognised as
    // new by being beyond it.
    EXPECT_EQ(lv.m()->net.server_chat_seen, 40);

    // Written directly into the window's state, which has the effect of scrolling to the top.
    log->Scroll.y = 0;  // the reader scrolls back
    f.frames(3, draw);
    EXPECT_FLOAT_EQ(child_window("##chat_log")->Scroll.y, 0) << "no new line, no scroll";
    lines.push_back(test_line(41, "Ann", "acc-ann", "new"));
    // A new line brings the log back to its end even though the reader had scrolled away.
    lv.net.set_rows("server_chat_at", "server_chat_count", lines);
    f.frames(3, draw);
    log = child_window("##chat_log");
    EXPECT_FLOAT_EQ(log->Scroll.y, log->ScrollMax.y);
    EXPECT_EQ(lv.m()->net.server_chat_seen, 41);
}

// Ignored senders vanish from the chat, blocked ones from the chat and the
// presence list; the player's own lines and row always stay.
TEST(LobbyChat, IgnoredAndBlockedAccountsAreHidden) {
    LobbyVisit lv;
    // Moderation goes by the account id; the name is kept beside it. It is set without a model, so
    // it applies to whatever is drawn afterwards.
    qui_moderation_set("acc-ign", "Ivy", QUI_MOD_IGNORED);
    qui_moderation_set("acc-blk", "Bo", QUI_MOD_BLOCKED);
    lv.net.set_rows<VintrelNetplayChatLine>(
        "server_chat_at", "server_chat_count",
        {test_line(1, "Ivy", "acc-ign", "ivy says"), test_line(2, "Bo", "acc-blk", "bo says"),
         test_line(3, "Nia", "acc-ign", "own line", true), test_line(4, "", "", "Server restarting", false, true),
         test_line(5, "Cat", "acc-cat", "cat says"), test_line(6, "", "acc-anon", "anon says")});
    // The player's own row uses the blocked account on purpose. The last player has no name and is
    // listed as "Player".
    lv.net.set_rows<VintrelNetplayOnlinePlayer>(
        "online_player_at", "online_player_count",
        {test_player("Nia", "acc-blk", true), test_player("Ivy", "acc-ign"), test_player("Bo", "acc-blk"),
         test_player("", "acc-x")});
    VintrelNetplayOnlinePlayer host = test_player("Hal", "acc-hal");
    host.hosting = 1;
    snprintf(host.room_name, sizeof host.room_name, "Hal's room");
    lv.net.add_row("online_player_at", host);
    // Set by hand so that it covers the four rows above and the host added after them.
    lv.net.ints["online_player_count"] = 5;
    LauncherFrames f;
    auto draw = lv.page(f, 1280, 720);
    f.frames(2, draw);
    for (const char* gone : {"ivy says", "bo says"}) EXPECT_FALSE(lv.showed(gone)) << gone;
    for (const char* kept : {"own line", "Server restarting", "cat says"}) EXPECT_TRUE(lv.showed(kept)) << kept;
    EXPECT_NE(lv.line_with("anon says").find("?"), std::string::npos) << lv.shown;

    EXPECT_NE(lv.line_with("Nia").find("(you)"), std::string::npos) << "own row stays though its account is blocked";
    // An ignored player stays in the presence list with a mark, whereas a blocked one, checked
    // next, has no row at all.
    EXPECT_NE(lv.line_with("Ivy ").find("(ignored)"), std::string::npos) << lv.shown;
    EXPECT_EQ(lv.line_with("Bo "), "");
    EXPECT_NE(lv.line_with("Player ").find("Browsing"), std::string::npos) << lv.shown;
    EXPECT_NE(lv.line_with("Hal").find("Hosting"), std::string::npos) << lv.shown;
    // The heading shows the provider's count of 5, although the blocked player is left out and
    // four rows are drawn.
    EXPECT_TRUE(lv.showed("PLAYERS ONLINE 5")) << lv.shown;

    lv.net.ints["online_player_count"] = 0;
    f.frames(2, draw);
    EXPECT_TRUE(lv.showed("Nobody else is online for this game.")) << lv.shown;
}

// A started match: refused by the Mods page provider, or handed to the host.
int g_prepare_result = 1;
// The provider's table holds plain function pointers that cannot capture anything, so the answer,
// the reason and the path pass through globals.
std::string g_mods_error;
std::string g_prepared_path;
int prepare_online(void*, const char* path) {
    // The path is copied, since it is compared after the frame that passed it has ended; null
    // becomes an empty string, which std::string could not be made from directly.
    g_prepared_path = path ? path : "";
    return g_prepare_result;
}
// The pointer stays good only as long as the string is not changed, so each case sets the reason
// before it draws.
const char* mods_last_error(void*) { return g_mods_error.c_str(); }

TEST(LobbyLaunch, HandOverOrRefusal) {
    VintrelNetplayLaunch record;
    // Gives neighbouring bytes different values, 1, 8, 15 and so on, wrapping at 256, so that a
    // record copied in part or shifted would not compare equal.
    for (size_t i = 0; i < sizeof record; i++) ((uint8_t*)&record)[i] = (uint8_t)(i * 7 + 1);
    // Comes after the fill, which would otherwise leave the pattern's own value in this field.
    record.valid = 1;
    struct Case {
        const char* name;
        int prepare;        // -1: no Mods page provider
        const char* mods_error;
        const char* status;
        // 1 is the hand-over to the host; 0 means that the launcher stays where it is.
        int action;
    } cases[] = {
        {"no mods provider", -1, "", "", 1},
        {"mods prepared", 1, "", "", 1},
        {"mods refused with a reason", 0, "Speedy 1.2 is missing", "Cannot start: Speedy 1.2 is missing", 0},
        {"mods refused without one", 0, "", "Cannot start: The mod operation failed.", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LobbyVisit lv;
        // Everything not set below is null. The table lives until the end of the case, longer than
        // the one frame that uses it through the pointer.
        ModPageOps mods{};
        mods.prepare_online = prepare_online;
        mods.last_error = mods_last_error;
        if (c.prepare >= 0) lv.m()->desc.mods_ops = &mods;
        g_prepare_result = c.prepare;
        g_mods_error = c.mods_error;
        // Record and poll answer are both in place before the page is drawn, so its single frame
        // picks up the launch by itself.
        lv.net.add_row("check_launch", record);
        lv.net.ints["poll_launch"] = 1;
        LauncherFrames f;
        f.frame(lv.page(f, 1280, 720));
        EXPECT_STREQ(lv.m()->net.status, c.status);
        EXPECT_EQ(lv.m()->action, c.action);
        if (c.prepare >= 0) {
            EXPECT_EQ(g_prepared_path, lv.v.game);
        }
        const bool handed = c.action == 1;
        // The block must match in full after a hand-over and must not match after a refusal, which
        // shows that the copy waits for the mods to be prepared.
        EXPECT_EQ(memcmp(&lv.m()->block.lobby_launch, &record, sizeof record) == 0, handed);
        // A refused launch is not cleared from the provider.
        EXPECT_EQ(lv.net.count("clear_launch"), handed ? 1 : 0);
        if (!handed) {
            // The Mods page gets the reason alone; the "Cannot start: " in front of it belongs to
            // the lobby's status line.
            EXPECT_STREQ(lv.m()->mods_status, c.mods_error[0] ? c.mods_error : "The mod operation failed.");
        }
    }

    // No record, or one not valid: nothing happens.
    for (int valid : {-1, 0}) {
        LobbyVisit lv;
        if (valid == 0) {
            VintrelNetplayLaunch empty{};
            lv.net.add_row("check_launch", empty);
        } else {
            lv.net.ints["check_launch"] = 0;
        }
        // Called directly, without a page around it, so no other step of a frame can change the
        // action or the call count.
        qui_room_launch(lv.m());
        EXPECT_EQ(lv.m()->action, 0);
        EXPECT_EQ(lv.net.count("clear_launch"), 0);
    }
}

}  // namespace

// The status line follows the lobby connection (pages 3 and 7 run this
// each frame): a connection clears "Connecting…" and an earlier failure, a
// connect that ended without one is the failure, and in LAN / Direct IP
// mode the lobby's state is never the status; other texts stay.
TEST(LobbyStatus, FollowsTheConnectionPerMode) {
    // The upkeep acts on these two exact texts. "Need two players before starting." and "Incorrect
    // password." in the table show that anything else survives in either mode.
    const char* const connecting = "Connecting to lobby server\xE2\x80\xA6";
    const char* const failed = "Could not reach lobby server.";
    const struct {
        // With neither flag set an attempt has ended, so "connecting" turns into the failure.
        // While a new attempt runs, an earlier failure stays; it goes once a connection exists.
        int mode, connected, dialing;
        const char* before;
        const char* after;
    } cases[] = {
        {2, 1, 0, failed, ""},
        {2, 1, 0, connecting, ""},
        {2, 0, 1, connecting, connecting},
        {2, 0, 0, connecting, failed},
        {2, 0, 1, failed, failed},
        {2, 1, 0, "Need two players before starting.", "Need two players before starting."},
        {1, 0, 0, connecting, ""},
        {1, 0, 0, failed, ""},
        {1, 1, 0, failed, ""},
        {1, 0, 0, "Incorrect password.", "Incorrect password."},
    };
    for (const auto& c : cases) {
        LobbyVisit lv(c.mode);
        lv.net.ints["is_connected"] = c.connected;
        lv.net.ints["is_connecting"] = c.dialing;
        // Says that a connect was already asked for, so the absence of a connection can be read as
        // its failure and not as a page that has yet to try.
        lv.m()->net.lobby_connect_requested = 1;
        snprintf(lv.m()->net.status, sizeof lv.m()->net.status, "%s", c.before);
        qui_lobby_status_upkeep(lv.m(), &lv.net.ops);
        EXPECT_STREQ(lv.m()->net.status, c.after) << c.mode << c.connected << c.dialing << " " << c.before;
    }
    // A connect under way is said online only.
    for (int mode : {1, 2}) {
        LobbyVisit lv(mode);
        lv.net.ints["is_connected"] = 0;
        lv.net.ints["is_connecting"] = 1;
        LauncherFrames f;
        f.frame(lv.page(f, 1280, 720));
        // An attempt already running is not started twice, but the room list is still refreshed in
        // both modes, because LAN rooms come through the same list.
        EXPECT_EQ(lv.net.count("connect"), 0) << "already dialing";
        EXPECT_EQ(lv.net.count("refresh_rooms"), 1) << mode;
        EXPECT_STREQ(lv.m()->net.status, mode == 2 ? connecting : "") << mode;
        // The text is looked for on the drawn page too: in LAN mode no other part of the page may
        // mention the lobby connection either.
        EXPECT_EQ(lv.showed(connecting), mode == 2) << lv.shown;
    }
}
