// Mod transfer over a direct link: this build's agent (which cannot open a
// link), and a test-double agent that drives the request, serve, send,
// receive and install paths on a fake clock.
#include <gtest/gtest.h>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>
#include "online/lobby/lobby.h"
#include "lobby_capture.h"
#include "online/lobby/lobby_state.h"
#include "online/lobby/lobby_transfer.h"
#include "support/online/standin.h"
#include "online/nat/stun.h"
#include "platform/net.h"

namespace {

// The clock in milliseconds that the fixture hands to the client. Tests only add to it and nothing
// resets it, so time never runs backwards from one test to the next.
uint64_t g_now = 5000000;

// The test double behind QnetDirectLinkOps.
struct FakeLink {
    int created = 0;
    int destroyed = 0;
    int create_result = 0;
    // A plain copy, so its string pointers may dangle once create returns. Tests read the strings
    // from the copies below instead.
    QnetDirectLinkConfig config{};
    std::string stun, turn, user, password;
    // The tests use 1 for a link still connecting and 3 for a connected one.
    int state = 1;
    std::string fail_reason;
    // Kept apart from the reason so that a failure without any text can be tested.
    bool failed = false;
    int progress = -1;
    std::string path = "host";
    int send_result = 0;
    int all_sent = 0;
    std::vector<std::string> sent;
    // Buffers the peer has "sent", handed out one per receive call in order.
    std::deque<std::string> incoming;
    std::vector<QnetLinkSignal> delivered;
};
FakeLink g_link;
// Only has to be non-null and recognisable. None of the callbacks looks behind it; they all work
// on g_link.
QnetDirectLink* const kHandle = reinterpret_cast<QnetDirectLink*>(&g_link);

// The entries are positional and must follow the member order of QnetDirectLinkOps. The lambdas
// capture nothing, as conversion to function pointers requires, which is why the double's state is
// global.
const QnetDirectLinkOps kFakeOps = {
    [](QnetDirectLink** out, const QnetDirectLinkConfig* c, QnetLinkSignalOut, void*) {
        ++g_link.created;
        g_link.config = *c;
        g_link.stun = c->stun_host ? c->stun_host : "";
        // A missing TURN host is recorded as "(null)", so a test can tell it from an empty one.
        g_link.turn = c->turn_host ? c->turn_host : "(null)";
        g_link.user = c->turn_user ? c->turn_user : "";
        g_link.password = c->turn_password ? c->turn_password : "";
        *out = g_link.create_result == 0 ? kHandle : nullptr;
        return g_link.create_result;
    },
    [](QnetDirectLink** l) {
        ++g_link.destroyed;
        *l = nullptr;
    },
    [](QnetDirectLink*) {},
    [](QnetDirectLink*) { return g_link.state; },
    [](QnetDirectLink*, char* reason, size_t capacity) {
        // The reason is written only on failure; otherwise the caller's buffer stays as it was.
        if (g_link.failed) snprintf(reason, capacity, "%s", g_link.fail_reason.c_str());
        return g_link.failed ? 1 : 0;
    },
    [](QnetDirectLink*) { return g_link.progress; },
    [](QnetDirectLink*, uint8_t** buffer, uint64_t* length) {
        // Returns 0 when nothing waits, else 1 with a malloc'd buffer that the caller must free.
        // An empty message still gets one byte, so the pointer is not null.
        if (g_link.incoming.empty()) return 0;
        std::string b = g_link.incoming.front();
        g_link.incoming.pop_front();
        *buffer = static_cast<uint8_t*>(malloc(b.size() ? b.size() : 1));
        memcpy(*buffer, b.data(), b.size());
        *length = b.size();
        return 1;
    },
    [](QnetDirectLink*, char* text, size_t capacity) { snprintf(text, capacity, "%s", g_link.path.c_str()); },
    [](QnetDirectLink*, uint8_t* buffer, uint64_t length) {
        // Sending takes ownership: the bytes are copied for the test and the buffer is freed
        // whatever result is returned.
        g_link.sent.emplace_back(reinterpret_cast<char*>(buffer), static_cast<size_t>(length));
        free(buffer);
        return g_link.send_result;
    },
    [](QnetDirectLink*) { return g_link.all_sent; },
    [](QnetDirectLink*, const QnetLinkSignal* s) { g_link.delivered.push_back(*s); },
};

// Hooks of a mod runtime that packs `g_package` and installs anything.
std::string g_package;
// Counts packages given back through the hook. A package handed to the link is freed there and is
// not counted here.
int g_freed = 0;
int g_installed = 0;

// Ignores the requested id and version and returns a fresh copy of g_package, which the receiver
// then owns. The digest is 64 zeros, so it has the right length without being computed.
int export_hook(const char*, const char*, uint8_t** package, uint64_t* length, char sha[65], char*, void*) {
    *package = static_cast<uint8_t*>(malloc(g_package.size()));
    memcpy(*package, g_package.data(), g_package.size());
    *length = g_package.size();
    snprintf(sha, 65, "%064d", 0);
    return 1;
}
void free_hook(uint8_t* package) {
    ++g_freed;
    free(package);
}
// Accepts a digest by its length alone. On success it reports what was installed through id and
// version, on refusal it fills reason and returns 0.
int install_hook(const uint8_t*, uint64_t, const char* sha, char id[96], char version[32], char reason[192], void*) {
    if (strlen(sha) != 64) {
        snprintf(reason, 192, "bad digest");
        return 0;
    }
    ++g_installed;
    snprintf(id, 96, "wide");
    snprintf(version, 32, "2");
    return 1;
}

// Starts each test with an open client known as p1, the fake clock and a fresh link double. Link
// ops and hooks are left to the tests, since some check how a build without them behaves.
class LobbyTransfer : public ::testing::Test {
protected:
    LobbyCapture cap;
    void SetUp() override {
        QnetLobbyIdentity id{"Boltrunner", "1.0", "linux", 2, 2, ""};
        qnet_lobby_configure(&id);
        qnet_lobby_set_display_name("Ann");
        ASSERT_TRUE(cap.open());
        lobby_feed(R"({"op":"welcome","player_id":"p1"})");
        cap.take();
        qnet_set_now_source([] { return g_now; });
        g_link = FakeLink{};
        g_package.clear();
        g_freed = g_installed = 0;
    }
    void TearDown() override {
        // Closing comes first, while the fake ops are still installed, so that a link left open by
        // a test is destroyed by the table that created it.
        qnet_lobby_close();
        qnet_lobby_set_link_ops(nullptr);
        qnet_lobby_set_transfer_hooks(nullptr, nullptr, nullptr, nullptr);
        qnet_set_now_source(nullptr);
    }
    // Puts the client in slot 1 with p0 as host. Later requests go to p0, and only p0's refusals
    // count.
    void join_as_guest() {
        lobby_feed(R"({"op":"joined","lobby_id":"L1","host_player_id":"p0","host_endpoint":"10.0.0.1:7777",)"
                   R"("slots":[{"slot":0,"player_id":"p0","ready":true},{"slot":1,"player_id":"p1"}]})");
        cap.take();
    }
    // The room must exist before the update can publish its plan. The plan offers wide at version
    // 2, while the tests ask for other versions on purpose.
    void host_with_plan() {
        lobby_feed(R"({"op":"created","lobby_id":"L1","slots":[{"slot":0,"player_id":"p1"},{"slot":1,"player_id":"p2"}]})");
        lobby_feed(R"({"op":"lobby_update","match_caps":{"mod_plan":[{"id":"wide","ver":"2"}]}})");
        cap.take();
    }
    // The text is pasted in unescaped, so callers must pass what is already valid inside a JSON
    // string. Type 110 is a request, 111 a refusal, and 121 to 126 carry link negotiation.
    static std::string signal(int type, const std::string& from, const std::string& text) {
        return R"({"op":"signal","type":)" + std::to_string(type) + R"(,"text":")" + text +
               R"(","from_player_id":")" + from + R"("})";
    }
    static std::string refusal_to(const std::string& to, const std::string& text) {
        return R"({"op":"signal","lobby_id":"L1","to_player_id":")" + to + R"(","type":111,"flag":0,"text":")" + text +
               R"("})";
    }
    static std::string message() {
        char m[256] = "";
        qnet_lobby_transfer_message(m, sizeof(m));
        return m;
    }
};

} // namespace

// With no link ops installed the request fails within the call, and state and message are set
// before it returns.
TEST_F(LobbyTransfer, ThisBuildsAgentFailsTheGuestsRequestAtOnce) {
    join_as_guest();
    StderrCapture err;
    EXPECT_EQ(qnet_lobby_request_mod("wide", "2"), -1);
    EXPECT_EQ(qnet_lobby_transfer_state(), -2);
    EXPECT_EQ(message(), "could not open a direct connection");
    // The name is cleared on failure, so it is non-empty only while a transfer is under way.
    EXPECT_STREQ(qnet_lobby_transfer_mod(), "");
    EXPECT_TRUE(cap.take().empty()) << "no request signal goes out";
    EXPECT_NE(err.text().find("qnet_lobby: mod transfer failed - could not open a direct connection\n"), std::string::npos);
}

TEST_F(LobbyTransfer, HostRefusesRequestsItCannotServe) {
    host_with_plan();
    StderrCapture err;
    // Version 9 is not in the plan, yet this passes the plan check, which goes by id. It then
    // fails for lack of an export hook, while "other" fails the plan check itself.
    lobby_feed(signal(110, "p2", "wide@9"));
    EXPECT_EQ(cap.last(), refusal_to("p2", "the host's build cannot send mods"));
    lobby_feed(signal(110, "p2", "other@1"));
    EXPECT_EQ(cap.last(), refusal_to("p2", "that mod is not part of this lobby's plan"));
    cap.take();
    // These lack the separator or the id, so there is no mod to refuse and they are dropped
    // silently.
    for (const char* text : {"x", "@1", ""}) {
        lobby_feed(signal(110, "p2", text));
        EXPECT_TRUE(cap.take().empty()) << "no answer to \"" << text << "\"";
    }
    // The JSON parser turns the escape into a real ESC byte, so the request reaches the client
    // with a control character in the id.
    lobby_feed(signal(110, "p2", "evil\\u001b[2J@1"));
    std::string log = err.text();
    EXPECT_EQ(log.find('\x1b'), std::string::npos) << "a requester's text cannot put control bytes in the log";
    EXPECT_NE(log.find("qnet_lobby: refusing - \"other\" is not in this host's published plan (1 package(s))"),
              std::string::npos);
}

TEST_F(LobbyTransfer, HeldSignalsBelongToOneSenderAndReplayOnOpen) {
    join_as_guest();
    qnet_lobby_set_link_ops(&kFakeOps);
    StderrCapture err;
    // Types 121 to 126 take turns over 25 signals. The buffer holds 24, so the last is dropped and
    // logged once.
    for (int i = 0; i < 25; ++i) lobby_feed(signal(121 + i % 6, "p0", "c" + std::to_string(i)));
    EXPECT_EQ(qnet_lobby_transfer()->held_count, 24);
    EXPECT_EQ(count_of(err.text(), "qnet_lobby: ICE hold buffer full; dropping a candidate\n"), 1u);
    lobby_feed(signal(125, "p9", "other"));
    EXPECT_EQ(qnet_lobby_transfer()->held_count, 1) << "a new sender discards the held ones";
    lobby_feed(signal(123, "", "anonymous"));
    EXPECT_EQ(qnet_lobby_transfer()->held_count, 1) << "a signal without sender is not held";
    // p0 is a new sender again after p9, so this discards p9's signal and the buffer ends with
    // just these two.
    lobby_feed(signal(121, "p0", "a"));
    lobby_feed(signal(126, "p0", "b"));

    ASSERT_EQ(qnet_lobby_request_mod("wide", "2"), 0);
    // Opening the link replays the held signals in order of arrival and empties the buffer. The
    // kind is not simply the type minus 120: 121 arrives as 2, but 126 as 6.
    ASSERT_EQ(g_link.delivered.size(), 2u);
    EXPECT_EQ(g_link.delivered[0].kind, 2);
    EXPECT_STREQ(g_link.delivered[0].text, "a");
    EXPECT_EQ(g_link.delivered[1].kind, 6);
    EXPECT_EQ(qnet_lobby_transfer()->held_count, 0);
    EXPECT_EQ(cap.last(), R"({"op":"signal","lobby_id":"L1","to_player_id":"p0","type":110,"flag":0,"text":"wide@2"})");
    // The guest takes the controlled role and the host the controlling one, as ICE needs one of
    // each.
    EXPECT_EQ(g_link.config.controlling, 0);

    // With the link open, the peer's negotiation goes straight to the agent.
    lobby_feed(signal(124, "p0", "live"));
    ASSERT_EQ(g_link.delivered.size(), 3u);
    EXPECT_EQ(g_link.delivered[2].kind, 4);
    QnetLinkSignal out{};
    // Outgoing kind 3 becomes type 123, addressed to the peer of the current transfer.
    out.kind = 3;
    snprintf(out.text, sizeof(out.text), "offer");
    qnet_lobby_link_signal_out(&out, nullptr);
    EXPECT_EQ(cap.last(), R"({"op":"signal","lobby_id":"L1","to_player_id":"p0","type":123,"flag":0,"text":"offer"})");
    // A second request while one is running returns -2 and not -1, so a caller can tell busy from
    // failed.
    EXPECT_EQ(qnet_lobby_request_mod("more", "1"), -2);
}

TEST_F(LobbyTransfer, GuestTimeoutsAndRefusals) {
    join_as_guest();
    qnet_lobby_set_link_ops(&kFakeOps);
    ASSERT_EQ(qnet_lobby_request_mod("wide", "2"), 0);
    g_now += QNET_TRANSFER_NO_ROUTE_MS;
    qnet_lobby_mod_transfer_step();
    EXPECT_EQ(qnet_lobby_transfer_state(), 0) << "exactly 45 s is not yet too long";
    g_now += 1;
    qnet_lobby_mod_transfer_step();
    EXPECT_EQ(qnet_lobby_transfer_state(), -2);
    EXPECT_EQ(message(), "could not open a direct connection to the other player (no route found)");
    EXPECT_EQ(g_link.destroyed, 1);

    ASSERT_EQ(qnet_lobby_request_mod("wide", "2"), 0);
    // The first step after connecting starts the stall timer. Progress stays at -1, so one
    // millisecond past the limit ends the transfer.
    g_link.state = 3;
    qnet_lobby_mod_transfer_step();
    g_now += QNET_TRANSFER_STALL_MS + 1;
    qnet_lobby_mod_transfer_step();
    EXPECT_EQ(message(), "the transfer stopped making progress");

    ASSERT_EQ(qnet_lobby_request_mod("wide", "2"), 0);
    lobby_feed(signal(111, "p7", "not the host"));
    EXPECT_EQ(qnet_lobby_transfer_state(), 0) << "a refusal from anyone but the peer is ignored";
    // A refusal without text still ends the transfer, with a default message in its place.
    lobby_feed(signal(111, "p0", ""));
    EXPECT_EQ(qnet_lobby_transfer_state(), -2);
    EXPECT_EQ(message(), "the host refused");

    ASSERT_EQ(qnet_lobby_request_mod("wide", "2"), 0);
    g_link.failed = true;
    g_link.fail_reason = "";
    qnet_lobby_mod_transfer_step();
    EXPECT_EQ(message(), "transfer failed");

    // The double would otherwise report failure to the next request too.
    g_link.failed = false;
    ASSERT_EQ(qnet_lobby_request_mod("wide", "2"), 0);
    qnet_lobby_cancel_mod_transfer();
    // Cancelling returns to idle, -1, and is not recorded as a failure, -2.
    EXPECT_EQ(qnet_lobby_transfer_state(), -1);
}

TEST_F(LobbyTransfer, HostSendsUpToTheRelayCapOnly) {
    qnet_lobby_set_link_ops(&kFakeOps);
    qnet_lobby_set_transfer_hooks(export_hook, free_hook, install_hook, nullptr);
    host_with_plan();
    // The sizes sit on both sides of the cap: exactly the cap may use the relay, one byte more may
    // not, and the same size passes on a direct path.
    struct Case {
        uint64_t size;
        const char* path;
        bool sent;
    } cases[] = {{QNET_TRANSFER_RELAY_CAP, "relay", true},
                 {QNET_TRANSFER_RELAY_CAP + 1, "relay", false},
                 {QNET_TRANSFER_RELAY_CAP + 1, "srflx", true}};
    for (const Case& c : cases) {
        g_link.sent.clear();
        g_link.path = c.path;
        g_link.state = 1;
        g_link.all_sent = 0;
        g_package.assign(c.size, 'p');
        cap.take();
        lobby_feed(signal(110, "p2", "wide@1"));
        EXPECT_STREQ(qnet_lobby_transfer_mod(), "wide");
        EXPECT_EQ(g_link.config.controlling, 1);
        qnet_lobby_mod_transfer_step();
        EXPECT_TRUE(g_link.sent.empty()) << "nothing is sent before the link connects";
        g_link.state = 3;
        qnet_lobby_mod_transfer_step();
        if (c.sent) {
            // The description goes first and the raw package second, the order in which the guest
            // reads them.
            ASSERT_EQ(g_link.sent.size(), 2u) << c.size;
            EXPECT_EQ(g_link.sent[0], "{\"id\":\"wide\",\"ver\":\"2\",\"len\":" + std::to_string(c.size) +
                                          ",\"sha256\":\"" + std::string(64, '0') + "\"}")
                << "the plan's version is sent";
            EXPECT_EQ(g_link.sent[1].size(), c.size);
            // The host holds the link open until the agent reports everything sent; only then does
            // the transfer end.
            g_link.all_sent = 1;
            qnet_lobby_mod_transfer_step();
            EXPECT_EQ(qnet_lobby_transfer_state(), -1);
        } else {
            EXPECT_TRUE(g_link.sent.empty());
            EXPECT_EQ(cap.last(), refusal_to("p2",
                                             "wide is 5.0 MB. This connection could not find a direct route between "
                                             "the two of you, so the file would have to go through the relay server, "
                                             "which is capped at 5 MB. Download the mod from its original source "
                                             "instead."));
            // For the host a refusal is no failure of its own, so the state is idle and it can
            // serve the next request.
            EXPECT_EQ(qnet_lobby_transfer_state(), -1);
        }
        EXPECT_STREQ(qnet_lobby_transfer_mod(), "");
    }
    // Of three exported packages two went to the link, which frees them itself.
    EXPECT_EQ(g_freed, 1) << "the refused package went back to the runtime";

    // An unknown path waits 2 s after connecting, then sends uncapped.
    g_link = FakeLink{};
    g_link.path = "";
    g_package.assign(QNET_TRANSFER_RELAY_CAP + 1, 'p');
    lobby_feed(signal(110, "p2", "wide@1"));
    g_link.state = 3;
    qnet_lobby_mod_transfer_step();
    g_now += QNET_TRANSFER_PATH_WAIT_MS - 1;
    qnet_lobby_mod_transfer_step();
    EXPECT_TRUE(g_link.sent.empty());
    // Reaching the wait exactly is enough here, unlike the no-route timeout, which must be
    // exceeded.
    g_now += 1;
    qnet_lobby_mod_transfer_step();
    EXPECT_EQ(g_link.sent.size(), 2u);
    // The first transfer is not finished, as all_sent is still 0, so p3 is turned away.
    lobby_feed(signal(110, "p3", "wide@1"));
    EXPECT_EQ(cap.last(), refusal_to("p3", "the host is already sending a mod; try again in a moment"));
}

TEST_F(LobbyTransfer, GuestReceivesChecksAndInstalls) {
    join_as_guest();
    qnet_lobby_set_link_ops(&kFakeOps);
    const std::string digest(64, 'a');
    auto description = [&](const std::string& id, int len) {
        return R"({"id":")" + id + R"(","ver":"2","len":)" + std::to_string(len) + R"(,"sha256":")" + digest + "\"}";
    };
    // Each row fails one check later than the row before: wrong id, missing fields, zero length,
    // then 5 bytes against a stated 4, then no installer. Only the last row passes them all.
    struct Case {
        std::vector<std::string> buffers;
        bool with_installer;
        int state;
        const char* message;
    } cases[] = {
        {{description("other", 4)}, true, -2, "the host offered a different mod than the one requested"},
        {{R"({"id":"wide","len":4})"}, true, -2, "the host described the mod in a way we cannot read"},
        {{description("wide", 0)}, true, -2, "the host described the mod in a way we cannot read"},
        {{description("wide", 4), "12345"}, true, -2, "the mod arrived a different size than the host said"},
        {{description("wide", 4), "1234"}, false, -2, "this build cannot install mods"},
        {{description("wide", 4), "1234"}, true, -1, ""},
    };
    for (const Case& c : cases) {
        qnet_lobby_set_transfer_hooks(nullptr, nullptr, c.with_installer ? install_hook : nullptr, nullptr);
        // Cleared by hand so that the empty message expected of the successful row cannot be
        // confused with one left by a failure.
        qnet_lobby_state()->transfer.message[0] = 0;
        ASSERT_EQ(qnet_lobby_request_mod("wide", "2"), 0);
        cap.take();
        g_link.state = 3;
        for (const std::string& b : c.buffers) g_link.incoming.push_back(b);
        // A single step takes in both the description and the package.
        qnet_lobby_mod_transfer_step();
        EXPECT_EQ(qnet_lobby_transfer_state(), c.state) << c.buffers[0];
        EXPECT_EQ(message(), c.message) << c.buffers[0];
        g_link.incoming.clear();
    }
    EXPECT_EQ(g_installed, 1);
    // The raw state ends at 100, while qnet_lobby_transfer_state() reports the same finished
    // transfer as -1.
    EXPECT_EQ(qnet_lobby_transfer()->state, 100) << "installed, and the transfer is over";
    EXPECT_EQ(cap.last(), R"({"op":"set_ready","ready":false})") << "installing announces readiness again";
}

TEST_F(LobbyTransfer, TurnCredentialsConfigureTheLinkAndStayOutOfTheLog) {
    join_as_guest();
    qnet_lobby_set_link_ops(&kFakeOps);
    StderrCapture err;
    lobby_feed(R"({"op":"turn_credentials","ok":true,"stun_host":"stun.test","stun_port":0,"turn_host":"turn.test",)"
               R"("turn_port":5349,"username":"u1","password":"hunter2"})");
    const QnetTurnCredentials* c = qnet_lobby_turn_credentials();
    EXPECT_EQ(c->valid, 1);
    // The message gave no ttl, so it defaults to one day.
    EXPECT_EQ(c->ttl_secs, 86400u);
    ASSERT_EQ(qnet_lobby_request_mod("wide", "2"), 0);
    EXPECT_EQ(g_link.stun, "stun.test");
    EXPECT_EQ(g_link.config.stun_port, 3478) << "port 0 falls back to 3478";
    EXPECT_EQ(g_link.turn, "turn.test");
    EXPECT_EQ(g_link.config.turn_port, 5349);
    EXPECT_EQ(g_link.user, "u1");
    EXPECT_EQ(g_link.password, "hunter2");
    std::string log = err.text();
    // The log shows the port as received, 0; the fallback is applied only when the link is
    // configured.
    EXPECT_NE(log.find("qnet_lobby: turn_credentials ok stun=stun.test:0 turn=turn.test:5349 user=u1 ttl=86400s\n"),
              std::string::npos);
    EXPECT_EQ(log.find("hunter2"), std::string::npos) << "the password is never logged";
    // Frees the link, since the next request would otherwise be refused as busy.
    qnet_lobby_cancel_mod_transfer();

    // Expired credentials (a ttl of 0) are dropped when a link opens.
    lobby_feed(R"({"op":"turn_credentials","ok":true,"turn_host":"turn.test","username":"u","password":"p","ttl_secs":0})");
    ASSERT_EQ(qnet_lobby_request_mod("wide", "2"), 0);
    // The TURN host disappears, and STUN falls back to the built-in host and its own port, 19302.
    EXPECT_EQ(g_link.turn, "(null)");
    EXPECT_EQ(g_link.stun, qnet_stun_default_host());
    EXPECT_EQ(g_link.config.stun_port, 19302);
    EXPECT_EQ(qnet_lobby_turn_credentials()->valid, 0);

    // Without a password the credentials are incomplete and are not marked valid, even though the
    // server said ok.
    lobby_feed(R"({"op":"turn_credentials","ok":true,"turn_host":"turn.test","username":"u"})");
    EXPECT_EQ(qnet_lobby_turn_credentials()->valid, 0);
    lobby_feed(R"({"op":"turn_credentials","ok":false})");
    EXPECT_NE(err.text().find("qnet_lobby: turn_credentials failed (unknown)"), std::string::npos);

    // Closing the connection drops the link and every transfer field.
    int destroyed = g_link.destroyed;
    qnet_lobby_close();
    EXPECT_EQ(g_link.destroyed, destroyed + 1);
    EXPECT_EQ(qnet_lobby_transfer_state(), -1);
    EXPECT_EQ(qnet_lobby_turn_credentials()->password[0], 0);
}
