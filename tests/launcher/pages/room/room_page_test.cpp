// Page 7 against the test provider, frames on a set clock: the split of
// seats and side panel, the member rows and their kick boxes, a row dragged
// onto another, the seat-swap question and its decline window, the room
// chat, and the footer (Leave Lobby, Settings, Mods, PLAY).
#include "launcher/page_ids.h"
#include "room_fixture.h"
#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace {

using Calls = std::vector<std::string>;
// The UTF-8 bytes of U+2014 written as escapes, so matching does not depend on how this source
// file is encoded.
const char* const kEmDash = "\xE2\x80\x94";

TEST(RoomLayout, SidePanelBesideFrom920AndBelowUnder) {
    // 919 and 920 stand on either side of the switch between the two layouts. 1280 then shows that
    // extra width goes to the seats while the side panel keeps its 380 px.
    for (float width : {919.0f, 920.0f, 1280.0f}) {
        SCOPED_TRACE(width);
        RoomVisit rv;
        rv.two_seated();
        LauncherFrames f(width, 720);
        auto draw = rv.room(f, width, 720);
        f.frames(3, draw);
        const QuiProbeRect* seats = f.probe("lobby_seats");
        const QuiProbeRect* side = f.probe("lobby_side");
        ASSERT_TRUE(seats && side);
        if (width >= 920) {
            // The three widths must add up to the window. At 920 the seats get 520, the gap 20 and
            // the panel 380; at 1280 the seats get 880. The gap check below also pins the panel's
            // left edge, which the widths alone would not.
            EXPECT_FLOAT_EQ(seats->x1 - seats->x0, width - 400);
            EXPECT_FLOAT_EQ(side->x1 - side->x0, 380);
            EXPECT_FLOAT_EQ(side->x0 - seats->x1, 20);
            EXPECT_FLOAT_EQ(side->y0, seats->y0);
            EXPECT_FLOAT_EQ(side->y1 - side->y0, 720);
        } else {
            // Stacked layout: both areas take the full width, and the panel has a fixed height of
            // 320 starting 12 px under the seats. Its position therefore follows the height of the
            // seat content.
            EXPECT_FLOAT_EQ(seats->x1 - seats->x0, width);
            EXPECT_FLOAT_EQ(side->x1 - side->x0, width);
            EXPECT_FLOAT_EQ(side->y1 - side->y0, 320);
            EXPECT_FLOAT_EQ(side->y0 - seats->y1, 12);
            EXPECT_LT(seats->y1 - seats->y0, 400) << "the seat area keeps to its content";
            // The last occupied row must end inside the seat area. A seat area measured too short
            // would push the panel up over the rows, and the height limit above would not notice
            // that.
            const QuiProbeRect* last = f.probe("P2/##member_row_drop");
            ASSERT_NE(last, nullptr);
            EXPECT_LE(last->y1, seats->y1);
        }
    }
}

// Three player seats with two taken, and two spectator seats with one taken, so one visit draws
// the four kinds of row: member, open player slot, watcher and open spectator seat.
TEST(RoomRows, MembersFreeSeatsAndSpectators) {
    RoomVisit rv(true, 2);
    rv.net.ints["room_seats"] = 3;
    rv.net.ints["room_allows_spectators"] = 1;
    rv.net.ints["max_spectators"] = 2;
    // First slot number of the spectator seats. Sam's slot 4 is one past it and is therefore
    // labelled S2, which leaves S1 as the open seat checked below.
    rv.net.ints["spectator_slot"] = 3;
    VintrelNetplayMember bob = test_member(1, "Bob", false, false, 35);
    // Bounded by the size of the field, so the text stays terminated whatever length the country
    // array has.
    snprintf(bob.country, sizeof bob.country, "NL");
    rv.members({test_member(0, "Nia", true, true, 12), bob, test_spectator(4, "Sam")});
    LauncherFrames f;
    auto draw = rv.room(f);
    f.frames(3, draw);
    // The heading counts player seats only. Sam is in the member list too, but the figure stays at
    // 2 of 3.
    EXPECT_NE(rv.line_with("PLAYERS").find("2 / 3 seated"), std::string::npos) << rv.shown;
    EXPECT_TRUE(rv.showed("Players\n")) << "captioned when the room has spectator seats\n" << rv.shown;
    // The checks look inside one member's line and not in the whole page text. Otherwise a word
    // such as "Connected" or "Waiting" from another row could satisfy them.
    const std::string p1 = rv.line_with("Nia"), p2 = rv.line_with("Bob"), p3 = rv.line_with("P3");
    EXPECT_NE(p1.find("P1"), std::string::npos);
    EXPECT_NE(p1.find("Host"), std::string::npos);
    // Nia is given a latency of 12, yet her row must show the dash because she is the local
    // player. Bob's 35 in the next check shows that the figure does appear for others.
    EXPECT_NE(p1.find(kEmDash), std::string::npos) << "no latency for oneself: " << p1;
    EXPECT_NE(p2.find("Connected"), std::string::npos) << p2;
    EXPECT_NE(p2.find("35 ms"), std::string::npos) << p2;
    EXPECT_NE(p3.find("Open slot"), std::string::npos) << p3;
    EXPECT_NE(p3.find("Waiting"), std::string::npos) << p3;
    EXPECT_NE(rv.line_with("Sam").find("Watching"), std::string::npos);
    EXPECT_NE(rv.line_with("S1").find("Open seat"), std::string::npos);
    EXPECT_TRUE(rv.showed("Drag a row to move a player; drag between the tables to move somebody in or out of play."));

    // The row geometry: 42 px rows, a 28 x 42 handle, a 34 x 34 kick box 4 px down.
    const QuiProbeRect* a = f.probe("P1/##member_row_drop");
    const QuiProbeRect* b = f.probe("P2/##member_row_drop");
    const QuiProbeRect* handle = f.probe("P2/##member_drag_handle");
    const QuiProbeRect* kick = f.probe("P2/##kick");
    ASSERT_TRUE(a && b && handle && kick);
    // The distance between the tops of neighbouring rows equals the handle height checked below,
    // so handles of adjacent rows meet without a gap.
    EXPECT_FLOAT_EQ(b->y0 - a->y0, 42);
    EXPECT_FLOAT_EQ(handle->x1 - handle->x0, 28);
    EXPECT_FLOAT_EQ(handle->y1 - handle->y0, 42);
    const QuiProbeRect* first_handle = f.probe("P1/##member_drag_handle");
    ASSERT_NE(first_handle, nullptr);
    EXPECT_FLOAT_EQ(handle->y0 - first_handle->y0, 42) << "handles fill their rows";
    EXPECT_FLOAT_EQ(kick->x1 - kick->x0, 34);
    EXPECT_FLOAT_EQ(kick->y1 - kick->y0, 34);
    // 4 px above, 34 px of box and 4 px below make the 42 px row, which centres the box
    // vertically.
    EXPECT_FLOAT_EQ(kick->y0, handle->y0 + 4);

    // The watching status explains itself.
    ASSERT_TRUE(rv.hover(f, "S2/status", draw));
    EXPECT_TRUE(rv.showed("Runs the match in sync. Its controllers do not reach the game.")) << rv.shown;
}

// The kick box is drawn on the open slot, the host's row and a guest's view as well, where it
// explains itself and does nothing. For a guest the missing right comes first: P1 and P3 both give
// "Only the host can kick" and not the host or open-slot text.
TEST(RoomRows, KickButtonOrWhyNot) {
    struct Case {
        bool host;
        const char* row;
        bool no_kick;
        const char* tooltip;
        const char* call;
    } cases[] = {
        {true, "P2", false, "Kick player", "kick(1)"},
        {true, "P1", false, "Cannot kick the host", ""},
        {true, "P3", false, "Open slot", ""},
        {true, "P2", true, "Kick unavailable", ""},
        {false, "P1", false, "Only the host can kick", ""},
        {false, "P3", false, "Only the host can kick", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.host ? "host " : "guest ") + c.row);
        RoomVisit rv(c.host);
        // The third seat supplies the open P3 row that two of the cases point at.
        rv.net.ints["room_seats"] = 3;
        rv.two_seated(c.host);
        // A null entry stands for a provider that cannot kick. It is cleared before the first
        // frame, and the click below must then not call through it.
        if (c.no_kick) rv.net.ops.kick = nullptr;
        LauncherFrames f;
        auto draw = rv.room(f);
        f.frames(3, draw);
        const std::string id = std::string(c.row) + "/##kick";
        // The tooltip must be checked before the click, because clicking draws further frames and
        // replaces the recorded text.
        ASSERT_TRUE(rv.hover(f, id.c_str(), draw));
        EXPECT_TRUE(rv.showed(c.tooltip)) << rv.shown;
        ASSERT_TRUE(f.click_probe(id.c_str(), draw));
        // Comparing the whole list also catches a repeated call. Seats are numbered from 0 in
        // provider calls, so the row labelled P2 gives kick(1).
        EXPECT_EQ(rv.net.calls_of("kick"), c.call[0] ? Calls{c.call} : Calls{});
    }
}

// Room rows of this provider carry no account: another member's name opens
// the signed-out player menu; the player's own name opens none.
TEST(RoomRows, NamesWithoutAccountsGetTheSignedOutMenu) {
    RoomVisit rv(true, 2);
    rv.two_seated();
    LauncherFrames f;
    auto draw = rv.room(f);
    f.frames(3, draw);
    for (const char* row : {"P1/name", "P2/name"}) {
        SCOPED_TRACE(row);
        const QuiProbeRect* name = f.probe(row);
        ASSERT_NE(name, nullptr);
        // The pointer rests on the name for one frame before button 1 goes down, so the press
        // falls on an item already known to be hovered. Press and release are likewise seen by
        // separate frames.
        f.mouse_move((name->x0 + name->x1) / 2, (name->y0 + name->y1) / 2);
        f.frame(draw);
        f.mouse_button(1, true);
        f.frame(draw);
        f.mouse_button(1, false);
        f.frames(2, draw);
        // One comparison covers both rows: the text must be there for P2 and must be absent for
        // P1.
        EXPECT_EQ(rv.showed("Signed-out players cannot be ignored:"), strcmp(row, "P2/name") == 0) << rv.shown;
        // Both rows share one visit, so each pass ends with Escape to keep a menu from staying
        // open into later frames.
        f.key_tap(SDL_SCANCODE_ESCAPE, draw);
        f.frames(2, draw);
    }
}

// A PlayStation room (the psx test descriptor): P2's memory card icon, its
// tooltips and clicks, the brought-card note and the BIOS note.
struct PsxRoom : RoomVisit {
    // Declared before psx on purpose. Members are built in declaration order, so the folder exists
    // when its path is used, and they are destroyed in reverse, so the description goes before the
    // folder does.
    TempFolder dir{"room_psx"};
    std::unique_ptr<LauncherDesc> psx = platform_desc("psx", dir.path());
    // Swaps in a model built from the psx description, and only then fills in the provider, lobby
    // flag, mode and page, since values written to the previous model would be lost. The host
    // argument also decides whether Nia is the local player.
    PsxRoom(bool host, const VintrelNetplayMember& p2) : RoomVisit(host, 2) {
        v.m = model_for(psx->desc);
        m()->desc.netplay = &net.ops;
        m()->desc.lobby = 1;
        m()->net.mode = 2;
        m()->page = QUI_PAGE_ROOM;
        // Set in all cases, including those where Bob's row says no card is present. The tooltip
        // about a missing card therefore has to come from the member row and not from this local
        // setting.
        m()->block.memcard_slot[0] = 1;
        VintrelNetplayMember p1 = test_member(0, "Nia", true, host);
        // Bob gets the same two flags in the test below, which is why the BIOS agreement note is
        // expected whatever the memory card state.
        p1.bios_known = p1.bios_retail_dump = 1;
        members({p1, p2});
    }
};

TEST(RoomPsx, MemoryCardIconAndNotes) {
    // Builds Bob's row in seat 1 from the three card flags; the last argument marks him as the
    // local player. That is separate from the room's host flag: in "no card, another" both are
    // false, so neither Nia nor Bob is the local player.
    auto bob = [](int capable, int present, int offered, bool me) {
        VintrelNetplayMember r = test_member(1, "Bob", false, me, 20);
        r.memcard_capable = capable;
        r.memcard_present = present;
        r.memcard_offered = offered;
        r.bios_known = r.bios_retail_dump = 1;
        return r;
    };
    // The cases walk down a chain: can the launcher bring a card, is one present, is it offered,
    // does the host allow it. The note appears only when the four hold. A click changes only the
    // clicking player's own part: the host switches the permission, Bob switches his offer.
    struct Case {
        const char* name;
        bool host;
        VintrelNetplayMember p2;
        int allowed;  // guest_memcards_allowed
        const char* tooltip;
        const char* click;  // the call a click makes, "" for none
        bool note;          // "P2 (Bob) brings their memory card"
    } cases[] = {
        {"in, host", true, bob(1, 1, 1, false), 1, "P2's memory card is in: Bob brings their slot-1 card",
         "set_guest_memcards(0)", true},
        {"in, Bob himself", false, bob(1, 1, 1, true), 1, "Click to turn it off.", "offer_memcard(1, 0)", true},
        {"cards off, host", true, bob(1, 1, 1, false), 0, "Click to allow P2's card.", "set_guest_memcards(1)", false},
        {"older build", true, bob(0, 0, 0, false), 1, "Bob's launcher cannot bring a memory card (older build).", "",
         false},
        {"no card, another", false, bob(1, 0, 0, false), 1, "Bob has no slot-1 memory card to bring.", "", false},
        {"no card, himself", false, bob(1, 0, 0, true), 1, "No memory card enabled in your slot 1.", "", false},
        {"not offered, another", true, bob(1, 1, 0, false), 1, "Bob has a memory card but has not offered it.", "",
         false},
        {"not offered, himself", false, bob(1, 1, 0, true), 1, "Click to turn it on.", "offer_memcard(1, 1)", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PsxRoom rv(c.host, c.p2);
        rv.net.ints["guest_memcards_allowed"] = c.allowed;
        LauncherFrames f;
        auto draw = rv.room(f);
        f.frames(3, draw);
        EXPECT_GE(rv.net.calls_of("offer_memcard").size(), 1u) << "the player's card state is offered each frame";
        // A second argument of -1 marks the upkeep call, as opposed to the 0 or 1 a click sends.
        // The size check above does not stop the test, so at() is used: on an empty list it throws
        // instead of reading out of bounds.
        EXPECT_EQ(rv.net.calls_of("offer_memcard").at(0), "offer_memcard(1, -1)");
        EXPECT_EQ(rv.showed("P2 (Bob) brings their memory card"), c.note) << rv.shown;
        EXPECT_TRUE(rv.showed("All users agree on proprietary BIOS SCPH1001.bin for this session.")) << rv.shown;
        const QuiProbeRect* icon = f.probe("##p2_memcard");
        ASSERT_NE(icon, nullptr);
        EXPECT_FLOAT_EQ(icon->x1 - icon->x0, 26);
        EXPECT_FLOAT_EQ(icon->y1 - icon->y0, 18);
        ASSERT_TRUE(rv.hover(f, "##p2_memcard", draw));
        EXPECT_TRUE(rv.showed(c.tooltip)) << rv.shown;
        // Drops the calls made while drawing and hovering, so what is left comes from the click.
        rv.net.calls.clear();
        ASSERT_TRUE(f.click_probe("##p2_memcard", draw));
        std::vector<std::string> clicks;
        // The frames of the click still make the upkeep call, so it is filtered out. Calls are
        // gathered by name and not in the order made, which is enough as no case expects more than
        // one.
        for (const char* slot : {"set_guest_memcards", "offer_memcard"})
            for (const std::string& call : rv.net.calls_of(slot))
                if (call != "offer_memcard(1, -1)") clicks.push_back(call);
        EXPECT_EQ(clicks, c.click[0] ? Calls{c.click} : Calls{});
    }
}

// The host drags Bob's handle onto the free P3 row.
TEST(RoomRows, DraggingAHandleMovesTheMember) {
    RoomVisit rv;
    rv.net.ints["room_seats"] = 3;
    rv.two_seated();
    LauncherFrames f;
    auto draw = rv.room(f);
    f.frames(3, draw);
    const QuiProbeRect* handle = f.probe("P2/##member_drag_handle");
    const QuiProbeRect* target = f.probe("P3/##member_row_drop");
    ASSERT_TRUE(handle && target);
    // Start and end are worked out before the drag begins, so the path stays fixed however the
    // rows are drawn while it runs.
    const float hx = (handle->x0 + handle->x1) / 2, hy = (handle->y0 + handle->y1) / 2;
    const float tx = target->x0 + 200, ty = (target->y0 + target->y1) / 2;
    f.mouse_move(hx, hy);
    f.frame(draw);
    f.mouse_button(0, true);
    f.frame(draw);
    // Six equal steps with the button held and a frame after each, so the drag is seen as movement
    // over time. Step 3 is halfway, and step 6 lands exactly on the target before the release.
    for (int i = 1; i <= 6; i++) {
        f.mouse_move(hx + (tx - hx) * i / 6, hy + (ty - hy) * i / 6);
        f.frame(draw);
    }
    EXPECT_TRUE(rv.showed("Bob")) << "the drag preview";
    f.mouse_button(0, false);
    f.frames(2, draw);
    // Slots count from 0: the row labelled P2 is 1 and P3 is 2. Exactly one call is allowed, so
    // the release must not repeat the move.
    EXPECT_EQ(rv.net.calls_of("move_member"), Calls{"move_member(1, 2)"});

    // A guest cannot drag the host's row: nothing moves.
    RoomVisit guest(false);
    guest.net.ints["room_seats"] = 3;
    guest.two_seated(false);
    LauncherFrames g;
    auto gdraw = guest.room(g);
    g.frames(3, gdraw);
    // The pointers are looked up again in the guest's own frames; those found earlier describe the
    // host's window.
    handle = g.probe("P1/##member_drag_handle");
    target = g.probe("P3/##member_row_drop");
    ASSERT_TRUE(handle && target);
    g.mouse_move((handle->x0 + handle->x1) / 2, (handle->y0 + handle->y1) / 2);
    g.frame(gdraw);
    g.mouse_button(0, true);
    g.frame(gdraw);
    g.mouse_move(target->x0 + 200, (target->y0 + target->y1) / 2);
    g.frames(3, gdraw);
    g.mouse_button(0, false);
    g.frames(2, gdraw);
    // Counts cannot be negative, so a sum of 0 means that none of the three seat-changing calls
    // was made.
    EXPECT_EQ(guest.net.count("move_member") + guest.net.count("move_self") + guest.net.count("request_swap"), 0);
}

TEST(RoomSwap, KeepMySeatDeclinesForThirtySeconds) {
    RoomVisit rv;
    rv.two_seated();
    LauncherFrames f(1100, 620, nullptr, nullptr, 0);
    auto draw = rv.room(f);
    f.frames(2, draw);
    // The test provider answers in three parts: a request is pending, the name of the player
    // asking, and through the ".out" entry their seat counted from 0. Seat 1 is therefore shown as
    // P2.
    rv.net.ints["swap_request_pending"] = 1;
    rv.net.texts["swap_request_pending"] = "Bob";
    rv.net.ints["swap_request_pending.out"] = 1;
    f.frames(3, draw);
    EXPECT_TRUE(rv.showed("Bob wants to swap seats with you.")) << rv.shown;
    EXPECT_TRUE(rv.showed("They are in P2; you would move there."));
    // Starts the window at a known time, so that 10000 falls inside its 30000 ms and 31000 falls
    // after it.
    f.set_clock_ms(0);
    ASSERT_TRUE(f.click_probe("swap/Keep my seat", draw));
    EXPECT_EQ(rv.net.calls_of("answer_swap"), Calls{"answer_swap(0)"});
    EXPECT_EQ(qui_swap_decline_until(), (uint64_t)f.clock_ms() + 30000);

    // A request 10 s later is declined without asking.
    rv.net.calls.clear();
    f.set_clock_ms(10000);
    f.frame(draw);
    EXPECT_FALSE(rv.showed("wants to swap seats")) << rv.shown;
    const Calls answers = rv.net.calls_of("answer_swap");
    ASSERT_FALSE(answers.empty());
    // The provider keeps reporting the request, so the number of answers is left open. What
    // matters is that there is at least one and that none of them accepts.
    for (const std::string& a : answers) EXPECT_EQ(a, "answer_swap(0)");
    rv.net.ints["swap_request_pending"] = 0;
    f.set_clock_ms(10000);
    f.frame(draw);
    // About 20 of the 30 seconds are left at this point, and the second under way is counted as
    // well, hence 21.
    EXPECT_TRUE(rv.showed("Declining seat requests for another 21 s.")) << rv.shown;

    // Past the window the question is asked again, and Swap accepts.
    rv.net.ints["swap_request_pending"] = 1;
    rv.net.calls.clear();
    f.set_clock_ms(31000);
    f.frames(3, draw);
    EXPECT_TRUE(rv.showed("Bob wants to swap seats with you.")) << rv.shown;
    EXPECT_FALSE(rv.showed("Declining seat requests"));
    // The list was cleared just before the clock moved, so 0 shows that automatic declining ended
    // with the window and that the question now waits for a click.
    EXPECT_EQ(rv.net.count("answer_swap"), 0);
    ASSERT_TRUE(f.click_probe("swap/Swap", draw));
    EXPECT_EQ(rv.net.calls_of("answer_swap"), Calls{"answer_swap(1)"});
}

TEST(RoomSwap, QuestionTextsAndTheOwnRequest) {
    // seat is the asking player's slot and base the first spectator slot, where 0 means there are
    // no spectator seats. Seat 3 with base 2 is 3 - 2 + 1, so S2; seat 1 with base 2 is still P2;
    // seat 0 with base 0 is P1 and not a spectator. Seat -1 is unknown, and the second sentence is
    // dropped.
    struct Case {
        const char* name;
        int seat, base;
        const char* first;
        const char* second;  // "" for none
    } cases[] = {
        {"", -1, 0, "Another player wants to swap seats with you.", ""},
        {"Ann", 0, 0, "Ann wants to swap seats with you.", "They are in P1; you would move there."},
        {"Ann", 3, 2, "Ann wants to swap seats with you.",
         "They are watching from S2; you would move there and they would take your seat."},
        {"Ann", 1, 2, "Ann wants to swap seats with you.", "They are in P2; you would move there."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first);
        RoomVisit rv(false);
        rv.two_seated(false);
        rv.net.ints["swap_request_pending"] = 1;
        rv.net.texts["swap_request_pending"] = c.name;
        rv.net.ints["swap_request_pending.out"] = c.seat;
        rv.net.ints["spectator_slot"] = c.base;
        LauncherFrames f;
        auto draw = rv.room(f);
        f.frames(3, draw);
        EXPECT_TRUE(rv.showed(c.first)) << rv.shown;
        if (c.second[0]) {
            EXPECT_TRUE(rv.showed(c.second)) << rv.shown;
        }
        // Only matters for the case without a second sentence: there no part of the seat text may
        // appear. For the others the condition is false by itself.
        EXPECT_FALSE(rv.showed("They are") && !c.second[0]);
    }

    RoomVisit own(false);
    own.two_seated(false);
    LauncherFrames f;
    auto draw = own.room(f);
    // The result of one's own request is driven through three values: 1 is still waiting, -1 is
    // refused and 2 is accepted. A refusal stays on screen until OK is clicked, while an
    // acceptance needs no click.
    own.net.ints["swap_result"] = 1;
    f.frames(2, draw);
    EXPECT_TRUE(own.showed("Waiting for the other player to accept the seat swap\xE2\x80\xA6"));
    own.net.ints["swap_result"] = -1;
    f.frames(2, draw);
    EXPECT_TRUE(own.showed("That player kept their seat."));
    ASSERT_TRUE(f.click_probe("OK##swapres", draw));
    // At least one and not exactly one, because the test provider goes on reporting -1 after the
    // clear and the click takes more than one step.
    EXPECT_GE(own.net.count("clear_swap_result"), 1);
    own.net.calls.clear();
    own.net.ints["swap_result"] = 2;
    // A single frame after emptying the call list, which is what makes an exact count of 1
    // meaningful.
    f.frame(draw);
    EXPECT_EQ(own.net.count("clear_swap_result"), 1) << "an accepted swap is cleared at once";
}

TEST(RoomChat, PanelOrItsAbsence) {
    RoomVisit rv;
    rv.two_seated();
    LauncherFrames f;
    auto draw = rv.room(f);
    f.frames(2, draw);
    EXPECT_TRUE(rv.showed("CHAT"));
    EXPECT_TRUE(rv.showed("Say hello \xE2\x80\x94 everyone in the room sees this.")) << rv.shown;
    rv.net.set_rows<VintrelNetplayChatLine>("chat_at", "chat_count", {test_line(1, "Bob", "", "ready?")});
    f.frames(2, draw);
    EXPECT_TRUE(rv.showed("ready?"));

    // The entry is removed while a chat line is already showing, so the panel has to look at the
    // provider again during the visit and must not call the null entry.
    rv.net.ops.chat_at = nullptr;
    f.frames(2, draw);
    EXPECT_TRUE(rv.showed("This build does not have lobby chat.")) << rv.shown;
}

TEST(RoomPage, UpkeepAndLeaving) {
    RoomVisit rv;
    rv.two_seated();
    VintrelNetplayLaunch launch{};
    launch.valid = 1;
    // The launch data is in place before the first frame, yet the action must stay 0 until
    // poll_launch reports it. Valid data alone must not start a match.
    rv.net.add_row("check_launch", launch);
    LauncherFrames f;
    auto draw = rv.room(f);
    f.frame(draw);
    EXPECT_GE(rv.net.count("pump"), 1);
    EXPECT_EQ(rv.net.count("offer_memcard"), 0) << "not a PlayStation room";
    EXPECT_EQ(rv.m()->action, 0);
    rv.net.ints["poll_launch"] = 1;
    f.frame(draw);
    EXPECT_EQ(rv.m()->action, 1) << "a launch the provider reports is handed over";

    // The poll goes back to 0 together with in_room, so no second launch mixes with the leaving
    // state. The member table must give way to the message even though the member rows are still
    // set.
    rv.net.ints["in_room"] = 0;
    rv.net.ints["poll_launch"] = 0;
    f.frames(2, draw);
    EXPECT_TRUE(rv.showed("Leaving lobby\xE2\x80\xA6"));
    EXPECT_FALSE(rv.showed("PLAYERS"));
}

TEST(RoomFooter, LeaveSettingsAndMods) {
    RoomVisit rv;
    rv.two_seated();
    // A zeroed table is enough, since the Mods button depends on the pointer being set. The guest
    // visit further down leaves it unset and gets no button.
    ModPageOps mods{};
    rv.m()->desc.mods_ops = &mods;
    LauncherFrames f;
    auto draw = rv.footer(f);
    f.frames(2, draw);
    const QuiProbeRect* leave = f.probe("Leave Lobby");
    const QuiProbeRect* settings = f.probe("room/settings");
    const QuiProbeRect* mods_button = f.probe("room/mods");
    const QuiProbeRect* play = f.probe("##lobby_play");
    ASSERT_TRUE(leave && settings && mods_button && play);
    EXPECT_FLOAT_EQ(leave->x1 - leave->x0, 150);
    EXPECT_FLOAT_EQ(leave->y1 - leave->y0, 46);
    // Offsets include a gap of 10: 150 for Leave Lobby plus 10 gives 160, and another 130 for
    // Settings plus 10 gives 300. PLAY is placed from the right instead, ending at 1100 and so
    // starting at 890.
    EXPECT_FLOAT_EQ(settings->x0 - leave->x0, 160);
    EXPECT_FLOAT_EQ(mods_button->x0 - leave->x0, 300);
    EXPECT_FLOAT_EQ(settings->x1 - settings->x0, 130);
    EXPECT_FLOAT_EQ(play->x1, leave->x0 + 1100);
    EXPECT_FLOAT_EQ(play->x1 - play->x0, 210);
    EXPECT_TRUE(rv.showed("Settings"));
    EXPECT_TRUE(rv.showed("Mods"));

    ASSERT_TRUE(rv.hover(f, "room/settings", draw));
    EXPECT_TRUE(rv.showed("Room address, match settings, and the mod plan"));
    // Set to true first, so that the false checked after the click can only come from opening the
    // dialog.
    qui_room_settings_loaded = true;
    ASSERT_TRUE(f.click_probe("room/settings", draw));
    EXPECT_EQ(rv.m()->net.lobby_settings_open, 1);
    EXPECT_FALSE(qui_room_settings_loaded) << "the dialog reads the room's settings again";
    ASSERT_TRUE(f.click_probe("room/mods", draw));
    EXPECT_EQ(rv.m()->net.lobby_mods_open, 1);

    // Given values other than 0 so that leaving has something to reset. The two dialog flags are
    // still 1 from the clicks above, so a dialog left open must not survive the room either.
    rv.m()->net.in_lan_room = 1;
    rv.m()->net.room_seats = 2;
    ASSERT_TRUE(f.click_probe("Leave Lobby", draw));
    EXPECT_EQ(rv.net.count("leave_room"), 1);
    EXPECT_EQ(rv.m()->net.in_lan_room, 0);
    EXPECT_EQ(rv.m()->net.lobby_settings_open, 0);
    EXPECT_EQ(rv.m()->net.lobby_mods_open, 0);
    EXPECT_EQ(rv.m()->net.room_seats, 0);
    EXPECT_EQ(rv.m()->net.lobby_connect_requested, 0);
    EXPECT_EQ(rv.m()->page, QUI_PAGE_LOBBIES);

    // A guest sees Room Info, View Mods and the wait; no Mods without a Mods page provider.
    RoomVisit guest(false);
    guest.two_seated(false);
    LauncherFrames g;
    auto gdraw = guest.footer(g);
    g.frames(2, gdraw);
    EXPECT_TRUE(guest.showed("Room Info"));
    EXPECT_TRUE(guest.showed("Waiting for the host to start\xE2\x80\xA6"));
    EXPECT_EQ(g.probe("room/mods"), nullptr);
    // For a guest the button is not drawn at all, unlike the host's PLAY, which stays visible with
    // a reason when it cannot be used.
    EXPECT_EQ(g.probe("##lobby_play"), nullptr);
    ASSERT_TRUE(guest.hover(g, "room/settings", gdraw));
    EXPECT_TRUE(guest.showed("Room address and the settings the host chose"));
}

TEST(RoomFooter, PlayNeedsTwoReadyPlayers) {
    // The second and third cases differ only in the last argument of Bob's row, so the mods he
    // lacks are the one thing that holds PLAY back there.
    struct Case {
        std::vector<VintrelNetplayMember> members;
        const char* tooltip;  // null: enabled
    } cases[] = {
        {{test_member(0, "Nia", true, true)}, "Waiting for another player to join"},
        {{test_member(0, "Nia", true, true), test_member(1, "Bob", false, false, 20, false)},
         "Waiting for every player to install this lobby's mods"},
        {{test_member(0, "Nia", true, true), test_member(1, "Bob", false, false, 20)}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tooltip ? c.tooltip : "enabled");
        RoomVisit rv;
        rv.members(c.members);
        LauncherFrames f;
        auto draw = rv.footer(f);
        f.frames(2, draw);
        ASSERT_TRUE(rv.hover(f, "##lobby_play", draw));
        if (c.tooltip) {
            EXPECT_TRUE(rv.showed(c.tooltip)) << rv.shown;
        }
        // The click is also made when PLAY should be disabled: a tooltip with the reason is not
        // enough, the button must also send no start_match.
        ASSERT_TRUE(f.click_probe("##lobby_play", draw));
        EXPECT_EQ(rv.net.count("start_match"), c.tooltip ? 0 : 1);
        if (!c.tooltip) {
            // The status text in the model is set by the click itself, so the player sees a
            // response before a launch is reported.
            EXPECT_STREQ(rv.m()->net.status, "Starting match\xE2\x80\xA6");
        }
    }
}

}  // namespace
