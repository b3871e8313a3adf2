// Client framing, the outbound backlog on a socketpair with a small send
// buffer, the handshake values and the JSON escaper.
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>
#include "online/lobby/lobby.h"
#include "online/lobby/ws_frame.h"

namespace {

// Decodes client frames (masked) from a byte stream; false on a bad frame.
bool decode_frames(const std::vector<uint8_t>& bytes, std::vector<std::string>* out) {
    size_t at = 0;
    while (at < bytes.size()) {
        // Clients must set the mask bit, the top bit of the second byte, so an unmasked frame
        // counts as bad.
        if (bytes.size() - at < 2 || !(bytes[at + 1] & 0x80)) return false;
        // Lengths up to 125 stand in these seven bits. The value 126 means that the next two bytes
        // hold the length, high byte first, so a 126-byte text has 126, 0, 126.
        size_t len = bytes[at + 1] & 0x7F, head = 2;
        if (len == 126) {
            len = (static_cast<size_t>(bytes[at + 2]) << 8) | bytes[at + 3];
            head = 4;
        }
        const uint8_t* key = &bytes[at + head];
        // The header, the 4 key bytes and the payload must all be present, so a stream that ends
        // inside a frame is bad.
        if (bytes.size() - at < head + 4 + len) return false;
        std::string s(len, '\0');
        // Masking is an XOR with the key repeated every 4 bytes, so applying it again restores the
        // text.
        for (size_t i = 0; i < len; ++i) s[i] = static_cast<char>(bytes[at + head + 4 + i] ^ key[i & 3]);
        out->push_back(s);
        at += head + 4 + len;
    }
    return true;
}

// Takes what is waiting without blocking. An empty socket, a closed peer and an error all end the
// loop.
std::vector<uint8_t> drain(int fd) {
    std::vector<uint8_t> all;
    uint8_t buf[65536];
    for (;;) {
        ssize_t n = recv(fd, buf, sizeof(buf), MSG_DONTWAIT);
        if (n <= 0) break;
        all.insert(all.end(), buf, buf + n);
    }
    return all;
}

} // namespace

// A frame is 2 header bytes, 4 key bytes and the text, with 2 more length bytes from 126 up: 125 +
// 6 = 131, but 126 + 8 = 134.
TEST(WsFrame, HeaderFormsAndMasking) {
    struct Case {
        size_t length;
        int expected;
    } cases[] = {{0, 6}, {125, 131}, {126, 134}, {65535, 65543}};
    std::vector<uint8_t> out(70000);
    for (const Case& c : cases) {
        std::string text(c.length, 'q');
        int n = qnet_ws_frame_text(text.c_str(), 1, out.data(), out.size());
        ASSERT_EQ(n, c.expected) << c.length;
        // The final-fragment bit plus the text opcode: each text goes out as one whole frame.
        EXPECT_EQ(out[0], 0x81);
        EXPECT_TRUE(out[1] & 0x80);
        std::vector<std::string> decoded;
        ASSERT_TRUE(decode_frames(std::vector<uint8_t>(out.begin(), out.begin() + n), &decoded));
        EXPECT_EQ(decoded.at(0), text);
    }
    // One more than a 16-bit length can hold.
    std::string too_long(65536, 'x');
    EXPECT_EQ(qnet_ws_frame_text(too_long.c_str(), 1, out.data(), out.size()), -1);
    // The frame needs 2 + 4 + 3 = 9 bytes.
    EXPECT_EQ(qnet_ws_frame_text("abc", 1, out.data(), 8), -1) << "output shorter than the frame";
    // A fresh key per frame.
    uint8_t a[16], b[16];
    qnet_ws_frame_text("same", 1, a, sizeof(a));
    qnet_ws_frame_text("same", 1, b, sizeof(b));
    // With a short text the key sits in bytes 2 to 5.
    EXPECT_NE(memcmp(a + 2, b + 2, 4), 0);
}

TEST(WsFrame, HandshakeKeyAndAccept) {
    // 16 bytes in base64 make 24 characters ending in two equals signs, plus the terminator. The
    // accept value encodes a 20-byte SHA-1 hash: 28 characters plus the terminator.
    char key[25];
    ASSERT_EQ(qnet_ws_make_key(key), 0);
    EXPECT_EQ(strlen(key), 24u);
    EXPECT_EQ(std::string(key + 22), "==");
    char accept[29];
    qnet_ws_accept_for("dGhlIHNhbXBsZSBub25jZQ==", accept); // RFC 6455's example
    EXPECT_STREQ(accept, "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
}

TEST(WsBacklog, PartialWritesCompactionAndCounters) {
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    int small = 4096;
    setsockopt(sv[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof(small));
    setsockopt(sv[1], SOL_SOCKET, SO_RCVBUF, &small, sizeof(small));
    ASSERT_EQ(qnet_udp_set_nonblocking(sv[0]), 0);

    QnetWsBacklog b;
    std::vector<std::string> sent_texts;
    for (int i = 0; i < 6; ++i) {
        // Each text has its own length and letter, so a lost, doubled or swapped frame shows in
        // the final comparison.
        std::string t(9000 + i, static_cast<char>('a' + i));
        ASSERT_EQ(qnet_ws_queue_text(&b, t.c_str(), 1), 0);
        sent_texts.push_back(t);
    }
    EXPECT_EQ(b.frames_queued, 6u);
    long waiting = qnet_ws_flush(&b, sv[0]);
    ASSERT_GT(waiting, 0) << "the small buffer fills";
    EXPECT_EQ(b.would_blocks, 1u);
    EXPECT_EQ(static_cast<uint64_t>(waiting), qnet_ws_backlog_pending(&b));
    // Sending stops anywhere in the byte stream, so the sent offset may lie past the start of the
    // frame being sent, but never before it.
    EXPECT_LE(b.frame_boundary, b.sent);
    EXPECT_GE(b.high_water, 6 * 9000);

    std::vector<uint8_t> received;
    for (int round = 0; round < 200 && qnet_ws_backlog_pending(&b) > 0; ++round) {
        auto got = drain(sv[1]);
        received.insert(received.end(), got.begin(), got.end());
        // Taken before queueing, which moves the offsets. With a boundary of 9008 and 12000 bytes
        // sent, 2992 bytes of the frame are out, and sent must equal that afterwards.
        uint64_t partial_before = b.sent - b.frame_boundary;
        std::string t(700 + round, static_cast<char>('A' + round % 26));
        ASSERT_EQ(qnet_ws_queue_text(&b, t.c_str(), 1), 0);
        sent_texts.push_back(t);
        // Compaction leaves the partly sent frame at the front.
        EXPECT_EQ(b.frame_boundary, 0u);
        EXPECT_EQ(b.sent, partial_before);
        ASSERT_GE(qnet_ws_flush(&b, sv[0]), 0);
    }
    for (int i = 0; i < 5000; ++i) {
        auto got = drain(sv[1]);
        received.insert(received.end(), got.begin(), got.end());
        // An empty backlog is not enough, because the last bytes may still be in the socket; the
        // drain must have come up empty too.
        if (qnet_ws_flush(&b, sv[0]) == 0 && got.empty()) break;
    }
    EXPECT_EQ(qnet_ws_backlog_pending(&b), 0u);
    EXPECT_EQ(b.end, 0u);
    EXPECT_GT(b.mid_frame, 0u);
    std::vector<std::string> decoded;
    ASSERT_TRUE(decode_frames(received, &decoded));
    EXPECT_EQ(decoded, sent_texts);
    qnet_ws_backlog_free(&b);
    close(sv[0]);
    close(sv[1]);
}

TEST(WsBacklog, CapRefusesAndErrorsAreReported) {
    QnetWsBacklog b;
    b.cap = 1000;
    std::string t(600, 'x');
    EXPECT_EQ(qnet_ws_queue_text(&b, t.c_str(), 1), 0);
    // One frame takes 608 bytes, so two would need 1216 and pass the cap. That gives -2, while a
    // text too long for any frame gives -1.
    EXPECT_EQ(qnet_ws_queue_text(&b, t.c_str(), 1), -2);
    std::string huge(65536, 'x');
    EXPECT_EQ(qnet_ws_queue_text(&b, huge.c_str(), 1), -1);
    qnet_ws_backlog_free(&b);
    EXPECT_EQ(b.cap, 1000) << "free keeps the cap";

    QnetWsBacklog d; // default cap 256 KiB
    std::string big(60000, 'y');
    int queued = 0;
    while (qnet_ws_queue_text(&d, big.c_str(), 1) == 0 && queued < 10) ++queued;
    // Each frame takes 60008 bytes: four make 240032, and a fifth would pass 262144.
    EXPECT_EQ(queued, 4);
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    close(sv[1]);
    qnet_net_startup(); // a send to a closed peer must fail, not raise SIGPIPE
    EXPECT_EQ(qnet_ws_flush(&d, sv[0]), -1);
    close(sv[0]);
    qnet_ws_backlog_free(&d);
}

TEST(JsonEscape, EscapesAndCutsAtCodePoints) {
    char out[64];
    // Seven letters and five two-character escapes make 17; the 0x01 byte is dropped.
    EXPECT_EQ(qnet_json_escape("a\"b\\c\nd\re\tf\x01g", out, sizeof(out)), 17u);
    EXPECT_STREQ(out, "a\\\"b\\\\c\\nd\\re\\tfg");
    // text(4): at most 4 characters, an escape pair never split.
    char small[6];
    qnet_json_escape("abc\"d", small, sizeof(small));
    EXPECT_STREQ(small, "abc");
    // "é" is two bytes: a cut inside it drops the lead byte too.
    qnet_json_escape("abc\xC3\xA9", small, sizeof(small));
    EXPECT_STREQ(small, "abc");
    // Two letters and the two-byte character make 4 bytes, which just fits.
    qnet_json_escape("ab\xC3\xA9", small, sizeof(small));
    EXPECT_STREQ(small, "ab\xC3\xA9");
    qnet_json_escape("\x01\x02", out, sizeof(out));
    EXPECT_STREQ(out, "");
}
