// The moderation list on real files: what a hand-edited moderation.ini
// loads, how changes rewrite it (order, sections, the 512 cap), names and
// ids that would rewrite other entries, the blocked-id text and its upkeep
// with the server; and its faces: the player menu, the Ignored & Blocked
// dialog and the Report Message dialog.
#include "launcher/pages/lobby/moderation.h"
#include "launcher/pages/pages.h"
#include "lobby_fixture.h"
#include "support/launcher_files.h"
#include "support/temp_folder.h"
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// One row of the list as the public accessors report it, with equality so that whole lists can be
// compared in order. The kind is 0 for none, 1 for ignored and 2 for blocked.
struct Entry {
    std::string id, name;
    int kind;
    bool operator==(const Entry& o) const { return id == o.id && name == o.name && kind == o.kind; }
};

// Lets gtest print readable rows when a comparison fails; it sits in the same namespace as Entry
// because gtest finds it by argument-dependent lookup.
std::ostream& operator<<(std::ostream& os, const Entry& e) {
    return os << "{" << e.id << ", " << e.name << ", " << e.kind << "}";
}

// Copies the whole list out by index, so the result keeps list order, duplicates included. The
// buffers hold 39 and 63 characters plus the terminator, the limits the tests below check. A kind
// left at -1 would show that the accessor did not fill it.
std::vector<Entry> entries() {
    std::vector<Entry> out;
    for (int i = 0; i < qui_moderation_count(); i++) {
        char id[40], name[64];
        int kind = -1;
        EXPECT_TRUE(qui_moderation_entry(i, id, sizeof id, name, sizeof name, &kind));
        out.push_back({id, name, kind});
    }
    return out;
}

// A moderation list loaded from its own temporary folder; forgotten after.
struct ModerationFile {
    // Must be declared before path, whose initializer uses it. It is also destroyed only after the
    // destructor body below has run, so the folder name is still valid there.
    TempFolder dir{"moderation"};
    std::string path = dir.file("moderation.ini");
    // With no text, no file is written and the load finds an empty folder, which gives an empty
    // list. A pointer to an empty string would instead create an empty file.
    explicit ModerationFile(const std::string* text = nullptr) {
        if (text) put_file(path, *text);
        qui_moderation_load(dir.path().c_str());
    }
    // The list is global to the process and outlives this object. Loading from a folder that does
    // not exist empties it, so entries do not leak into the next test.
    ~ModerationFile() { qui_moderation_load((dir.path() + "/gone").c_str()); }
    std::string text() const { return slurp(path); }
    // The file's entry lines (not comments, blanks or section headers).
    std::vector<std::string> entry_lines() const {
        std::vector<std::string> out;
        std::istringstream in(text());
        std::string line;
        // Splits on newlines only, so a carriage return kept inside a name would stay in the line
        // and fail the comparison.
        while (std::getline(in, line))
            if (!line.empty() && line[0] != '#' && line[0] != '[') out.push_back(line);
        return out;
    }
};

// Compared byte for byte with what a save writes, so any change to the launcher's header text has
// to be made here as well.
const char kHeader[] =
    "# Players you have chosen not to hear from, or not to meet.\n#\n"
    "# The key on the left is an opaque account id from the lobby server.\n"
    "# The name on the right is only a LABEL, so this file is readable --\n"
    "# it is never matched on, and it is whatever the player was last\n"
    "# called. Renaming does not escape this list, and nobody inherits an\n"
    "# entry by taking a name.\n#\n"
    "#   [ignored]  their chat is hidden\n"
    "#   [blocked]  hidden everywhere, and the matchmaker is asked not to\n"
    "#              pair you\n#\n"
    "# Written by the launcher; safe to edit by hand while it is closed.\n";

}  // namespace

TEST(ModerationList, ReadingRules) {
    // Ids one character below and exactly at the size of a 40-byte buffer, which needs one byte
    // for the terminator, and a name well over the 63 characters that are kept.
    const std::string id39(39, 'k'), id40(40, 'q'), long_name(80, 'n');
    struct Case {
        const char* name;
        std::string file;
        std::vector<Entry> want;
    } cases[] = {
        {"entries before any section and under an unknown one are skipped",
         "early = Before\n[other]\nx1 = Other\n[ignored]\na1 = Ann\n[Ignored]\nx2 = Case\n",
         {{"a1", "Ann", 1}}},
        {"blanks around the id, the '=' and after the name go",
         "[ignored]\n \t  a1   =   Ann Lee  \t \n", {{"a1", "Ann Lee", 1}}},
        {"CRLF lines, comments and blank lines",
         "# note\r\n; other note\r\n\r\n[blocked]\r\nb1 = Bob\r\n  # indented comment\r\n[ignored]\r\na1\r\n",
         {{"b1", "Bob", 2}, {"a1", "", 1}}},
        {"empty and 40-character ids are skipped, 39 kept, names cut to 63",
         "[blocked]\n= nobody\n" + id40 + " = Long\n" + id39 + " = " + long_name + "\n",
         {{id39, std::string(63, 'n'), 2}}},
        {"the name is everything after the first '='", "[ignored]\na1 = x = y\n", {{"a1", "x = y", 1}}},
        {"duplicates are kept; lookups find the first", "[ignored]\na1 = First\n[blocked]\na1 = Second\n",
         {{"a1", "First", 1}, {"a1", "Second", 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModerationFile f(&c.file);
        EXPECT_EQ(entries(), c.want);
    }
    // With the same id in both sections the first entry decides: a1 is ignored, so it counts as
    // muted but not as blocked, although a later line blocks it.
    std::string dup = "[ignored]\na1 = First\n[blocked]\na1 = Second\n";
    ModerationFile f(&dup);
    EXPECT_EQ(qui_moderation_kind("a1"), 1);
    EXPECT_FALSE(qui_moderation_is_blocked("a1"));
    EXPECT_TRUE(qui_moderation_is_muted("a1"));
    EXPECT_EQ(qui_moderation_find(""), nullptr);
    EXPECT_EQ(qui_moderation_find(nullptr), nullptr);
    EXPECT_EQ(qui_moderation_kind("zz"), 0);
}

TEST(ModerationList, LoadStopsAt512AndAFullListRefusesNewEntries) {
    std::string text = "[blocked]\n";
    // Ids run from id0 to id599, so with a limit of 512 the last one loaded is id511 and id512 is
    // the first one dropped.
    for (int i = 0; i < 600; i++) text += "id" + std::to_string(i) + " = P\n";
    ModerationFile f(&text);
    ASSERT_EQ(qui_moderation_count(), QUI_MODERATION_MAX);
    EXPECT_TRUE(qui_moderation_is_blocked("id511"));
    EXPECT_FALSE(qui_moderation_is_blocked("id512"));
    qui_moderation_set("new", "N", QUI_MOD_IGNORED);
    EXPECT_EQ(qui_moderation_count(), QUI_MODERATION_MAX);
    EXPECT_EQ(qui_moderation_kind("new"), 0);
    // The file still holds all 600 lines, which shows that neither the load nor the refused entry
    // wrote the shortened list back.
    EXPECT_EQ(f.text(), text) << "a refused entry saves nothing";
    // The limit applies to new ids only: id3 already has a slot, so its kind can change while the
    // list is full.
    qui_moderation_set("id3", "Renamed", QUI_MOD_IGNORED);
    EXPECT_EQ(qui_moderation_kind("id3"), 1) << "a listed id still changes";
}

TEST(ModerationList, ChangesRewriteTheWholeFile) {
    ModerationFile f;
    qui_moderation_set("a1", "Ann", QUI_MOD_IGNORED);
    qui_moderation_set("b1", "Bob", QUI_MOD_IGNORED);
    qui_moderation_set("c1", "Cy", QUI_MOD_BLOCKED);
    EXPECT_EQ(f.text(), std::string(kHeader) + "\n[ignored]\na1 = Ann\nb1 = Bob\n\n[blocked]\nc1 = Cy\n");

    // Blocking an ignored account moves it to [blocked]; a name given
    // replaces the label, none keeps it.
    qui_moderation_set("b1", nullptr, QUI_MOD_BLOCKED);
    // b1 now comes before c1 because it kept its place in the list, slot 1 ahead of slot 2. Within
    // a section the file follows list order, not the order in which players were blocked.
    EXPECT_EQ(f.text(), std::string(kHeader) + "\n[ignored]\na1 = Ann\n\n[blocked]\nb1 = Bob\nc1 = Cy\n");
    qui_moderation_set("b1", "Bobby", QUI_MOD_BLOCKED);
    EXPECT_EQ(entries()[1], (Entry{"b1", "Bobby", 2}));

    // Removing the first of three puts the former third first.
    qui_moderation_set("a1", nullptr, QUI_MOD_NONE);
    // The last entry fills the freed slot instead of the rest moving down: a1, b1, c1 becomes c1,
    // b1. Code that removes entries while walking the list by index has to allow for this.
    EXPECT_EQ(entries(), (std::vector<Entry>{{"c1", "Cy", 2}, {"b1", "Bobby", 2}}));
    EXPECT_EQ(f.text(), std::string(kHeader) + "\n[blocked]\nc1 = Cy\nb1 = Bobby\n") << "an empty section is left out";

    // What was written reads back the same.
    std::vector<Entry> before = entries();
    // Order survives here because both entries share a section. The file groups ignored before
    // blocked, so a list that mixes the two kinds can come back in a different order.
    qui_moderation_load(f.dir.path().c_str());
    EXPECT_EQ(entries(), before);

    // A 40-character id keeps its first 39; removing an unknown id writes nothing.
    qui_moderation_set(std::string(40, 'z').c_str(), "Zed", QUI_MOD_IGNORED);
    EXPECT_EQ(qui_moderation_kind(std::string(39, 'z').c_str()), 1);
    // The text is kept and the file deleted, so that a save made by either of the next two calls
    // would be seen as a new file. The explicit save afterwards must then rebuild exactly the same
    // text from memory.
    std::string written = f.text();
    remove(f.path.c_str());
    qui_moderation_set("nobody", nullptr, QUI_MOD_NONE);
    qui_moderation_set("", "X", QUI_MOD_BLOCKED);
    EXPECT_EQ(slurp(f.path), "") << "no change, no file";
    EXPECT_EQ(qui_moderation_save(), 0);
    EXPECT_EQ(f.text(), written);
}

// A failed write does not undo the change: the block applies in memory for the session, and only
// an explicit save reports the failure, as -1.
TEST(ModerationList, ASaveThatCannotWriteFailsAndTheListStillHolds) {
    TempFolder dir("moderation_ro");
    qui_moderation_load((dir.path() + "/missing/folder").c_str());
    qui_moderation_set("a1", "Ann", QUI_MOD_BLOCKED);
    EXPECT_TRUE(qui_moderation_is_blocked("a1"));
    EXPECT_EQ(qui_moderation_save(), -1);
    // There is no ModerationFile here to reset the global list, so it is done by hand. The checks
    // above are all EXPECT, which do not return early, so this line is always reached.
    qui_moderation_load((dir.path() + "/gone").c_str());
}

// Another player's name is outside text: it must not add lines, sections
// or entries to the file. Ids that could not read back the same are refused.
TEST(ModerationList, NamesAndIdsCannotRewriteTheFile) {
    struct NameCase {
        const char* name;
        const char* label;  // what the list and the file keep
    } names[] = {
        {"x\n[ignored]\ny = z", "x [ignored] y = z"},
        {"a\rb", "a b"},
        {"p\r\n[blocked]", "p  [blocked]"},
        {"  padded\t", "padded"},
    };
    // Each carriage return or line feed becomes one space, which is why "\r\n" leaves two, and
    // blanks at the ends are trimmed. A second entry follows the odd name, so a forged line or
    // section would show up as an extra line or a wrong kind after the reload.
    for (const NameCase& c : names) {
        SCOPED_TRACE(c.label);
        ModerationFile f;
        qui_moderation_set("other", c.name, QUI_MOD_IGNORED);
        qui_moderation_set("victim", "V", QUI_MOD_BLOCKED);
        EXPECT_EQ(f.entry_lines(), (std::vector<std::string>{std::string("other = ") + c.label, "victim = V"}));
        std::vector<Entry> before = entries();
        EXPECT_EQ(before[0].name, c.label);
        qui_moderation_load(f.dir.path().c_str());
        EXPECT_EQ(entries(), before);
        EXPECT_TRUE(qui_moderation_is_blocked("victim"));
    }

    // Each of these would read back differently: '=' ends the key, ';' separates ids in the
    // blocked-id text, line breaks split the entry, a leading '#', ';' or '[' makes the line a
    // comment or a section, and outer blanks are trimmed.
    const char* refused[] = {"a=b", "a;b", "a\rb", "a\nb", "#a", ";a", "[a", " a", "a ", "\ta", "a\t"};
    for (const char* id : refused) {
        // PrintToString escapes control characters, so the ids holding tabs and line breaks can be
        // told apart in a failure message.
        SCOPED_TRACE(testing::PrintToString(std::string(id)));
        ModerationFile f;
        qui_moderation_set(id, "Name", QUI_MOD_BLOCKED);
        EXPECT_EQ(qui_moderation_count(), 0);
        EXPECT_FALSE(qui_moderation_id_storable(id));
        EXPECT_EQ(slurp(f.path), "");
    }
    // '#' and '[' matter only at the start of a line, and a blank inside an id is not trimmed, so
    // these read back unchanged.
    for (const char* id : {"a#b", "a[b]", "tok_123-xyz", "a b"}) EXPECT_TRUE(qui_moderation_id_storable(id)) << id;
}

TEST(ModerationList, BlockedIdsJoinAndReportTheFullLength) {
    ModerationFile f;
    qui_moderation_set("aa", "", QUI_MOD_BLOCKED);
    // An ignored id placed between blocked ones, to show that it is skipped without leaving an
    // empty place between separators.
    qui_moderation_set("ig", "", QUI_MOD_IGNORED);
    qui_moderation_set("bb", "", QUI_MOD_BLOCKED);
    qui_moderation_set("cc", "", QUI_MOD_BLOCKED);
    struct Case {
        size_t size;
        const char* text;
    } cases[] = {{64, "aa;bb;cc"}, {9, "aa;bb;cc"}, {8, "aa;bb"}, {6, "aa;bb"}, {5, "aa"}, {2, ""}, {1, ""}};
    // The size includes the terminator, and an id that does not fit is left out whole with its
    // separator. "aa;bb;cc" needs 9 bytes; with 8 the text stops at "aa;bb", and with 5 it is
    // "aa", not "aa;b". The result is 8 each time, so a caller can tell that the text was cut by
    // comparing it with the size.
    for (const Case& c : cases) {
        char buf[64];
        // Filled with a non-zero byte so that a terminator left out would show, above all in the
        // cases that expect empty text.
        memset(buf, 'x', sizeof buf);
        EXPECT_EQ(qui_moderation_blocked_ids(buf, c.size), 8u) << c.size;
        EXPECT_STREQ(buf, c.text) << c.size;
    }
    // A null buffer of size 0 is a way to ask for the length alone.
    EXPECT_EQ(qui_moderation_blocked_ids(nullptr, 0), 8u);
}

// The blocked ids reach the server once per connection and again on each change.
TEST(ModerationList, BlocksSyncFollowsTheConnection) {
    LobbyVisit lv;
    QuiModel* m = lv.m();
    auto sent = [&] { return lv.net.calls_of("set_blocks"); };
    lv.net.ints["is_connected"] = 0;
    qui_blocks_sync(m);
    EXPECT_TRUE(sent().empty());
    lv.net.ints["is_connected"] = 1;
    qui_blocks_sync(m);
    qui_blocks_sync(m);
    EXPECT_EQ(sent(), (std::vector<std::string>{"set_blocks()"})) << "an empty list is sent as empty text";
    // Two changes before one sync make a single send, and it carries only the blocked id. The
    // second sync finds nothing new and stays quiet.
    qui_moderation_set("aa", "A", QUI_MOD_BLOCKED);
    qui_moderation_set("ig", "I", QUI_MOD_IGNORED);
    qui_blocks_sync(m);
    qui_blocks_sync(m);
    EXPECT_EQ(sent().back(), "set_blocks(aa)");
    EXPECT_EQ(sent().size(), 2u);
    // The list does not change in this step, so the third send can only come from the connection
    // going down and up again.
    lv.net.ints["is_connected"] = 0;
    qui_blocks_sync(m);
    lv.net.ints["is_connected"] = 1;
    qui_blocks_sync(m);
    EXPECT_EQ(sent().size(), 3u) << "sent again after a reconnection";
    qui_moderation_set("aa", nullptr, QUI_MOD_NONE);
    qui_blocks_sync(m);
    EXPECT_EQ(sent().back(), "set_blocks()") << "the last block removed";
    m->desc.lobby = 0;
    qui_moderation_set("bb", "B", QUI_MOD_BLOCKED);
    qui_blocks_sync(m);
    // The four sends so far are empty, aa, aa again after the reconnection, and empty. Blocking bb
    // with the lobby off must not add a fifth, even though the list changed and the connection is
    // up.
    EXPECT_EQ(sent().size(), 4u) << "nothing while netplay is not offered";
}

// The player menu on the PLAYERS ONLINE names: online mode only; Ignore,
// Block and their removal; the signed-out lines; the moderation dialog.
TEST(ModerationMenu, PlayerMenuOnPresenceNames) {
    for (int mode : {1, 2}) {
        SCOPED_TRACE(mode);
        LobbyVisit lv(mode);
        // The three rows cover the local player, a signed-in player, and a player with an empty
        // account id.
        lv.net.set_rows<VintrelNetplayOnlinePlayer>(
            "online_player_at", "online_player_count",
            {test_player("Me", "acc-me", true), test_player("Ann", "acc-ann"), test_player("Ghost", "")});
        LauncherFrames f;
        auto draw = lv.page(f, 1280, 720);
        f.frames(2, draw);
        const QuiProbeRect* ann = f.probe("online/name/1");
        if (mode == 1) {
            EXPECT_EQ(ann, nullptr) << "no presence column in LAN mode";
            continue;
        }
        ASSERT_NE(ann, nullptr);
        // Press and release go in separate frames because ImGui reads the mouse state once per
        // frame. The two frames after the release give the popup time to open and be drawn.
        auto right_click = [&](const QuiProbeRect* r) {
            f.mouse_move((r->x0 + r->x1) / 2, (r->y0 + r->y1) / 2);
            f.frame(draw);
            f.mouse_button(1, true);
            f.frame(draw);
            f.mouse_button(1, false);
            f.frames(2, draw);
        };
        right_click(ann);
        EXPECT_TRUE(lv.showed("Ignore Player")) << lv.shown;
        EXPECT_FALSE(lv.showed("Report Message...")) << "no message id on a presence row";
        ASSERT_TRUE(f.click_probe("##player_menu/Ignore Player", draw));
        EXPECT_EQ(qui_moderation_kind("acc-ann"), QUI_MOD_IGNORED);
        f.frames(2, draw);
        EXPECT_NE(lv.line_with("Ann").find("(ignored)"), std::string::npos) << lv.shown;

        // The probe is looked up again instead of reusing the earlier pointer, since the row has
        // been redrawn with its "(ignored)" mark.
        right_click(f.probe("online/name/1"));
        ASSERT_TRUE(f.click_probe("##player_menu/Block Player", draw));
        EXPECT_EQ(qui_moderation_kind("acc-ann"), QUI_MOD_BLOCKED);
        f.frames(2, draw);
        EXPECT_FALSE(lv.showed("Ann")) << "a blocked player leaves the list";
        // The test never calls the sync itself: drawing the page is enough to send the new block
        // to the server.
        EXPECT_EQ(lv.net.calls_of("set_blocks").back(), "set_blocks(acc-ann)");

        // Ghost is still name 2 although Ann is no longer drawn, so the number is the row's place
        // in the server's data, not its position on screen.
        right_click(f.probe("online/name/2"));
        EXPECT_TRUE(lv.showed("Signed-out players cannot be ignored:")) << lv.shown;
        EXPECT_TRUE(lv.showed("there is no account to remember."));
        EXPECT_FALSE(lv.showed("Block Player"));
        EXPECT_TRUE(lv.showed("Ghost"));
    }
}

// Outside online mode the menu does not open, even when asked to.
TEST(ModerationMenu, OfferedInOnlineModeOnly) {
    for (int mode : {0, 1, 2}) {
        LobbyVisit lv(mode);
        LauncherFrames f;
        f.frames(3, [&] {
            ImGui::Begin("##m");
            ImGui::Button("name");
            // Called in the same window as the menu, because ImGui derives a popup's id from the
            // current window's id stack; opened elsewhere, it would be a different popup. Asking
            // on every frame shows that the mode alone keeps the menu shut.
            ImGui::OpenPopup("##player_menu");
            qui_player_menu(lv.m(), f.theme(), "acc-ann", "Ann", nullptr);
            ImGui::End();
        });
        const std::string text = drawn_text();
        EXPECT_EQ(text.find("Ignore Player") != std::string::npos, mode == 2) << mode << ": " << text;
    }
}

TEST(ModerationMenu, ModerationDialogListsAndRemoves) {
    LobbyVisit lv;
    LauncherFrames f;
    auto draw = lv.page(f, 1280, 720);
    lv.m()->net.moderation_dialog_open = 1;
    f.frames(3, draw);
    EXPECT_TRUE(lv.showed("Nobody is ignored or blocked.")) << lv.shown;
    qui_moderation_set("a1", "", QUI_MOD_IGNORED);
    qui_moderation_set("b1", "Bob", QUI_MOD_BLOCKED);
    f.frames(2, draw);
    // An entry with an empty name is shown under a placeholder, so it still has a row that can be
    // removed.
    EXPECT_NE(lv.line_with("(unknown)").find("Ignored"), std::string::npos) << lv.shown;
    EXPECT_NE(lv.line_with("Bob").find("Blocked"), std::string::npos) << lv.shown;
    // The number is the row's index, so 0 is a1, the first entry added.
    ASSERT_TRUE(f.click_probe("##mod_list/Remove/0", draw));
    EXPECT_EQ(entries(), (std::vector<Entry>{{"b1", "Bob", 2}}));
    ASSERT_TRUE(f.click_probe("Ignored & Blocked/Close", draw));
    EXPECT_EQ(lv.m()->net.moderation_dialog_open, 0);
    f.frames(2, draw);
    // Bob is still on the list, so his name leaving the screen shows that the dialog itself is no
    // longer drawn.
    EXPECT_FALSE(lv.showed("Bob"));
}

// Report Message from a server chat line: the menu fills the dialog; a
// refused send keeps it open with its error; a sent one closes it.
TEST(ModerationMenu, ReportFromAChatLine) {
    LobbyVisit lv;
    lv.net.set_rows<VintrelNetplayChatLine>("server_chat_at", "server_chat_count",
                                            {test_line(7, "", "acc-x", "rude words")});
    LauncherFrames f;
    auto draw = lv.page(f, 1280, 720);
    f.frames(2, draw);
    // The name "?" is the first item of the log.
    ImGuiWindow* log = child_window("##chat_log");
    ASSERT_NE(log, nullptr);
    // CursorStartPos is where ImGui places a window's first item; the few pixels added put the
    // pointer inside the text instead of on its edge.
    const ImVec2 at(log->DC.CursorStartPos.x + 3, log->DC.CursorStartPos.y + 6);
    f.mouse_move(at.x, at.y);
    f.frame(draw);
    f.mouse_button(1, true);
    f.frame(draw);
    f.mouse_button(1, false);
    f.frames(2, draw);
    ASSERT_TRUE(f.click_probe("##player_menu/Report Message...", draw)) << lv.shown;
    QuiNetplayUi& n = lv.m()->net;
    // The 7 given to test_line comes back here as the message id M7. The empty sender name, drawn
    // as "?" in the log, is reported as "Player".
    EXPECT_STREQ(n.report_message_id, "M7");
    EXPECT_STREQ(n.report_sender, "Player");
    EXPECT_EQ(n.report_dialog_open, 1);

    // An index past the end of the reason table. Drawing the dialog must put it back to 0 before
    // Send can use it to pick a reason.
    n.report_reason = 9;
    lv.net.ints["report_chat"] = 1;
    f.frames(3, draw);
    EXPECT_EQ(n.report_reason, 0) << "a reason outside the table";
    ASSERT_TRUE(f.click_probe("Report Message/Send Report", draw));
    EXPECT_STREQ(n.report_error, "Could not send the report. Are you still connected?");
    EXPECT_EQ(n.report_dialog_open, 1);
    // Reason 0 goes out as the text "harassment", and the note left blank goes out as an empty
    // last argument.
    EXPECT_EQ(lv.net.calls_of("report_chat"), (std::vector<std::string>{"report_chat(*, 1, harassment, )"}));

    // Zero from report_chat means the report was accepted, and non-zero that it was refused. The
    // same dialog is used again without being reopened, so this also shows that a retry works
    // after a failure.
    lv.net.ints["report_chat"] = 0;
    snprintf(n.report_note, sizeof n.report_note, "again");
    n.report_reason = 4;
    f.frames(2, draw);
    ASSERT_TRUE(f.click_probe("Report Message/Send Report", draw));
    EXPECT_EQ(n.report_dialog_open, 0);
    EXPECT_STREQ(n.status, "Report sent to the moderation queue.");
    // Reason 4 maps to "spam", and the note is passed on as it stands in the field.
    EXPECT_EQ(lv.net.calls_of("report_chat").back(), "report_chat(*, 1, spam, again)");
}
