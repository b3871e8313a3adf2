// The NES lobby bridge in process: launch record to session configuration,
// the session reference in the match caps (and the poisoned extension),
// registration once, and the self-test's variables.
#include <gtest/gtest.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include "engine/session.h"
#include "host/lobby_bridge.h"
#include "host/netplay.h"
#include "launcher/model.h"
#include "netplay/identity.h"
#include "online/lobby/lobby_caps.h"
#include "online/lobby/lobby_state.h"
#include "online/netplay_provider.h"
#include "support/fixtures.h"

namespace {

// Points into the lobby's global state, so what one test writes here stays until the fixture's
// TearDown clears it.
QnetMatchCaps* room_caps() { return &qnet_lobby_state()->room_caps; }

// The field is zeroed first because memcpy leaves out the terminator: the zeros end the text and
// remove the tail of a longer earlier value. The text must be shorter than the field.
void set_extension(const char* text) {
    QnetMatchCaps* c = room_caps();
    c->valid = 1;
    memset(c->extension, 0, sizeof c->extension);
    memcpy(c->extension, text, strlen(text));
}

// A valid two-seat record that tests alter one field at a time. Mask 3 is binary 11, seats 0 and
// 1. Fields not set here, such as players and seats, are zero.
QuiLobbyLaunchRecord record() {
    QuiLobbyLaunchRecord r{};
    r.valid = 1;
    r.local_slot = 1;
    r.input_player = 1;
    r.session_id = 99;
    r.input_delay = 4;
    r.prediction = 3;
    r.occupied_mask = 3;
    r.relayed = 1;
    r.force_turn = 1;
    snprintf(r.bind, sizeof r.bind, "0.0.0.0:0");
    snprintf(r.peer, sizeof r.peer, "127.0.0.1:17790");
    return r;
}

class LobbyBridge : public ::testing::Test {
protected:
    // Room caps and registered session keys are global. Without this reset the keys of one test
    // would enter the session line of the next.
    void TearDown() override {
        qnet_lobby_clear_room_caps();
        cyc_session_reset();
    }
};

// Fills the buffer to its last byte: capacity - 1 letters and the terminator. A capacity of 0
// would wrap in the subtraction, so at least 1 is required.
void long_value(char* out, size_t capacity) {
    memset(out, 'v', capacity - 1);
    out[capacity - 1] = 0;
}

} // namespace

TEST_F(LobbyBridge, RecordToSessionConfiguration) {
    NesNetplayConfig cfg;
    EXPECT_FALSE(nes_lobby_session_config(nullptr, &cfg));
    QuiLobbyLaunchRecord r = record();
    EXPECT_FALSE(nes_lobby_session_config(&r, nullptr));
    r.valid = 0;
    EXPECT_FALSE(nes_lobby_session_config(&r, &cfg));

    // The slot count is players when set, else seats, else 2: the last case has 2 players and 4
    // seats and gives 2. A negative input player becomes 0.
    struct Case {
        int players, seats, input;
        int slots, input_out;
    } cases[] = {{0, 0, 0, 2, 0}, {0, 3, 1, 3, 1}, {2, 4, -1, 2, 0}};
    for (const Case& c : cases) {
        r = record();
        r.players = c.players;
        r.seats = c.seats;
        r.input_player = c.input;
        ASSERT_TRUE(nes_lobby_session_config(&r, &cfg));
        EXPECT_EQ(cfg.slots, c.slots);
        EXPECT_EQ(cfg.input_player, c.input_out);
        EXPECT_EQ(cfg.enabled, 1);
        EXPECT_EQ(cfg.slot, 1);
        EXPECT_EQ(cfg.session_id, 99u);
        EXPECT_EQ(cfg.delay, 4);
        EXPECT_EQ(cfg.prediction, 3);
        EXPECT_EQ(cfg.rollback, 1);
        EXPECT_EQ(cfg.transport, 2);
        EXPECT_EQ(cfg.relay, 1);
        EXPECT_EQ(cfg.occupied, 3u);
        EXPECT_STREQ(cfg.peer, "127.0.0.1:17790");
    }
}

TEST_F(LobbyBridge, ExtensionBecomesTheSessionConfig) {
    NesNetplayConfig defaults, cfg;
    // The defaults are fetched for comparison, so the test does not depend on what the default
    // session text is.
    nes_netplay_config_defaults(&defaults);
    QuiLobbyLaunchRecord r = record();

    // Text that already starts with "sha256:" is a reference and must pass through unchanged.
    set_extension("sha256:abcDEF_-");
    ASSERT_TRUE(nes_lobby_session_config(&r, &cfg));
    EXPECT_STREQ(cfg.session_config, "sha256:abcDEF_-");

    // Other text is taken as session settings: the expected value puts "nes-session/1;" in front
    // and converts the whole line with the same function the engine offers.
    set_extension("input=std;timing=ntsc");
    ASSERT_TRUE(nes_lobby_session_config(&r, &cfg));
    char expect[512];
    cyc_session_line_to_text("nes-session/1;input=std;timing=ntsc", expect, sizeof expect);
    EXPECT_STREQ(cfg.session_config, expect);

    // Poisoned: 64 'x' without a terminator keeps the default.
    memset(room_caps()->extension, 'x', sizeof room_caps()->extension);
    ASSERT_TRUE(nes_lobby_session_config(&r, &cfg));
    EXPECT_STREQ(cfg.session_config, defaults.session_config);
    room_caps()->valid = 0;
    set_extension("");
    ASSERT_TRUE(nes_lobby_session_config(&r, &cfg));
    EXPECT_STREQ(cfg.session_config, defaults.session_config);
}

static void small_value(char* out, size_t capacity) { snprintf(out, capacity, "on"); }
// At most 90 bytes with the terminator, so 89 letters per key however large the buffer is.
static void big_value(char* out, size_t capacity) { long_value(out, capacity < 90 ? capacity : 90); }
static int accept_value(const char*) { return 1; }

TEST_F(LobbyBridge, FillCapsReferencesOrPoisonsAndTheHooksCarryIt) {
    cyc_session_reset();
    // One key with a two-letter value keeps the session line short, so the caps get a reference
    // and not the poison.
    cyc_session_key_register("alpha", small_value, accept_value, nullptr);
    QnetMatchCaps caps{};
    nes_lobby_fill_caps(nullptr, nullptr, &caps);
    std::string ext(reinterpret_cast<const char*>(caps.extension));
    EXPECT_EQ(0u, ext.find("sha256:")) << ext;
    // 7 characters of "sha256:" and 43 more, the length of a 32-byte digest in unpadded base64.
    EXPECT_EQ(50u, ext.size());
    char out[256];
    int n = nes_lobby_caps_write_session(&caps, out, sizeof out, nullptr);
    // The text begins with a comma because it is added after other members of a JSON object. A
    // negative result is turned into length 0, as it would otherwise convert to a huge size.
    EXPECT_EQ(std::string(",\"nes_session\":\"") + ext + "\"", std::string(out, n > 0 ? n : 0));
    QnetMatchCaps back{};
    nes_lobby_caps_read_session("{\"nes_session\":\"sha256:q\"}", &back, nullptr);
    EXPECT_STREQ(reinterpret_cast<const char*>(back.extension), "sha256:q");
    nes_lobby_caps_read_session("{\"other\":1}", &back, nullptr);
    EXPECT_STREQ(reinterpret_cast<const char*>(back.extension), "sha256:q") << "left as it was";

    // Eight long keys: 512 bytes or more, so the extension is poisoned and
    // the caps cannot be written.
    for (int i = 0; i < 8; ++i) cyc_session_key_register(("key" + std::to_string(i)).c_str(), big_value, accept_value, nullptr);
    char text[2048];
    // Checks the premise of the next step: eight values of 89 letters are 712 bytes before any key
    // names, so no result from 1 to 511 may come back.
    ASSERT_FALSE(cyc_session_write_effective(text, sizeof text) >= 1 && cyc_session_write_effective(text, sizeof text) < 512);
    nes_lobby_fill_caps(nullptr, nullptr, &caps);
    // Every byte is 'x', the last one too, so no terminator is left and a reader can tell this
    // from a real reference.
    for (uint8_t b : caps.extension) EXPECT_EQ('x', b);
    EXPECT_EQ(-1, nes_lobby_caps_write_session(&caps, out, sizeof out, nullptr));
    QnetMatchCaps empty{};
    // An empty extension is not an error: nothing is written and the result is 0, unlike the -1
    // for a poisoned one.
    EXPECT_EQ(0, nes_lobby_caps_write_session(&empty, out, sizeof out, nullptr));
}

TEST_F(LobbyBridge, IdentityHashesEveryCallAndRegistersOnce) {
    fflush(stderr);
    std::string log = fresh_temp_dir("lobby_bridge") + "/err.txt";
    // Keeps a copy of descriptor 2, so the real stderr can be put back after the log file has
    // taken its place.
    int saved = dup(2);
    FILE* f = freopen(log.c_str(), "w", stderr);
    ASSERT_NE(f, nullptr);
    const VintrelNetplayOps* a = nes_lobby_identity("Boltrunner", asm_image_path("net_pads").c_str());
    std::string first = nes_rom_sha256_hex();
    const VintrelNetplayOps* b = nes_lobby_identity("Boltrunner", asm_image_path("input_pads").c_str());
    std::string second = nes_rom_sha256_hex();
    // Must come before dup2: text still buffered would otherwise go to the restored stderr and be
    // absent from the log.
    fflush(stderr);
    dup2(saved, 2);
    close(saved);
    std::vector<uint8_t> bytes;
    read_file(log, &bytes);
    std::string err(bytes.begin(), bytes.end());
    ASSERT_NE(a, nullptr);
    // The second call returns the same provider, yet the digest below differs because it was given
    // another image.
    EXPECT_EQ(a, b);
    EXPECT_NE(first, second) << "hashed again";
    EXPECT_NE(std::string::npos, err.find("nes_lobby: identity game=\"Boltrunner\" version=")) << err;
    EXPECT_NE(std::string::npos, err.find("rom_sha256=" + first + " max_players=2")) << err;
    // The first and last match are the same position, so the line occurs exactly once; the check
    // above has already shown that it is there.
    EXPECT_EQ(err.find("nes_lobby: identity"), err.rfind("nes_lobby: identity")) << "one identity line";
    // Drops the registration, so the untitled call below registers anew and prints its own
    // identity line.
    nes_lobby_shutdown();
    EXPECT_EQ(vintrel_netplay_provider(), nullptr);

    // Without a title the game is named from the image's digest, as the
    // launcher names it: a headless host and a launcher meet in one room.
    saved = dup(2);
    // Opening with "w" empties the log, so the text read back holds only the untitled call's
    // output.
    ASSERT_NE(freopen(log.c_str(), "w", stderr), nullptr);
    const VintrelNetplayOps* untitled = nes_lobby_identity(nullptr, asm_image_path("net_pads").c_str());
    fflush(stderr);
    dup2(saved, 2);
    close(saved);
    read_file(log, &bytes);
    err.assign(bytes.begin(), bytes.end());
    ASSERT_NE(untitled, nullptr);
    // This is the net_pads image again, so the name must hold the first 12 hex digits of the
    // digest saved from the first call.
    EXPECT_NE(err.find("nes_lobby: identity game=\"NES " + first.substr(0, 12) + "\" version="), std::string::npos)
        << err;
    nes_lobby_shutdown();
}

TEST_F(LobbyBridge, SelftestVariables) {
    // Only the exact words select a mode: a longer word, another case or an empty value gives 0,
    // as does an unset variable.
    struct Mode {
        const char* value;
        int mode;
    } modes[] = {{"host", 1}, {"guest", 2}, {"hostx", 0}, {"Host", 0}, {"", 0}};
    for (const Mode& m : modes) {
        setenv("NES_LOBBY_SELFTEST", m.value, 1);
        EXPECT_EQ(nes_lobby_selftest_mode(), m.mode) << m.value;
    }
    unsetenv("NES_LOBBY_SELFTEST");
    EXPECT_EQ(nes_lobby_selftest_mode(), 0);
    // The wait is held between 0 and 10000 ms: -5 becomes 0, 20000 becomes 10000 and 250 stays.
    struct Settle {
        const char* value;
        int ms;
    } settles[] = {{"-5", 0}, {"20000", 10000}, {"250", 250}};
    for (const Settle& s : settles) {
        setenv("NES_LOBBY_SELFTEST_SETTLE_MS", s.value, 1);
        EXPECT_EQ(nes_lobby_selftest_settle_ms(), s.ms) << s.value;
    }
    // Variables belong to the whole process, so they are removed before the last check and for
    // tests that run later.
    unsetenv("NES_LOBBY_SELFTEST_SETTLE_MS");
    NesNetplayConfig cfg;
    EXPECT_EQ(nes_lobby_selftest(1, &cfg), -1) << "no provider, no mode";
}
