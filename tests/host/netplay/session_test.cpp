// The NES session in one process: configuration from the environment, the
// start's refusals and clamps, the boot blob validator, battery save data,
// scripted test input and the generated test pad.
#include <gtest/gtest.h>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include "engine/runner.h"
#include "engine/session.h"
#include "engine/present.h"
#include "host/netplay.h"
#include "host/netplay_internal.h"
#include "machine/cart.h"
#include "machine/machine.h"
#include "netplay/identity.h"
#include "netplay/sha256.h"
#include "netplay/wire.h"
#include "support/fixtures.h"
#include "support/netplay_machine.h"

namespace {

// Drives a netplay session's start-up in one process, without a second machine: settings go in
// through environment variables or a config record, and results come back as return codes, refusal
// words, stderr text and the global nes_net. The start tests share a fixture that boots a machine
// before each test and stops the session after it. The boot blob tests build on it with a started
// session, forging the host's blob byte by byte. The remaining tests call the parsers and helpers
// directly. Session, script and display state is process-wide, so a test that changes it has to
// put it back.
const char* const kVars[] = {"NES_NETPLAY", "NES_NET_SLOT", "NES_NET_SLOTS", "NES_NET_OCCUPIED", "NES_NET_SPECTATOR",
                             "NES_NET_SPECTATOR_SLOT", "NES_NET_INPUT_PLAYER", "NES_NET_DELAY", "NES_NET_PREDICTION",
                             "NES_NET_MODE", "NES_NET_SESSION_ID", "NES_NET_BIND", "NES_NET_PEER", "NES_NET_TRANSPORT",
                             "NES_NET_RELAY", "NES_NET_SESSION_CONFIG", "NES_NET_TEST_INPUT", "NES_NET_SRAM_SYNC",
                             "NES_NET_MATCH_TICKS"};

// Clears every session variable for the test and restores them after.
struct CleanEnv {
    // Name and value pairs of the variables that were set. One that was unset has no entry and so
    // stays unset after the test.
    std::vector<std::pair<std::string, std::string>> saved;
    CleanEnv() {
        for (const char* v : kVars) {
            // The value is copied into a string before unsetenv, because the pointer from getenv
            // need not survive a change to the environment.
            if (const char* old = getenv(v)) saved.emplace_back(v, old);
            unsetenv(v);
        }
    }
    ~CleanEnv() {
        // Clearing comes first, so a variable that the test set but that did not exist before is
        // gone afterwards; only then do the saved values return.
        for (const char* v : kVars) unsetenv(v);
        for (auto& [n, v] : saved) setenv(n.c_str(), v.c_str(), 1);
    }
};

// Reads the environment anew at each call, so a test sets its variables first and calls this again
// after changing them. A waiting launch record is used up by the call.
NesNetSessionConfig configured() {
    NesNetSessionConfig c;
    nes_netplay_configure(&c);
    return c;
}

TEST(NesNetConfig, DefaultsAndEnvironment) {
    CleanEnv env;
    NesNetSessionConfig c = configured();
    EXPECT_EQ(0, c.enabled);
    EXPECT_EQ(2, c.slots);
    EXPECT_EQ(2, c.delay);
    EXPECT_EQ(1, c.rollback);
    EXPECT_EQ(0u, c.session_id) << "none: a host draws one";
    EXPECT_STREQ("0.0.0.0:7777", c.bind);
    EXPECT_FALSE(nes_netplay_is_guest());

    setenv("NES_NETPLAY", "1", 1);
    // Numbers are read with the base taken from their prefix: "0x1" is 1, "010" is octal 8, and
    // "x4" is no number, so the delay keeps its default of 2.
    setenv("NES_NET_SLOT", "0x1", 1);
    setenv("NES_NET_OCCUPIED", "010", 1);
    setenv("NES_NET_DELAY", "x4", 1);
    setenv("NES_NET_SESSION_ID", "", 1);
    setenv("NES_NET_PEER", "127.0.0.1:9", 1);
    // The variable holds the session text on one line with ';' as separator; configuring turns
    // each ';' into a newline, as the check on session_config below shows.
    setenv("NES_NET_SESSION_CONFIG", "nes-session/1;vw=256;", 1);
    c = configured();
    EXPECT_EQ(1, c.slot) << "automatic base";
    EXPECT_EQ(8u, c.occupied) << "leading 0 is octal";
    EXPECT_EQ(2, c.delay) << "not a number: unchanged";
    EXPECT_EQ(0u, c.session_id) << "empty: ignored";
    setenv("NES_NET_SESSION_ID", "0x2a", 1);
    EXPECT_EQ(42u, configured().session_id);
    EXPECT_STREQ("127.0.0.1:9", c.peer);
    EXPECT_STREQ("nes-session/1\nvw=256\n", c.session_config);
    EXPECT_TRUE(nes_netplay_is_guest());
}

// Only the exact word "delay" turns rollback off; "DELAY", "rb" and an empty value leave it on.
// The transport takes all-lower or all-upper spelling, so "ICE" gives 1 while the mixed "Ice"
// gives 0, the same as an empty value.
TEST(NesNetConfig, ModeAndTransportCompareExactly) {
    struct Case {
        const char* mode;
        int rollback;
        const char* transport;
        int value;
    } cases[] = {{"delay", 0, "ice", 1},      {"rb", 1, "ICE", 1},       {"Rollback", 1, "Ice", 0},
                 {"rollback", 1, "lan", 2},   {"DELAY", 1, "LAN", 2},    {"", 1, "", 0}};
    for (const Case& k : cases) {
        // Built anew for each case, so no case sees the variables of the one before.
        CleanEnv env;
        setenv("NES_NET_MODE", k.mode, 1);
        setenv("NES_NET_TRANSPORT", k.transport, 1);
        NesNetSessionConfig c = configured();
        EXPECT_EQ(k.rollback, c.rollback) << k.mode;
        EXPECT_EQ(k.value, c.transport) << k.transport;
    }
}

TEST(NesNetConfig, LaunchRecordIsTakenOnce) {
    CleanEnv env;
    NesNetSessionConfig rec;
    nes_netplay_config_defaults(&rec);
    rec.enabled = 1;
    rec.slot = 1;
    snprintf(rec.peer, sizeof rec.peer, "127.0.0.1:7000");
    nes_netplay_set_launch_config(&rec);
    EXPECT_TRUE(nes_netplay_has_launch_config());
    // The first configure call takes the record and clears it. The second call at the end falls
    // back to the environment, which CleanEnv has emptied, so its peer is empty.
    NesNetSessionConfig c = configured();
    EXPECT_STREQ("127.0.0.1:7000", c.peer);
    EXPECT_TRUE(nes_netplay_is_guest());
    EXPECT_FALSE(nes_netplay_has_launch_config());
    EXPECT_STREQ("", configured().peer);
}

// Fixture for tests that start a session. The env member is built before SetUp and destroyed after
// TearDown, so the session is stopped before the caller's variables come back.
class NesNetStart : public ::testing::Test {
protected:
    CleanEnv env;
    void SetUp() override {
        cyc_session_reset();
        cyc_present_reset();
        nes_netplay_register_session_hooks();
        ASSERT_TRUE(netplay_test_boot("net_pads"));
        ASSERT_TRUE(nes_rom_hash_file(asm_image_path("net_pads").c_str()));
    }
    void TearDown() override {
        // The session is stopped first; then the settings that outlive a session are put back. An
        // input player of -1 means no override.
        nes_netplay_stop();
        cyc_session_reset();
        nes_netplay_set_profile_seats(0);
        nes_netplay_set_spectators_unqualified(0);
        nes_netplay_set_input_player(-1);
    }
    // A config that starts as the host in seat 0. The fixed session id keeps the log predictable,
    // and port 0 lets the system choose a free port, so runs do not collide.
    NesNetSessionConfig base() {
        NesNetSessionConfig c;
        nes_netplay_config_defaults(&c);
        c.enabled = 1;
        c.session_id = 1;
        snprintf(c.bind, sizeof c.bind, "127.0.0.1:0");
        return c;
    }
    // Returns the start's code, 0 for success and negative for a refusal, and leaves its stderr in
    // log. Each call replaces log, so a check on it has to come before the next start.
    int start(const NesNetSessionConfig& c) {
        testing::internal::CaptureStderr();
        int r = nes_netplay_start(&c);
        log = testing::internal::GetCapturedStderr();
        return r;
    }
    std::string log;
};

TEST_F(NesNetStart, RefusalsCarryTheirReasonWords) {
    // Several refusals share a code: -1 stands for seats, spectator slot and missing id alike, so
    // the reason word is what tells them apart. The bad reference is "sha256:" (7 characters) plus
    // 42 zeros, 49 in all.
    struct Case {
        const char* name;
        void (*edit)(NesNetSessionConfig*);
        int code;
        const char* reason;
    } cases[] = {
        {"three seats", [](NesNetSessionConfig* c) { c->slots = 3; }, -1, "seats_unsupported"},
        {"ice", [](NesNetSessionConfig* c) { c->transport = 1; }, -4, "ice_not_built"},
        {"49-character reference",
         [](NesNetSessionConfig* c) { snprintf(c->session_config, 512, "sha256:%042d", 0); }, -6,
         "session_reference_invalid"},
        {"spectator on a player seat",
         [](NesNetSessionConfig* c) {
             // With two seats, slots 0 and 1 belong to players, so a spectator in slot 1 is
             // refused before the relay is looked at. The next case uses slot 2, which passes that
             // check and fails for want of a relay.
             c->spectator = 1;
             c->spectator_slot = 1;
         },
         -1, "spectator_slot"},
        {"spectator without relay",
         [](NesNetSessionConfig* c) {
             c->spectator = 1;
             c->spectator_slot = 2;
         },
         -5, "spectator_needs_relay"},
        {"text the host cannot apply",
         [](NesNetSessionConfig* c) { snprintf(c->session_config, 512, "nes-session/1\nvw=301\n"); }, -6,
         "session_config_refused"},
        {"bad bind", [](NesNetSessionConfig* c) { snprintf(c->bind, 64, "not-an-address"); }, -3, "transport_start"},
        {"guest without the host's session id",
         [](NesNetSessionConfig* c) {
             // A host may leave the id at 0 and draw one, but a guest has to be told the host's
             // id, so 0 is refused in slot 1.
             c->slot = 1;
             c->session_id = 0;
         },
         -1, "session_id_missing"},
    };
    for (const Case& k : cases) {
        NesNetSessionConfig c = base();
        k.edit(&c);
        EXPECT_EQ(k.code, start(c)) << k.name << "\n" << log;
        EXPECT_STREQ(k.reason, nes_netplay_refusal_reason()) << k.name;
        EXPECT_FALSE(nes_netplay_active()) << k.name;
    }
    NesNetSessionConfig c = base();
    c.slots = 3;
    start(c);
    EXPECT_NE(std::string::npos, log.find("nes_netplay: 3 seats requested but this build routes 2")) << log;
    // The refused text is quoted with its control characters made harmless.
    c = base();
    // The second line is not a key=value pair, so the text is refused. Its escape byte is logged
    // as '?', while the printable "[2Jx" after it stays as it is.
    snprintf(c.session_config, sizeof c.session_config, "nes-session/1\n\x1b[2Jx\n");
    EXPECT_EQ(-6, start(c));
    EXPECT_NE(std::string::npos, log.find("nes_netplay: cannot apply session: malformed line '?[2Jx'\n")) << log;
}

// Without a configured id a host draws a fresh one for every session; a
// configured id is used as given.
TEST_F(NesNetStart, HostDrawsASessionIdUnlessOneIsSet) {
    // Starts a session, reads the id from the log and stops the session again, so the next call
    // begins from a stopped state.
    auto started_id = [&](const NesNetSessionConfig& c) {
        EXPECT_EQ(0, start(c)) << log;
        // The searched text is 9 characters long, hence the at + 9 below; strtoul then stops at
        // the space after the digits.
        size_t at = log.find(" session=");
        EXPECT_NE(std::string::npos, at) << log;
        nes_netplay_stop();
        return at == std::string::npos ? 0ul : strtoul(log.c_str() + at + 9, nullptr, 10);
    };
    NesNetSessionConfig c = base();
    c.session_id = 0;
    unsigned long a = started_id(c), b = started_id(c);
    EXPECT_NE(0ul, a);
    EXPECT_NE(a, b);
    c.session_id = 77;
    EXPECT_EQ(77ul, started_id(c));
}

TEST_F(NesNetStart, ProfileSeatCountMustMatch) {
    nes_netplay_set_profile_seats(2);
    NesNetSessionConfig c = base();
    // The occupied value is a bit mask of seats: 1 is one player against the profile's two and is
    // refused, while 3 (seats 0 and 1) matches and starts.
    c.occupied = 1;
    EXPECT_EQ(-6, start(c));
    EXPECT_STREQ("profile_player_count", nes_netplay_refusal_reason());
    // Refused after the text was applied: the keys put back what they changed.
    snprintf(c.session_config, sizeof c.session_config, "nes-session/1\ninput=2:03ff:cycle-lle-c1\ntiming=0:0\nvw=300\n");
    EXPECT_EQ(-6, start(c));
    // The refused text asked for a width of 300, so 256 here shows that a late refusal leaves no
    // half-applied settings behind.
    EXPECT_EQ(256, cyc_present_width());
    c.session_config[0] = 0;
    c.occupied = 3;
    EXPECT_EQ(0, start(c)) << log;
}

TEST_F(NesNetStart, ClampsAndTheStartedLine) {
    struct Case {
        // Delay is held to 0..20, so 40 becomes 20 and -3 becomes 0. Prediction 1 is raised to 2
        // and 50 is cut to 32, but 0 is kept as 0.
        int delay, prediction;
        int32_t want_delay, want_prediction;
    } cases[] = {{40, 1, 20, 2}, {-3, 50, 0, 32}, {2, 0, 2, 0}};
    for (const Case& k : cases) {
        NesNetSessionConfig c = base();
        c.slots = 1;
        c.delay = k.delay;
        c.prediction = k.prediction;
        // There is no stop between the cases: starting over a running session has to succeed too.
        ASSERT_EQ(0, start(c)) << log;
        EXPECT_TRUE(nes_netplay_active());
        EXPECT_EQ(k.want_delay, nes_net.delay);
        EXPECT_EQ(k.want_prediction, nes_net.prediction);
        EXPECT_EQ(2, nes_net.seats) << "one seat runs two";
    }
    // log holds only the last case here, which is why the line shows delay=2 and prediction=0.
    EXPECT_NE(std::string::npos, log.find("nes_netplay: started transport=lan slot=0 slots=2 spectator=0 session=1 "
                                          "delay=2 prediction=0 mode=rollback bind=127.0.0.1:0 peer=(hub) identity=0.2.0+"))
        << log;
    EXPECT_NE(std::string::npos, log.find("session_config=\"nes-session/1;input=2:03ff:cycle-lle-c1;timing=0:0;vw=256;\""))
        << log;
    // The variable is set but empty in rollback mode; a missing one would give a null pointer and
    // fail this comparison.
    EXPECT_STREQ("", getenv("NES_RB_LOCKSTEP"));
    NesNetSessionConfig c = base();
    c.rollback = 0;
    ASSERT_EQ(0, start(c));
    EXPECT_STREQ("1", getenv("NES_RB_LOCKSTEP"));
    EXPECT_NE(std::string::npos, log.find("mode=lockstep")) << log;
}

TEST_F(NesNetStart, InputPlayerOverride) {
    nes_netplay_set_input_player(5);
    NesNetSessionConfig c = base();
    c.input_player = 1;
    ASSERT_EQ(0, start(c));
    EXPECT_EQ(1, nes_netplay_input_player()) << "5 means none";
    nes_netplay_set_input_player(2);
    EXPECT_EQ(2, nes_netplay_input_player());
    // Set by hand to stand for a session that has already published input. From then on the player
    // is fixed, so the later request for 3 changes nothing.
    nes_net.published_tick = 1;
    nes_netplay_set_input_player(3);
    EXPECT_EQ(2, nes_netplay_input_player()) << "ignored after tick 1 was published";
    nes_netplay_set_input_player(-1);
    EXPECT_EQ(2, nes_netplay_input_player()) << "none keeps the running player";
}

TEST_F(NesNetStart, ReferenceMustMatchTheEffectiveText) {
    char text[512];
    cyc_session_write(text, sizeof text);
    NesNetSessionConfig c = base();
    // Makes the reference from the text in effect, so it matches and the start succeeds. The
    // second reference is made from a text with width 300 and is refused, because the session runs
    // at another width.
    nes_session_reference(text, c.session_config);
    EXPECT_EQ(0, start(c)) << log;
    nes_session_reference("nes-session/1\nvw=300\n", c.session_config);
    EXPECT_EQ(-6, start(c));
    EXPECT_STREQ("session_reference_changed", nes_netplay_refusal_reason());
}

// --- boot blob -------------------------------------------------------------

void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    // Writes the lowest byte first whatever the machine's own order; 513 becomes 01 02 00 00. The
    // caller makes sure that four bytes exist from at onwards.
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Each test begins with a started host session and keeps the session text in effect, so a blob
// built from that text is one the validator accepts.
class NesNetBootBlob : public NesNetStart {
protected:
    void SetUp() override {
        NesNetStart::SetUp();
        NesNetSessionConfig c = base();
        ASSERT_EQ(0, start(c)) << log;
        cyc_session_write(text, sizeof text);
    }
    // A blob as the host builds it, with a text of `l` - 1 characters when given.
    std::vector<uint8_t> blob(const std::string& t) {
        // The length counts the closing zero, so a text of 511 characters gives 512, the largest
        // length accepted.
        uint32_t l = static_cast<uint32_t>(t.size() + 1);
        // The text follows a fixed head of 448 bytes. The vector starts zeroed, so head bytes that
        // are not written below stay 0.
        std::vector<uint8_t> b(448 + l);
        memcpy(b.data(), "NESBOOT2", 8);
        put32(b, 8, 2);
        put32(b, 12, 2);
        put32(b, 16, 3);
        put32(b, 20, 1);
        put32(b, 24, l);
        put32(b, 28, 0);
        // The digest covers the text without its closing zero and fills bytes 32 to 63.
        nes_sha256(t.data(), t.size(), b.data() + 32);
        NesNetCaps caps;
        nes_netplay_host_caps(&caps);
        // Each seat has a 96-byte capability record: seat 0 at 64 to 159, seat 1 at 160 to 255.
        // Both hold this process's own record, so the two seats agree until a test changes one.
        memcpy(&b[64], caps.bytes, 96);
        memcpy(&b[160], caps.bytes, 96);
        memcpy(&b[448], t.c_str(), l);
        return b;
    }
    int check(const std::vector<uint8_t>& b) {
        testing::internal::CaptureStderr();
        int r = nes_netplay_check_boot_blob(b.data(), b.size());
        log = testing::internal::GetCapturedStderr();
        return r;
    }
    char text[512];
};

TEST_F(NesNetBootBlob, ValidatorRefusesEveryBrokenField) {
    // The untouched blob has to pass first; otherwise the refusals below would say nothing about
    // the field each case breaks.
    ASSERT_EQ(1, check(blob(text))) << log;
    EXPECT_NE(std::string::npos, log.find("NET_HOST_CAPS seat=0 compiled_arch=2 cpu_features=")) << log;
    EXPECT_NE(std::string::npos, log.find("NET_HOST_CAPS seat=1 ")) << log;
    EXPECT_NE(std::string::npos, log.find("NET_PROFILE_SEALED profile=cycle-lle-c1 revision=1 input=2 reference=sha256:"))
        << log;
    struct Case {
        const char* name;
        void (*edit)(std::vector<uint8_t>&);
    } cases[] = {
        {"short", [](std::vector<uint8_t>& b) { b.resize(447); }},
        {"magic", [](std::vector<uint8_t>& b) { b[7] = '3'; }},
        {"version", [](std::vector<uint8_t>& b) { put32(b, 8, 1); }},
        {"seats", [](std::vector<uint8_t>& b) { put32(b, 12, 3); }},
        {"mask", [](std::vector<uint8_t>& b) { put32(b, 16, 1); }},
        {"profile", [](std::vector<uint8_t>& b) { put32(b, 20, 4); }},
        {"L=1", [](std::vector<uint8_t>& b) { put32(b, 24, 1); }},
        {"L=513", [](std::vector<uint8_t>& b) { put32(b, 24, 513); }},
        {"size mismatch", [](std::vector<uint8_t>& b) { b.push_back(0); }},
        {"NUL inside", [](std::vector<uint8_t>& b) { b[450] = 0; }},
        {"digest", [](std::vector<uint8_t>& b) { b[40] ^= 1; }},
        {"guest executable", [](std::vector<uint8_t>& b) { b[160 + 40] ^= 1; }},
        {"guest ROM", [](std::vector<uint8_t>& b) { b[160 + 70] ^= 1; }},
        {"caps revision", [](std::vector<uint8_t>& b) { put32(b, 160 + 24, 2); }},
    };
    for (const Case& k : cases) {
        // A new blob for each case keeps the damage to that case's edit. The offsets follow blob()
        // above: 40 lies in the text digest, 450 in the text, and 160 plus an offset in seat 1's
        // record.
        std::vector<uint8_t> b = blob(text);
        k.edit(b);
        EXPECT_EQ(0, check(b)) << k.name;
    }
}

TEST_F(NesNetBootBlob, TextLengthsAndTheGuestsOwnText) {
    // 511 characters (L = 512) pass the framing; the text then fails to apply
    // here because it is not ours, which is the next check's business.
    std::string long_text = std::string(text);
    // Pads to 511 characters, which with the closing zero makes exactly 512.
    long_text += std::string(511 - long_text.size(), '#');
    std::vector<uint8_t> b = blob(long_text);
    EXPECT_EQ(0, check(b));
    EXPECT_NE(std::string::npos, log.find("host configuration unavailable")) << "framing accepted L=512: " << log;
    // A text the guest can apply but not reproduce (a width it settles elsewhere).
    EXPECT_EQ(1, check(blob("nes-session/1\ninput=2:03ff:cycle-lle-c1\ntiming=0:0\nvw=300\n")));
    // An accepted blob is also applied: the check has changed this machine's width to the host's
    // 300.
    EXPECT_EQ(300, cyc_present_width());
    // The host's text of 512 characters cannot be sent.
    nes_net.sealed = false;
    // The fields are filled in by hand as if both seats' records had arrived (3 has the bits of
    // seats 0 and 1), and save data sync is off, so the step gets as far as storing the text. With
    // its closing zero that text would need 513 bytes, and the step refuses.
    nes_net.caps_built = true;
    nes_net.caps_known = 3;
    memset(nes_net.session_text, 'x', sizeof nes_net.session_text);  // 512 characters, no room for the zero
    NesNetCaps caps;
    nes_netplay_host_caps(&caps);
    nes_net.seat_caps[0] = nes_net.seat_caps[1] = caps;
    nes_net.sram_sync = 0;
    EXPECT_EQ(-1, nes_netplay_boot_step());
    EXPECT_STREQ("bootstrap_storage", nes_netplay_refusal_reason());
}

TEST_F(NesNetBootBlob, CapabilityRecordChecks) {
    NesNetCaps caps;
    nes_netplay_host_caps(&caps);
    // The literal has seven characters, so comparing 8 bytes also checks the zero after them.
    EXPECT_EQ(0, memcmp(caps.bytes, "NESCAP2", 8));
    EXPECT_EQ(1, nes_netplay_caps_check(caps.bytes, 96));
    // The size has to be exactly 96; a record one byte short is refused even though its contents
    // are good.
    EXPECT_EQ(0, nes_netplay_caps_check(caps.bytes, 95));
    NesNetCaps other = caps;
    other.bytes[20] = 4;  // qualified for another profile only
    EXPECT_EQ(0, nes_netplay_caps_check(other.bytes, 96));
    other = caps;
    memset(other.bytes + 32, 0, 32);
    EXPECT_EQ(0, nes_netplay_caps_check(other.bytes, 96));
}

TEST(NesNetSram, BlobOfBatteryRegions) {
    ASSERT_TRUE(netplay_test_boot("net_pads"));
    size_t n = 0;
    uint8_t* b = nes_netplay_sram_blob(&n);
    ASSERT_NE(nullptr, b);
    // The blob is two 4-byte sizes, lowest byte first, followed by the data. Here 8192 bytes of
    // battery RAM follow the 8 bytes of sizes.
    EXPECT_EQ(8u + 8192u, n);
    EXPECT_EQ(8192u, b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24);
    // Changes the first data byte, which apply accepts; a blob one byte shorter than its sizes say
    // is refused.
    b[8] = 0x5A;
    EXPECT_EQ(1, nes_netplay_sram_apply(b, n));
    EXPECT_EQ(0, nes_netplay_sram_apply(b, n - 1));
    // The blob belongs to the caller, who releases it with free.
    free(b);
    ASSERT_TRUE(netplay_test_boot("ppu_idle"));
    b = nes_netplay_sram_blob(&n);
    ASSERT_NE(nullptr, b);
    EXPECT_EQ(8u, n) << "no battery: two zero sizes";
    EXPECT_EQ(1, nes_netplay_sram_apply(b, n));
    free(b);
}

// --- the default session keys -------------------------------------------------

// Values come from a peer: numbers are digits only, bounded, never wrapped.
TEST(NesNetKeys, DefaultTimingAndWidthReadDigitsOnly) {
    ASSERT_TRUE(netplay_test_boot("board_uxrom"));  // a board that takes extra scanlines
    nes_netplay_register_session_hooks();
    // Applies the header and a single key line, and returns the message. A line on its own is not
    // the full text the host writes back, so even an accepted key ends in "host did not settle";
    // only "cannot apply" means the value was refused.
    auto apply = [](const std::string& line) {
        char message[160] = "";
        cyc_session_apply(("nes-session/1\n" + line + "\n").c_str(), message, sizeof message);
        return std::string(message);
    };
    // -4294967034 is 262 minus 2^32, so a 32-bit wrap would turn it into the valid 262. 263 is one
    // past the limit, and the last entry is zero written with too many digits.
    for (const char* v : {"0:-4294967034", "0:+262", "0: 262", "0:262x", "0:263", "1:0", "-0:0", "0:0000000000"})
        EXPECT_EQ(apply(std::string("timing=") + v), std::string("cannot apply timing=") + v);
    EXPECT_EQ(mach_extra_scanlines(), 0);
    EXPECT_EQ(apply("timing=0:262").rfind("host did not settle", 0), 0u) << "accepted";
    EXPECT_EQ(mach_extra_scanlines(), 262);
    // "0x100" and "+256" would both be 256 to a lenient parser and are refused for their spelling.
    // 257 is refused by value, and 866 is just past the accepted 864.
    for (const char* v : {"0x100", "+256", " 256", "257", "866", ""})
        EXPECT_EQ(apply(std::string("vw=") + v), std::string("cannot apply vw=") + v);
    EXPECT_EQ(apply("vw=864").rfind("host did not settle", 0), 0u) << "accepted";
    // The accepted values changed process-wide display and timing state, which is put back here
    // for the tests that follow.
    cyc_session_notify_keys();
    cyc_present_reset();
    mach_set_extra_scanlines(0);
}

// --- scripted input and the test pad ---------------------------------------

TEST(NesNetScript, RowsAndInvalidFiles) {
    // An entry is a decimal tick, a hex byte and a hex value of at most 3, joined as the low byte
    // and bits 8 and 9: "80 3" gives 0x380. Comments, blank lines and CRLF endings are accepted.
    ASSERT_TRUE(nes_netplay_script_parse("# comment\n10 1 0\n\n20 80 3\r\n", nullptr));
    struct Row {
        uint32_t tick;
        uint16_t row;
    } rows[] = {{0, 0}, {9, 0}, {10, 0x001}, {19, 0x001}, {20, 0x380}, {5000, 0x380}};
    // An entry holds until the next one's tick, and the last holds for good; ticks before the
    // first entry give 0.
    for (const Row& r : rows) EXPECT_EQ(r.row, nes_netplay_script_row(r.tick)) << r.tick;
    // In order: a first value over one byte, a second over 3, a repeated tick, a falling tick, a
    // missing field, an extra field, a negative tick and a leading space.
    const char* bad[] = {"10 100 0\n", "10 1 4\n", "10 1 0\n10 2 0\n", "10 1 0\n5 2 0\n", "10 1\n", "10 1 0 x\n",
                         "-1 1 0\n", " 10 1 0\n"};
    for (const char* text : bad) {
        int line = 0;
        EXPECT_FALSE(nes_netplay_script_parse(text, &line)) << text;
        EXPECT_GT(line, 0) << text;
    }
    std::string many;
    // Ticks rise and values are valid, so the 4097th entry is the only thing wrong with this
    // script.
    for (int i = 0; i < 4097; ++i) many += std::to_string(i) + " 0 0\n";
    EXPECT_FALSE(nes_netplay_script_parse(many.c_str(), nullptr)) << "more than 4096 entries";
    // The parsed script is global, so it is dropped before other tests sample input.
    nes_netplay_script_clear();
}

TEST(NesNetScript, TestPadPattern) {
    // With a start tick of 90, value 16 is held for six ticks (90 to 95), then nothing until tick
    // 150, 60 after the start.
    for (uint32_t t = 0; t < 90; ++t) EXPECT_EQ(0, nes_netplay_test_pad_byte(0, 90, t)) << t;
    for (uint32_t t = 90; t <= 95; ++t) EXPECT_EQ(16, nes_netplay_test_pad_byte(0, 90, t)) << t;
    for (uint32_t t = 96; t < 150; ++t) EXPECT_EQ(0, nes_netplay_test_pad_byte(0, 90, t)) << t;
    for (uint32_t t = 150; t < 600; ++t) {
        // Bit 64 comes and goes in this phase, so it is masked out. What remains has exactly one
        // of bits 1 and 2, with or without 128: 129 is 128 + 1 and 130 is 128 + 2.
        uint8_t b = nes_netplay_test_pad_byte(0, 90, t) & ~64;
        EXPECT_TRUE(b == 1 || b == 2 || b == 129 || b == 130) << t << ": " << int(b);
    }
    EXPECT_EQ(0, nes_netplay_test_pad_byte(3, 90, 92)) << "only seat pattern 0 taps at the start";
    EXPECT_EQ(16, nes_netplay_test_pad_byte(0, 10, 10)) << "start after the colon";
}

TEST(NesNetScript, SpectatorSendsZeros) {
    // The script sets all ten bits from tick 0, so the zeros below can only come from the
    // spectator flag.
    ASSERT_TRUE(nes_netplay_script_parse("0 ff 3\n", nullptr));
    nes_net.spectator = 1;
    QnetInputRow row;
    nes_netplay_local_sample(7, &row, nullptr);
    // A spectator still sends a row of the full two bytes; only its contents are zero.
    EXPECT_EQ(2, row.length);
    EXPECT_EQ(0, row.data[0]);
    EXPECT_EQ(0, row.data[1]);
    // The flag lives in the global session state, so clearing it both sets up the second half and
    // leaves nothing for later tests.
    nes_net.spectator = 0;
    nes_netplay_local_sample(7, &row, nullptr);
    EXPECT_EQ(0xFF, row.data[0]);
    EXPECT_EQ(3, row.data[1]);
    EXPECT_EQ(7u, row.tick);
    nes_netplay_script_clear();
}

TEST(NesNetGate, OfflineFrameRunsAtOnce) {
    // Stops a session that an earlier test may have left, so the frame call takes the offline path
    // and returns 1 without waiting for a peer.
    nes_netplay_stop();
    EXPECT_EQ(1, nes_netplay_frame(0x10, 0));
    EXPECT_FALSE(nes_netplay_should_exit());
}

} // namespace
