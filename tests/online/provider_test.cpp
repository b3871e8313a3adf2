// The netplay provider in this process: init refusals and seat messages,
// the slot table, forwarding slots, the merged room list against the
// stand-in lobby, a registry file and beacons sent to the listener,
// presence and the public address, the pump's fork report and resume, and
// a Direct IP room under a junk flood.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include "online/account/account.h"
#include "online/nat/host_endpoint.h"
#include "support/online/http_standin.h"
#include "online/lan/lan_beacon.h"
#include "online/lan/lan_registry.h"
#include "online/lan/lan_room.h"
#include "online/lobby/lobby.h"
#include "online/lobby/lobby_caps.h"
#include "online/lobby/lobby_state.h"
#include "online/local_address.h"
#include "online/netplay_provider.h"
#include "online/provider/provider_state.h"
#include "support/online/standin.h"
#include "online/nat/stun.h"
#include "stun_fixture.h"
#include "platform/net.h"
#include "support/fixtures.h"

namespace {

// Directory that join_path puts file names under. SetUp points it at a fresh temporary directory,
// so no test sees a registry or secret file left by another; a test may also change it midway to
// show that a path is not worked out again.
std::string g_dir;
// Name that the stored_name callback hands out. Empty stands for no stored name, and SetUp clears
// it so that a name set by one test does not reach the next.
std::string g_stored_name;

// Returns 1 only when the whole path and its terminator fit. snprintf gives the length it wanted
// to write, so a result equal to capacity already means the path was cut, hence the strict
// comparison.
int join_path(void*, const char* name, char* out, size_t capacity) {
    int n = snprintf(out, capacity, "%s/%s", g_dir.c_str(), name);
    return n > 0 && static_cast<size_t>(n) < capacity ? 1 : 0;
}

// The text is written in both cases, so out holds a terminated string even when the result is 0;
// the return value alone says whether a stored name exists.
int stored_name(void*, char* out, size_t capacity) {
    snprintf(out, capacity, "%s", g_stored_name.c_str());
    return g_stored_name.empty() ? 0 : 1;
}

// Starting point for the tests, which change single fields before init. The variants, the registry
// file and the mod runtime stay null, so a test that needs one sets it. The '+' in the version
// matters: beacons of other versions are listed for such a build, while
// StrictVersionHidesOtherBeacons uses a version without it.
VintrelNetplayConfig base_config() {
    VintrelNetplayConfig c{};
    c.game_name = "Boltrunner";
    c.version = "0.2.0+abcdef012345";
    c.platform = "nes";
    c.env_prefix = "NES_NET_";
    c.path_join = join_path;
    c.player_name_get = stored_name;
    return c;
}

// Gives null when init refuses the config, so a test can assert on the table pointer alone. Many
// callers pass base_config() directly; that struct is gone at the end of the calling statement,
// while the strings and callbacks it points to live on.
const VintrelNetplayOps* init_or_fail(const VintrelNetplayConfig& c) {
    if (vintrel_netplay_init(&c) != 0) return nullptr;
    return vintrel_netplay_provider();
}

// Pumps for the full time and has no early end. Tests use it to give the provider a chance to do
// something twice, or to notice a change, where there is no single state to wait for.
void pump(const VintrelNetplayOps* ops, int ms) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        ops->pump(nullptr);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// Bound for a message or state that must arrive: generous, since a loaded
// machine may starve the stand-in server; a passing wait ends early.
constexpr int kArriveMs = 10000;

// The condition is tested before each pump and once more at the deadline, so a state that became
// true at the last moment still counts. The caller's thread does the pumping, so nothing else may
// be relied on to pump while this waits.
bool pump_until_true(const VintrelNetplayOps* ops, const std::function<bool()>& pred, int limit_ms) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
    while (!pred()) {
        if (std::chrono::steady_clock::now() >= end) return pred();
        ops->pump(nullptr);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// The provider, the lobby client and the callbacks' data are shared by the whole process, so this
// fixture resets them around each test. A test that calls init several times, or shuts down
// itself, relies on both being repeatable.
class Provider : public ::testing::Test {
protected:
    // Closes a lobby connection and drops a display name that an earlier test may have left;
    // NameAndErrorSlots needs the name to start empty. The debug variables are removed here
    // because MergedRoomListScopesAndFilters sets one and does not unset it.
    void SetUp() override {
        g_dir = fresh_temp_dir("provider");
        g_stored_name.clear();
        qnet_lobby_close();
        qnet_lobby_set_display_name("");
        unsetenv("VINTREL_NETPLAY_LIST_DEBUG");
        unsetenv("SNESVINTREL_LOBBY_LIST_DEBUG");
    }
    // The STUN host override belongs to the process and not to the provider, so shutdown is
    // followed by putting the default back for the tests that come after
    // PublicAddressCachedAndRetriedAfterFailure.
    void TearDown() override {
        vintrel_netplay_shutdown();
        qnet_stun_set_default_host(nullptr);
    }
};

TEST_F(Provider, InitRefusalsAndVariants) {
    StderrCapture err;
    EXPECT_EQ(vintrel_netplay_init(nullptr), -1);
    VintrelNetplayConfig c = base_config();
    c.game_name = "";
    EXPECT_EQ(vintrel_netplay_init(&c), -1);
    c = base_config();
    c.default_variant = 3;
    EXPECT_EQ(vintrel_netplay_init(&c), -1) << "without an array only variant 0 is allowed";
    // None of the three refusals above may leave a half-made provider behind, so the table must
    // still be null here.
    EXPECT_EQ(vintrel_netplay_provider(), nullptr);
    EXPECT_EQ(err.text().find("seat"), std::string::npos) << "refusals print nothing";

    // The config still carries default_variant 3 from the refused call. The same value is accepted
    // now because the array lists it, which shows that the check goes by the array.
    VintrelNetplayVariant variants[] = {{0, "standard"}, {3, "relay"}};
    c.variants = variants;
    c.variant_count = 2;
    const VintrelNetplayOps* ops = init_or_fail(c);
    ASSERT_NE(ops, nullptr);
    EXPECT_EQ(ops->session_variant(nullptr), 3);
    EXPECT_EQ(ops->variant_count(nullptr), 2);
    int id = -1;
    EXPECT_STREQ(ops->variant_at(nullptr, 1, &id), "relay");
    EXPECT_EQ(id, 3);
    // variant_at takes a position and not an id: position 1 gave id 3 above, and position 2 is
    // past the two entries, so it gives null.
    EXPECT_EQ(ops->variant_at(nullptr, 2, &id), nullptr);
    // 1 is a valid position in the array but no entry has it as an id, so it is not allowed.
    EXPECT_EQ(vintrel_netplay_variant_allowed(1), 0);
}

TEST_F(Provider, SeatLimitMessage) {
    struct Case {
        int max_seats;
        const char* line;
    } cases[] = {{0, nullptr},
                 {2, nullptr},
                 {12, "netplay: 8-player rooms online; LAN / Direct IP rooms are two seats in this build\n"},
                 {3, "netplay: 3-player rooms online; LAN / Direct IP rooms are two seats in this build\n"}};
    // Init runs again for each case without a shutdown between, and each pass has its own capture,
    // so the counts cover one init only.
    for (const Case& k : cases) {
        StderrCapture err;
        VintrelNetplayConfig c = base_config();
        c.max_seats = k.max_seats;
        ASSERT_NE(init_or_fail(c), nullptr);
        std::string text = err.text();
        if (k.line)
            EXPECT_EQ(count_of(text, k.line), 1u) << k.max_seats;
        else
            EXPECT_EQ(text.find("player rooms online"), std::string::npos) << k.max_seats;
        EXPECT_EQ(count_of(text, "netplay: built without mod support; this build cannot send or receive mods\n"), 1u);
        // The limit given to the lobby is kept between 2 and 8: 0 becomes 2, 2 and 3 stay, and 12
        // becomes 8. The seat line is expected only when the result is above 2.
        EXPECT_EQ(qnet_lobby_identity()->room_seat_limit, k.max_seats == 12 ? 8 : k.max_seats == 3 ? 3 : 2);
    }
}

TEST_F(Provider, TableLeavesOtherConsolesSlotsNull) {
    const VintrelNetplayOps* ops = init_or_fail(base_config());
    ASSERT_NE(ops, nullptr);
    // Views the table as an array of pointers, so the numbers below are positions in the struct.
    // Adding, removing or moving a member shifts each slot after it and makes this test fail.
    auto slots = reinterpret_cast<void* const*>(ops);
    for (int n : {0, 43, 44, 49, 53, 54, 55, 77, 78, 79, 83}) EXPECT_EQ(slots[n], nullptr) << "slot " << n;
    // Starts at 1 because slot 0 is in the null list above; the skipped numbers repeat the rest of
    // that list, so each slot is checked one way or the other.
    for (int n = 1; n < VINTREL_NETPLAY_SLOTS; ++n) {
        if (n == 43 || n == 44 || n == 49 || n == 53 || n == 54 || n == 55 || (n >= 77 && n <= 79) ||
            n == 83)
            continue;
        EXPECT_NE(slots[n], nullptr) << "slot " << n;
    }
    // A reserved slot that is not null: it must hold a callable function that answers 0.
    EXPECT_EQ(ops->reserved_48(nullptr), 0);
    // TearDown shuts down once more after this, so a second shutdown has to be harmless. The ops
    // pointer is not used again.
    vintrel_netplay_shutdown();
    EXPECT_EQ(vintrel_netplay_provider(), nullptr);
}

TEST_F(Provider, NameAndErrorSlots) {
    const VintrelNetplayOps* ops = init_or_fail(base_config());
    ASSERT_NE(ops, nullptr);
    EXPECT_STREQ(ops->player_name(nullptr), "");
    g_stored_name = "Stored";
    EXPECT_STREQ(ops->player_name(nullptr), "Stored") << "the lobby client has no name yet";
    // Setting an empty name is not the same as having none: the answer is now the fallback
    // \"Player\", and the stored name is no longer used.
    ops->set_player_name(nullptr, "");
    EXPECT_STREQ(ops->player_name(nullptr), "Player");

    // Writes the reason straight into the lobby's launch record, as if a launch had been refused.
    // last_error shows it as long as the provider has no error of its own; the next lines set one,
    // which then comes first.
    snprintf(qnet_lobby_state()->launch.reason, 64, "need_mods");
    EXPECT_STREQ(ops->last_error(nullptr), "need_mods");
    vintrel_netplay_set_error("unsupported_session_variant");
    EXPECT_STREQ(ops->last_error(nullptr), "unsupported_session_variant");
    // Must clear both sources. If only the provider's own error went, the launch reason would show
    // through again, which is why the launch record is checked as well.
    ops->clear_error(nullptr);
    EXPECT_STREQ(ops->last_error(nullptr), "");
    EXPECT_STREQ(qnet_lobby_launch_record()->reason, "");

    ops->set_lobby_url(nullptr, "ws://127.0.0.1:1/");
    EXPECT_STREQ(ops->lobby_url(nullptr), "ws://127.0.0.1:1/");
    // A null address goes back to the lobby client's default instead of leaving an empty one.
    ops->set_lobby_url(nullptr, nullptr);
    EXPECT_STREQ(ops->lobby_url(nullptr), qnet_lobby_default_url());
}

TEST_F(Provider, RegistryPathResolvedOnce) {
    VintrelNetplayConfig c = base_config();
    ASSERT_NE(init_or_fail(c), nullptr);
    std::string expected = g_dir + "/netplay_lan_lobby.txt";
    EXPECT_EQ(vintrel_netplay_registry_path(), expected);
    // Moving the directory after the path was asked for must not move the registry: the provider
    // would otherwise publish to one file and read another. A new init resolves the path afresh,
    // as the cases below rely on.
    g_dir = "/elsewhere";
    EXPECT_EQ(vintrel_netplay_registry_path(), expected) << "resolved once";
    c.registry_file = "/tmp/abs_registry.txt";
    ASSERT_NE(init_or_fail(c), nullptr);
    EXPECT_STREQ(vintrel_netplay_registry_path(), "/tmp/abs_registry.txt");
    // A name with a drive prefix is taken as it stands, like an absolute path. Had it gone through
    // join_path, the result would begin with \"/elsewhere/\".
    c.registry_file = "C:rooms.txt";
    ASSERT_NE(init_or_fail(c), nullptr);
    EXPECT_STREQ(vintrel_netplay_registry_path(), "C:rooms.txt");
    c.registry_file = nullptr;
    // With neither a registry file nor a join callback, only the default file name is left,
    // relative to the working directory.
    c.path_join = nullptr;
    ASSERT_NE(init_or_fail(c), nullptr);
    EXPECT_STREQ(vintrel_netplay_registry_path(), "netplay_lan_lobby.txt");
}

// Sends one beacon datagram to the provider's listener on loopback.
void send_beacon(const QnetLanBeacon& b) {
    char text[512];
    int n = qnet_lan_beacon_format(&b, text, sizeof(text));
    // A failed ASSERT in this helper returns only from the helper. The test is marked as failed
    // but goes on, and then usually stops at its own wait for the beacon count.
    ASSERT_GT(n, 0);
    QnetSocket s = qnet_udp_socket();
    QnetEndpoint to{};
    ASSERT_EQ(qnet_resolve_ipv4("127.0.0.1", QNET_LAN_BEACON_PORT, &to), 0);
    EXPECT_EQ(qnet_udp_sendto(s, text, static_cast<size_t>(n), &to), n);
    qnet_udp_close(&s);
}

// The room id is the endpoint with \"lan:\" in front, the same form that the list rows and
// join_room use. An empty name or version is passed on empty, to test what the list puts in its
// place.
QnetLanBeacon beacon(const char* endpoint, const char* name, const char* version, int started = 0) {
    QnetLanBeacon b{};
    snprintf(b.room_id, sizeof(b.room_id), "lan:%s", endpoint);
    snprintf(b.endpoint, sizeof(b.endpoint), "%s", endpoint);
    snprintf(b.game, sizeof(b.game), "Boltrunner");
    snprintf(b.version, sizeof(b.version), "%s", version);
    snprintf(b.room_name, sizeof(b.room_name), "%s", name);
    // Zero players and zero seats are sent on purpose: the merged list is expected to turn them
    // into 1 player and 2 seats.
    b.players = 0;
    b.max_players = 0;
    b.started = started;
    return b;
}

// Builds a server room list with ids S0, S1 and so on. The version is put into the JSON unescaped,
// so it must hold no quotes or backslashes. The three players cover one seated in S0, one in no
// room, and one without a tag.
std::string lobby_list_text(int rooms, const char* version) {
    std::string lobbies;
    for (int i = 0; i < rooms; ++i) {
        if (i) lobbies += ",";
        lobbies += "{\"lobby_id\":\"S" + std::to_string(i) + "\",\"name\":\"Room " + std::to_string(i) +
                   "\",\"game_name\":\"Boltrunner\",\"game_version\":\"" + version +
                   "\",\"player_count\":1,\"max_slots\":4,\"host_country\":\"NL\",\"allow_spectators\":true}";
    }
    return "{\"op\":\"lobby_list\",\"lobbies\":[" + lobbies +
           "],\"players\":[{\"display_name\":\"Me\",\"tag\":\"p1\",\"lobby_id\":\"S0\",\"lobby_name\":\"Room 0\"},"
           "{\"display_name\":\"Other\",\"tag\":\"q7\"},{\"display_name\":\"NoTag\"}]}";
}

// Builds the list for the current scope with list_rooms and reads it back row by row. A row that
// room_at refuses is left out, so the comparison with the expected ids fails on it.
std::vector<std::string> row_ids(const VintrelNetplayOps* ops) {
    std::vector<std::string> ids;
    int n = ops->list_rooms(nullptr);
    for (int i = 0; i < n; ++i) {
        VintrelNetplayRoom r;
        if (ops->room_at(nullptr, i, &r)) ids.push_back(r.id);
    }
    return ids;
}

// One room list is put together from three sources: three server rows, one registry entry and four
// beacons. The parts are checked by scope first and then together, where the order is server rows,
// registry row, beacon rows.
TEST_F(Provider, MergedRoomListScopesAndFilters) {
    LobbyStandIn server;
    ASSERT_TRUE(server.start({"--rooms"}));
    setenv("VINTREL_NETPLAY_LIST_DEBUG", "1", 1);
    VintrelNetplayConfig c = base_config();
    const VintrelNetplayOps* ops = init_or_fail(c);
    ASSERT_NE(ops, nullptr);
    ops->set_lobby_url(nullptr, server.url().c_str());
    ASSERT_EQ(ops->connect(nullptr), 0);
    ASSERT_TRUE(pump_until_true(ops, [] { return qnet_lobby_is_welcomed() != 0; }, kArriveMs));
    server.cmd({{"cmd", "send"}, {"text", lobby_list_text(3, c.version)}});
    ASSERT_TRUE(pump_until_true(ops, [] { return qnet_lobby_room_count() == 3; }, kArriveMs));

    QnetLanRoom reg{};
    snprintf(reg.room_name, sizeof(reg.room_name), "Den");
    snprintf(reg.game, sizeof(reg.game), "Boltrunner");
    snprintf(reg.version, sizeof(reg.version), "%s", c.version);
    snprintf(reg.endpoint, sizeof(reg.endpoint), "10.9.0.1:7777");
    snprintf(reg.host_name, sizeof(reg.host_name), "Ann");
    ASSERT_EQ(qnet_lan_registry_publish(vintrel_netplay_registry_path(), &reg), 0);
    int bound = 0;
    QnetSocket host_port = qnet_udp_open_port(7777, &bound); // the registry room's host holds its port
    ASSERT_EQ(bound, 1);

    ops->pump(nullptr); // opens the beacon listener
    ASSERT_NE(vintrel_netplay_state()->listener, nullptr);
    send_beacon(beacon("10.9.0.1:7777", "Den", c.version));          // the registry room: not twice
    send_beacon(beacon("10.9.0.7:7777", "", ""));                      // no name, no version
    send_beacon(beacon("10.9.0.8:7777", "Started", c.version, 1));    // started: hidden
    send_beacon(beacon("192.168.5.5:7000", "Other build", "9.9.9"));  // any version with '+' builds
    // The listener holds all four beacons, including the duplicate and the started room; those two
    // drop out only when the list is merged. Waiting for the full count first shows that a row
    // absent later was filtered out and not just late.
    ASSERT_TRUE(pump_until_true(ops, [] { return qnet_lan_beacon_count(vintrel_netplay_state()->listener) == 4; },
                                2000));

    // Captures from here on, so the counts below cover only the three scope changes and not the
    // setup.
    StderrCapture err;
    // The scopes are 2 for online, 1 for LAN and 0 for both. LAN gives 3 rows: the registry entry
    // plus 4 beacons, less the one with the same endpoint and the started one. Both together give
    // 3 + 3 = 6.
    ops->set_room_scope(nullptr, 2);
    EXPECT_EQ(row_ids(ops), (std::vector<std::string>{"S0", "S1", "S2"}));
    ops->set_room_scope(nullptr, 1);
    EXPECT_EQ(row_ids(ops), (std::vector<std::string>{"lan:10.9.0.1:7777", "lan:10.9.0.7:7777", "lan:192.168.5.5:7000"}));
    ops->set_room_scope(nullptr, 0);
    std::vector<std::string> all = row_ids(ops);
    ASSERT_EQ(all.size(), 6u);
    EXPECT_EQ(all[3], "lan:10.9.0.1:7777") << "the registry row comes fourth";

    VintrelNetplayRoom r;
    ASSERT_EQ(ops->room_at(nullptr, 0, &r), 1);
    EXPECT_STREQ(r.host_country, "NL");
    EXPECT_EQ(r.allow_spectators, 1);
    EXPECT_EQ(r.seats, 4);
    // Server rows and the registry row report latency 0, while the beacon row further down reports
    // -1.
    EXPECT_EQ(r.latency, 0);
    ASSERT_EQ(ops->room_at(nullptr, 3, &r), 1);
    EXPECT_STREQ(r.name, "LAN - Den");
    EXPECT_EQ(r.players, 1);
    EXPECT_EQ(r.seats, 2);
    EXPECT_EQ(r.latency, 0);
    ASSERT_EQ(ops->room_at(nullptr, 4, &r), 1);
    EXPECT_STREQ(r.name, "LAN - 10.9.0.7:7777") << "no room name: the endpoint";
    EXPECT_STREQ(r.version, c.version) << "no version: the local one";
    EXPECT_EQ(r.players, 1);
    EXPECT_EQ(r.seats, 2);
    EXPECT_EQ(r.latency, -1);
    // Fills the row with a pattern so that a write on a refused index would show; a zeroed row
    // could hide one.
    memset(&r, 0x5A, sizeof(r));
    EXPECT_EQ(ops->room_at(nullptr, -1, &r), 0);
    EXPECT_EQ(ops->room_at(nullptr, 6, &r), 0);
    EXPECT_EQ(static_cast<unsigned char>(r.id[0]), 0x5A) << "past the end leaves the row as it was";

    std::string text = err.text();
    EXPECT_EQ(count_of(text, "[lobby-list] scope=ONLINE server_rows=3 local_registry=0 lan_beacons=0"), 1u) << text;
    EXPECT_EQ(count_of(text, "[lobby-list] scope=LAN server_rows=0 local_registry=1 lan_beacons=2"), 1u) << text;
    EXPECT_EQ(count_of(text, "[lobby-list] scope=ANY server_rows=3 local_registry=1 lan_beacons=2 version=\"0.2.0+"
                             "abcdef012345\" strict=0\n"),
              1u)
        << "printed on a change only: " << text;
    qnet_udp_close(&host_port);

    // Presence: is-me by tag prefix of this client's player id.
    ASSERT_EQ(ops->online_player_count(nullptr), 3);
    VintrelNetplayOnlinePlayer pl;
    int me = 0;
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(ops->online_player_at(nullptr, i, &pl), 1);
        if (pl.is_me) {
            ++me;
            EXPECT_STREQ(pl.display_name, "Me");
            EXPECT_EQ(pl.in_room, 1);
        }
    }
    // Exactly one player may be this client. The third has no tag, and an empty prefix would match
    // any player id, so the count also shows that a missing tag is not taken for a match.
    EXPECT_EQ(me, 1);
    EXPECT_EQ(ops->online_player_at(nullptr, 3, &pl), 0);
}

// Without a '+' in the local version, a beacon must carry the same version to be listed. 1.1.0 is
// hidden, while a beacon with no version at all still passes, since nothing contradicts it.
TEST_F(Provider, StrictVersionHidesOtherBeacons) {
    VintrelNetplayConfig c = base_config();
    c.version = "1.0.0";
    const VintrelNetplayOps* ops = init_or_fail(c);
    ASSERT_NE(ops, nullptr);
    ops->pump(nullptr);
    ASSERT_NE(vintrel_netplay_state()->listener, nullptr);
    send_beacon(beacon("10.9.0.7:7777", "Same", "1.0.0"));
    send_beacon(beacon("10.9.0.8:7777", "Newer", "1.1.0"));
    send_beacon(beacon("10.9.0.9:7777", "Unversioned", ""));
    ASSERT_TRUE(pump_until_true(ops, [] { return qnet_lan_beacon_count(vintrel_netplay_state()->listener) == 3; },
                                2000));
    EXPECT_EQ(row_ids(ops), (std::vector<std::string>{"lan:10.9.0.7:7777", "lan:10.9.0.9:7777"}));
}

// A STUN responder on 127.0.0.1:19302 that answers or stays silent.
struct StunResponder {
    QnetSocket s{};
    // Counted on the responder's thread and read by the test, hence atomic. The test compares two
    // readings to tell a new lookup from a cached answer.
    std::atomic<int> requests{0};
    std::atomic<bool> stop{false};
    bool answer = true;
    std::thread thread;
    // The thread starts only after the bind worked, so a false result leaves nothing running and
    // the destructor has no thread to join.
    bool start() {
        s = qnet_udp_socket();
        QnetEndpoint ep{};
        if (qnet_resolve_ipv4("127.0.0.1", QNET_STUN_DEFAULT_PORT, &ep) != 0 || qnet_udp_bind(s, &ep) != 0) return false;
        qnet_udp_set_nonblocking(s);
        thread = std::thread([this] {
            // The loop is bounded as well as stoppable: 5000 waits of 2 ms end it after roughly
            // ten idle seconds.
            for (int i = 0; i < 5000 && !stop; ++i) {
                qnet_udp_wait_readable(s, 2);
                uint8_t buf[512];
                QnetEndpoint from{};
                int wb = 0;
                int n = qnet_udp_recvfrom(s, buf, sizeof(buf), &from, &wb);
                // A STUN header is 20 bytes, so anything shorter cannot be a request. The test
                // also catches the negative result of an empty read.
                if (n < 20) continue;
                ++requests;
                if (!answer) continue;
                // The transaction id starts at byte 8 of the request and has to come back
                // unchanged, or a client drops the answer. The address bytes CB 00 71 05 are 203,
                // 0, 113 and 5, the text the test expects.
                auto reply = stun_response({address_attr(true, 0xCB007105, 40000)}, buf + 8);
                qnet_udp_sendto(s, reply.data(), reply.size(), &from);
            }
        });
        return true;
    }
    // Joins before closing the socket, since the thread uses it until it sees stop. If start
    // failed there is no thread, hence the joinable check.
    ~StunResponder() {
        stop = true;
        if (thread.joinable()) thread.join();
        qnet_udp_close(&s);
    }
};

// The lookup runs off the caller's thread: 2 ("Detecting...") until it ends.
int public_address_when_done(const VintrelNetplayOps* ops, char* out, size_t capacity, int* pending_answers) {
    // Polls up to 1000 times, 5 ms apart, so it waits at least 5 s before giving up with 2.
    // pending_answers is added to and not reset, so it grows over several calls.
    for (int i = 0; i < 1000; ++i) {
        int rc = ops->public_address(nullptr, out, capacity);
        if (rc != 2) return rc;
        EXPECT_STREQ(out, "Detecting...");
        ++*pending_answers;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return 2;
}

TEST_F(Provider, PublicAddressCachedAndRetriedAfterFailure) {
    // Sends the lookup to the responder below, which listens on the default STUN port because only
    // the host can be replaced here.
    qnet_stun_set_default_host("127.0.0.1");
    const VintrelNetplayOps* ops = init_or_fail(base_config());
    ASSERT_NE(ops, nullptr);
    StunResponder silent;
    silent.answer = false;
    ASSERT_TRUE(silent.start());
    char out[32];
    int pending = 0;
    EXPECT_EQ(public_address_when_done(ops, out, sizeof(out), &pending), 0);
    EXPECT_STREQ(out, "Unavailable");
    // If the call waited for the server itself, there would be few answers or none before the
    // failure. More than ten \"Detecting...\" answers show that the lookup goes on elsewhere.
    EXPECT_GT(pending, 10) << "the caller is answered at once while the server stays silent";
    int first = silent.requests.load();
    EXPECT_GE(first, 1);
    silent.answer = true;
    EXPECT_EQ(public_address_when_done(ops, out, sizeof(out), &pending), 1) << "a failure is not cached";
    EXPECT_STREQ(out, "203.0.113.5");
    int after = silent.requests.load();
    // The request count must rise between the failure and the success. The last call then leaves
    // it as it is, which separates a cached success from another lookup.
    EXPECT_GT(after, first);
    EXPECT_EQ(ops->public_address(nullptr, out, sizeof(out)), 1);
    EXPECT_EQ(silent.requests.load(), after) << "cached";
}

TEST_F(Provider, LocalAddresses) {
    const VintrelNetplayOps* ops = init_or_fail(base_config());
    ASSERT_NE(ops, nullptr);
    VintrelNetplayAddressRow row;
    // Index 0 is the one that reads the machine's addresses again. A caller must therefore start
    // at 0 and walk upwards; any other index reads the rows stored by the last refresh.
    EXPECT_EQ(ops->local_address_at(nullptr, 1, &row), 0) << "nothing before index 0 refreshes";
    QnetLocalAddress first[16];
    int n = qnet_local_address(first, 16);
    ASSERT_GE(n, 1) << "loopback at least";
    ASSERT_EQ(ops->local_address_at(nullptr, 0, &row), 1);
    EXPECT_STREQ(row.address, first[0].address);
    EXPECT_STREQ(row.adapter, first[0].name);
    EXPECT_EQ(ops->local_address_at(nullptr, n, &row), 0);
    char out[64];
    ASSERT_EQ(ops->lan_address(nullptr, out, sizeof(out)), 1);
    EXPECT_STREQ(out, first[0].address);
}

// A mod runtime with two planned packages: alpha installed in another
// version, beta missing.
std::string g_installed_set;
// Gives both packages or nothing, so a caller with room for fewer than two sees an empty plan. The
// zeroing matters for beta: its name and features stay empty, which makes the row fall back to the
// id.
int plan_list(void*, QnetModEntry* out, int max, const void*) {
    if (max < 2) return 0;
    memset(out, 0, 2 * sizeof(QnetModEntry));
    snprintf(out[0].id, sizeof(out[0].id), "alpha");
    snprintf(out[0].version, sizeof(out[0].version), "1.0");
    snprintf(out[0].name, sizeof(out[0].name), "Alpha");
    snprintf(out[0].features, sizeof(out[0].features), "feat");
    snprintf(out[1].id, sizeof(out[1].id), "beta");
    snprintf(out[1].version, sizeof(out[1].version), "2.0");
    return 2;
}
// Lists alpha twice on purpose, so that the caller has a duplicate to remove, and fills no more
// than max entries.
int installed_list(void*, QnetModEntry* out, int max) {
    const char* ids[] = {"alpha", "alpha", "gamma"};
    int n = max < 3 ? max : 3;
    for (int i = 0; i < n; ++i) {
        memset(&out[i], 0, sizeof(out[i]));
        snprintf(out[i].id, sizeof(out[i].id), "%s", ids[i]);
        snprintf(out[i].version, sizeof(out[i].version), "0.9");
    }
    return n;
}
// Reads the global each time, so a test changes the mod configuration simply by assigning to it.
// The result is snprintf's length, which can exceed what fitted in out.
int installed_set_text(void*, char* out, size_t capacity, const void*) {
    return snprintf(out, capacity, "%s", g_installed_set.c_str());
}
// A null version asks whether any version of the package is there. The name is written before the
// version is compared, so alpha 1.0 gives 0 but still yields \"Alpha Pack\"; this is how a row can
// show a name next to \"another version\".
int package_version(void*, const char* id, const char* version, char* name, size_t capacity) {
    if (strcmp(id, "alpha") != 0) return 0;
    if (name && capacity) snprintf(name, capacity, "Alpha Pack");
    return !version || strcmp(version, "0.9") == 0 ? 1 : 0;
}
// A result of 1 here means the queue is refused. The second line is there to show that only the
// first one reaches the player's message.
int approved_check(void*, char* out, size_t capacity) {
    snprintf(out, capacity, "alpha\nsecond line");
    return 1;
}

TEST_F(Provider, ModRuntimePlanRowsAndRepublish) {
    LobbyStandIn server;
    ASSERT_TRUE(server.start({"--rooms"}));
    // Zeroed first, so the hooks not set below stay null. The missing transfer hooks are what
    // brings the \"no transfer hooks\" line expected further down.
    VintrelNetplayModRuntimeOps mods{};
    mods.plan_list = plan_list;
    mods.installed_list = installed_list;
    mods.installed_set_text = installed_set_text;
    mods.package_version = package_version;
    mods.approved_check = approved_check;
    g_installed_set = "alpha@1.0/feat\nbeta@2.0\n";
    VintrelNetplayConfig c = base_config();
    c.mod_runtime = &mods;
    StderrCapture err;
    const VintrelNetplayOps* ops = init_or_fail(c);
    ASSERT_NE(ops, nullptr);
    ops->set_lobby_url(nullptr, server.url().c_str());
    ASSERT_EQ(ops->connect(nullptr), 0);
    ASSERT_TRUE(pump_until_true(ops, [] { return qnet_lobby_is_connected() != 0; }, kArriveMs));
    char bind[64] = "";
    ASSERT_EQ(ops->create_room(nullptr, "Modded", bind, nullptr, nullptr, 0, 2), 0);
    ASSERT_TRUE(pump_until_true(ops, [] { return qnet_lobby_in_room() && qnet_lobby_room_caps()->valid; }, kArriveMs));
    // The set goes into the room's settings on one line: newlines become semicolons and the last
    // one is dropped. GuestMatchesTheHostsModSet follows the way back.
    EXPECT_STREQ(qnet_lobby_room_caps()->mod_set, "alpha@1.0/feat;beta@2.0");

    ASSERT_EQ(ops->mod_plan_count(nullptr), 2);
    VintrelNetplayModPlanEntry row;
    ASSERT_EQ(ops->mod_plan_at(nullptr, 0, &row), 1);
    EXPECT_STREQ(row.name, "Alpha Pack");
    // Installed means any version is present, so alpha counts with 0.9 against the host's 1.0;
    // only the status text tells the difference.
    EXPECT_EQ(row.installed, 1);
    EXPECT_STREQ(row.status, "host runs 1.0; you have another version");
    EXPECT_STREQ(row.features, "feat");
    ASSERT_EQ(ops->mod_plan_at(nullptr, 1, &row), 1);
    EXPECT_STREQ(row.name, "beta");
    EXPECT_EQ(row.installed, 0);
    EXPECT_STREQ(row.status, "not installed");
    EXPECT_STREQ(row.features, "");
    EXPECT_EQ(ops->mod_plan_at(nullptr, 2, &row), 0);
    // Only beta is missing. Alpha in another version is not counted here.
    EXPECT_EQ(ops->mod_plan_missing(nullptr), 1);
    EXPECT_EQ(ops->download_all_mods(nullptr), -1) << "the host downloads nothing";

    pump(ops, 50);
    // Changes only the set text. The pump has to notice it and publish again, while plan_list
    // still gives two packages, so each publishing line says 2.
    g_installed_set = "alpha@1.0/feat\n";
    pump(ops, 50);
    std::string text = err.text();
    EXPECT_EQ(count_of(text, "netplay: the mod runtime supplied no transfer hooks; this build cannot send or receive "
                             "mods\n"),
              1u);
    EXPECT_EQ(count_of(text, "netplay: publishing mod plan (2 package(s)) - peers may join without these"), 3u)
        << "create and two republishes: " << text;
    EXPECT_EQ(count_of(text, "netplay:   requires alpha@1.0 [feat]\n"), 3u);
    EXPECT_EQ(count_of(text, "netplay: mod configuration changed - republishing to the lobby\n"), 2u);

    QnetModEntry offer[4];
    // Three installed entries shrink to two: the second alpha is skipped and gamma moves up to
    // index 1.
    EXPECT_EQ(vintrel_netplay_installed_mods(offer, 4, nullptr), 2) << "ids once each";
    EXPECT_STREQ(offer[1].id, "gamma");
    EXPECT_EQ(ops->automatch_queue(nullptr, "r1"), -1);
    EXPECT_STREQ(ops->automatch_error(nullptr), "alpha is not on this queue's approved list");
}

// This counter and the two strings below are written by the callbacks of
// GuestMatchesTheHostsModSet, the only test that uses them. It counts on their initial values, as
// nothing resets them.
int g_checks = 0;
std::string g_applied, g_allow;
// Refuses the first time and agrees from the second call on, so the test sees both the retry and,
// by the final count, that a success ends the asking.
int check_host_set(void*, const char*, char* message, size_t capacity) {
    snprintf(message, capacity, "not yet");
    return ++g_checks >= 2 ? 1 : 0;
}
// Appends instead of replacing, so applying the set twice would show up as doubled text.
int apply_host_set(void*, const char* set, char*, size_t) {
    g_applied += set;
    return 0;
}
// Writes a null as \"(null)\" to tell three cases apart: cleared with null, set to an empty text,
// and not called at all, which leaves the string empty.
void set_cosmetic_allow(void*, const char* text) { g_allow = text ? text : "(null)"; }

TEST_F(Provider, GuestMatchesTheHostsModSet) {
    LobbyStandIn server;
    ASSERT_TRUE(server.start({"--rooms"}));
    VintrelNetplayModRuntimeOps mods{};
    mods.check_host_set = check_host_set;
    mods.apply_host_set = apply_host_set;
    mods.set_cosmetic_allow = set_cosmetic_allow;
    VintrelNetplayConfig c = base_config();
    c.mod_runtime = &mods;
    const VintrelNetplayOps* ops = init_or_fail(c);
    ASSERT_NE(ops, nullptr);
    ops->set_lobby_url(nullptr, server.url().c_str());
    ASSERT_EQ(ops->connect(nullptr), 0);
    ASSERT_TRUE(pump_until_true(ops, [] { return qnet_lobby_is_welcomed() != 0; }, kArriveMs));
    pump(ops, 20);
    EXPECT_EQ(g_allow, "(null)") << "outside any room the allow list is cleared";
    StderrCapture err;
    // Plays the server's answer to a join: p9 hosts and p1, this client, sits in slot 1, so the
    // provider takes the guest's part. The escaped control character in mod_set is there to follow
    // an unprintable byte through to the callback and the log.
    server.cmd({{"cmd", "send"},
                {"text", "{\"op\":\"joined\",\"lobby_id\":\"L9\",\"host_player_id\":\"p9\",\"player_count\":2,"
                         "\"max_slots\":2,\"session_id\":1,\"local_slot\":1,\"slots\":[{\"slot\":0,\"player_id\":\"p9\"},"
                         "{\"slot\":1,\"player_id\":\"p1\"}],\"match_caps\":{\"v\":1,\"input_delay\":5,\"mod_plan\":[],"
                         "\"mod_set\":\"alpha@1.0;beta@2\\u0007.0\",\"mod_cosmetic_allow\":\"c1\"}}"}});
    ASSERT_TRUE(pump_until_true(ops, [] { return !g_applied.empty(); }, kArriveMs));
    // Keeps pumping after the set was applied, so that a third check or a second apply would have
    // time to happen.
    pump(ops, 50);
    EXPECT_EQ(g_checks, 2) << "a refused check is asked again on the next pump, then never";
    // Semicolons are turned back into newlines, with one after the last entry too. The control
    // character reaches the runtime unchanged, while the log line below shows '?' in its place.
    EXPECT_EQ(g_applied, "alpha@1.0\nbeta@2\a.0\n");
    EXPECT_EQ(g_allow, "c1");
    std::string text = err.text();
    EXPECT_EQ(count_of(text, "netplay: matched the host's mod configuration:\nalpha@1.0\nbeta@2?.0\n"), 1u) << text;
    bool ready = false;
    // The test never sets the guest ready itself, so this message must come from the pump once the
    // mod sets match.
    for (const std::string& m : server.messages()) ready |= m.find("\"op\":\"set_ready\",\"ready\":true") != std::string::npos;
    EXPECT_TRUE(ready);
}

uint32_t g_fork_calls = 0;
// Reports the same fork on each call, so the limit of one report per connection has to come from
// the provider and not from this callback.
int fork_report(void*, uint32_t* tick, char* partition, size_t capacity, uint32_t* mine, uint32_t* theirs) {
    ++g_fork_calls;
    *tick = 1234;
    snprintf(partition, capacity, "ppu");
    *mine = 0xdeadbeef;
    *theirs = 0x01020304;
    return 1;
}

size_t desync_reports(LobbyStandIn& server) {
    size_t n = 0;
    for (const std::string& m : server.messages()) n += m.find("\"op\":\"desync_report\"") != std::string::npos;
    return n;
}

TEST_F(Provider, PumpReportsAForkOncePerConnection) {
    LobbyStandIn server;
    ASSERT_TRUE(server.start({"--rooms"}));
    VintrelNetplayConfig c = base_config();
    c.fork_report = fork_report;
    const VintrelNetplayOps* ops = init_or_fail(c);
    ASSERT_NE(ops, nullptr);
    ops->set_lobby_url(nullptr, server.url().c_str());
    StderrCapture err;
    ASSERT_EQ(ops->connect(nullptr), 0);
    ASSERT_TRUE(pump_until_true(ops, [&] { return desync_reports(server) == 1; }, kArriveMs));
    // The callback still reports a fork on each pump, so these 100 ms would bring more reports if
    // the provider did not remember the first.
    pump(ops, 100);
    EXPECT_EQ(desync_reports(server), 1u);
    std::string text = err.text();
    EXPECT_EQ(count_of(text, "netplay: reported a state fork at tick 1234 (ppu), local deadbeef vs peer 01020304 -- "
                             "this records that the two peers DIFFERED, not who was wrong\n"),
              1u);
    EXPECT_EQ(text.find("republishing"), std::string::npos) << "no mod runtime: nothing republished";

    // The server ends the connection, and the test waits until the client has seen it, so the
    // connect below clearly starts a new one. That resets the limit and allows one more report.
    server.cmd({{"cmd", "close"}});
    ASSERT_TRUE(pump_until_true(ops, [] { return qnet_lobby_is_connected() == 0; }, kArriveMs));
    ASSERT_EQ(ops->connect(nullptr), 0);
    ASSERT_TRUE(pump_until_true(ops, [&] { return desync_reports(server) == 2; }, kArriveMs));
    pump(ops, 100);
    EXPECT_EQ(desync_reports(server), 2u) << "once more after the reconnect";
}

TEST_F(Provider, StoredSecretResumesOnce) {
    // The account state belongs to the process and outlives the provider, so it is reset before
    // the test and again at the end. Otherwise an earlier resume attempt would count here.
    qnet_account_reset_for_test();
    uint16_t port = 0;
    int listener = http_standin_listen("127.0.0.1", 0, &port);
    ASSERT_GE(listener, 0);
    std::atomic<int> requests{0};
    std::atomic<bool> stop{false};
    std::thread serve([&] {
        for (int i = 0; i < 400 && !stop; ++i) {
            int fd = http_standin_accept(listener, 10);
            if (fd < 0) continue;
            // Only account requests are counted. The lobby address points at the same port, so
            // other requests could arrive here and must not be taken for a resume.
            if (http_standin_read_request(fd).find("/auth/") != std::string::npos) ++requests;
            // Refuses every request. The zero length and the close tell the client that no body
            // follows, so it does not wait for one.
            const char* reply = "HTTP/1.1 401 Unauthorized\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
            (void)!write(fd, reply, strlen(reply));
            close(fd);
        }
    });
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the provider starts and looks for it.
    std::ofstream(g_dir + "/netplay_secret") << "p1 s e c\n";
    const VintrelNetplayOps* ops = init_or_fail(base_config());
    ASSERT_NE(ops, nullptr);
    std::string url = "ws://127.0.0.1:" + std::to_string(port) + "/";
    ops->set_lobby_url(nullptr, url.c_str());
    ops->pump(nullptr);
    EXPECT_EQ(std::string(qnet_account()->secret_path), g_dir + "/netplay_secret");
    EXPECT_EQ(qnet_account()->resume_attempted, 1);
    // The resume runs outside the pump, so the test waits for it to finish. It then pumps and
    // waits again, giving a second attempt the chance to start.
    EXPECT_TRUE(qnet_account_wait_idle(5000));
    pump(ops, 50);
    EXPECT_TRUE(qnet_account_wait_idle(5000));
    // The server thread uses the listener and the local counters by reference, so it is stopped
    // and joined before the listener is closed and the counters are read for the last time.
    stop = true;
    serve.join();
    close(listener);
    EXPECT_GE(requests.load(), 1);
    EXPECT_EQ(qnet_account()->resume_attempted, 1);
    qnet_account_reset_for_test();
}

// A third party floods a room port with 16,000 junk datagrams a second
// while both sides run a frame every 50 ms. The provider's guest reads all
// that waits in a frame, so the host's datagrams are not lost behind the
// junk: pings are answered and neither side drops the other.
TEST_F(Provider, JunkFloodDropsNoPlayer) {
    using std::chrono::milliseconds;
    using std::chrono::steady_clock;
    const VintrelNetplayOps* ops = init_or_fail(base_config());
    ASSERT_NE(ops, nullptr);
    // The host is driven by direct calls to the LAN room code and only the guest runs through the
    // provider, so both sides can live on this one thread in a fixed order.
    QnetLanHost* host = nullptr;
    ASSERT_EQ(qnet_lan_direct_listen(&host, "127.0.0.1:47781"), 0);
    QnetLanRoom room{};
    snprintf(room.game, sizeof(room.game), "%s", vintrel_netplay_game());
    snprintf(room.version, sizeof(room.version), "%s", vintrel_netplay_version());
    snprintf(room.endpoint, sizeof(room.endpoint), "127.0.0.1:47781");
    snprintf(room.host_name, sizeof(room.host_name), "Ann");
    const char* target = "lan:127.0.0.1:47781";
    // Joining takes several calls: the first sends the request and answers waiting, and the loop
    // lets the host read it before asking again with the same target. With 5 ms per round it gives
    // up after about two seconds.
    int rc = ops->join_room(nullptr, target, "", "");
    for (int i = 0; i < 400 && rc == VINTREL_JOIN_WAITING; ++i) {
        qnet_lan_host_receive(host, &room, nullptr);
        std::this_thread::sleep_for(milliseconds(5));
        rc = ops->join_room(nullptr, target, "", "");
    }
    ASSERT_EQ(rc, 0);
    VintrelProviderState* p = vintrel_netplay_state();
    ASSERT_NE(p->guest, nullptr);
    QnetEndpoint guest_ep{}, host_ep{};
    qnet_udp_local_endpoint(p->guest->socket, &guest_ep);
    // The socket may be bound to the wildcard address, which is no proper destination. Only the
    // address is replaced; the port read from the socket is kept.
    guest_ep.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    qnet_udp_local_endpoint(host->socket, &host_ep);
    QnetSocket junk = qnet_udp_socket();
    // The port stays zero, so the system picks a free one. It differs from the ports of both
    // players, which makes the junk come from a third party.
    QnetEndpoint loopback{};
    loopback.sin_family = AF_INET;
    loopback.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(qnet_udp_bind(junk, &loopback), 0);
    char bytes[32];
    memset(bytes, 'j', sizeof(bytes));

    // A frame reads all that waits within its time budget: a ping behind
    // 200 junk datagrams is answered within three frames (a loaded machine
    // may spend one frame's budget first; 32 reads a frame took seven).
    for (int i = 0; i < 200; ++i) qnet_udp_sendto(junk, bytes, sizeof(bytes), &guest_ep);
    ASSERT_EQ(qnet_lan_host_ping(host), 0);
    int rtt = -1;
    for (int frame = 0; frame < 3 && rtt < 0; ++frame) {
        ops->pump(nullptr);
        // Each frame waits for the answer in up to four steps of 50 ms, since the host may be
        // woken by something other than the ping's answer. rtt stays -1 until that answer is read.
        for (int i = 0; i < 4 && rtt < 0; ++i) {
            qnet_udp_wait_readable(host->socket, 50);
            qnet_lan_host_receive(host, &room, &rtt);
        }
    }
    EXPECT_GE(rtt, 0) << "the ping behind the junk was not answered";

    struct Row {
        const char* port;
        QnetEndpoint to;
    } rows[] = {{"the guest's port", guest_ep}, {"the host's port", host_ep}};
    // The same run is done twice, flooding first the guest's port and then the host's, in the same
    // room, so the second run also needs the first to have left both sides seated.
    for (const Row& row : rows) {
        std::atomic<bool> stop{false};
        std::thread flood([&] {
            const auto start = steady_clock::now();
            int64_t sent = 0;
            while (!stop) {
                const auto us = std::chrono::duration_cast<std::chrono::microseconds>(steady_clock::now() - start);
                // Works out how many datagrams should have gone out by now instead of counting per
                // sleep, so uneven sleeps do not change the rate: after 2000 microseconds, 2000 *
                // 16000 / 1000000 = 32 are due.
                const int64_t due = us.count() * 16000 / 1000000;
                // Example: with 500 due and 100 sent, sent jumps to 436 and only 64 go out now;
                // the other 336 are given up.
                if (due - sent > 64) sent = due - 64; // a starved sender does not burst
                for (; sent < due; ++sent) qnet_udp_sendto(junk, bytes, sizeof(bytes), &row.to);
                std::this_thread::sleep_for(milliseconds(1));
            }
        });
        int pings = 0, answers = 0, dropped = 0;
        auto next = steady_clock::now();
        // Runs a second longer than the silence limit, so that a side which hears nothing from the
        // start reaches the limit and is dropped within the run.
        const auto end = next + milliseconds(VINTREL_PEER_SILENT_MS + 1000);
        // Each side's frame runs halfway through the other's: what one sends
        // waits 25 ms in the other's buffer among the junk.
        for (int frame = 0; steady_clock::now() < end; ++frame) {
            ops->pump(nullptr);
            // Moves a fixed schedule forward instead of sleeping for a length of time, so the work
            // done in a frame does not add up to a drift between the two sides.
            std::this_thread::sleep_until(next += milliseconds(25));
            // A frame is 50 ms, so a ping goes out every 250 ms. Only those that were sent count,
            // which keeps the share of answers below fair.
            if (frame % 5 == 0 && qnet_lan_host_ping(host) == 0) ++pings;
            // Set back before each read, or the time from an earlier answer would be counted again
            // in each later frame.
            rtt = -1;
            qnet_lan_host_receive(host, &room, &rtt);
            if (rtt >= 0) ++answers;
            dropped += qnet_lan_host_drop_silent(host, &room, VINTREL_PEER_SILENT_MS);
            std::this_thread::sleep_until(next += milliseconds(25));
        }
        // The flood thread holds stop, row and the junk socket by reference, so it has to end
        // before this pass of the loop does and before the socket is closed.
        stop = true;
        flood.join();
        EXPECT_EQ(dropped, 0) << "the host freed the seat, flood on " << row.port;
        EXPECT_EQ(ops->in_room(nullptr), 1) << "the guest left, flood on " << row.port;
        // At least a quarter of the pings must be answered: with 20 pings, 5 answers are enough
        // and 4 are not. UDP may lose some under this load, so the test asks for less than all of
        // them.
        EXPECT_GE(answers * 4, pings) << answers << " of " << pings << " pings answered, flood on " << row.port;
    }
    qnet_udp_close(&junk);
    qnet_lan_close(&host);
}

} // namespace
