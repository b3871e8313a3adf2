// Automatch against the test netplay provider: the queue button, the
// ruleset dialog and the Match found offer with its countdown.
#include "room_entry_fixture.h"
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Value-initialises the row, so a field this does not set stays zero; snprintf cuts text that is
// too long and always ends it with a null. An empty label, caps or version gives the row that has
// nothing but an id.
VintrelNetplayRulesetRow ruleset(const char* id, const char* label, const char* caps, const char* version) {
    VintrelNetplayRulesetRow r{};
    snprintf(r.id, sizeof r.id, "%s", id);
    snprintf(r.label, sizeof r.label, "%s", label);
    snprintf(r.caps_summary, sizeof r.caps_summary, "%s", caps);
    snprintf(r.game_version, sizeof r.game_version, "%s", version);
    return r;
}

// Fixes the country and the queue label, so a test varies just the name, the countdown and the
// latency. The values go in raw: an empty name and a round trip of -1 are the rows the dialog has
// to word by itself.
VintrelNetplayMatchRow offer(const char* name, int seconds_left, int round_trip) {
    VintrelNetplayMatchRow r{};
    snprintf(r.opponent, sizeof r.opponent, "%s", name);
    snprintf(r.opponent_country, sizeof r.opponent_country, "NL");
    snprintf(r.label, sizeof r.label, "Ranked 1v1");
    r.seconds_left = seconds_left;
    r.round_trip = round_trip;
    return r;
}

}  // namespace

// Each row takes one way through the toggle: queued cancels, two rulesets open the dialog, one or
// none queue at once without naming a ruleset, and a refused queue reports why.
TEST(Automatch, ToggleCancelsOpensTheDialogOrQueues) {
    const struct {
        const char* what;
        bool queued;
        int rulesets;
        // Zero means queued. Both -1 and 3 count as refusals, so the sign of the result does not
        // matter.
        int queue_result;
        // What the provider answers when asked for the reason. Empty makes the toggle fall back to
        // its own general line.
        const char* error;
        // Expected.
        const char* calls;  // the automatch calls, in order
        bool dialog;
        // The status starts as "older", which tells untouched from cleared: cancelling and opening
        // the dialog leave it, a successful queue empties it, and a refusal replaces it.
        const char* status;
    } cases[] = {
        {"queued", true, 2, 0, "", "automatch_cancel()", false, "older"},
        {"two rulesets", false, 2, 0, "", "", true, "older"},
        {"one ruleset", false, 1, 0, "", "automatch_queue()", false, ""},
        {"none", false, 0, 0, "", "automatch_queue()", false, ""},
        {"refused with a reason", false, 1, -1, "Queue closed for maintenance", "automatch_queue() automatch_error()",
         false, "Queue closed for maintenance"},
        {"refused", false, 0, 3, "", "automatch_queue() automatch_error()", false,
         "Could not join the automatch queue."},
    };
    for (const auto& c : cases) {
        EntryVisit t;
        snprintf(t.m()->net.status, sizeof t.m()->net.status, "older");
        t.net.ints["ruleset_count"] = c.rulesets;
        t.net.ints["automatch_queue"] = c.queue_result;
        t.net.texts["automatch_error"] = c.error;
        // Drops whatever was recorded before the toggle, so the comparison covers this one call.
        t.net.calls.clear();
        qui_automatch_toggle(c.queued, &t.net.ops, t.m());
        std::string calls;
        // Keeps the automatch calls in order, joined by spaces, and leaves out others such as
        // reading the ruleset count. "automatch_queue() automatch_error()" therefore also proves
        // that the reason is asked for after the refusal.
        for (const std::string& call : t.net.calls)
            if (call.rfind("automatch_", 0) == 0) calls += (calls.empty() ? "" : " ") + call;
        EXPECT_EQ(calls, c.calls) << c.what;
        EXPECT_EQ(t.m()->net.automatch_dialog_open, c.dialog) << c.what;
        EXPECT_STREQ(t.m()->net.status, c.status) << c.what;
    }
}

TEST(Automatch, DialogListsRulesetsAndQueuesThePickedOne) {
    EntryVisit t;
    // Two rows make the toggle open the dialog instead of queueing. The second has just an id, to
    // test what the dialog shows in place of a label.
    t.net.set_rows("ruleset_at", "ruleset_count",
                   std::vector<VintrelNetplayRulesetRow>{ruleset("casual", "Casual", "Delay 4, no rollback", "1.2"),
                                                         ruleset("ranked-v2", "", "", "")});
    qui_automatch_toggle(false, &t.net.ops, t.m());
    t.frames();
    std::string shown = t.text();
    EXPECT_NE(shown.find("Pick a queue."), std::string::npos) << shown;
    EXPECT_NE(shown.find("Casual"), std::string::npos) << shown;
    EXPECT_NE(shown.find("Delay 4, no rollback"), std::string::npos) << shown;
    EXPECT_NE(shown.find("Release 1.2"), std::string::npos) << shown;
    EXPECT_NE(shown.find("ranked-v2"), std::string::npos) << "the id stands for an empty label";
    EXPECT_EQ(shown.find("This server has no automatch queues."), std::string::npos);
    const QuiProbeRect* button = t.f.probe("automatch.ruleset");
    ASSERT_NE(button, nullptr);
    EXPECT_FLOAT_EQ(button->x1 - button->x0, 280);
    EXPECT_FLOAT_EQ(button->y1 - button->y0, 34);
    ASSERT_TRUE(t.click("automatch.ruleset"));
    t.frames();
    // The provider gets the id "casual", not the label "Casual".
    EXPECT_EQ(t.net.calls_of("automatch_queue"), std::vector<std::string>{"automatch_queue(casual)"});
    EXPECT_EQ(t.m()->net.automatch_dialog_open, 0);
    EXPECT_FALSE(t.showed("Pick a queue.")) << t.shown;
}

TEST(Automatch, DialogWithoutRulesetsSaysSoAndCancels) {
    EntryVisit t;
    // Opened through the flag, because the toggle queues directly when there are no rulesets and
    // would not show this dialog.
    t.m()->net.automatch_dialog_open = 1;
    t.frames();
    EXPECT_TRUE(t.showed("This server has no automatch queues.")) << t.shown;
    ASSERT_TRUE(t.click("automatch.cancel"));
    t.frames();
    EXPECT_EQ(t.m()->net.automatch_dialog_open, 0);
    EXPECT_EQ(t.net.count("automatch_queue"), 0);
}

// Tests both sides of the limit: 6 seconds still has the text colour, 5 and 1 have the warning
// colour.
TEST(AutomatchMatchFound, CountdownTurnsAmberAtFiveSeconds) {
    const struct {
        int seconds;
        int role;
    } cases[] = {{6, QUI_COL_TEXT}, {5, QUI_COL_WARNING}, {1, QUI_COL_WARNING}};
    for (const auto& c : cases) {
        EntryVisit t;
        // State 2 is an offer to answer, state 3 an accepted one that waits for the opponent; the
        // dialog follows the provider's state on the next frames.
        t.net.ints["automatch_state"] = 2;
        t.net.add_row("automatch_match", offer("Bob", c.seconds, 42));
        t.frames();
        const std::string line = "Auto-declines in " + std::to_string(c.seconds) + "s";
        EXPECT_TRUE(t.showed(line)) << t.shown;
        EXPECT_TRUE(t.showed("Queue: Ranked 1v1"));
        EXPECT_TRUE(t.showed("Estimated latency: ~42 ms"));
        const std::set<ImU32> drawn = t.colours("match_found.countdown");
        EXPECT_EQ(drawn.count(t.theme_colour(c.role)), 1u) << c.seconds;
        // The other colour must be missing too, or a countdown drawn in both would pass.
        EXPECT_EQ(drawn.count(t.theme_colour(c.role == QUI_COL_TEXT ? QUI_COL_WARNING : QUI_COL_TEXT)), 0u)
            << c.seconds;
    }
}

TEST(AutomatchMatchFound, AcceptDeclineAndTheWaitingState) {
    EntryVisit t;
    t.net.ints["automatch_state"] = 2;
    // No name and a round trip of -1: the dialog says "Opponent" and "unknown" instead of an empty
    // name or "~-1 ms".
    t.net.add_row("automatch_match", offer("", 20, -1));
    t.frames();
    EXPECT_TRUE(t.showed("Opponent")) << t.shown;
    EXPECT_TRUE(t.showed("Estimated latency: unknown"));
    ASSERT_TRUE(t.click("match_found.accept"));
    // Accepting does not close the offer by itself. The provider still reports state 2, so Decline
    // can be clicked next; the two clicks send 1 and 0.
    ASSERT_TRUE(t.click("match_found.decline"));
    EXPECT_EQ(t.net.calls_of("automatch_accept"),
              (std::vector<std::string>{"automatch_accept(1)", "automatch_accept(0)"}));

    t.net.ints["automatch_state"] = 3;
    t.frames();
    EXPECT_TRUE(t.showed("Waiting for the other player to accept...")) << t.shown;
    EXPECT_FALSE(t.showed("Auto-declines"));
    EXPECT_EQ(t.f.probe("match_found.accept"), nullptr);

    // Empties the rows first, so that Bob's offer replaces the nameless one rather than joining
    // it.
    t.net.rows["automatch_match"] = {};
    t.net.add_row("automatch_match", offer("Bob", 20, 10));
    t.frames();
    EXPECT_TRUE(t.showed("Waiting for Bob to accept...")) << t.shown;
}

// Walks the state through 1, 2, 4 and 2 again. match_found_shown remembers that the popup was
// opened for the current offer, and it must return to 0 when the state leaves the offer, or the
// next one would not open.
TEST(AutomatchMatchFound, OpensOncePerOfferAndClosesWithTheState) {
    EntryVisit t;
    t.net.ints["automatch_state"] = 1;
    t.frames();
    EXPECT_EQ(t.m()->net.match_found_shown, 0);
    EXPECT_FALSE(t.showed("An opponent is ready."));
    t.net.ints["automatch_state"] = 2;
    // Several frames in the same state, with no match row: the popup opens and stays without
    // details or a countdown.
    t.frames(3);
    EXPECT_EQ(t.m()->net.match_found_shown, 1);
    EXPECT_TRUE(t.showed("An opponent is ready.")) << "no row: " << t.shown;
    EXPECT_FALSE(t.showed("Auto-declines"));
    t.net.ints["automatch_state"] = 4;
    t.frames();
    EXPECT_EQ(t.m()->net.match_found_shown, 0);
    EXPECT_FALSE(t.showed("An opponent is ready.")) << t.shown;
    // The popup must really leave ImGui's stack; clearing the flag alone would leave it open over
    // the page.
    EXPECT_EQ(GImGui->OpenPopupStack.Size, 0);
    // The next offer opens it again.
    t.net.ints["automatch_state"] = 2;
    t.frames();
    EXPECT_TRUE(t.showed("An opponent is ready.")) << t.shown;
    // Without the state operation nothing is offered.
    t.net.ops.automatch_state = nullptr;
    // The stored state is still 2, so it is the null operation alone that closes the popup.
    t.frames();
    EXPECT_FALSE(t.showed("An opponent is ready.")) << t.shown;
}
