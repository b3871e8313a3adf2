// Direct IP rooms in one process on 127.0.0.1: the host, guests and
// stranger sockets that send raw datagrams.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <cstring>
#include <string>
#include <unistd.h>
#include "netplay/link.h"
#include "online/lan/lan_room.h"
#include "platform/net.h"

namespace {

// Runs a host and its guests through real UDP messages on loopback in one thread, so a message has
// no effect until a test makes the receiving side read it. The usual step is a send, a wait until
// the other socket is readable, then that side's receive or poll call. The host's room changes as
// the seat fills and empties, while the guest keeps its own copy, filled from the messages it
// accepts. Stranger sockets send hand-written datagrams to show that the sender counts as well as
// the text. Some tests replace the clock to check time limits without waiting for them.
constexpr const char* kGame = "Boltrunner";
constexpr const char* kVersion = "1.0";

// A raw UDP socket on 127.0.0.1 standing in for another machine.
struct Stranger {
    QnetSocket s = QNET_INVALID_SOCKET;
    Stranger() {
        QnetEndpoint ep{};
        ep.sin_family = AF_INET;
        ep.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        s = qnet_lan_open_bound(&ep);
    }
    ~Stranger() { qnet_udp_close(&s); }
    QnetEndpoint self() const {
        QnetEndpoint e{};
        qnet_udp_local_endpoint(s, &e);
        return e;
    }
    void send(const std::string& text, const QnetEndpoint& to) const {
        qnet_udp_sendto(s, text.data(), text.size(), &to);
    }
    // Next datagram within limit_ms, or "".
    std::string recv(int limit_ms = 300) const {
        // A timeout and an error both give an empty string. A test that expects silence therefore
        // waits out the whole limit.
        if (qnet_udp_wait_readable(s, limit_ms) != 1) return "";
        char buf[2048];
        int wb = 0;
        int n = qnet_udp_recvfrom(s, buf, sizeof(buf), nullptr, &wb);
        return n > 0 ? std::string(buf, static_cast<size_t>(n)) : "";
    }
};

// Holds the open host, the host's room and the host's address. The host calls take the room as an
// argument, so a test can change a field, such as started, and the next receive works from it.
class LanRoom : public ::testing::Test {
protected:
    QnetLanHost* host = nullptr;
    QnetLanRoom room{};
    QnetEndpoint host_ep{};
    void SetUp() override {
        ASSERT_EQ(qnet_lan_direct_listen(&host, "127.0.0.1:0"), -7) << "port 0 is refused";
        ASSERT_EQ(qnet_lan_direct_listen(&host, "127.0.0.1:47777"), 0);
        qnet_udp_local_endpoint(host->socket, &host_ep);
        snprintf(room.game, sizeof(room.game), "%s", kGame);
        snprintf(room.version, sizeof(room.version), "%s", kVersion);
        snprintf(room.endpoint, sizeof(room.endpoint), "127.0.0.1:47777");
        snprintf(room.host_name, sizeof(room.host_name), "Hosty");
        snprintf(room.room_name, sizeof(room.room_name), "Room A");
        snprintf(room.password, sizeof(room.password), "pw");
        room.input_delay = 3;
        room.prediction = 4;
    }
    void TearDown() override {
        qnet_lan_close(&host);
        // A replaced clock source outlives the test that set it; without this reset a later test
        // would see a frozen clock.
        qnet_set_now_source(nullptr);
    }
    // Joins with a blocking wait while the host is pumped on another path:
    // the host answers from its receive call, so poll both in turn.
    int join(QnetLanGuest** guest, const char* password, QnetLanRoom* guest_room, const char* name = "Gus") {
        int rc = qnet_lan_direct_join("127.0.0.1:47777", kGame, kVersion, password, name, "", guest);
        if (rc != 0) return rc;
        // A poll result of 1 means no answer yet. With up to 200 rounds of at most 5 ms the wait
        // lasts about one second, and 1 is also what the caller gets when it runs out.
        for (int i = 0; i < 200; ++i) {
            qnet_lan_host_receive(host, &room, nullptr);
            qnet_udp_wait_readable((*guest)->socket, 5);
            rc = qnet_lan_guest_poll_join(*guest, guest_room);
            if (rc != 1) return rc;
        }
        return rc;
    }
    // The guest's first answer other than 0 to what reaches it within
    // limit_ms of quiet (each receive takes one datagram, so a late repeat of
    // JOIN_OK queued before cannot hide what follows it), or 0.
    static int guest_next(QnetLanGuest* g, QnetLanRoom* room, int limit_ms = 300) {
        // The limit starts again for each datagram, and the loop takes at most 50 of them, so a
        // peer that keeps sending cannot hold the test here.
        for (int i = 0; i < 50 && qnet_udp_wait_readable(g->socket, limit_ms) == 1; ++i) {
            const int rc = qnet_lan_guest_receive(g, room, nullptr);
            if (rc != 0) return rc;
        }
        return 0;
    }
    static std::string join_req(const char* password, const char* name = "Eve") {
        return std::string("QNETDJ1\nJOIN_REQ\n") + kGame + "\n" + kVersion + "\n" + password + "\n" + name + "\n";
    }
};

} // namespace

TEST_F(LanRoom, GuestJoinsAndTheSeatedGuestMayAskAgain) {
    QnetLanGuest* g = nullptr;
    QnetLanRoom gr{};
    ASSERT_EQ(join(&g, "pw", &gr), 0);
    EXPECT_STREQ(room.guest_name, "Gus");
    EXPECT_STREQ(gr.room_name, "Room A");
    EXPECT_STREQ(gr.host_name, "Hosty");
    EXPECT_EQ(gr.input_delay, 3);
    EXPECT_STREQ(gr.password, "");
    // The seated guest repeats JOIN_REQ: JOIN_OK again, no seat change.
    qnet_lan_send_text(g->socket, g->join_req, static_cast<int>(strlen(g->join_req)), &g->host);
    qnet_udp_wait_readable(host->socket, 300);
    // 0 reports that the room did not change; a request that fills the seat returns 1.
    EXPECT_EQ(qnet_lan_host_receive(host, &room, nullptr), 0);
    ASSERT_EQ(qnet_udp_wait_readable(g->socket, 300), 1);
    char buf[2048];
    int wb;
    int n = qnet_udp_recvfrom(g->socket, buf, sizeof(buf), nullptr, &wb);
    EXPECT_EQ(std::string(buf, static_cast<size_t>(n)).rfind("QNETDJ1\nJOIN_OK\n", 0), 0u);
    qnet_lan_close(&g);
}

// The seat is already taken, so each of the requests in the table would at best be answered with
// full. Getting identity or password instead shows that those checks come first.
TEST_F(LanRoom, RefusalsInTheirOrder) {
    QnetLanGuest* g = nullptr;
    QnetLanRoom gr{};
    ASSERT_EQ(join(&g, "pw", &gr), 0);
    Stranger other;
    struct Case {
        std::string request;
        const char* reason;
    } cases[] = {
        {"QNETDJ1\nJOIN_REQ\nOther\n1.0\npw\nX\n", "identity"},
        {"QNETDJ1\nJOIN_REQ\nBoltrunner\n1.1\npw\nX\n", "identity"},
        {join_req("nope"), "password"},
        {join_req("pw"), "full"},
    };
    for (const Case& c : cases) {
        other.send(c.request, host_ep);
        qnet_udp_wait_readable(host->socket, 300);
        EXPECT_EQ(qnet_lan_host_receive(host, &room, nullptr), 0);
        EXPECT_EQ(other.recv(), std::string("QNETDJ1\nJOIN_NAK\n") + c.reason + "\n") << c.reason;
    }
    // The seat is still taken, yet the answer below is started and not full: a started match
    // outranks a taken seat.
    room.started = 1;
    other.send(join_req("pw"), host_ep);
    qnet_lan_send_text(g->socket, g->join_req, static_cast<int>(strlen(g->join_req)), &g->host);
    // The requests from the stranger and the guest can arrive in either order and may need
    // separate receives, so the host is run for 20 rounds of at most 20 ms.
    for (int i = 0; i < 20; ++i) {
        qnet_udp_wait_readable(host->socket, 20);
        qnet_lan_host_receive(host, &room, nullptr);
    }
    EXPECT_EQ(other.recv(), "QNETDJ1\nJOIN_NAK\nstarted\n");
    // The seated guest is refused too.
    ASSERT_EQ(qnet_udp_wait_readable(g->socket, 300), 1);
    char buf[2048];
    int wb;
    int n = qnet_udp_recvfrom(g->socket, buf, sizeof(buf), nullptr, &wb);
    EXPECT_EQ(std::string(buf, static_cast<size_t>(n)), "QNETDJ1\nJOIN_NAK\nstarted\n");
    qnet_lan_close(&g);
}

TEST_F(LanRoom, ARefusalIsLatched) {
    QnetLanGuest* g = nullptr;
    QnetLanRoom gr{};
    EXPECT_EQ(join(&g, "wrong", &gr), -3);
    // A later JOIN_OK from the host changes nothing: the poll does not read.
    QnetLanRoom copy = room;
    char ok[2048];
    int n = qnet_lan_build_join_ok(&copy, ok, sizeof(ok));
    QnetEndpoint guest_ep{};
    qnet_udp_local_endpoint(g->socket, &guest_ep);
    // The local endpoint is read for its port. The address is set to loopback because a socket
    // bound to no particular address does not report one that names this destination.
    guest_ep.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    qnet_lan_send_text(host->socket, ok, n, &guest_ep);
    // Gives the datagram time to arrive, so that the polls below keep their answer while a JOIN_OK
    // is waiting in the socket.
    usleep(20000);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(qnet_lan_guest_poll_join(g, &gr), -3);
    qnet_lan_close(&g);
}

TEST_F(LanRoom, JoinOkFromAnotherSenderIsIgnored) {
    QnetLanGuest* g = nullptr;
    // Calls the join directly instead of the fixture's join(), which would run the host: the guest
    // has to be still waiting when the forged answer arrives.
    ASSERT_EQ(qnet_lan_direct_join("127.0.0.1:47777", kGame, kVersion, "pw", "Gus", "", &g), 0);
    QnetEndpoint guest_ep{};
    qnet_udp_local_endpoint(g->socket, &guest_ep);
    guest_ep.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    Stranger thief;
    QnetLanRoom fake = room;
    snprintf(fake.room_name, sizeof(fake.room_name), "Captured");
    char ok[2048];
    // The length argument fills ok while it is evaluated, before the string constructor copies the
    // bytes from it.
    thief.send(std::string(ok, static_cast<size_t>(qnet_lan_build_join_ok(&fake, ok, sizeof(ok)))), guest_ep);
    usleep(20000);
    QnetLanRoom gr{};
    EXPECT_EQ(qnet_lan_guest_poll_join(g, &gr), 1) << "the thief's JOIN_OK is not taken";
    for (int i = 0; i < 100 && qnet_lan_guest_poll_join(g, &gr) == 1; ++i) {
        qnet_lan_host_receive(host, &room, nullptr);
        qnet_udp_wait_readable(g->socket, 5);
    }
    EXPECT_EQ(g->joining, 0);
    EXPECT_STREQ(gr.room_name, "Room A");
    EXPECT_TRUE(qnet_endpoint_equal(&g->host, &host_ep));
    // KICK from the thief is ignored; from the host it ends the room.
    thief.send("QNETDJ1\nKICK\n", guest_ep);
    // 0 comes after 300 ms of quiet, so the forged KICK was read and had no effect; the host's own
    // gives 4.
    EXPECT_EQ(guest_next(g, &gr), 0);
    EXPECT_EQ(qnet_lan_host_kick(host), 0);
    EXPECT_EQ(guest_next(g, &gr), 4);
    qnet_lan_close(&g);
}

TEST_F(LanRoom, PingsAreAnsweredOnlyWithinTheRoom) {
    Stranger stranger;
    stranger.send("QNETDJ1\nPING\n123\n", host_ep);
    qnet_udp_wait_readable(host->socket, 300);
    qnet_lan_host_receive(host, &room, nullptr);
    EXPECT_EQ(stranger.recv(200), "") << "no PONG for a stranger";

    QnetLanGuest* g = nullptr;
    QnetLanRoom gr{};
    ASSERT_EQ(join(&g, "pw", &gr), 0);
    EXPECT_EQ(qnet_lan_guest_ping(g), 0);
    qnet_udp_wait_readable(host->socket, 300);
    qnet_lan_host_receive(host, &room, nullptr);
    qnet_udp_wait_readable(g->socket, 300);
    int rtt = -1;
    EXPECT_EQ(qnet_lan_guest_receive(g, &gr, &rtt), 3);
    EXPECT_GE(rtt, 0);
    EXPECT_LT(rtt, 1000);

    QnetEndpoint guest_ep{};
    qnet_udp_local_endpoint(g->socket, &guest_ep);
    guest_ep.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    stranger.send("QNETDJ1\nPING\n5\n", guest_ep);
    qnet_udp_wait_readable(g->socket, 300);
    EXPECT_EQ(qnet_lan_guest_receive(g, &gr, nullptr), 0);
    EXPECT_EQ(stranger.recv(200), "") << "the guest answers only its host";

    // A PONG counts only from the peer: a stranger's "0" is no round trip.
    stranger.send("QNETDJ1\nPONG\n0\n", host_ep);
    qnet_udp_wait_readable(host->socket, 300);
    // rtt still holds the guest's measurement from above and must be reset, or the check for an
    // untouched value would mean nothing.
    rtt = -1;
    qnet_lan_host_receive(host, &room, &rtt);
    EXPECT_EQ(rtt, -1) << "the host's round trip";
    stranger.send("QNETDJ1\nPONG\n0\n", guest_ep);
    qnet_udp_wait_readable(g->socket, 300);
    EXPECT_EQ(qnet_lan_guest_receive(g, &gr, &rtt), 0);
    EXPECT_EQ(rtt, -1) << "the guest's round trip";
    qnet_lan_close(&g);
}

TEST_F(LanRoom, PongClockRules) {
    // A static variable can be read by the lambda without a capture. It is not changed here, so
    // the clock stands still at 100000.
    static uint64_t now = 100000;
    qnet_set_now_source([] { return now; });
    int rtt = -1;
    EXPECT_FALSE(qnet_lan_pong_rtt("100001", &rtt)) << "from the future";
    // 100000 - 30000 is 70000 ms, which is cut to the ceiling of 60000. The 99990 below gives the
    // plain difference of 10.
    EXPECT_TRUE(qnet_lan_pong_rtt("30000", &rtt));
    EXPECT_EQ(rtt, 60000) << "clamped";
    EXPECT_TRUE(qnet_lan_pong_rtt("99990", &rtt));
    EXPECT_EQ(rtt, 10);
    EXPECT_FALSE(qnet_lan_pong_rtt("", &rtt));
    EXPECT_FALSE(qnet_lan_pong_rtt("12x", &rtt));
}

// A program that closes or is killed sends nothing more: the host frees a
// seat whose guest it has not heard for the limit, and a guest tells a
// host heard from within it from one that is gone. Any known kind counts.
TEST_F(LanRoom, SilentSidesAreGone) {
    static uint64_t now = 500000;
    QnetLanGuest* g = nullptr;
    QnetLanRoom gr{};
    ASSERT_EQ(join(&g, "pw", &gr), 0);
    qnet_set_now_source([] { return now; });
    // The join ran on the normal clock, so both times are moved by hand to the start of the fake
    // one, 500000.
    host->guest_heard_ms = g->host_heard_ms = now;
    now += 3999;
    EXPECT_EQ(qnet_lan_host_drop_silent(host, &room, 4000), 0);
    EXPECT_FALSE(qnet_lan_guest_host_silent(g, 4000));
    // A kind the host does not know, even from the guest, keeps no seat.
    for (const char* unknown : {"QNETDJ1\nNOSUCH\n", "QNETDJ1\n"}) {
        qnet_lan_send_text(g->socket, unknown, static_cast<int>(strlen(unknown)), &g->host);
        ASSERT_EQ(qnet_udp_wait_readable(host->socket, 300), 1);
        qnet_lan_host_receive(host, &room, nullptr);
        EXPECT_EQ(host->guest_heard_ms, now - 3999) << unknown;
    }
    // A ping each way: both were heard.
    ASSERT_EQ(qnet_lan_guest_ping(g), 0);
    ASSERT_EQ(qnet_udp_wait_readable(host->socket, 300), 1);
    qnet_lan_host_receive(host, &room, nullptr);
    ASSERT_EQ(qnet_lan_host_ping(host), 0);
    ASSERT_EQ(qnet_udp_wait_readable(g->socket, 300), 1);
    // The PONG to the guest's own ping returns 3, so the loop reads on until a call returns 0.
    while (qnet_lan_guest_receive(g, &gr, nullptr) != 0) {
    }
    // Both sides were last heard at 503999. This step brings the clock to 507998, 3999 ms later;
    // the next adds one and reaches 4000, which already counts as silent, so the limit is
    // inclusive.
    now += 3999;
    EXPECT_EQ(qnet_lan_host_drop_silent(host, &room, 4000), 0);
    EXPECT_STREQ(room.guest_name, "Gus");
    EXPECT_FALSE(qnet_lan_guest_host_silent(g, 4000));
    now += 1;
    EXPECT_TRUE(qnet_lan_guest_host_silent(g, 4000));
    EXPECT_EQ(qnet_lan_host_drop_silent(host, &room, 4000), 1);
    EXPECT_STREQ(room.guest_name, "") << "the seat is free";
    EXPECT_EQ(host->has_guest, 0);
    EXPECT_EQ(qnet_lan_host_drop_silent(host, &room, 4000), 0) << "once";
    qnet_lan_close(&g);
}

TEST_F(LanRoom, ChatCleaningAndEcho) {
    char out[300];
    // CR and LF each become a space. The control bytes 01 and 7f, the C1 control c2 9b and the
    // right-to-left override e2 80 ae vanish, while the two-byte letter c3 a9 stays: a, two
    // spaces, b and two bytes make 6.
    EXPECT_EQ(qnet_lan_clean_chat("a\r\nb\x01\x7f\xc2\x9b\xe2\x80\xae\xc3\xa9", out, sizeof(out)), 6u);
    EXPECT_STREQ(out, "a  b\xc3\xa9");
    EXPECT_EQ(qnet_lan_clean_chat(std::string(300, 'x').c_str(), out, sizeof(out)), 255u);
    // Sender and seat names are cleaned where a line is stored.
    QnetLanChatRing ring{};
    // Removing the escape byte is enough to break the terminal sequence; its printable rest stays,
    // so the name becomes N[2Jm.
    qnet_lan_chat_push(&ring, "N\x1b[2Jm\xe2\x80\xae", "S\x7f", "t\xc2\x85");
    QnetLanChat stored;
    ASSERT_EQ(qnet_lan_chat_pop(&ring, &stored), 1);
    EXPECT_STREQ(stored.name, "N[2Jm");
    EXPECT_STREQ(stored.seat_name, "S");
    EXPECT_STREQ(stored.text, "t");
    QnetLanGuest* g = nullptr;
    QnetLanRoom gr{};
    ASSERT_EQ(join(&g, "pw", &gr), 0);
    for (const char* only : {"\x01\x02", "\x7f", "\xc2\x9b\xe2\x81\xa7"}) EXPECT_EQ(qnet_lan_guest_chat(g, "Gus", only), -7);
    EXPECT_EQ(qnet_lan_guest_chat(g, "Gus", "hi\r\nthere"), 0);
    qnet_udp_wait_readable(host->socket, 300);
    qnet_lan_host_receive(host, &room, nullptr);
    QnetLanChat c;
    ASSERT_EQ(qnet_lan_host_chat_pop(host, &c), 1);
    EXPECT_STREQ(c.text, "hi  there");
    EXPECT_STREQ(c.seat_name, "Gus");
    qnet_udp_wait_readable(g->socket, 300);
    qnet_lan_guest_receive(g, &gr, nullptr);
    ASSERT_EQ(qnet_lan_guest_chat_pop(g, &c), 1);
    EXPECT_STREQ(c.text, "hi  there");
    EXPECT_EQ(qnet_lan_guest_chat_pop(g, &c), 0);
    // The ring keeps the newest 16.
    for (int i = 0; i < 20; ++i) qnet_lan_host_chat(host, "H", "Hosty", std::to_string(i).c_str());
    ASSERT_EQ(qnet_lan_host_chat_pop(host, &c), 1);
    EXPECT_STREQ(c.text, "4");
    qnet_lan_close(&g);
}

// Names another program sent are cleaned as the lobby's are, in every
// message that carries them: no terminal escapes or bidi overrides reach
// the member rows and the log.
TEST_F(LanRoom, NamesFromThePeerAreCleaned) {
    // The literal is split before E because a hex escape takes in every hex digit that follows, so
    // \xaeE would be read as one value. Cleaning drops the escape byte, the override and 7f, and
    // turns the tab into a space.
    const std::string raw = "\x1b[2J\xe2\x80\xae" "E\tve\x7f";
    const char* clean = "[2JE ve";
    // JOIN_REQ: the seated name; nothing left stands for "Player".
    struct Case {
        std::string name;
        const char* seated;
    } cases[] = {{raw, clean}, {"\x1b\x07\xc2\x9b", "Player"}, {"", "Player"}};
    for (const Case& c : cases) {
        Stranger eve;
        eve.send(join_req("pw", c.name.c_str()), host_ep);
        qnet_udp_wait_readable(host->socket, 300);
        EXPECT_EQ(qnet_lan_host_receive(host, &room, nullptr), 1);
        EXPECT_STREQ(room.guest_name, c.seated) << c.name;
        EXPECT_EQ(eve.recv().rfind("QNETDJ1\nJOIN_OK\n", 0), 0u);
        // The seat is emptied by hand so that the next stranger is not refused as full.
        room.guest_name[0] = 0;
        host->has_guest = 0;
    }
    // JOIN_OK: every name and the room's identity texts.
    QnetLanLines l;
    const std::string ok =
        "QNETDJ1\nJOIN_OK\n1.2.3.4:5\n" + raw + "\n" + raw + "\n0\n" + raw + "\n" + raw + "\n" + raw + "\n";
    ASSERT_TRUE(qnet_lan_split(ok.data(), ok.size(), &l));
    QnetLanJoinDefaults d{"10.0.0.2:7777", "Me", "G", "V"};
    QnetLanRoom r;
    qnet_lan_parse_join_ok(&l, &d, &r);
    // Had the parser fallen back to its defaults, texts such as Me, G or V would show here
    // instead.
    for (const char* text : {r.host_name, r.guest_name, r.room_name, r.game, r.version}) EXPECT_STREQ(text, clean);
    // ROOM from the host.
    QnetLanGuest* g = nullptr;
    QnetLanRoom gr{};
    ASSERT_EQ(join(&g, "pw", &gr), 0);
    const std::string update = "QNETDJ1\nROOM\n0\n" + raw + "\n" + raw + "\n0\n";
    qnet_lan_send_text(host->socket, update.c_str(), static_cast<int>(update.size()), &host->guest);
    qnet_udp_wait_readable(g->socket, 300);
    // A repeated JOIN_OK may be queued ahead of ROOM. Each receive takes one datagram, so the loop
    // goes on while more arrives within 50 ms.
    while (qnet_lan_guest_receive(g, &gr, nullptr) == 0 && qnet_udp_wait_readable(g->socket, 50) == 1) {
    }
    EXPECT_STREQ(gr.host_name, clean);
    EXPECT_STREQ(gr.guest_name, clean);
    qnet_lan_close(&g);
}

TEST_F(LanRoom, FieldParsersAndFallbacks) {
    auto lines_of = [](const std::string& text, QnetLanLines* l) { return qnet_lan_split(text.data(), text.size(), l); };
    QnetLanLines l;
    // Empty fields do not all behave alike: the endpoint, guest name, room name and game take a
    // default, while the host name stays empty. The numbers are brought into range: delay 25
    // becomes 20, rollback 7 becomes 1 and prediction 1 becomes 2.
    ASSERT_TRUE(lines_of("QNETDJ1\r\nJOIN_OK\r\n\r\n\r\n\r\n1\r\n\r\n\r\n\r\n25\r\n7\r\n1\r\n", &l));
    QnetLanJoinDefaults d{"10.0.0.2:7777", "Me", "G", "V"};
    QnetLanRoom r;
    qnet_lan_parse_join_ok(&l, &d, &r);
    EXPECT_STREQ(r.endpoint, "10.0.0.2:7777");
    EXPECT_STREQ(r.host_name, "");
    EXPECT_STREQ(r.guest_name, "Me");
    EXPECT_EQ(r.host_slot, 1);
    EXPECT_STREQ(r.room_name, "LAN Lobby");
    EXPECT_STREQ(r.game, "G");
    EXPECT_EQ(r.input_delay, 20);
    EXPECT_EQ(r.rollback, 1);
    EXPECT_EQ(r.prediction, 2);
    ASSERT_TRUE(lines_of("QNETDJ1\nJOIN_OK\n1.2.3.4:5\n", &l));
    qnet_lan_parse_join_ok(&l, &d, &r);
    EXPECT_STREQ(r.host_name, "Host") << "absent line";
    EXPECT_EQ(r.prediction, 4);
    EXPECT_FALSE(lines_of("QNETDJ1x\nPING\n", &l));
    // An unknown kind still splits. qnet_lan_kind hands over the whole word, so PINGS is not taken
    // for PING.
    EXPECT_TRUE(lines_of("QNETDJ1\nPINGS\n", &l));
    EXPECT_STREQ(qnet_lan_kind(&l), "PINGS");
    EXPECT_EQ(qnet_lan_parse_delay("25", 2), 20);
    EXPECT_EQ(qnet_lan_parse_delay("x", 2), 2);
    EXPECT_EQ(qnet_lan_parse_delay("1", 5), 2);
    EXPECT_EQ(qnet_lan_parse_prediction("1", 4), 2);
    EXPECT_EQ(qnet_lan_parse_prediction("", 4), 4);
    EXPECT_EQ(qnet_lan_parse_prediction("40", 4), 16);
    // The text is no number, so the fallback is used, and that 0 is itself raised to the minimum
    // of 2.
    EXPECT_EQ(qnet_lan_parse_prediction("x", 0), 2);
    // Builders: the 2047-byte limit, defaults without a room.
    char out[2048];
    // QNETDJ1 and CHAT with their line ends take 13 bytes, and the field with its line end 2041:
    // 2054 in total, over the limit.
    std::string long_field(2040, 'm');
    const char* f[] = {long_field.c_str()};
    EXPECT_EQ(qnet_lan_build(out, sizeof(out), "CHAT", f, 1), -7);
    // Without a room the defaults go out: 14 bytes for the marker and kind lines, 10 for the five
    // one-digit lines and 1 for the empty mod set make 25.
    EXPECT_EQ(qnet_lan_build_start(nullptr, out, sizeof(out)), 25);
    EXPECT_STREQ(out, "QNETDJ1\nSTART\n2\n0\n4\n0\n0\n\n");
}

TEST_F(LanRoom, StartAndCapsReachTheGuest) {
    QnetLanGuest* g = nullptr;
    QnetLanRoom gr{};
    ASSERT_EQ(join(&g, "pw", &gr), 0);
    // Set to 1 so that the 0 carried by START is seen to overwrite it.
    gr.rollback = 1;
    room.input_delay = 25;
    room.prediction = 1;
    // Larger than 2147483647, so a signed 32-bit conversion that clamps or wraps on the way would
    // change it.
    room.start_id = 4000000000u;
    room.session_variant = 3;
    snprintf(room.mod_set, sizeof(room.mod_set), "mods");
    ASSERT_EQ(qnet_lan_host_send_start(host, &room), 0);
    qnet_udp_wait_readable(g->socket, 300);
    EXPECT_EQ(qnet_lan_guest_receive(g, &gr, nullptr), 1);
    EXPECT_EQ(gr.started, 1);
    EXPECT_EQ(gr.input_delay, 20);
    EXPECT_EQ(gr.prediction, 4);
    EXPECT_EQ(gr.rollback, 0);
    EXPECT_EQ(gr.start_id, 4000000000u);
    EXPECT_EQ(gr.session_variant, 3);
    EXPECT_STREQ(gr.mod_set, "mods");
    gr.rollback = 1;
    // CAPS with a rollback line "abc" keeps the old value.
    std::string caps = "QNETDJ1\nCAPS\n5\nabc\n8\n1\nm2\n";
    qnet_lan_send_text(host->socket, caps.c_str(), static_cast<int>(caps.size()), &host->guest);
    qnet_udp_wait_readable(g->socket, 300);
    EXPECT_EQ(qnet_lan_guest_receive(g, &gr, nullptr), 0);
    EXPECT_EQ(gr.rollback, 1);
    EXPECT_EQ(gr.input_delay, 5);
    EXPECT_EQ(gr.prediction, 8);
    EXPECT_STREQ(gr.mod_set, "m2");
    // Seat swap both ways, then the guest leaves.
    EXPECT_EQ(qnet_lan_guest_swap_request(g), 0);
    qnet_udp_wait_readable(host->socket, 300);
    qnet_lan_host_receive(host, &room, nullptr);
    EXPECT_EQ(qnet_lan_host_swap_requested(host), 1);
    // Reading the request clears it, so one request is seen once.
    EXPECT_EQ(qnet_lan_host_swap_requested(host), 0);
    EXPECT_EQ(qnet_lan_host_swap_answer(host, 1), 0);
    qnet_udp_wait_readable(g->socket, 300);
    qnet_lan_guest_receive(g, &gr, nullptr);
    int accepted = -1;
    EXPECT_EQ(qnet_lan_guest_swap_result(g, &accepted), 1);
    EXPECT_EQ(accepted, 1);
    EXPECT_EQ(qnet_lan_guest_leave(g), 0);
    qnet_udp_wait_readable(host->socket, 300);
    EXPECT_EQ(qnet_lan_host_receive(host, &room, nullptr), 1);
    EXPECT_STREQ(room.guest_name, "");
    EXPECT_EQ(host->has_guest, 0);
    qnet_lan_close(&g);
}

// Another program setting address reuse cannot bind the port of the room,
// of a guest bound to a chosen port, or of a match: it would read the joins
// (and their passwords) meant for this program.
TEST_F(LanRoom, ASecondSocketCannotShareTheRoomsOrTheMatchsPort) {
    QnetLanGuest* g = nullptr;
    // The sixth argument is the guest's own bind address; the other tests leave it empty.
    ASSERT_EQ(qnet_lan_direct_join("127.0.0.1:47777", kGame, kVersion, "pw", "Gus", "127.0.0.1:47779", &g), 0);
    QnetLink link;
    qnet_link_init(&link);
    ASSERT_EQ(qnet_link_open(&link, "127.0.0.1:47780"), 0);
    struct Case {
        const char* socket;
        uint16_t port;
    } cases[] = {{"the room", 47777}, {"a guest", 47779}, {"a match", 47780}};
    for (const Case& c : cases) {
        for (uint32_t address : {INADDR_LOOPBACK, INADDR_ANY}) {
            QnetSocket squatter = qnet_udp_socket();
            // The squatter asks for address reuse, the setting that could let it share a port. On
            // Linux that works for UDP only if both sockets ask, so the bind fails as long as the
            // owner did not.
            ASSERT_EQ(qnet_udp_set_reuseaddr(squatter, 1), 0);
            QnetEndpoint ep{};
            ep.sin_family = AF_INET;
            ep.sin_addr.s_addr = htonl(address);
            ep.sin_port = htons(c.port);
            EXPECT_NE(qnet_udp_bind(squatter, &ep), 0) << c.socket << (address ? " on 127.0.0.1" : " on any address");
            qnet_udp_close(&squatter);
        }
    }
    // A room whose port is taken is not opened.
    QnetLanHost* second = nullptr;
    EXPECT_EQ(qnet_lan_direct_listen(&second, "0.0.0.0:47777"), -1);
    EXPECT_EQ(second, nullptr);
    qnet_link_close(&link);
    qnet_lan_close(&g);
}

TEST_F(LanRoom, AStrangersFloodLeavesTheRoomAndARealGuestIsSeated) {
    Stranger flood;
    std::string bad = join_req("wrong");
    QnetLanRoom before = room;
    for (int i = 0; i < 10000; ++i) {
        flood.send(bad, host_ep);
        // The host runs once per 200 datagrams, 50 times in all, so requests pile up between the
        // calls. The 20 calls after the loop work on what is still queued.
        if (i % 200 == 0) qnet_lan_host_receive(host, &room, nullptr);
    }
    for (int i = 0; i < 20; ++i) qnet_lan_host_receive(host, &room, nullptr);
    EXPECT_EQ(memcmp(&before, &room, sizeof(room)), 0);
    QnetLanGuest* g = nullptr;
    QnetLanRoom gr{};
    auto start = qnet_now_ms();
    ASSERT_EQ(join(&g, "pw", &gr), 0);
    // A join repeats its request every 400 ms. Finishing sooner shows that the first request was
    // answered and not lost behind the flood.
    EXPECT_LT(qnet_now_ms() - start, 400u) << "seated without waiting for a resend";
    EXPECT_STREQ(room.guest_name, "Gus");
    qnet_lan_close(&g);
}

TEST_F(LanRoom, BlockingJoinTimesOutAndResends) {
    QnetLanRoom gr{};
    QnetLanGuest* g = nullptr;
    Stranger silent;
    QnetEndpoint e = silent.self();
    std::string target = "127.0.0.1:" + std::to_string(ntohs(e.sin_port));
    auto start = qnet_now_ms();
    // The silent socket does not answer, so the join runs out its 900 ms with -6 and leaves g
    // null. Requests go out at about 0, 400 and 800 ms, which makes three; the upper bound below
    // leaves room for one more.
    EXPECT_EQ(qnet_lan_direct_join_wait(target.c_str(), kGame, kVersion, "", "Gus", "", 900, &gr, &g), -6);
    EXPECT_GE(qnet_now_ms() - start, 900u);
    EXPECT_EQ(g, nullptr);
    int requests = 0;
    while (silent.recv(50).rfind("QNETDJ1\nJOIN_REQ\n", 0) == 0) ++requests;
    EXPECT_GE(requests, 3) << "sent at once and again every 400 ms";
    EXPECT_LE(requests, 4);
    EXPECT_EQ(qnet_lan_direct_join_wait("", kGame, kVersion, "", "", "", 100, &gr, &g), -7);
    EXPECT_EQ(qnet_lan_direct_join_wait(":7777", kGame, kVersion, "", "", "", 100, &gr, &g), -7);
}
