// Automatch: queueing rules, server messages and errors, the offer's
// seconds left, the fingerprint, and the UDP latency probe against an echo
// on 127.0.0.1.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include "online/lobby/lobby.h"
#include "online/lobby/lobby_automatch.h"
#include "lobby_capture.h"
#include "support/online/standin.h"
#include "platform/net.h"

namespace {

// Exactly 64 characters, the length a fingerprint must have here: ErrorsAndLocalFailures shows
// that 63 leaves the client holding none, and queueing is then refused.
const std::string kFp(64, 'a');
// Fake clock in milliseconds, read through the source that QueueRules installs. That test advances
// it by hand, so the offer's countdown doesn't depend on real time.
uint64_t g_now = 5000000;

// The client's state is global and outlives each test, so SetUp puts back every automatch field
// the tests rely on. The rtt_estimate of 25 set there is the rtt_ms that QueueRules expects in the
// request.
class Automatch : public ::testing::Test {
protected:
    LobbyCapture cap;
    void SetUp() override {
        QnetLobbyIdentity id{"Boltrunner", "1.0", "linux", 2, 2, ""};
        qnet_lobby_configure(&id);
        ASSERT_TRUE(cap.open());
        qnet_lobby_automatch_idle();
        QnetAutomatchState* a = qnet_lobby_automatch();
        a->ruleset_count = 0;
        a->rtt_estimate = 25;
        a->probe_host[0] = 0;
        a->error[0] = 0;
        qnet_lobby_set_disc_fp(kFp.c_str());
    }
    void TearDown() override {
        // Without this, the next test would run on the frozen g_now.
        qnet_set_now_source(nullptr);
        qnet_lobby_set_disc_fp(""); // the fingerprint outlives the connection
    }
};

// UDP echo on 127.0.0.1 that answers after a delay, from its own port or
// (when from_other is set) from another socket.
struct ProbeEcho {
    QnetSocket s = QNET_INVALID_SOCKET, other = QNET_INVALID_SOCKET;
    int port = 0;
    std::thread t;
    std::atomic<bool> stop{false};
    // Both sockets bind to loopback with port 0, so the system picks free ports and parallel runs
    // don't collide. The port is read back for the test to aim its probe at.
    void start(int delay_ms, bool silent, bool from_other) {
        QnetEndpoint ep{};
        ep.sin_family = AF_INET;
        ep.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        s = qnet_udp_socket();
        other = qnet_udp_socket();
        qnet_udp_bind(s, &ep);
        qnet_udp_bind(other, &ep);
        QnetEndpoint got{};
        qnet_udp_local_endpoint(s, &got);
        port = ntohs(got.sin_port);
        t = std::thread([this, delay_ms, silent, from_other] {
            // An idle round waits up to 20 ms, so the thread notices stop quickly and gives up by
            // itself after about 4 seconds without traffic.
            for (int i = 0; i < 200 && !stop; ++i) {
                if (qnet_udp_wait_readable(s, 20) != 1) continue;
                uint8_t buf[64];
                QnetEndpoint from{};
                int wb = 0;
                int n = qnet_udp_recvfrom(s, buf, sizeof(buf), &from, &wb);
                // In silent mode the datagram is still read, just not answered.
                if (n <= 0 || silent) continue;
                std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
                qnet_udp_sendto(from_other ? other : s, buf, static_cast<size_t>(n), &from);
            }
        });
    }
    ~ProbeEcho() {
        // The thread must be joined before the sockets close, since it may still be waiting on or
        // sending through them.
        stop = true;
        if (t.joinable()) t.join();
        qnet_udp_close(&s);
        qnet_udp_close(&other);
    }
};

} // namespace

TEST_F(Automatch, QueueRules) {
    EXPECT_EQ(qnet_lobby_automatch_queue("", 0, ""), -1) << "no rulesets held";
    // The entry without an id is skipped, so one of the two rulesets is kept.
    lobby_feed(R"({"op":"automatch_rulesets_ok","rulesets":[{"label":"no id"},{"id":"ranked","label":"Ranked"}]})");
    EXPECT_EQ(qnet_lobby_ruleset_count(), 1);
    cap.take();
    // An empty ruleset id picks the held one, "ranked". The exemption text splits at both the
    // semicolon and the newline, giving a, b and c.
    ASSERT_EQ(qnet_lobby_automatch_queue("", 1, "a;b\nc"), 0);
    EXPECT_EQ(cap.last(),
              R"({"op":"automatch_queue","titles":[{"game_name":"Boltrunner","game_version":"1.0","disc_fp":")" + kFp +
                  R"(","ruleset_id":"ranked","max_slots":2}],"mods_enabled":true,"mod_exempt":["a","b","c"],"rtt_ms":25})");
    // The pool and the queued time as shown: never negative, never past a bound.
    const struct {
        // 1099511627776 is 2 to the 40th: cut to 32 bits it would read as 0, so expecting 99999
        // and 86400 proves the clamp comes before any narrowing. A pool sent as a string counts as
        // 0, and the last row shows that a new queued message resets the time left by the row
        // before.
        const char* message;
        int pool, queued_secs;
    } counts[] = {
        {R"({"op":"automatch_queued","ticket_id":"T1","titles":[{"pool":-5}]})", 0, 0},
        {R"({"op":"automatch_status","queued_secs":-3,"titles":[{"pool":1099511627776}]})", 99999, 0},
        {R"({"op":"automatch_status","queued_secs":1099511627776,"titles":[{"pool":"7"}]})", 0, 86400},
        {R"({"op":"automatch_queued","ticket_id":"T1","titles":[{"pool":7}]})", 7, 0},
    };
    for (const auto& c : counts) {
        StderrCapture err;
        lobby_feed(c.message);
        EXPECT_EQ(qnet_lobby_automatch_pool(), c.pool) << c.message;
        EXPECT_EQ(qnet_lobby_automatch_queued_secs(), c.queued_secs) << c.message;
        EXPECT_EQ(err.text().find("pool=-"), std::string::npos) << err.text();
    }
    EXPECT_EQ(qnet_lobby_automatch_state(), 1);
    EXPECT_EQ(qnet_lobby_automatch_queue("ranked", 0, ""), -1) << "refused while queued";
    // The source must be in place before the found message, because the answer time is counted
    // from the clock at its arrival.
    qnet_set_now_source([] { return g_now; });
    lobby_feed(R"({"op":"automatch_found","ticket_id":"T1","opponent":"Zed","accept_secs":3})");
    EXPECT_EQ(qnet_lobby_automatch_queue("ranked", 0, ""), -1) << "refused while found";
    QnetAutomatchOffer offer;
    // 3000 ms minus 1001 leaves 1999, which rounds up to 2 seconds. After the further 5000 ms the
    // deadline is long past, and the count stops at 0 instead of going negative.
    g_now += 1001;
    ASSERT_EQ(qnet_lobby_automatch_offer(&offer), 1);
    EXPECT_EQ(offer.accept_secs, 2) << "rounded up";
    g_now += 5000;
    qnet_lobby_automatch_offer(&offer);
    EXPECT_EQ(offer.accept_secs, 0);
    cap.take();
    ASSERT_EQ(qnet_lobby_automatch_accept(1), 0);
    EXPECT_EQ(cap.last(), R"({"op":"automatch_accept","ticket_id":"T1","accept":true})");
    // State 3 is an accepted offer. Queueing works again from here, unlike in states 1 and 2, and
    // the joined message then takes the client back to idle.
    EXPECT_EQ(qnet_lobby_automatch_state(), 3);
    EXPECT_EQ(qnet_lobby_automatch_queue("ranked", 0, ""), 0) << "allowed after accepting";
    lobby_feed(R"({"op":"joined","lobby_id":"L"})");
    EXPECT_EQ(qnet_lobby_automatch_state(), 0);
}

// A "found" from the server: taken only while queued (or asking to be),
// its texts stored clean, its numbers clamped, and its log line filtered.
TEST_F(Automatch, OffersAreTakenOnlyWhenQueuedAndLoggedClean) {
    // A raw string, so the escapes reach the client as JSON text and its parser turns them into
    // real control characters. Dropping ESC, BEL, U+202E and U+0085 leaves "Z]0;owneded": the
    // printable remains of the sequence stay.
    const std::string hostile = R"(Z\u001b]0;owned\u0007\u202eed\u0085)";
    struct Case {
        const char* what;
        bool queue;
        std::string message;
        int state;  // after the message
        const char* opponent, *country, *label;
        int accept_secs, est_rtt_ms;
    } cases[] = {
        {"unrequested, hostile", false,
         R"({"op":"automatch_found","ticket_id":"T9","opponent":")" + hostile + R"(","opponent_country":"U\u0007S",)"
         R"("label":")" + hostile + R"(","accept_secs":-1,"est_rtt_ms":2147483647})",
         0, "", "", "", 0, 0},
        {"queued, hostile", true,
         R"({"op":"automatch_found","ticket_id":"T1","opponent":")" + hostile + R"(","opponent_country":"U\u0007S",)"
         R"("label":")" + hostile + R"(","accept_secs":-1,"est_rtt_ms":2147483647})",
         2, "Z]0;owneded", "US", "Z]0;owneded", 0, 10000},
        {"queued, long answer time", true, R"({"op":"automatch_found","ticket_id":"T2","accept_secs":2147483647})", 2,
         "", "", "", 120, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        qnet_lobby_automatch_idle();
        // A named ruleset need not be held: the list is empty here, yet "r" is accepted, while an
        // empty id would be refused.
        if (c.queue) ASSERT_EQ(qnet_lobby_automatch_queue("r", 0, ""), 0);
        StderrCapture err;
        lobby_feed(c.message.c_str());
        std::string log = err.text();
        EXPECT_EQ(qnet_lobby_automatch_state(), c.state);
        // The last two are the UTF-8 bytes of U+202E and U+0085. The log is checked for the
        // refused offer as well.
        for (const char* raw : {"\x1b", "\x07", "\xe2\x80\xae", "\xc2\x85"})
            EXPECT_EQ(log.find(raw), std::string::npos) << log;
        if (c.state != 2) continue;
        QnetAutomatchOffer offer;
        ASSERT_EQ(qnet_lobby_automatch_offer(&offer), 1);
        EXPECT_STREQ(offer.opponent, c.opponent);
        EXPECT_STREQ(offer.opponent_country, c.country);
        EXPECT_STREQ(offer.label, c.label);
        // No fake clock runs here. The few milliseconds since the message don't show, because the
        // seconds left are rounded up.
        EXPECT_EQ(offer.accept_secs, c.accept_secs);
        EXPECT_EQ(offer.est_rtt_ms, c.est_rtt_ms);
        // The line has to be there, or the checks for raw bytes above would pass on an empty log.
        EXPECT_NE(log.find("qnet_lobby: automatch found opponent="), std::string::npos) << log;
    }
}

TEST_F(Automatch, ErrorsAndLocalFailures) {
    lobby_feed(R"({"op":"error","code":"need_account"})");
    EXPECT_EQ(qnet_lobby_automatch_state(), 0) << "idle without a request: a room error";
    struct Case {
        const char* message;
        // The seconds are capped at 3600, and zero or a negative value drops the number from the
        // text altogether.
        const char* text;
    } cases[] = {
        {R"({"op":"error","code":"cooldown","retry_secs":30})", "30 Second Cooldown For Declining"},
        {R"({"op":"error","code":"cooldown","retry_secs":0})", "Cooldown For Declining"},
        {R"({"op":"error","code":"cooldown","retry_secs":1099511627776})", "3600 Second Cooldown For Declining"},
        {R"({"op":"error","code":"cooldown","retry_secs":-5})", "Cooldown For Declining"},
        {R"({"op":"error","code":"queue_full"})", "The queue is full -- try again shortly"},
    };
    for (const Case& c : cases) {
        // Each error must arrive while a request is pending. In idle it would be ignored, as the
        // first check shows, and state 4 would not be reached.
        qnet_lobby_automatch_idle();
        ASSERT_EQ(qnet_lobby_automatch_queue("r", 0, ""), 0);
        lobby_feed(c.message);
        EXPECT_EQ(qnet_lobby_automatch_state(), 4);
        EXPECT_STREQ(qnet_lobby_automatch_error(), c.text);
    }
    // Six letters and 58 zeros make the full 64, stored in lower case. The 63-character value that
    // follows clears this one instead of leaving it in force.
    qnet_lobby_set_disc_fp(("ABCDEF" + std::string(58, '0')).c_str());
    EXPECT_STREQ(qnet_lobby_disc_fp(), ("abcdef" + std::string(58, '0')).c_str());
    qnet_lobby_set_disc_fp(std::string(63, 'a').c_str());
    EXPECT_STREQ(qnet_lobby_disc_fp(), "");
    EXPECT_EQ(qnet_lobby_automatch_queue("r", 0, ""), -1);
    EXPECT_STREQ(qnet_lobby_automatch_error(), "this build cannot fingerprint its ROM, so it cannot queue");
    // Put back so that the next refusal can only come from the exemption list.
    qnet_lobby_set_disc_fp(kFp.c_str());
    std::string items;
    // Six items of 159 characters plus separators, 960 in all. The request is refused as a whole,
    // not sent with a shortened list.
    for (int i = 0; i < 6; ++i) items += std::string(159, static_cast<char>('a' + i)) + ";";
    EXPECT_EQ(qnet_lobby_automatch_queue("r", 0, items.c_str()), -1);
    EXPECT_STREQ(qnet_lobby_automatch_error(), "too many mod exemptions to declare");
}

TEST_F(Automatch, ProbeMeasuresOnlyTheProbeEndpoint) {
    struct Case {
        int delay;
        bool silent, from_other;
    } cases[] = {{80, false, false}, {0, false, true}, {0, true, false}};
    for (const Case& c : cases) {
        ProbeEcho echo;
        echo.start(c.delay, c.silent, c.from_other);
        QnetAutomatchState* a = qnet_lobby_automatch();
        // Minus one means no estimate. It replaces the fixture's 25 so that a timeout can be told
        // from a measurement.
        a->rtt_estimate = -1;
        snprintf(a->probe_host, sizeof(a->probe_host), "127.0.0.1");
        a->probe_port = echo.port;
        StderrCapture err;
        ASSERT_EQ(qnet_lobby_probe_send(), 0);
        auto start = std::chrono::steady_clock::now();
        // A nonzero probe_sent_ms marks a probe in flight, and polling clears it on an answer or a
        // timeout. The 4 second limit stops a probe that does neither from hanging the test.
        while (a->probe_sent_ms && std::chrono::steady_clock::now() - start < std::chrono::seconds(4)) {
            qnet_lobby_probe_poll();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (c.delay == 80) {
            // The echo sleeps 80 ms before answering, and the range leaves room for timer and
            // scheduling slack on both sides.
            EXPECT_GE(a->rtt_estimate, 75);
            EXPECT_LE(a->rtt_estimate, 120);
        } else {
            // An answer from the other socket comes back at once, yet must not count: the probe
            // keeps waiting and times out just as with silence.
            EXPECT_EQ(a->rtt_estimate, -1) << (c.silent ? "silence" : "an answer from another port");
            EXPECT_NE(err.text().find("qnet_lobby: automatch probe timed out (127.0.0.1:" + std::to_string(echo.port) +
                                      ") -- queueing without a latency estimate"),
                      std::string::npos);
        }
    }
}
