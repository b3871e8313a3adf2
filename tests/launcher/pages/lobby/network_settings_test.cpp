// The launcher's network settings file, the local address list and the
// endpoint helpers, against the test netplay provider in a working folder
// of each test's own.
#include "frame_fixture.h"
#include "launcher/pages/pages.h"
#include "online/netplay_records.h"
#include "support/launcher_providers.h"
#include "ui/imgui_compat.h"
#include "support/exe_dir_scope.h"
#include "support/temp_folder.h"
#include <gtest/gtest.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// A program folder and a different working folder for the test, left again
// at the end: the settings file belongs beside the program.
struct InFolder {
    // Member order matters. program_dir is built before program, which needs its path, and was
    // takes the old working folder before the constructor body moves into work_dir.
    TempFolder program_dir{"netsettings_program"};
    TempFolder work_dir{"netsettings_work"};
    ExeDirScope program{program_dir.path()};
    std::string was = fs::current_path().string();
    InFolder() { EXPECT_EQ(chdir(work_dir.path().c_str()), 0); }
    // This body runs before the members are destroyed, so the emptiness check still finds
    // work_dir, and the process has left that folder by the time TempFolder lets go of it.
    ~InFolder() {
        EXPECT_TRUE(fs::is_empty(work_dir.path())) << "a file landed in the working folder";
        EXPECT_EQ(chdir(was.c_str()), 0);
    }
};

// folder comes first so the program folder is already redirected when the model is built, and
// stays so until the model is gone.
struct NetVisit {
    InFolder folder;
    FrameVisit v;
    FakeNetplay net;
    NetVisit() {
        v.m->desc.netplay = &net.ops;
        v.m->desc.lobby = 1;
    }
    QuiModel* m() { return v.m.get(); }
    std::string settings_path() const { return folder.program_dir.file("saves/netplay/network settings"); }
    // The stream is a temporary that closes at the end of its statement, so the bytes are on disk
    // before a load reads them. Binary mode keeps the CR and LF bytes as given.
    void write_settings(const std::string& bytes) {
        fs::create_directories(folder.program_dir.file("saves/netplay"));
        std::ofstream(settings_path(), std::ios::binary) << bytes;
    }
    // A missing file reads as "", so a save that wrote nothing fails the text comparison instead
    // of stopping the test.
    std::string read_settings() {
        std::ifstream in(settings_path(), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

VintrelNetplayAddressRow address_row(const char* address, const char* adapter) {
    VintrelNetplayAddressRow r{};
    snprintf(r.address, sizeof r.address, "%s", address);
    snprintf(r.adapter, sizeof r.adapter, "%s", adapter);
    return r;
}

// The fake's tables hold rows as raw bytes, so the whole struct is copied, zeroed tail included.
std::string row_bytes(const VintrelNetplayAddressRow& r) { return std::string((const char*)&r, sizeof r); }

}  // namespace

TEST(NetworkSettingsFile, LoadReadsKeysAndHandsTheUrlToTheProvider) {
    NetVisit t;
    snprintf(t.m()->net.lobby_url, sizeof t.m()->net.lobby_url, "wss://old");
    // The lines without a known key have to be passed over without ending the read. The last one
    // would replace the old URL if keys were trimmed before matching.
    t.write_settings(
        "lobby_url=\r\n"                  // empty: keeps the old URL
        "preferred_ip=10.0.0.5\r\n"       // CRLF: no CR in the value
        "preferred_port=8000\n"
        "preferred_port=8001\n"           // the last wins
        "no equals sign here\n"
        "unknown=1\n"
        " lobby_url=wss://spaced\n");     // keys match exactly
    qui_netplay_settings_load(t.m());
    EXPECT_STREQ(t.m()->net.lobby_url, "wss://old");
    EXPECT_STREQ(t.m()->net.preferred_ip, "10.0.0.5");
    // Loading a preferred address also advertises it at once, before any refresh of the local
    // address list.
    EXPECT_STREQ(t.m()->net.advertised_ip, "10.0.0.5");
    EXPECT_STREQ(t.m()->net.preferred_port, "8001");
    // One call, carrying the URL that was kept: the empty lobby_url line neither reaches the
    // provider as "" nor suppresses the call.
    EXPECT_EQ(t.net.calls_of("set_lobby_url"), std::vector<std::string>{"set_lobby_url(wss://old)"});
}

TEST(NetworkSettingsFile, MissingFileChangesNothing) {
    NetVisit t;
    qui_netplay_settings_load(t.m());
    EXPECT_STREQ(t.m()->net.lobby_url, "");
    EXPECT_EQ(t.net.count("set_lobby_url"), 0);
}

TEST(NetworkSettingsFile, TailOfAnOverLongLineIsNotReadAsALine) {
    NetVisit t;
    std::string line = "lobby_url=wss://" + std::string(380, 'a') + "preferred_port=1\n";
    t.write_settings(line + "preferred_ip=10.1.1.1\n");
    // Copied into a string, since a pointer to the field would compare the field with itself after
    // the load.
    const std::string port_before = t.m()->net.preferred_port;
    qui_netplay_settings_load(t.m());
    EXPECT_EQ(t.m()->net.preferred_port, port_before) << "the long line's tail set a key";
    EXPECT_STREQ(t.m()->net.preferred_ip, "10.1.1.1") << "the next real line is still read";
    // Checks the start alone, because how much of the long URL is kept depends on the size of the
    // field.
    EXPECT_EQ(strncmp(t.m()->net.lobby_url, "wss://aaa", 9), 0);
}

TEST(NetworkSettingsFile, SaveWritesThreeLinesBesideTheProgram) {
    NetVisit t;
    QuiNetplayUi& n = t.m()->net;
    // The save writes saved_lobby_url, not the lobby_url shown on screen, so that is the field to
    // fill here.
    snprintf(n.saved_lobby_url, sizeof n.saved_lobby_url, "wss://lobby.test");
    snprintf(n.advertised_ip, sizeof n.advertised_ip, "192.168.1.9");
    snprintf(n.preferred_port, sizeof n.preferred_port, "7790");
    qui_netplay_settings_save(t.m());
    ASSERT_TRUE(fs::is_regular_file(t.settings_path()));
    EXPECT_EQ(t.read_settings(), "lobby_url=wss://lobby.test\npreferred_ip=192.168.1.9\npreferred_port=7790\n")
        << "preferred_ip falls back to the advertised address";
    // From here both addresses are set and differ, which shows that preferred_ip wins over
    // advertised_ip.
    snprintf(n.preferred_ip, sizeof n.preferred_ip, "10.0.0.2");
    qui_netplay_settings_save(t.m());
    EXPECT_EQ(t.read_settings(), "lobby_url=wss://lobby.test\npreferred_ip=10.0.0.2\npreferred_port=7790\n");
    for (const auto& e : fs::directory_iterator(t.folder.program_dir.file("saves/netplay")))
        EXPECT_EQ(e.path().filename(), "network settings") << "a temporary file stayed behind";
}

// The URL the launcher shows (the provider's, which may be its built-in
// placeholder) is saved only once the player entered it or the file held it,
// so a save made by hosting never pins the placeholder over QNET_LOBBY_URL.
TEST(NetworkSettingsFile, SavesOnlyTheUrlThePlayerEntered) {
    const struct {
        const char* file;     // settings file before, or null
        const char* written;  // lobby_url line written
    } cases[] = {
        {nullptr, "lobby_url=\n"},
        {"lobby_url=wss://mine\n", "lobby_url=wss://mine\n"},
        {"lobby_url=\n", "lobby_url=\n"},
    };
    for (const auto& c : cases) {
        // A new visit per case brings a new program folder, so no settings file carries over from
        // the case before.
        NetVisit t;
        QuiNetplayUi& n = t.m()->net;
        // Set before the load, so the empty lobby_url case leaves this address on screen and must
        // still save an empty line.
        snprintf(n.lobby_url, sizeof n.lobby_url, "ws://lobby.invalid:8765");
        if (c.file) {
            t.write_settings(c.file);
            qui_netplay_settings_load(t.m());
        }
        qui_netplay_settings_save(t.m());
        const std::string text = t.read_settings();
        // Takes the first line with its newline. Without a newline npos + 1 wraps to 0 and the
        // text is empty, which matches none of the cases.
        EXPECT_EQ(text.substr(0, text.find('\n') + 1), c.written) << (c.file ? c.file : "no file");
    }
}

TEST(NetworkSettingsFile, LineBreaksInAValueCannotAddLines) {
    NetVisit t;
    QuiNetplayUi& n = t.m()->net;
    snprintf(n.saved_lobby_url, sizeof n.saved_lobby_url, "wss://x\npreferred_port=1\r");
    snprintf(n.preferred_port, sizeof n.preferred_port, "7777");
    qui_netplay_settings_save(t.m());
    EXPECT_EQ(t.read_settings(), "lobby_url=wss://x preferred_port=1 \npreferred_ip=\npreferred_port=7777\n");
    // Cleared so that 7777 can come from the file alone. As the last preferred_port line wins, it
    // is the exact text above that rules out an extra line before it.
    n.preferred_port[0] = 0;
    qui_netplay_settings_load(t.m());
    EXPECT_STREQ(n.preferred_port, "7777");
}

TEST(EndpointPort, ReadsThePortAfterTheLastColon) {
    // Ports run from 1 to 65535, and 7777 stands in for anything missing or outside that range.
    // Digits are read up to the first other character, so "12ab" gives 12, and the last colon
    // counts, so "::1:9000" gives 9000.
    const struct {
        const char* text;
        int port;
    } cases[] = {
        {nullptr, 7777}, {"", 7777},          {"h", 7777},      {"h:", 7777},          {"h:0", 7777},
        {"h:70000", 7777}, {"h:-5", 7777},    {"h:7780", 7780}, {"h:12ab", 12},       {"::1:9000", 9000},
        {"h:99999999999999999999", 7777},
    };
    for (const auto& c : cases) EXPECT_EQ(qui_endpoint_port(c.text), c.port) << (c.text ? c.text : "null");
}

TEST(EndpointPort, SetPortRewritesTheText) {
    const struct {
        const char* before;
        size_t size;
        int port;
        int rc;
        const char* after;
    } cases[] = {
        {":7777", 64, 7779, 0, "0.0.0.0:7779"},
        {"", 64, 7779, 0, "0.0.0.0:7779"},
        {"10.0.0.1:7777", 64, 8000, 0, "10.0.0.1:8000"},
        {"10.0.0.1", 64, 8000, 0, "10.0.0.1:8000"},
        {"10.0.0.1:7777", 10, 8000, -1, "10.0.0.1:"},  // cut
        {"h:1", 3, 8000, -1, "h:1"},                  // too small a buffer
        {"h:1", 64, 0, -1, "h:1"},
        {"h:1", 64, 65536, -1, "h:1"},
    };
    for (const auto& c : cases) {
        // Larger than the sizes claimed in the short cases, so a write past the claimed size shows
        // up in the text comparison instead of damaging the stack.
        char buf[64];
        snprintf(buf, sizeof buf, "%s", c.before);
        EXPECT_EQ(qui_endpoint_set_port(buf, c.size, c.port), c.rc) << c.before << " size " << c.size;
        EXPECT_STREQ(buf, c.after) << c.before << " size " << c.size;
    }
    EXPECT_EQ(qui_endpoint_set_port(nullptr, 64, 7777), -1);
}

TEST(LocalAddresses, DuplicatesAndEmptiesSkippedPreferredChosen) {
    NetVisit t;
    // Four rows give two entries: the empty address is dropped, and of the two equal addresses the
    // first keeps its place and its adapter name.
    t.net.rows["local_address_at"] = {row_bytes(address_row("192.168.1.4", "eth0")), row_bytes(address_row("", "x")),
                                      row_bytes(address_row("192.168.1.4", "again")),
                                      row_bytes(address_row("10.0.0.7", "wlan0"))};
    snprintf(t.m()->net.preferred_ip, sizeof t.m()->net.preferred_ip, "10.0.0.7");
    qui_local_addresses_refresh(t.m());
    QuiNetplayUi& n = t.m()->net;
    ASSERT_EQ(n.local_address_count, 2);
    EXPECT_STREQ(n.local_addresses[0].adapter, "eth0");
    EXPECT_STREQ(n.local_addresses[1].address, "10.0.0.7");
    EXPECT_STREQ(n.advertised_ip, "10.0.0.7");
    // Indexes 0 to 3 are filled and 4 is refused, which makes five calls. Skipped rows do not end
    // the walk.
    EXPECT_EQ(t.net.count("local_address_at"), 5) << "asks until the first index it cannot fill";

    // The fallback also overwrites the preference itself, so the next save writes the address in
    // use.
    snprintf(n.preferred_ip, sizeof n.preferred_ip, "172.16.0.1");
    qui_local_addresses_refresh(t.m());
    EXPECT_STREQ(n.advertised_ip, "192.168.1.4") << "an unknown preference falls back to the first";
    EXPECT_STREQ(n.preferred_ip, "192.168.1.4");
}

TEST(LocalAddresses, FallsBackToTheLanAddressThenUnavailable) {
    NetVisit t;
    t.net.texts["lan_address"] = "192.168.7.7";
    t.net.ints["lan_address"] = 1;
    qui_local_addresses_refresh(t.m());
    QuiNetplayUi& n = t.m()->net;
    ASSERT_EQ(n.local_address_count, 1);
    EXPECT_STREQ(n.local_addresses[0].adapter, "Local network");
    EXPECT_STREQ(n.advertised_ip, "192.168.7.7");

    // The provider's number for lan_address stays 1, so the empty text alone has to lead to
    // "Unavailable".
    t.net.texts["lan_address"] = "";
    // Cleared so that no address from the refresh before is still preferred.
    n.preferred_ip[0] = 0;
    qui_local_addresses_refresh(t.m());
    EXPECT_EQ(n.local_address_count, 0);
    EXPECT_STREQ(n.advertised_ip, "Unavailable");
}

TEST(NetworkSettingsDialog, SaveSetsTheUrlWritesTheFileAndConnects) {
    NetVisit t;
    t.net.texts["lobby_url"] = "wss://provider";
    qui_network_settings_open(t.m());
    EXPECT_STREQ(t.m()->net.lobby_url, "wss://provider");
    LauncherFrames f;
    // The dialog is drawn inside a host window that covers the whole frame from the origin, so its
    // buttons lie where the simulated mouse can reach them.
    auto draw = [&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(f.width(), f.height()));
        ImGui::Begin("##dialog_host", nullptr, ImGuiWindowFlags_NoDecoration);
        qui_network_settings_dialog(t.m(), f.theme());
        ImGui::End();
    };
    f.frames(2, draw);
    // Stands for typing: the text is put straight into the buffer the field edits.
    snprintf(t.m()->net.lobby_url, sizeof t.m()->net.lobby_url, "wss://typed");
    ASSERT_TRUE(f.click_probe("network_settings.cancel", draw));
    EXPECT_STREQ(t.m()->net.lobby_url, "wss://provider") << "Cancel restores the provider's URL";
    EXPECT_EQ(t.m()->net.network_dialog_open, 0);

    qui_network_settings_open(t.m());
    f.frames(2, draw);
    t.m()->net.lobby_url[0] = 0;
    // One frame with the empty field lets the dialog take note of it before the click on Save.
    f.frames(1, draw);
    ASSERT_TRUE(f.click_probe("network_settings.save", draw));
    EXPECT_EQ(t.m()->net.network_dialog_open, 1) << "an empty URL cannot be saved";
    snprintf(t.m()->net.lobby_url, sizeof t.m()->net.lobby_url, "wss://typed");
    f.frames(1, draw);
    ASSERT_TRUE(f.click_probe("network_settings.save", draw));
    EXPECT_EQ(t.m()->net.network_dialog_open, 0);
    // Exactly one call in the whole test, so neither Cancel nor the refused save reached the
    // provider.
    EXPECT_EQ(t.net.calls_of("set_lobby_url"), std::vector<std::string>{"set_lobby_url(wss://typed)"});
    // rfind with position 0 tests for a prefix; the address and port lines after it are left open.
    EXPECT_EQ(t.read_settings().rfind("lobby_url=wss://typed\n", 0), 0u);
    EXPECT_GE(t.net.count("refresh_rooms"), 1) << "connects to the new server";
}
