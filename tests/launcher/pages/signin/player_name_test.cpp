// The Player Name dialog's Save and Cancel against the test netplay
// provider: the stored name, the Host Lobby name and the refusals.
#include "frame_fixture.h"
#include "lobby_fixture.h"
#include "launcher/page_ids.h"
#include "launcher/pages/pages.h"
#include "launcher/pages/signin/player_name_rules.h"
#include "support/launcher_providers.h"
#include "ui/imgui_compat.h"
#include <gtest/gtest.h>
#include <cstdio>

namespace {

// Runs the name dialog's rules against a fake netplay provider, some tests by direct calls and
// others by drawn frames with clicks on probed buttons. A visit joins a frame fixture's model to
// the fake, whose answer tables (ints, texts) are set before an action and whose call log is read
// after it. The usual path is a stored name, an opened dialog, an edited field and a save or
// cancel, followed by checks on the model's name, error text and open flag. The model holds the
// address of the visit's own fake, so a visit has to stay where it was built.
struct NameVisit {
    FrameVisit v;
    FakeNetplay net;
    NameVisit() {
        v.m->desc.netplay = &net.ops;
        v.m->desc.lobby = 1;
    }
    QuiModel* m() { return v.m.get(); }
    void stored(const char* name) { snprintf(m()->block.player_name, sizeof m()->block.player_name, "%s", name); }
    void room(const char* name) { snprintf(m()->net.host_room_name, sizeof m()->net.host_room_name, "%s", name); }
    // Opens before it types: opening fills the edit field itself, so text written earlier would be
    // lost.
    bool save(const char* typed) {
        qui_player_name_dialog_open(m());
        snprintf(m()->net.name_edit, sizeof m()->net.name_edit, "%s", typed);
        return qui_player_name_save(m());
    }
};

}  // namespace

TEST(PlayerName, RenameCarriesTheDefaultLobbyNameOnly) {
    // With "Ann" stored, "Ann's Lobby" counts as the default name and follows the rename, an empty
    // name gets the new default, and any other text is the player's own and stays.
    const struct {
        const char* room_before;
        const char* room_after;
    } cases[] = {
        {"Ann's Lobby", "Bob's Lobby"},
        {"", "Bob's Lobby"},
        {"Friday league", "Friday league"},
    };
    for (const auto& c : cases) {
        // A fresh visit for each row keeps names and logged calls from one case out of the next.
        NameVisit t;
        t.stored("Ann");
        t.room(c.room_before);
        EXPECT_TRUE(t.save("Bob")) << c.room_before;
        EXPECT_STREQ(t.m()->block.player_name, "Bob");
        EXPECT_STREQ(t.m()->net.host_room_name, c.room_after) << c.room_before;
        EXPECT_EQ(t.m()->net.name_dialog_open, 0);
        EXPECT_EQ(t.net.calls_of("set_player_name").back(), "set_player_name(Bob)");
    }
}

TEST(PlayerName, RefusedNamesKeepTheDialogAndTheOldName) {
    NameVisit filtered;
    filtered.stored("Ann");
    // A nonzero answer from the filter refuses the name before the stored one is touched.
    filtered.net.ints["chat_text_filtered"] = 1;
    EXPECT_FALSE(filtered.save("Bad"));
    EXPECT_STREQ(filtered.m()->block.player_name, "Ann");
    EXPECT_STREQ(filtered.m()->net.name_error, "That name can't be used. Please pick another one.");
    EXPECT_EQ(filtered.m()->net.name_dialog_open, 1);

    NameVisit handle;
    handle.stored("Ann");
    // Status 2 is signed in, so the save goes to set_handle. Its -1 is a refusal, shown with the
    // same words as a filtered name, and the log proves that set_player_name was not reached.
    handle.net.ints["account_status"] = 2;
    handle.net.texts["account_handle"] = "annie";
    handle.net.ints["set_handle"] = -1;
    EXPECT_FALSE(handle.save("Taken"));
    EXPECT_STREQ(handle.m()->net.name_error, "That name can't be used. Please pick another one.");
    EXPECT_EQ(handle.m()->net.name_dialog_open, 1);
    EXPECT_EQ(handle.net.count("set_player_name"), 0);
}

TEST(PlayerName, SignedInSavesTheHandleAndLeavesTheStoredName) {
    NameVisit t;
    t.stored("Ann");
    t.net.ints["account_status"] = 2;
    t.net.texts["account_handle"] = "annie";
    // Opened here by hand to see what the field starts with; save() opens the dialog a second time
    // and types over it.
    qui_player_name_dialog_open(t.m());
    EXPECT_STREQ(t.m()->net.name_edit, "annie") << "the field starts with the handle";
    EXPECT_TRUE(t.save("annie2"));
    EXPECT_EQ(t.net.calls_of("set_handle"), std::vector<std::string>{"set_handle(annie2)"});
    // The account's handle and the locally stored name are separate: saving the first leaves the
    // second at "Ann".
    EXPECT_STREQ(t.m()->block.player_name, "Ann");
}

TEST(PlayerName, CancelRestoresOrGoesBackToNetplayWithoutAName) {
    NameVisit named;
    named.stored("Ann");
    qui_player_name_dialog_open(named.m());
    snprintf(named.m()->net.name_edit, sizeof named.m()->net.name_edit, "Zed");
    // The page is set to the lobbies so that the last check can tell staying there from being sent
    // back to the mode page.
    qui_page_set(named.m(), QUI_PAGE_LOBBIES);
    qui_player_name_cancel(named.m());
    EXPECT_STREQ(named.m()->net.name_edit, "Ann");
    EXPECT_EQ(named.m()->page, QUI_PAGE_LOBBIES);

    // No name is stored in this visit, so Cancel can't restore one: it leaves the lobbies and
    // clears the auto-shown flag along with the open flag.
    NameVisit unnamed;
    unnamed.m()->net.name_dialog_auto_shown = 1;
    qui_page_set(unnamed.m(), QUI_PAGE_LOBBIES);
    qui_player_name_dialog_open(unnamed.m());
    qui_player_name_cancel(unnamed.m());
    EXPECT_EQ(unnamed.m()->page, QUI_PAGE_NETPLAY_MODE);
    EXPECT_EQ(unnamed.m()->net.name_dialog_auto_shown, 0);
    EXPECT_EQ(unnamed.m()->net.name_dialog_open, 0);
}

namespace {

// The returned function keeps the model pointer and a reference to the frames, so both must
// outlive it.
LauncherFrames::Draw dialog_frame(QuiModel* m, const LauncherFrames& f) {
    return [m, &f] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(f.width(), f.height()));
        ImGui::Begin("##dialog_host", nullptr, ImGuiWindowFlags_NoDecoration);
        qui_player_name_dialog(m, f.theme());
        ImGui::End();
    };
}

}  // namespace

TEST(PlayerNameDialog, FilteredNameShowsTheErrorAndStaysOpen) {
    NameVisit t;
    t.stored("Ann");
    t.net.ints["chat_text_filtered"] = 1;
    LauncherFrames f;
    auto draw = dialog_frame(t.m(), f);
    qui_player_name_dialog_open(t.m());
    f.frames(2, draw);
    ASSERT_TRUE(f.click_probe("player_name.save", draw));
    f.frames(1, draw);
    EXPECT_EQ(t.m()->net.name_dialog_open, 1);
    EXPECT_STREQ(t.m()->net.name_error, "That name can't be used. Please pick another one.");

    // The dialog is still open and its field still holds "Ann" from the opening, so lifting the
    // filter is enough for a second click to save.
    t.net.ints["chat_text_filtered"] = 0;
    ASSERT_TRUE(f.click_probe("player_name.save", draw));
    f.frames(2, draw);
    EXPECT_EQ(t.m()->net.name_dialog_open, 0);
    EXPECT_EQ(t.net.calls_of("set_player_name").back(), "set_player_name(Ann)");
}

TEST(PlayerNameDialog, SignInPanelStartsTheSignInAndReportsAFailure) {
    NameVisit t;
    t.stored("Ann");
    t.net.ints["signin_offered"] = 1;
    // An answer of 1 from signin_start is taken as a failure to start, which puts the error text
    // in the dialog.
    t.net.ints["signin_start"] = 1;
    LauncherFrames f;
    auto draw = dialog_frame(t.m(), f);
    qui_player_name_dialog_open(t.m());
    f.frames(2, draw);
    ASSERT_TRUE(f.click_probe("signin_panel.start", draw));
    f.frames(1, draw);
    EXPECT_EQ(t.net.count("signin_start"), 1);
    EXPECT_STREQ(t.m()->net.name_error, "Could not start the sign-in.");
}

// The dialog opens for typing: its field takes the keys at once.
TEST(PlayerName, FieldTakesTheKeyboardWhenTheDialogOpens) {
    NameVisit t;
    LauncherFrames f;
    auto draw = f.window(t.m());
    f.frames(2, draw);
    qui_player_name_dialog_open(t.m());
    // Emptied after the opening, so the final "Ann" can only have come from the keys sent below.
    t.m()->net.name_edit[0] = 0;
    f.frames(2, draw);
    f.text("Ann");
    f.frames(2, draw);
    EXPECT_STREQ(t.m()->net.name_edit, "Ann");
    EXPECT_TRUE(ImGui::GetIO().WantTextInput);
}

// While the lobby server has not answered a handle change the dialog keeps
// drawing, says it is saving and holds the name; each frame asks again
// until the answer closes the dialog or refuses the name.
TEST(PlayerNameDialog, HandleChangeWaitsWithoutHoldingTheFrames) {
    const struct {
        const char* what;
        int answer;
        bool closed;
    } cases[] = {{"changed", 0, true}, {"refused", -1, false}};
    for (const auto& c : cases) {
        NameVisit t;
        t.stored("Ann");
        t.net.ints["account_status"] = 2;
        t.net.texts["account_handle"] = "annie";
        // An answer of 1 means the server has not decided yet; the rows later switch it to 0
        // (changed) or -1 (refused).
        t.net.ints["set_handle"] = 1;
        LauncherFrames f;
        auto draw = dialog_frame(t.m(), f);
        qui_player_name_dialog_open(t.m());
        snprintf(t.m()->net.name_edit, sizeof t.m()->net.name_edit, "annie2");
        f.frames(2, draw);
        ASSERT_TRUE(f.click_probe("player_name.save", draw)) << c.what;
        f.frames(3, draw);
        EXPECT_EQ(t.m()->net.name_dialog_open, 1) << c.what;
        EXPECT_EQ(t.m()->net.name_saving, 1) << c.what;
        EXPECT_NE(drawn_text().find("Saving\xE2\x80\xA6"), std::string::npos) << c.what;
        // Three frames were drawn after the click, so at least three calls show that each frame
        // asks once more instead of one call blocking.
        const int asked = t.net.count("set_handle");
        EXPECT_GE(asked, 3) << c.what << ": asked again on each frame";
        f.text("x");  // the field is held while the change runs
        f.frames(2, draw);
        EXPECT_STREQ(t.m()->net.name_edit, "annie2") << c.what;
        // Had the field taken the "x", a later request would read set_handle(annie2x).
        for (const std::string& call : t.net.calls_of("set_handle")) EXPECT_EQ(call, "set_handle(annie2)") << c.what;

        t.net.ints["set_handle"] = c.answer;
        f.frames(2, draw);
        EXPECT_EQ(t.m()->net.name_saving, 0) << c.what;
        EXPECT_EQ(t.m()->net.name_dialog_open, c.closed ? 0 : 1) << c.what;
        EXPECT_STREQ(t.m()->net.name_error, c.closed ? "" : "That name can't be used. Please pick another one.")
            << c.what;
        // set_player_name follows only an accepted handle: one call for the changed row, none for
        // the refused one.
        EXPECT_EQ(t.net.count("set_player_name"), c.closed ? 1 : 0) << c.what;
    }
}
