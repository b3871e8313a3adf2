// The Mods page drawn headless over the real mod catalog: option widgets,
// the bulk switch and its rollback, the grouped feature list and its
// search, the load-error banner, package mode, removal, the author line,
// and the requests of a feature's files.
#include "mods_fixture.h"
#include "launcher/pages/mods/mods_rules.h"
#include "launcher/pages/pages.h"
#include "platform/opener.h"
#include "support/fake_zenity.h"
#include "support/launcher_files.h"
#include <SDL2/SDL.h>
#include <cstring>

namespace {

const std::string kDash = "\u2014";

// Kept outside OpenerSpy because the opener hook is a lambda without captures and has no other way
// to reach a list. It is shared by all tests here, so the spy empties it at the start.
std::vector<std::string>& opened() {
    static std::vector<std::string> list;
    return list;
}

// Records what reaches the desktop opener while it lives.
struct OpenerSpy {
    OpenerSpy() {
        opened().clear();
        qnet_opener_set([](const char* target) {
            opened().push_back(target);
            return 1;
        });
    }
    // Takes the hook away again, so later tests do not go on recording into the shared list.
    ~OpenerSpy() { qnet_opener_set(nullptr); }
};

// The texts go into the TOML as they are, so id and name must not hold quotes or backslashes, and
// extra must be whole lines.
std::string named_feature(const std::string& id, const std::string& name, const std::string& extra = "") {
    return "[[feature]]\nid = \"" + id + "\"\nname = \"" + name + "\"\n" + extra;
}

}  // namespace

TEST(ModsPage, IntegerFieldCommitsOnTheGridOnce) {
    ModsVisit t;
    // Range 2 to 10 in steps of 3, so the values that can be stored are 2, 5 and 8.
    t.add("p", "1", feature_table("f") + int_option("f", "n", 2, 10, 3, 2));
    t.open();
    t.frames();
    ASSERT_TRUE(t.click("##integer"));
    t.f->text("11");
    // A frame passes with the text typed but not entered. The single call expected below shows
    // that typing by itself commits nothing.
    t.frames(1);
    t.f->key_tap(SDL_SCANCODE_RETURN, t.draw());
    // The frames after Enter would expose a second commit as the field loses its focus.
    t.frames(3);
    // 11 is first clamped to 10 and then lowered to 8, the highest step of the grid within the
    // range.
    EXPECT_EQ(t.spy.calls, std::vector<std::string>{"set_option(p/f/n=8)"});
    char value[16];
    // Asks the catalog itself, so the value is known to be stored and not just sent.
    ASSERT_EQ(mod_option_copy("p", "f", "n", value, sizeof value), 1);
    EXPECT_STREQ(value, "8");

    // A step button commits at once, from the stored value.
    const QuiProbeRect* field = t.f->probe("##integer");
    ASSERT_NE(field, nullptr);
    // Four pixels in from the right edge falls on the last step button.
    t.f->click(field->x1 - 4, (field->y0 + field->y1) / 2, t.draw());  // "+"
    t.frames(2);
    EXPECT_EQ(t.spy.calls.back(), "set_option(p/f/n=8)") << "8 + 3 is clamped to 10, then snapped to 8";
    // The step buttons are squares as wide as the field is high. Going left by one height passes
    // "+", and 8 more pixels pass the gap and land on "-".
    t.f->click(field->x1 - field->y1 + field->y0 - 8, (field->y0 + field->y1) / 2, t.draw());  // "-"
    t.frames(2);
    // The stored value is still 8, so one step down gives 5, which is on the grid.
    EXPECT_EQ(t.spy.calls.back(), "set_option(p/f/n=5)");
}

TEST(ModsPage, BooleanIsTickedOnlyForExactTrueAndLockedOptionsSendNothing) {
    ModsVisit t;
    t.add("p", "1", feature_table("f") + bool_option("f", "b") + int_option("f", "n", 0, 9, 1, 0));
    t.open();
    // The spy's edit changes the row on its way to the page and not the stored option, which lets
    // the page meet a value such as "True".
    t.spy.option_edit = [](ModOptionRow* o) {
        if (strcmp(o->id, "b") == 0) snprintf(o->value, sizeof o->value, "True");
    };
    t.frames();
    ASSERT_TRUE(t.click("##boolean"));
    // Stops the test here if nothing was sent, since back() on an empty vector is undefined.
    ASSERT_FALSE(t.spy.calls.empty());
    EXPECT_EQ(t.spy.calls.back(), "set_option(p/f/b=true)") << "\"True\" showed unticked, so the click ticks it";

    t.spy.calls.clear();
    // Replaces the edit above, so the boolean shows its stored value again and both options are
    // locked.
    t.spy.option_edit = [](ModOptionRow* o) { o->disabled = 1; };
    t.frames();
    // A locked widget still has its probe, so the click is found and delivered; the proof is that
    // no call follows.
    ASSERT_TRUE(t.click("##boolean"));
    ASSERT_TRUE(t.click("##integer"));
    t.f->text("5");
    t.f->key_tap(SDL_SCANCODE_RETURN, t.draw());
    t.frames(2);
    EXPECT_TRUE(t.spy.calls.empty());
}

TEST(ModsPage, EnableAllRollsBackAtTheFirstRefusal) {
    ModsVisit t;
    const Bytes donor = bytes_of("DONR");
    // Feature c needs an owner ROM that nobody has chosen, so the catalog refuses to enable it
    // while a and b go through.
    t.add("p", "1", feature_table("a") + feature_table("b") + feature_table("c") +
                        owner_rom("c", "donor", "Donor", donor, "raw", true));
    t.open();
    ModFeatureRow row{};
    // The call list expected below depends on this order, with the refusing feature last.
    for (int i = 0; i < 3; i++) {
        ASSERT_TRUE(t.mods.ops.feature_row(nullptr, i, &row));
        EXPECT_STREQ(row.feature_id, std::string(1, (char)('a' + i)).c_str()) << "provider order";
    }
    t.frames();
    ASSERT_TRUE(t.click("Enable all"));
    // a and b are switched on, c is refused, and the two that changed are undone in reverse order.
    // c gets no undo because it did not change.
    EXPECT_EQ(t.spy.calls, (std::vector<std::string>{"set_feature_enabled(p/a=1)", "set_feature_enabled(p/b=1)",
                                                      "set_feature_enabled(p/c=1)", "set_feature_enabled(p/b=0)",
                                                      "set_feature_enabled(p/a=0)"}));
    EXPECT_EQ(t.status(), "Donor: Not selected " + kDash + " required before enabling");
    for (int i = 0; i < 3; i++) {
        ASSERT_TRUE(t.mods.ops.feature_row(nullptr, i, &row));
        EXPECT_EQ(row.enabled, 0) << row.feature_id;
    }

    // Rows already in the asked state are left alone.
    ASSERT_TRUE(t.mods.ops.set_feature_enabled(nullptr, "p", "a", 1));
    // Emptied after the direct switch above, so the list holds what the button sends.
    t.spy.calls.clear();
    ASSERT_TRUE(t.click("Disable all"));
    // b and c are off already, which leaves a single call for a.
    EXPECT_EQ(t.spy.calls, std::vector<std::string>{"set_feature_enabled(p/a=0)"});
    EXPECT_EQ(t.status(), "All mod features disabled. Changes apply on PLAY.");

    // A row that cannot be read stops it before any change.
    t.spy.calls.clear();
    t.mods.ops.feature_row = [](void*, int i, ModFeatureRow* r) {
        // Row 0 still reads well, so code that switched rows while reading them would have sent a
        // call for it before failing at row 1. The lambda cannot capture, so it finds the real
        // table through the current spy.
        return i == 1 ? 0 : ModsSpy::current()->real.feature_row(nullptr, i, r);
    };
    EXPECT_FALSE(qui_mods_enable_all(&t.m(), true));
    EXPECT_TRUE(t.spy.calls.empty());
}

TEST(ModsPage, FeatureListGroupsSortsAndSearches) {
    ModsVisit t;
    t.open();
    t.frames();
    EXPECT_TRUE(t.shown("No mod features installed."));
    EXPECT_TRUE(t.shown("Install or select a feature to configure it."));

    t.add("z", "1", feature_table("zoom", "group = \"Visuals\"\n") + feature_table("mute", "group = \"Audio\"\n"));
    t.add("a", "1", feature_table("zoom", "group = \"Visuals\"\n"));
    // Opened again because the packages were added after the first open read the empty root.
    t.open();
    t.frames();
    const QuiProbeRect *audio = t.f->probe("mod_group:Audio"), *visuals = t.f->probe("mod_group:Visuals");
    ASSERT_NE(audio, nullptr);
    ASSERT_NE(visuals, nullptr);
    // Groups are ordered by name: Visuals comes first in the provider's rows and in z's manifest,
    // yet Audio is drawn above it.
    EXPECT_LT(audio->y0, visuals->y0);
    // Provider order: a/zoom 0, z/zoom 1, z/mute 2; equal names sort by package id.
    const QuiProbeRect *az = t.f->probe("mod_feature:0"), *zz = t.f->probe("mod_feature:1"),
                       *mute = t.f->probe("mod_feature:2");
    ASSERT_TRUE(az && zz && mute);
    // Probe numbers are provider indexes, not places on the screen. From the top the rows read 2,
    // 0, 1.
    EXPECT_LT(mute->y0, az->y0);
    EXPECT_LT(az->y0, zz->y0);

    // A folded header hides its rows until a search forces it open.
    ASSERT_TRUE(t.click("mod_group:Audio"));
    t.frames();
    EXPECT_FALSE(t.shown("mod_feature:2"));
    snprintf(t.m().mods_search, sizeof t.m().mods_search, "MUTE");
    t.frames();
    // The search ignores case, as "MUTE" finds "mute", and it shows the row although its group is
    // still folded.
    EXPECT_TRUE(t.shown("mod_feature:2"));
    EXPECT_FALSE(t.shown("mod_feature:0"));
    snprintf(t.m().mods_search, sizeof t.m().mods_search, "nothing like it");
    t.frames();
    EXPECT_TRUE(t.shown("No matching features."));
    EXPECT_TRUE(t.shown("mod_feature_name")) << "the detail keeps the selection";
}

// A folded group stays folded, and only that group, when a search or an
// install changes the groups listed before it.
TEST(ModsPage, FoldsStayWithTheirGroup) {
    ModsVisit t;
    t.add("z", "1", feature_table("zoom", "group = \"Visuals\"\n"));
    t.add("y", "1", feature_table("mute", "group = \"Audio\"\n"));
    t.open();
    t.frames();
    // Rows under each header: a row is shown between its header and the next.
    auto rows_under = [&](const char* group) {
        // A group that is not listed has no header probe; h is then null, the loop does not run
        // and the count is 0.
        const QuiProbeRect* h = t.f->probe((std::string("mod_group:") + group).c_str());
        int n = 0;
        for (int i = 0; h && i < 3; i++) {
            const QuiProbeRect* r = t.f->probe(("mod_feature:" + std::to_string(i)).c_str());
            // The header that ends the group's stretch. Audio ends at Visuals; Visuals is the last
            // group, and as no Zeta exists, its stretch runs to the end of the list.
            const QuiProbeRect* other = t.f->probe(strcmp(group, "Audio") == 0 ? "mod_group:Visuals" : "mod_group:Zeta");
            if (r && r->y0 > h->y0 && (!other || other->y0 < h->y0 || r->y0 < other->y0)) n++;
        }
        return n;
    };
    ASSERT_TRUE(t.click("mod_group:Audio"));
    t.frames();
    ASSERT_EQ(rows_under("Audio"), 0);
    ASSERT_EQ(rows_under("Visuals"), 1);

    // A search that lists Visuals alone, then none.
    snprintf(t.m().mods_search, sizeof t.m().mods_search, "zoom");
    t.frames();
    // During the search Visuals was the first group listed. A fold remembered by position would
    // have moved onto it, and Audio would come back open.
    t.m().mods_search[0] = 0;
    t.frames();
    EXPECT_EQ(rows_under("Audio"), 0) << "the fold stayed with Audio";
    EXPECT_EQ(rows_under("Visuals"), 1);

    // An install adds a group before both.
    t.add("a", "1", feature_table("beep", "group = \"Alerts\"\n"));
    t.open();
    // The provider indexes have shifted: beep is now 0, mute 1 and zoom 2. The fold must therefore
    // not hang on row numbers either.
    t.frames();
    EXPECT_EQ(rows_under("Audio"), 0) << "the fold stayed with Audio";
    EXPECT_EQ(rows_under("Visuals"), 1);
    const QuiProbeRect *alerts = t.f->probe("mod_group:Alerts"), *audio = t.f->probe("mod_group:Audio");
    ASSERT_TRUE(alerts && audio);
    int alert_rows = 0;
    for (int i = 0; i < 3; i++) {
        const QuiProbeRect* r = t.f->probe(("mod_feature:" + std::to_string(i)).c_str());
        // Adds 1 for a row drawn between the Alerts and Audio headers and 0 otherwise, a missing
        // probe included.
        alert_rows += r && r->y0 > alerts->y0 && r->y0 < audio->y0;
    }
    EXPECT_EQ(alert_rows, 1) << "the new group starts open";
}

TEST(ModsPage, ManifestTextsAreShownWholeAndRowsKeepTheirOwnIds) {
    ModsVisit t;
    // ImGui hides what follows "##" in a label and builds the widget's id from the label. Two
    // equal names would share one id unless each row adds its own.
    t.add("p", "1", named_feature("f", "x##y"));
    t.add("q", "1", named_feature("f", "x##y"));
    t.open();
    // With "###" ImGui takes the id from that mark onwards, so both packages would collide here
    // too. The edit reaches every package row, which makes the two names equal.
    t.spy.package_edit = [](ModPackageRow* r) { snprintf(r->name, sizeof r->name, "a###b"); };
    t.frames();
    // Going back and forth means each later click has to move the selection, so a row answering
    // for its twin is noticed.
    for (int pick : {1, 0, 1}) {
        ASSERT_TRUE(t.click("mod_feature:" + std::to_string(pick)));
        EXPECT_EQ(t.m().mods_feature_sel, pick);
    }
    ASSERT_TRUE(t.click("Installed packages"));
    t.frames();
    for (int pick : {1, 0}) {
        ASSERT_TRUE(t.click("mod_package:" + std::to_string(pick)));
        EXPECT_EQ(t.m().mods_package_sel, pick);
    }
}

TEST(ModsPage, LoadErrorBannerCountsPackages) {
    // One and three packages cover both the singular and the plural wording.
    for (int n : {1, 3}) {
        ModsVisit t;
        t.open();
        // The failures are handed over as rows by the spy, so the test needs no damaged packages
        // on disk.
        t.spy.attach_broken(&t.mods.ops);
        for (int i = 0; i < n; i++) {
            ModIssueRow r{};
            snprintf(r.message, sizeof r.message, "bad manifest %d", i);
            t.spy.broken.push_back(r);
        }
        t.frames();
        EXPECT_TRUE(t.shown(n == 1 ? "1 mod package could not be loaded" : "3 mod packages could not be loaded"));
    }
}

TEST(ModsPage, WithoutFeatureOperationsThePageWorksPerPackage) {
    ModsVisit t;
    t.add("p", "1", feature_table("f"));
    t.open();
    // The page looks at the slot while drawing, so clearing it after the open is enough to turn
    // the feature view off.
    t.mods.ops.feature_count = nullptr;
    t.frames();
    EXPECT_FALSE(t.shown("Features"));
    EXPECT_FALSE(t.shown("Installed packages"));
    // The page moves itself to the package view; a stored choice of the feature view must not
    // leave it with nothing to draw.
    EXPECT_EQ(t.m().mods_view, 1);
    EXPECT_TRUE(t.shown("mod_package:0"));
    // In this mode the switch acts on the whole package, which is why the package row is read back
    // below.
    ASSERT_TRUE(t.click("Enabled"));
    ModPackageRow row{};
    ASSERT_TRUE(t.mods.ops.package_row(nullptr, 0, &row));
    EXPECT_EQ(row.enabled, 1);
    EXPECT_EQ(qui_mod_package_label(row, true), "p\n1  [enabled]");
}

TEST(ModsPage, RemoveMovesTheSelectionBackAndShowsRefusals) {
    ModsVisit t;
    t.add("p", "1", feature_table("f", "default_enabled = true\n"));
    // Both versions of p enable their feature by default, so the first removal is refused until it
    // is switched off.
    t.add("p", "2", feature_table("f", "default_enabled = true\n"));
    t.add("q", "1", feature_table("g"));
    t.open();
    t.m().mods_view = 1;
    t.frames();
    EXPECT_TRUE(t.shown("##mod_version")) << "two versions";
    // The first click opens the question and the second confirms it, with frames between for the
    // popup to appear. A failed ASSERT leaves the lambda alone, not the test.
    auto remove = [&] {
        ASSERT_TRUE(t.click("Remove"));
        t.frames(2);
        ASSERT_TRUE(t.click("Remove mod package?/Remove"));
        t.frames(2);
    };
    remove();
    EXPECT_EQ(t.status(), "Disable this package's features before removing it.");
    EXPECT_EQ(t.m().mods_package_sel, 0);

    // Switched off through the table and not by a click, which leaves the package view and its
    // selection as they are.
    ASSERT_TRUE(t.mods.ops.set_feature_enabled(nullptr, "p", "f", 0));
    remove();
    EXPECT_EQ(t.mods.ops.version_count(nullptr, "p"), 1);
    EXPECT_EQ(t.m().mods_package_sel, 0) << "never below 0";
    EXPECT_FALSE(t.shown("##mod_version")) << "one version left";

    // After one version of p is gone the list is p, q. Removing q at index 1 would leave the
    // selection past the end if it did not step back to 0.
    ASSERT_TRUE(t.click("mod_package:1"));
    remove();
    EXPECT_EQ(t.mods.ops.package_count(nullptr), 1);
    EXPECT_EQ(t.m().mods_package_sel, 0);
}

TEST(ModsPage, AuthorLineLinksEachTeam) {
    ModsVisit t;
    t.add("p", "1", feature_table("f"));
    t.open();
    t.spy.package_edit = [](ModPackageRow* r) {
        snprintf(r->author, sizeof r->author, "Team A and Team B");
        snprintf(r->author_links[0].label, 64, "Team A");
        snprintf(r->author_links[0].address, 256, "https://a.example/");
        snprintf(r->author_links[1].label, 64, "Team B");
        snprintf(r->author_links[1].address, 256, "https://b.example/");
        r->author_link_count = 2;
    };
    // Must be in place before the first click on a link, as otherwise the address would go to the
    // desktop.
    OpenerSpy opener;
    t.m().mods_view = 1;
    t.frames();
    std::vector<QuiProbeRect> links;
    // Both links carry the same probe id, so they are collected from the whole list in drawing
    // order instead of being looked up by name.
    for (const QuiProbeRect& r : qui_probe_rects())
        if (r.id == "author link") links.push_back(r);
    ASSERT_EQ(links.size(), 2u);
    EXPECT_FLOAT_EQ(links[0].y0, links[1].y0) << "one line";
    EXPECT_GT(links[1].x0 - links[0].x1, 10) << "the joining word between them";
    // Clicks the second link, so a page that opened the first address for either link would fail.
    t.f->click((links[1].x0 + links[1].x1) / 2, (links[1].y0 + links[1].y1) / 2, t.draw());
    EXPECT_EQ(opened(), std::vector<std::string>{"https://b.example/"});

    // Only web addresses leave the launcher.
    t.spy.package_edit = [](ModPackageRow* r) {
        snprintf(r->author, sizeof r->author, "Team A");
        snprintf(r->author_links[0].label, 64, "Team A");
        snprintf(r->author_links[0].address, 256, "file:///etc/passwd");
        r->author_link_count = 1;
    };
    t.frames();
    ASSERT_TRUE(t.click("author link"));
    // The click lands, but the count stays at the one address opened before.
    EXPECT_EQ(opened().size(), 1u);
}

TEST(ModsPage, FilesAskForTheirPatternsOrAFolder) {
    ModsVisit t;
    // One program bank of 16384 bytes behind a 16 byte header whose first count byte is 1, so the
    // size agrees with the header as an iNES image needs.
    Bytes good = bytes_of(std::string("NES\x1A\x01\x00", 6) + std::string(10, '\0') + std::string(16384, 'r'));
    t.add("p", "1", feature_table("f") + owner_rom("f", "donor", "Donor", good, "nes", false));
    const std::string rom = t.v.dir.file("donor.nes");
    write_bytes(rom, good);
    t.open();
    // The pattern has empty entries at both ends and in the middle. They are dropped, and each
    // remaining pattern gains an upper case twin: "*.nes *.NES *.fds *.FDS".
    t.spy.resource_edit = [](ModResourceRow* r) { snprintf(r->pattern, sizeof r->pattern, ",*.nes,,*.fds,"); };
    {
        FakeZenity zenity(rom);
        t.frames();
        ASSERT_TRUE(t.click("resource:donor/Select file"));
        const std::string args = slurp(zenity.log);
        EXPECT_NE(args.find("--title\nDonor\n"), std::string::npos) << args;
        EXPECT_NE(args.find(" | *.nes *.NES *.fds *.FDS\n"), std::string::npos) << args;
        EXPECT_EQ(args.find("--directory"), std::string::npos) << args;
    }
    EXPECT_EQ(t.spy.calls, std::vector<std::string>{"set_resource_file(p/f/donor=" + rom + ")"});
    EXPECT_EQ(t.status(), "Donor verified. Changes apply on PLAY.");

    t.frames();
    ASSERT_TRUE(t.click("resource:donor/Clear selection")) << "optional and chosen";
    EXPECT_EQ(t.status(), "Donor selection cleared. Changes apply on PLAY.");

    // Replaces the pattern edit; the kind alone turns the button into a folder request.
    t.spy.resource_edit = [](ModResourceRow* r) { snprintf(r->kind, sizeof r->kind, "folder"); };
    {
        FakeZenity zenity("");  // cancelled: nothing happens
        t.frames();
        // Drops the calls made by choosing and clearing the file, so an empty list can be expected
        // after the cancelled request.
        t.spy.calls.clear();
        ASSERT_TRUE(t.click("resource:donor/Select folder"));
        EXPECT_NE(slurp(zenity.log).find("--directory"), std::string::npos);
        EXPECT_TRUE(t.spy.calls.empty());
    }
    // Changes just the row the page sees, as the selection in the catalog was cleared above. A
    // path turns "Select" into "Change", and required takes the clear button away.
    t.spy.resource_edit = [](ModResourceRow* r) {
        r->required = 1;
        snprintf(r->path, sizeof r->path, "/somewhere/donor.nes");
    };
    t.frames();
    EXPECT_TRUE(t.shown("resource:donor/Change file"));
    EXPECT_FALSE(t.shown("resource:donor/Clear selection")) << "a required file is not cleared";
}

// A host that offers ROM patching gets the ROM PATCH box at the top of the
// page, alone without a provider and 8 px above the view switch with one.
TEST(ModsPage, RomPatchBoxFollowsTheHostDescriptor) {
    for (int choice : {0, 1}) {
        ModsVisit t;
        t.v.desc->desc.rom_patch_choice = choice;
        // The model is built anew because the one made with the visit does not know of the changed
        // descriptor.
        t.v.m = model_for(t.v.desc->desc, nullptr, t.v.game.c_str());
        EXPECT_EQ(t.m().rom_patch_offered, choice != 0);
        qui_page_set(&t.m(), QUI_PAGE_MODS);
        // Frames are created by hand, since this first half draws the page before t.open() brings
        // in a provider.
        t.f = std::make_unique<LauncherFrames>();
        t.frames();
        EXPECT_EQ(t.shown("Enable ROM patch"), choice != 0) << "no provider";
        EXPECT_FALSE(t.shown("Features"));
        t.open();
        t.frames();
        EXPECT_EQ(t.shown("Enable ROM patch"), choice != 0);
        ASSERT_TRUE(t.shown("Features"));
        if (choice) {
            // Measured from the bottom of this control to the top of the view switch; the gap must
            // be more than 8 px.
            EXPECT_LT(t.f->probe("Enable ROM patch")->y1 + 8, t.f->probe("Features")->y0);
        }
    }
}
