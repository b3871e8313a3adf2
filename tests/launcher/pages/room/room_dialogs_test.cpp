// The lobby room's Lobby Settings and Lobby Mods dialogs against the test
// provider: the delay and prediction fields' clamps, guests following the
// host's settings, the connection type, the room's address and the public
// address asked once, the host's feature list over the real mod catalog,
// and the guest's mod plan with its download controls.
#include "launcher/pages/frame_rules.h"
#include "room_fixture.h"
#include "support/launcher_mods.h"
#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using Calls = std::vector<std::string>;

// The room page with the Lobby Settings dialog open.
struct SettingsDialog {
    RoomVisit rv;
    LauncherFrames f;
    // Made from rv and f, so it is declared after them: members are built in the order of
    // declaration.
    LauncherFrames::Draw draw;
    // Mode 1 is a LAN room and 2, used for the lobby server cases, an online one. The dialog is
    // opened by setting its flag in the model, not by a click, and is first drawn by the caller's
    // next frame.
    explicit SettingsDialog(bool host, int mode = 1) : rv(host, mode), draw(rv.room(f)) {
        rv.two_seated(host);
        rv.m()->net.lobby_settings_open = 1;
        rv.m()->net.in_lan_room = mode == 1;
    }
    // Types text over the whole content of the frames field probed under id, then Enter.
    bool type_into(const char* id, const char* text) {
        // Probes exist for what has been drawn, so the caller has to run some frames first. False
        // means that the field was not on screen.
        const QuiProbeRect* r = f.probe(id);
        if (!r) return false;
        f.click(r->x0 + 12, (r->y0 + r->y1) / 2, draw);
        // Ctrl is held around the tap of A to select the old content, so that the text replaces
        // it. Without this, "25" would be typed into the number already there.
        f.key(SDL_SCANCODE_LCTRL, true);
        f.key_tap(SDL_SCANCODE_A, draw);
        f.key(SDL_SCANCODE_LCTRL, false);
        f.text(text);
        f.frame(draw);
        // The typed text is emptied before Enter, so no character arrives together with the key
        // that commits the value.
        f.text("");
        f.key_tap(SDL_SCANCODE_RETURN, draw);
        f.frames(2, draw);
        return true;
    }
};

TEST(RoomSettingsDialog, FramesFieldsStoreClampedValues) {
    // The delay is kept within 2 to 20 and the prediction within 2 to 16: 25 becomes 20, 1 becomes
    // 2, 30 becomes 16, and 9 is stored unchanged. The provider is told the clamped number, not
    // the typed one.
    struct Case {
        const char* field;
        const char* typed;
        int stored;
        const char* call;
    } cases[] = {
        {"##lobby_input_delay", "25", 20, "set_input_delay(20)"},
        {"##lobby_input_delay", "1", 2, "set_input_delay(2)"},
        {"##lobby_input_delay", "9", 9, "set_input_delay(9)"},
        {"##lobby_input_prediction", "1", 2, "set_prediction(2)"},
        {"##lobby_input_prediction", "30", 16, "set_prediction(16)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " " + c.typed);
        SettingsDialog d(true);
        // Rollback is on and both manual boxes are ticked before the first frame. Without rollback
        // the prediction setting is locked even for the host.
        d.rv.net.ints["rollback_enabled"] = 1;
        d.rv.net.ints["input_delay"] = 5;
        d.rv.net.ints["prediction"] = 8;
        d.rv.m()->net.manual_input_delay = 1;
        d.rv.m()->net.manual_prediction = 1;
        d.f.frames(3, d.draw);
        ASSERT_TRUE(d.type_into(c.field, c.typed));
        const QuiNetplayUi& n = d.rv.m()->net;
        EXPECT_EQ(strcmp(c.field, "##lobby_input_delay") == 0 ? n.input_delay : n.prediction, c.stored);
        const Calls calls = d.rv.net.calls_of(strcmp(c.field, "##lobby_input_delay") == 0 ? "set_input_delay"
                                                                                         : "set_prediction");
        // Calling back() on an empty vector is undefined, so this has to stop the test. Just the
        // last call is compared, because calls made before the value was committed are allowed.
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls.back(), c.call);
    }
}

TEST(RoomSettingsDialog, HostCopiesOnceGuestsFollowGreyed) {
    SettingsDialog host(true);
    host.rv.net.ints["input_delay"] = 7;
    host.rv.net.ints["prediction"] = 1;
    host.rv.net.ints["rollback_enabled"] = 1;
    host.f.frames(2, host.draw);
    EXPECT_EQ(host.rv.m()->net.input_delay, 7);
    // The provider's 1 lies below the range, so the copy made on opening is clamped just like
    // typed input.
    EXPECT_EQ(host.rv.m()->net.prediction, 2) << "clamped";
    EXPECT_EQ(host.rv.m()->net.rollback, 1);
    host.rv.net.ints["input_delay"] = 25;
    host.f.frames(2, host.draw);
    EXPECT_EQ(host.rv.m()->net.input_delay, 7) << "the host's copy stays while he edits";
    EXPECT_FALSE(host.rv.showed("(set by the host)"));
    // This global marks the host's copy as made. Clearing it has the next frame read the provider
    // again, and the 25 that was ignored above now arrives clamped to 20.
    qui_room_settings_loaded = false;  // opened again
    host.f.frames(2, host.draw);
    EXPECT_EQ(host.rv.m()->net.input_delay, 20);
    ASSERT_TRUE(host.f.click_probe("##manual_input_delay", host.draw));
    EXPECT_EQ(host.rv.m()->net.manual_input_delay, 1);

    SettingsDialog guest(false);
    guest.rv.net.ints["input_delay"] = 7;
    guest.rv.net.ints["rollback_enabled"] = 1;
    guest.f.frames(2, guest.draw);
    EXPECT_EQ(guest.rv.m()->net.input_delay, 7);
    EXPECT_TRUE(guest.rv.showed("MATCH SETTINGS (set by the host)")) << guest.rv.shown;
    // The same change that left the host's copy alone reaches a guest on the next frames, without
    // the loaded flag being touched.
    guest.rv.net.ints["input_delay"] = 11;
    guest.rv.net.ints["rollback_enabled"] = 0;
    guest.f.frames(2, guest.draw);
    EXPECT_EQ(guest.rv.m()->net.input_delay, 11) << "guests see the host's values every frame";
    EXPECT_EQ(guest.rv.m()->net.rollback, 0);
    // The box is still drawn for guests, so the probe is found and the click is made. It just has
    // no effect, which the unchanged value shows.
    ASSERT_TRUE(guest.f.click_probe("##manual_input_delay", guest.draw));
    EXPECT_EQ(guest.rv.m()->net.manual_input_delay, 0) << "greyed for guests";

    // Without rollback the prediction checkbox is locked for the host too.
    SettingsDialog lockstep(true);
    lockstep.rv.net.ints["rollback_enabled"] = 0;
    lockstep.f.frames(2, lockstep.draw);
    ASSERT_TRUE(lockstep.f.click_probe("##manual_input_prediction", lockstep.draw));
    EXPECT_EQ(lockstep.rv.m()->net.manual_prediction, 0);

    ASSERT_TRUE(lockstep.f.click_probe("settings/Close", lockstep.draw));
    EXPECT_EQ(lockstep.rv.m()->net.lobby_settings_open, 0);
}

TEST(RoomSettingsDialog, ConnectionTypeNamesTheRoomsVariant) {
    // The current variant is looked up in the provider's list. 1 is found and shown by its label.
    // 3 is in no entry, so a fixed text stands in for the name.
    for (auto [current, preview] : std::vector<std::pair<int, const char*>>{{1, "Delay sync"}, {3, "Unsupported connection type"}}) {
        SettingsDialog d(true);
        d.rv.net.variants = {{0, "Rollback"}, {1, "Delay sync"}};
        d.rv.net.ints["variant_count"] = 2;
        d.rv.net.ints["session_variant"] = current;
        d.f.frames(2, d.draw);
        EXPECT_NE(d.rv.line_with("Connection type").find(preview), std::string::npos) << d.rv.shown;
    }
    SettingsDialog none(true);
    none.f.frames(2, none.draw);
    EXPECT_FALSE(none.rv.showed("Connection type")) << "no variants, no combo";
}

TEST(RoomSettingsDialog, RoomAddress) {
    // The port is what follows the last colon: "fe80::1:7001" splits into "fe80::1" and "7001",
    // although the address itself has colons. An address without a colon gets port 7777.
    struct Case {
        const char* address;
        const char* ip;
        const char* port;
    } cases[] = {{"10.0.0.5", "10.0.0.5", "7777"}, {"192.168.1.4:7000", "192.168.1.4", "7000"},
                 {"fe80::1:7001", "fe80::1", "7001"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        SettingsDialog d(true);
        snprintf(d.rv.m()->net.lan_room_address, sizeof d.rv.m()->net.lan_room_address, "%s", c.address);
        d.f.frames(3, d.draw);
        // Each address fits one of the three prefixes, so the joined text contains the line wanted
        // for whichever case is running.
        const std::string line = d.rv.line_with("10.") + d.rv.line_with("192.") + d.rv.line_with("fe80");
        EXPECT_NE(line.find(std::string(c.ip) + " " + c.port), std::string::npos) << d.rv.shown;
        EXPECT_TRUE(d.rv.showed("Unavailable")) << "the public address query failed";
        const QuiProbeRect* ip = d.f.probe("##lobby_ip");
        const QuiProbeRect* port = d.f.probe("##lobby_port");
        const QuiProbeRect* help = d.f.probe("?##public_ip_help");
        const QuiProbeRect* pub = d.f.probe("##lobby_public_ip");
        // The pointers are checked together before the edges are read. The checks below fix the
        // layout: a port field 96 wide, gaps of 8, and the port field and the help button ending
        // at the same right edge.
        ASSERT_TRUE(ip && port && help && pub);
        EXPECT_FLOAT_EQ(port->x1 - port->x0, 96);
        EXPECT_FLOAT_EQ(port->x0 - ip->x1, 8);
        EXPECT_FLOAT_EQ(port->x1, help->x1);
        EXPECT_FLOAT_EQ(help->x0 - pub->x1, 8);
    }

    // The public address is asked once per run, even across openings.
    SettingsDialog d(true);
    d.rv.net.ints["public_address"] = 1;
    d.rv.net.texts["public_address"] = "203.0.113.9";
    d.f.frames(3, d.draw);
    // Closing and opening through the flag, with frames in between, gives the dialog a real second
    // opening. The count stays at one and the address is still shown, so the answer is kept
    // between openings.
    d.rv.m()->net.lobby_settings_open = 0;
    d.f.frames(2, d.draw);
    d.rv.m()->net.lobby_settings_open = 1;
    d.f.frames(3, d.draw);
    EXPECT_EQ(d.rv.net.count("public_address"), 1);
    EXPECT_TRUE(d.rv.showed("203.0.113.9"));
    ASSERT_TRUE(d.rv.hover(d.f, "?##public_ip_help", d.draw));
    EXPECT_TRUE(d.rv.showed("Direct IP over the internet needs UDP port\nforwarding on your router.")) << "wrapped at 360 px\n"
                                                                                         << d.rv.shown;

    // Online rooms show the lobby server.
    struct Online {
        const char* provider_url;
        const char* model_url;
        const char* shown;
    } online[] = {{"wss://lobby.example/ws", "ws://kept", "wss://lobby.example/ws"},
                  {"", "ws://kept", "ws://kept"},
                  {"", "", "lobby server"}};
    for (const Online& o : online) {
        SettingsDialog s(true, 2);
        s.rv.net.texts["lobby_url"] = o.provider_url;
        snprintf(s.rv.m()->net.lobby_url, sizeof s.rv.m()->net.lobby_url, "%s", o.model_url);
        s.f.frames(3, s.draw);
        EXPECT_TRUE(s.rv.showed(std::string("Lobby Server\n") + o.shown)) << s.rv.shown;
        // The public address belongs to LAN rooms, where others connect directly. An online room
        // does not ask for it.
        EXPECT_EQ(s.rv.net.count("public_address"), 0);
    }
}

// Builds one row of the host's mod plan as the provider would give it. The entry starts zeroed,
// and snprintf cuts a text that is too long and ends it, so the fixed arrays hold proper strings.
// features is one string with a newline between names.
VintrelNetplayModPlanEntry plan_entry(const char* name, const char* version, bool installed, const char* status = "",
                                      const char* features = "") {
    VintrelNetplayModPlanEntry e{};
    snprintf(e.id, sizeof e.id, "%s-id", name);
    snprintf(e.name, sizeof e.name, "%s", name);
    snprintf(e.version, sizeof e.version, "%s", version);
    snprintf(e.status, sizeof e.status, "%s", status);
    snprintf(e.features, sizeof e.features, "%s", features);
    e.installed = installed;
    return e;
}

// The room page with the Lobby Mods dialog open for a guest.
struct GuestMods {
    RoomVisit rv{false};
    // Has no functions set, as a guest's plan comes from the provider and not from the local
    // catalog. The model keeps the address of this member, so the object has to stay where it was
    // built.
    ModPageOps mods{};
    LauncherFrames f;
    LauncherFrames::Draw draw;
    GuestMods() : draw(rv.room(f)) {
        rv.two_seated(false);
        rv.m()->desc.mods_ops = &mods;
        rv.m()->net.lobby_mods_open = 1;
        // -1 means that no transfer is running, for a row and for the whole download.
        // GuestDownloads uses 40 for a running one and -2 for a row that failed.
        rv.net.ints["mod_plan_download_state"] = -1;
        rv.net.ints["mod_download_state"] = -1;
    }
};

TEST(LobbyModsDialog, GuestPlanSummariesAndNoDownloads) {
    GuestMods g;
    // The three rows cover a missing mod, an installed one and one with a status of its own.
    // "%n%s" would be read as conversions if a name were ever used as the format string, so it
    // must come out unchanged.
    g.rv.net.set_rows<VintrelNetplayModPlanEntry>(
        "mod_plan_at", "mod_plan_count",
        {plan_entry("Turbo", "1.0", false), plan_entry("%n%s", "2.0", true, "", "boost\nclock"),
         plan_entry("Paint", "0.3", false, "needs another image")});
    // Set by hand to agree with the two rows that are not installed. The provider reports this
    // number apart from the rows.
    g.rv.net.ints["mod_plan_missing"] = 2;
    g.rv.net.ints["can_download_mods"] = 0;
    g.rv.net.texts["mod_download_message"] = "peer left";
    g.f.frames(3, g.draw);
    EXPECT_TRUE(g.rv.showed("The host picks this lobby's mods. You will run this set when the match starts."));
    EXPECT_NE(g.rv.line_with("Turbo").find("--"), std::string::npos);
    EXPECT_NE(g.rv.line_with("Turbo").find("1.0  \xE2\x80\x94 not installed"), std::string::npos) << g.rv.shown;
    EXPECT_NE(g.rv.line_with("%n%s").find("OK"), std::string::npos) << "a name is shown as it is\n" << g.rv.shown;
    EXPECT_NE(g.rv.line_with("%n%s").find("2.0"), std::string::npos);
    // The features string is split at the newline, and each name gets a line of its own under its
    // mod.
    EXPECT_TRUE(g.rv.showed("host runs: boost\nhost runs: clock")) << g.rv.shown;
    // A status from the provider takes the place of the usual "not installed" text.
    EXPECT_NE(g.rv.line_with("Paint").find("0.3  \xE2\x80\x94 needs another image"), std::string::npos);
    EXPECT_FALSE(g.rv.showed("[built-in]"));
    EXPECT_TRUE(g.rv.showed("2 mod(s) unavailable. The match cannot start until they are."));
    EXPECT_TRUE(g.rv.showed("One or more mods target a different dump of this game than yours."));
    EXPECT_TRUE(g.rv.showed("This build cannot download mods from the host yet."));
    EXPECT_FALSE(g.rv.showed("Download All"));
    EXPECT_TRUE(g.rv.showed("Transfer failed: peer left"));

    // Every arrow is disabled and says why; a click does nothing.
    ASSERT_TRUE(g.rv.hover(g.f, "##get", g.draw));
    EXPECT_TRUE(g.rv.showed("Turbo 1.0 cannot be downloaded from the host in this build")) << g.rv.shown;
    ASSERT_TRUE(g.f.click_probe("##get", g.draw));
    EXPECT_EQ(g.rv.net.count("download_mod"), 0);

    ASSERT_TRUE(g.f.click_probe("mods/Close", g.draw));
    EXPECT_EQ(g.rv.m()->net.lobby_mods_open, 0);
}

TEST(LobbyModsDialog, GuestDownloads) {
    // An answer of 0 means the download started, -1 that it could not, and -2 for a single mod
    // that one is already running. Starting clears the status line and the other answers explain
    // themselves in it. The button says "Download" for one missing mod and "Download All" for
    // more.
    struct Case {
        int missing;
        int get_result;    // download_mod's answer
        int all_result;    // download_all_mods's answer
        const char* get_status;
        const char* all_status;
        const char* button;
    } cases[] = {
        {1, -2, 0, "Already downloading \xE2\x80\x94 let it finish, then get Turbo.", "", "Download"},
        {2, -1, -1, "Could not start the download for Turbo.",
         "The download did not start. Leave and re-join to be offered these mods, or install them yourself.",
         "Download All"},
        {2, 0, 0, "", "", "Download All"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.get_status);
        GuestMods g;
        g.rv.net.set_rows<VintrelNetplayModPlanEntry>("mod_plan_at", "mod_plan_count", {plan_entry("Turbo", "1.0", false)});
        g.rv.net.ints["mod_plan_missing"] = c.missing;
        g.rv.net.ints["can_download_mods"] = 1;
        g.rv.net.ints["download_mod"] = c.get_result;
        g.rv.net.ints["download_all_mods"] = c.all_result;
        // Text left from before, so that the rows expecting an empty status show that it was
        // cleared and not merely untouched.
        snprintf(g.rv.m()->mods_status, sizeof g.rv.m()->mods_status, "old");
        g.f.frames(3, g.draw);
        EXPECT_TRUE(g.rv.showed("Download All fetches the " + std::to_string(c.missing) + " missing mod(s)"));
        ASSERT_TRUE(g.rv.hover(g.f, "##get", g.draw));
        EXPECT_TRUE(g.rv.showed("Download Turbo 1.0 from the host")) << g.rv.shown;
        ASSERT_TRUE(g.f.click_probe("##get", g.draw));
        // The argument is the row's place in the plan, 0 for the single entry, and not the mod's
        // id.
        EXPECT_EQ(g.rv.net.calls_of("download_mod"), Calls{"download_mod(0)"});
        EXPECT_STREQ(g.rv.m()->mods_status, c.get_status);
        g.f.frames(2, g.draw);
        EXPECT_TRUE(g.rv.showed(c.button));
        ASSERT_TRUE(g.f.click_probe("mods/download_all", g.draw));
        EXPECT_EQ(g.rv.net.count("download_all_mods"), 1);
        EXPECT_STREQ(g.rv.m()->mods_status, c.all_status);
    }

    // While a transfer runs: progress and Cancel; a row being fetched shows its share.
    GuestMods g;
    g.rv.net.set_rows<VintrelNetplayModPlanEntry>("mod_plan_at", "mod_plan_count", {plan_entry("Turbo", "1.0", false)});
    g.rv.net.ints["mod_plan_missing"] = 1;
    g.rv.net.ints["can_download_mods"] = 1;
    g.rv.net.ints["mod_download_state"] = 40;
    g.rv.net.ints["mod_plan_download_state"] = 40;
    g.f.frames(3, g.draw);
    // The row's arrow and the download button are both gone while a transfer runs, so a second one
    // cannot be started from here. Cancel is what remains to press.
    EXPECT_EQ(g.f.probe("##get"), nullptr);
    EXPECT_EQ(g.f.probe("mods/download_all"), nullptr);
    ASSERT_TRUE(g.f.click_probe("mods/cancel", g.draw));
    EXPECT_EQ(g.rv.net.count("cancel_mod_download"), 1);

    // A failed transfer says so in the row.
    g.rv.net.ints["mod_download_state"] = -1;
    // The whole download is idle again while the row keeps its own failed state, so the row is
    // where the failure shows.
    g.rv.net.ints["mod_plan_download_state"] = -2;
    g.f.frames(2, g.draw);
    EXPECT_NE(g.rv.line_with("Turbo").find("1.0  \xE2\x80\x94 download failed"), std::string::npos) << g.rv.shown;
}

TEST(LobbyModsDialog, GuestWithNothingMissing) {
    GuestMods some;
    // A plan whose mods are all installed and an empty plan both have nothing missing, but they
    // mean different things: the first runs the host's mods, the second a match without any.
    some.rv.net.set_rows<VintrelNetplayModPlanEntry>("mod_plan_at", "mod_plan_count", {plan_entry("Turbo", "1.0", true)});
    some.f.frames(3, some.draw);
    EXPECT_TRUE(some.rv.showed("You have every mod this lobby needs."));
    EXPECT_FALSE(some.rv.showed("vanilla match"));

    GuestMods none;
    none.f.frames(3, none.draw);
    EXPECT_TRUE(none.rv.showed("The host has not enabled any mods \xE2\x80\x94 vanilla match."));
    EXPECT_FALSE(none.rv.showed("You have every mod"));
}

// A build that gives the provider no mod runtime shares no mods, and each
// player's game runs what its own Mods page ticks: the room header names
// those features as this computer's, the dialog says so to host and guest
// alike, and neither offers picks or a plan.
TEST(LobbyModsDialog, WithoutAModRuntimeEachGameRunsItsOwnMods) {
    TestModsProvider mods;
    // Both features are on by default, so the header line has two to report: it names one and
    // counts the other as "+1 more".
    mods.root.add("log", "1.0", feature_table("session", "default_enabled = true\n") +
                                    feature_table("extra", "default_enabled = true\n"));
    ASSERT_EQ(mods.open(), "ok");
    for (const bool host : {true, false}) {
        RoomVisit rv(host);
        rv.two_seated(host);
        rv.m()->desc.mods_ops = &mods.ops;
        rv.m()->desc.netplay_mods = 0;
        rv.m()->net.lobby_mods_open = 1;
        // The provider does offer a plan here. The dialog has to leave it out because netplay_mods
        // is 0, not because there is nothing to show.
        rv.net.set_rows<VintrelNetplayModPlanEntry>("mod_plan_at", "mod_plan_count", {plan_entry("Log", "1.0", true)});
        char line[192];
        qui_room_mods_line(rv.m(), line, sizeof line);
        const std::string said = line;
        // rfind with position 0 can match at the very start only, so this tests the beginning of
        // the line. The last seven characters, the length of "+1 more", are compared next.
        EXPECT_EQ(said.rfind("Mods on this computer: ", 0), 0u) << said;
        EXPECT_EQ(said.substr(said.size() - 7), "+1 more") << said;
        LauncherFrames f;
        auto draw = rv.room(f);
        f.frames(3, draw);
        const char* host_side = host ? "host" : "guest";
        EXPECT_TRUE(rv.showed("Mods are not shared in online play in this build")) << host_side << rv.shown;
        EXPECT_FALSE(rv.showed("Everyone in this lobby runs")) << host_side;
        EXPECT_FALSE(rv.showed("You will run this set")) << host_side;
        // The feature checkboxes of the host's picker are missing for the host as well, not just
        // for the guest.
        EXPECT_EQ(f.probe("##en"), nullptr) << host_side;
        ASSERT_TRUE(f.click_probe("mods/Close", draw)) << host_side;
        EXPECT_EQ(rv.m()->net.lobby_mods_open, 0) << host_side;
    }
}

TEST(LobbyModsDialog, HostPicksFeatures) {
    TestModsProvider mods;
    // One feature that starts switched off, with a boolean option tied to it by the feature's id.
    // The option shows up later only if ticking the feature really changed the catalog.
    mods.root.add("turbo", "1.0",
                  feature_table("boost") +
                      "[[option]]\nfeature = \"boost\"\nid = \"fast\"\nlabel = \"Fast start\"\ntype = \"boolean\"\n"
                      "default = false\n");
    ASSERT_EQ(mods.open(), "ok");
    RoomVisit rv;
    rv.two_seated();
    rv.m()->desc.mods_ops = &mods.ops;
    rv.m()->net.lobby_mods_open = 1;
    LauncherFrames f;
    auto draw = rv.room(f);
    f.frames(3, draw);
    EXPECT_TRUE(rv.showed("Everyone in this lobby runs the mods you pick here."));
    EXPECT_NE(rv.line_with("boost").find("(turbo 1.0)"), std::string::npos) << rv.shown;
    EXPECT_FALSE(rv.showed("Fast start")) << "options only under enabled features";
    ASSERT_TRUE(f.click_probe("##en", draw));
    // The tick is stored in the catalog and then announced to the lobby once, so that the others
    // learn the new set.
    EXPECT_EQ(rv.net.count("publish_match_caps"), 1);
    f.frames(2, draw);
    EXPECT_TRUE(rv.showed("Fast start")) << rv.shown;

    // The model points at this same table, so clearing the function takes effect without setting
    // desc again. The change then fails, the status line says so, and the count stays at one
    // because a set that did not change is not announced.
    mods.ops.set_feature_enabled = nullptr;
    ASSERT_TRUE(f.click_probe("##en", draw));
    EXPECT_STREQ(rv.m()->mods_status, "The mod operation failed.");
    EXPECT_EQ(rv.net.count("publish_match_caps"), 1);
    f.frames(2, draw);
    EXPECT_TRUE(rv.showed("The mod operation failed."));

    // No features: the empty text.
    ModPageOps empty{};
    rv.m()->desc.mods_ops = &empty;
    f.frames(2, draw);
    EXPECT_TRUE(rv.showed("No mod features installed.")) << rv.shown;
}

}  // namespace
