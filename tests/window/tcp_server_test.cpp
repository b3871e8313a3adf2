// TCP command server in this process: port choice, framing, dispatch by
// "cmd" or bare name, lines read as JSON objects (nested members, escaped
// and repeated keys, raw control bytes, nesting depth), ids and their range,
// JSON escaping, long lines, one client at a time,
// refused HTTP request lines, a client that never reads, and holds.
#include "support/fixtures.h"
#include "support/tcp_client.h"
#include "window/settings.h"
#include "window/tcp_server.h"
#include "window/window.h"
#include <climits>
#include <gtest/gtest.h>
#include <cstdlib>
#include <pthread.h>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

// Raised only by cmd_mark and set back to 0 by SetUp, so a test can tell from it whether a request
// ran, whatever the reply said.
int marks;
void cmd_mark(int id, const char*) {
    marks++;
    cyc_tcp_reply_ok(id, nullptr);
}
// Reports the length of the line as the handler gets it. The newline that ended the request is not
// in it: the 8191-byte request in LongLinesAndLongErrors comes back as 8191.
void cmd_linelen(int id, const char* line) {
    char fields[32];
    snprintf(fields, sizeof fields, "\"len\":%zu", strlen(line));
    cyc_tcp_reply_ok(id, fields);
}
// Runs the three argument readers on one line and reports both their values and their results. The
// start values -1, false and "unset" show up in the reply when a reader refuses: n "x", b "yes"
// and s 7 give these three and got "000". s holds 7 characters and a NUL, so the longer string of
// the first args row is cut after its d, and the reader still returns true.
void cmd_args(int id, const char* line) {
    long n = -1;
    bool b = false;
    char s[8] = "unset";
    bool has_n = cyc_tcp_arg_int(line, "n", &n), has_b = cyc_tcp_arg_bool(line, "b", &b),
         has_s = cyc_tcp_arg_string(line, "s", s, sizeof s);
    char fields[128], quoted[32];
    cyc_tcp_json_string(s, quoted, sizeof quoted);
    snprintf(fields, sizeof fields, "\"n\":%ld,\"b\":%s,\"s\":%s,\"got\":\"%d%d%d\"", n, b ? "true" : "false", quoted,
             has_n, has_b, has_s);
    cyc_tcp_reply_ok(id, fields);
}
// The temporary string lives until the call returns, so the pointer is good for the whole reply.
void cmd_long_error(int id, const char*) { cyc_tcp_reply_error(id, std::string(2000, 'e').c_str()); }

// Gives each test a listening server on a port of its own. The server moves on only when
// cyc_tcp_poll is called, so every wait for a reply has to pump it. The command table outlives the
// tests, while the marks counter and the listener are set up anew.
class TcpServer : public testing::Test {
protected:
    int port = 0;
    void SetUp() override {
        // gtest builds a new fixture object for each test, so a member would forget the
        // registration. The static keeps it to once per process.
        static bool registered = false;
        if (!registered) {
            cyc_tcp_register_window_commands();
            cyc_tcp_register("mark", "test: counts", cmd_mark);
            cyc_tcp_register("linelen", "test: line length", cmd_linelen);
            cyc_tcp_register("args", "test: argument readers", cmd_args);
            // Keep this the last registration: HelpListsEveryCommandLast expects long_error
            // directly before help.
            cyc_tcp_register("long_error", "test: a long error", cmd_long_error);
            registered = true;
        }
        marks = 0;
        port = tcp_free_port();
        ASSERT_TRUE(cyc_tcp_listen(port));
    }
    // gtest calls this after a failed ASSERT too, so the next test can listen again.
    void TearDown() override { cyc_tcp_stop(); }
    static void pump() { cyc_tcp_poll(); }
    // Sends text and pumps the server while waiting for n reply lines. Fewer may come back, so
    // callers check the size before they index. The send is an EXPECT because ASSERT cannot be
    // used in a function that returns a value.
    std::vector<std::string> ask(TcpClient& c, const std::string& text, size_t n = 1) {
        EXPECT_TRUE(c.send_text(text));
        return c.lines(n, pump);
    }
};

}  // namespace

// All requests share one connection, so each row also shows that the refusals before it left the
// connection usable.
TEST_F(TcpServer, DispatchIdsAndFraming) {
    TcpClient c;
    ASSERT_TRUE(c.connect_to(port));
    // Replies are compared whole, id included. A refusal carries the id wherever one could be
    // read: 17 with text after the object, and the first one, 7, when the id itself is repeated.
    // Where the id is no usable number, as with 1e309 or a bare 0x1F, the reply says 0.
    struct Row {
        const char* request;
        const char* reply;
    } rows[] = {
        {"ping\n", "{\"id\":0,\"ok\":true,\"frame\":0}"},
        {"ping \r\r\n", "{\"id\":0,\"ok\":true,\"frame\":0}"},
        {"{\"cmd\":\"ping\",\"id\":7}\n", "{\"id\":7,\"ok\":true,\"frame\":0}"},
        {"{\"id\":\"12\", \"cmd\" :\t\"ping\"}\n", "{\"id\":12,\"ok\":true,\"frame\":0}"},
        {"{\"cmd\":\"ping\",\"id\":\"0x1F\"}\n", "{\"id\":31,\"ok\":true,\"frame\":0}"},
        {"{\"cmd\":\"nope\",\"id\":5}\n", "{\"id\":5,\"ok\":false,\"err\":\"unknown command (try help)\"}"},
        {"PING\n", "{\"id\":0,\"ok\":false,\"err\":\"unknown command (try help)\"}"},
        {"{\"cmd\":\"args\",\"n\":\"0x10\",\"b\":1,\"s\":\"a\\\"b\\\\c\\nd-long\"}\n",
         "{\"id\":0,\"ok\":true,\"n\":16,\"b\":true,\"s\":\"a\\\"b\\\\c\\nd\",\"got\":\"111\"}"},
        {"{\"cmd\":\"args\",\"n\":\"x\",\"b\":\"yes\",\"s\":7}\n",
         "{\"id\":0,\"ok\":true,\"n\":-1,\"b\":false,\"s\":\"unset\",\"got\":\"000\"}"},
        {"{\"cmd\":\"args\",\"s\":\"caf\\u00e9\"}\n",
         "{\"id\":0,\"ok\":true,\"n\":-1,\"b\":false,\"s\":\"caf\xC3\xA9\",\"got\":\"001\"}"},
        {"{\"cmd\":\"args\",\"id\":2,\"s\":\"\\q\"}\n",
         "{\"id\":2,\"ok\":false,\"err\":\"a string holds an escape JSON does not have\"}"},
        {"{\"cmd\":\"args\",\"id\":3,\"s\":\"keep\\u0000.txt\"}\n",
         "{\"id\":3,\"ok\":false,\"err\":\"a string holds \\\\u0000, which no argument may hold\"}"},
        {"{\"cmd\":\"args\",\"id\":4,\"s\":\"abc\\\"}\n",
         "{\"id\":4,\"ok\":false,\"err\":\"a string has no closing quote\"}"},
        {"{\"cmd\":\"args\",\"id\":5,\"s\":\"bad\xFF\"}\n",
         "{\"id\":5,\"ok\":false,\"err\":\"the line is not valid UTF-8\"}"},
        // Arguments are the top-level members of one JSON object.
        {"{\"x\\\"cmd\":\"quit\",\"cmd\":\"ping\",\"id\":1}\n", "{\"id\":1,\"ok\":true,\"frame\":0}"},
        {"{\"cm\\u0064\":\"ping\",\"id\":8}\n", "{\"id\":8,\"ok\":true,\"frame\":0}"},
        {"{\"cmd\":\"args\",\"opts\":{\"s\":\"inner\",\"n\":3},\"s\":\"outer\"}\n",
         "{\"id\":0,\"ok\":true,\"n\":-1,\"b\":false,\"s\":\"outer\",\"got\":\"001\"}"},
        {"{\"cmd\":\"args\",\"opts\":{\"s\":\"inner\",\"n\":3,\"b\":true}}\n",
         "{\"id\":0,\"ok\":true,\"n\":-1,\"b\":false,\"s\":\"unset\",\"got\":\"000\"}"},
        {"{\"cmd\":\"args\",\"id\":9,\"s\":\"a\",\"s\":\"b\"}\n",
         "{\"id\":9,\"ok\":false,\"err\":\"a key appears twice in one object\"}"},
        {"{\"cmd\":\"ping\",\"id\":10,\"cmd\":\"quit\"}\n",
         "{\"id\":10,\"ok\":false,\"err\":\"a key appears twice in one object\"}"},
        {"{\"cmd\":\"args\",\"id\":11,\"o\":{\"k\":1,\"k\":2}}\n",
         "{\"id\":11,\"ok\":false,\"err\":\"a key appears twice in one object\"}"},
        {"{\"cmd\":\"args\",\"id\":12,\"s\":\"a\x1b[2J\"}\n",
         "{\"id\":12,\"ok\":false,\"err\":\"a string holds a raw control character; write it escaped\"}"},
        {"{\"cmd\":\"args\",\"id\":13,\"s\":\"a\tb\"}\n",
         "{\"id\":13,\"ok\":false,\"err\":\"a string holds a raw control character; write it escaped\"}"},
        {"{\"cmd\":\"args\",\"id\":14,\"s\":\"a\rb\"}\n",
         "{\"id\":14,\"ok\":false,\"err\":\"a string holds a raw control character; write it escaped\"}"},
        {"{\"cmd\":\"args\",\"id\":15,\"s\":\"a\\u001bb\"}\n",
         "{\"id\":15,\"ok\":true,\"n\":-1,\"b\":false,\"s\":\"a\\u001bb\",\"got\":\"001\"}"},
        {"{\"cmd\":\"ping\",\"id\":16,\"o\":[\"x\\u0000\"]}\n",
         "{\"id\":16,\"ok\":false,\"err\":\"a string holds \\\\u0000, which no argument may hold\"}"},
        // A refusal carries the top-level id, wherever the duplicate stands.
        {"{\"cmd\":\"ping\",\"cmd\":\"ping\",\"id\":5}\n",
         "{\"id\":5,\"ok\":false,\"err\":\"a key appears twice in one object\"}"},
        {"{\"o\":{\"k\":1,\"k\":2},\"cmd\":\"ping\",\"id\":6}\n",
         "{\"id\":6,\"ok\":false,\"err\":\"a key appears twice in one object\"}"},
        {"{\"id\":7,\"cmd\":\"ping\",\"id\":8}\n", "{\"id\":7,\"ok\":false,\"err\":\"a key appears twice in one object\"}"},
        // Ids the reply cannot carry are refused and echoed as they came, never cut.
        {"{\"cmd\":\"mark\",\"id\":1766000000000}\n",
         "{\"id\":1766000000000,\"ok\":false,\"err\":\"the id must be a whole number from -2147483648 to 2147483647\"}"},
        {"{\"cmd\":\"mark\",\"id\":2147483648}\n",
         "{\"id\":2147483648,\"ok\":false,\"err\":\"the id must be a whole number from -2147483648 to 2147483647\"}"},
        {"{\"cmd\":\"mark\",\"id\":-2147483649}\n",
         "{\"id\":-2147483649,\"ok\":false,\"err\":\"the id must be a whole number from -2147483648 to 2147483647\"}"},
        {"{\"cmd\":\"mark\",\"id\":\"0x100000000\"}\n",
         "{\"id\":\"0x100000000\",\"ok\":false,\"err\":\"the id must be a whole number from -2147483648 to 2147483647\"}"},
        {"{\"cmd\":\"mark\",\"id\":1.5}\n",
         "{\"id\":1.5,\"ok\":false,\"err\":\"the id must be a whole number from -2147483648 to 2147483647\"}"},
        {"{\"cmd\":\"ping\",\"id\":2147483647}\n", "{\"id\":2147483647,\"ok\":true,\"frame\":0}"},
        {"{\"cmd\":\"ping\",\"id\":-2147483648}\n", "{\"id\":-2147483648,\"ok\":true,\"frame\":0}"},
        {"{\"cmd\":\"ping\",\"id\":1e309}\n",
         "{\"id\":0,\"ok\":false,\"err\":\"a number is beyond the range of a double\"}"},
        {"{\"id\":9,\"cmd\":\"ping\",\"x\":-1e309}\n",
         "{\"id\":9,\"ok\":false,\"err\":\"a number is beyond the range of a double\"}"},
        {"{\"cmd\":\"ping\",\"id\":0x1F}\n", "{\"id\":0,\"ok\":false,\"err\":\"the line is not one JSON object\"}"},
        {"{\"cmd\":\"ping\",\"id\":17} {}\n",
         "{\"id\":17,\"ok\":false,\"err\":\"the line is not one JSON object\"}"},
        {"[\"ping\"]\n", "{\"id\":0,\"ok\":false,\"err\":\"the line is not one JSON object\"}"},
        {"\"ping\"\n", "{\"id\":0,\"ok\":false,\"err\":\"the line is not one JSON object\"}"},
        {"42\n", "{\"id\":0,\"ok\":false,\"err\":\"the line is not one JSON object\"}"},
    };
    for (const Row& r : rows) {
        std::vector<std::string> got = ask(c, r.request);
        ASSERT_EQ(got.size(), 1u) << r.request;
        EXPECT_EQ(got[0], r.reply) << r.request;
    }
    // The mark rows all carry an id that is out of range or not whole, so a count above 0 would
    // mean the handler ran before the id was checked.
    EXPECT_EQ(marks, 0) << "a refused line never runs";
    // Nesting: 64 levels, the line's object included, are read; one more is
    // refused when the line is parsed, before any reader sees it.
    struct Nest {
        int levels;
        const char* reply;
    } nests[] = {
        {64, "{\"id\":20,\"ok\":true,\"frame\":0}"},
        {65, "{\"id\":20,\"ok\":false,\"err\":\"the line nests deeper than 64 levels\"}"},
    };
    for (const Nest& n : nests) {
        // The object is level 1, so 64 levels take 63 brackets and 65 take 64. The id stands after
        // the nested value, so the refusal has to find it beyond the part that is too deep.
        std::string line = "{\"cmd\":\"ping\",\"o\":" + std::string(n.levels - 1, '[') +
                           std::string(n.levels - 1, ']') + ",\"id\":20}\n";
        std::vector<std::string> got = ask(c, line);
        ASSERT_EQ(got.size(), 1u) << n.levels;
        EXPECT_EQ(got[0], n.reply) << n.levels;
    }
    // An empty line gets no reply; two requests in one segment run in order.
    std::vector<std::string> two = ask(c, "\n  \r\n{\"cmd\":\"ping\",\"id\":1}\n{\"cmd\":\"ping\",\"id\":2}\n", 2);
    // A reply to either blank line would come first and push the reply for id 1 out of two[0].
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0], "{\"id\":1,\"ok\":true,\"frame\":0}");
    EXPECT_EQ(two[1], "{\"id\":2,\"ok\":true,\"frame\":0}");
    // A request split over two segments runs when its newline arrives.
    ASSERT_TRUE(c.send_text("{\"cmd\":\"pi"));
    // Without its newline the fragment must stay buffered and unanswered, so this wait is expected
    // to run out with nothing.
    EXPECT_TRUE(c.lines(1, pump, 100).empty());
    std::vector<std::string> split = ask(c, "ng\",\"id\":3}\n");
    ASSERT_EQ(split.size(), 1u);
    EXPECT_EQ(split[0], "{\"id\":3,\"ok\":true,\"frame\":0}");
}

TEST_F(TcpServer, LongLinesAndLongErrors) {
    TcpClient c;
    ASSERT_TRUE(c.connect_to(port));
    // A line at the limit runs; one byte more is answered and never run.
    std::string line = "{\"cmd\":\"linelen\",\"pad\":\"" + std::string(8191 - 26, 'x') + "\"}\n";
    // The fixed text is 24 bytes before the padding and 2 after it, 26 in all, which makes the
    // line exactly 8191 bytes without its newline.
    std::vector<std::string> got = ask(c, line);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], "{\"id\":0,\"ok\":true,\"len\":8191}");
    for (size_t length : {8192, 10000}) {
        // The object alone is 24 bytes, so the line is length bytes long. The padding follows the
        // closing brace, so the line is no JSON object either, yet the reply must name the length
        // and still carry id 6.
        line = "{\"cmd\":\"linelen\",\"id\":6}" + std::string(length - 24, 'x') + "\n";
        got = ask(c, line);
        ASSERT_EQ(got.size(), 1u) << length;
        EXPECT_EQ(got[0], "{\"id\":6,\"ok\":false,\"err\":\"the line is longer than 8191 bytes; not run\"}") << length;
    }
    // This id is 2^32, which would turn into 0 in 32 bits. It is echoed as written, and the length
    // is reported rather than the id's range.
    line = "{\"cmd\":\"linelen\",\"id\":4294967296}" + std::string(9000, 'x') + "\n";
    got = ask(c, line);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], "{\"id\":4294967296,\"ok\":false,\"err\":\"the line is longer than 8191 bytes; not run\"}");
    // The tail of an overlong line has to be dropped up to its newline. Left in the buffer, it
    // would be taken for the start of this request.
    got = ask(c, "ping\n");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], "{\"id\":0,\"ok\":true,\"frame\":0}") << "the next line runs";
    got = ask(c, "long_error\n");
    ASSERT_EQ(got.size(), 1u);
    // The exact cut of the 2000-character message is left open. What counts is that the reply
    // starts as usual, still closes its string and object, and stays below 600 bytes.
    std::string want_prefix = "{\"id\":0,\"ok\":false,\"err\":\"eee";
    EXPECT_EQ(got[0].compare(0, want_prefix.size(), want_prefix), 0);
    EXPECT_EQ(got[0].substr(got[0].size() - 3), "e\"}");
    EXPECT_LT(got[0].size(), 600u);
}

namespace {

// Runs work on a thread of its own with a stack of the given size.
void on_small_stack(size_t bytes, void (*work)()) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, bytes);
    pthread_t thread;
    // A lambda without captures converts to the plain function pointer pthread_create takes, so
    // work travels through the void* argument instead.
    auto start = [](void* w) -> void* {
        ((void (*)())w)();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attr, start, (void*)work), 0);
    // Joining before the return keeps the work and the test from ever running at once, and makes
    // what the work wrote readable afterwards.
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
}

// 8043 bytes in all, with the id behind the 4,000 brackets. It is at namespace scope so that a
// lambda without captures can read it.
const std::string deep_read_ram = "{\"cmd\":\"read_ram\",\"addr\":" + std::string(4000, '[') + "0" +
                                  std::string(4000, ']') + ",\"len\":1,\"id\":21}";

}  // namespace

// A line nested 4,000 levels deep, under the length cap, served on a 256 KiB
// stack: refused with its id, no reader walks its levels (the game modules'
// readers neither), and the next line is served.
TEST_F(TcpServer, DeepLineIsRefusedWithoutWalkingItsLevels) {
    // Over the limit, the line would be refused for its length and the depth check would go
    // untested.
    ASSERT_LE(deep_read_ram.size(), (size_t)CYC_TCP_LINE_MAX);
    TcpClient c;
    ASSERT_TRUE(c.connect_to(port));
    // Each poll gets a new thread. 256 KiB over 4,000 levels is about 65 bytes a level, too little
    // for a function that calls itself once per level.
    auto small_stack_poll = [] { on_small_stack(256 * 1024, cyc_tcp_poll); };
    ASSERT_TRUE(c.send_text(deep_read_ram + "\n"));
    std::vector<std::string> got = c.lines(1, small_stack_poll);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], "{\"id\":21,\"ok\":false,\"err\":\"the line nests deeper than 64 levels\"}");
    // Static, because the lambda below must convert to a plain function pointer and so cannot
    // capture locals.
    static bool found, number;
    // Calls the readers directly, without the parse in cyc_tcp_poll that refused the line above,
    // so they have to turn the depth away by themselves.
    on_small_stack(256 * 1024, [] {
        long n = 0;
        found = cyc_tcp_find_arg(deep_read_ram.c_str(), "addr") != nullptr;
        number = cyc_tcp_arg_int(deep_read_ram.c_str(), "addr", &n);
    });
    EXPECT_FALSE(found);
    EXPECT_FALSE(number);
    got = ask(c, "{\"cmd\":\"ping\",\"id\":22}\n");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], "{\"id\":22,\"ok\":true,\"frame\":0}");
}

TEST(TcpJson, Escaping) {
    struct Row {
        const char* text;
        size_t capacity;
        const char* want;
    } rows[] = {
        {"plain", 64, "\"plain\""},
        {"q\"b\\n\nt\tz\x01", 64, "\"q\\\"b\\\\n\\nt\\u0009z\\u0001\""},
        {"abcdefghij", 12, "\"abcd\""},  // stops when length + 7 reaches the capacity
        {"abc", 2, ""},
        {"", 3, "\"\""},
        {"\xC3\xA9", 16, "\"\xC3\xA9\""},
        // Bytes that are not UTF-8 become U+FFFD: the reply stays JSON.
        {"a\xFF" "b", 32, "\"a\\ufffdb\""},
        {"cut\xC3", 32, "\"cut\\ufffd\""},
        {"\xC0\xAF", 32, "\"\\ufffd\\ufffd\""},    // an overlong form
        {"\xED\xA0\x80", 32, "\"\\ufffd\\ufffd\\ufffd\""},  // a surrogate
        {"\xF0\x9F\x98\x80", 32, "\"\xF0\x9F\x98\x80\""},
    };
    for (const Row& r : rows) {
        // As large as the largest capacity in the table, so no row can write past it.
        char buf[64];
        size_t n = cyc_tcp_json_string(r.text, buf, r.capacity);
        EXPECT_STREQ(buf, r.want) << r.text;
        // The returned length leaves out the NUL, and is 0 when not even the two quotes fit, as
        // with capacity 2.
        EXPECT_EQ(n, strlen(r.want));
        EXPECT_LT(n, r.capacity);
    }
}

TEST_F(TcpServer, HelpListsEveryCommandLast) {
    TcpClient c;
    ASSERT_TRUE(c.connect_to(port));
    std::vector<std::string> got = ask(c, "{\"cmd\":\"help\",\"id\":9}\n");
    ASSERT_EQ(got.size(), 1u);
    const std::string& h = got[0];
    // rfind with position 0 can match only at the start, so this is a starts-with test.
    EXPECT_EQ(h.rfind("{\"id\":9,\"ok\":true,\"commands\":[{\"name\":\"ping\",\"summary\":\"liveness; the frame counter\"},",
                      0),
              0u)
        << h;
    // The quote inside this summary must arrive escaped, or the whole list would stop being JSON.
    EXPECT_NE(h.find("{\"name\":\"cheat\",\"summary\":\"QA cheat: text \\\"POKE|"), std::string::npos);
    EXPECT_NE(h.find("{\"name\":\"quit\",\"summary\":\"close the window (the disk save is written first)\"}"),
              std::string::npos);
    std::string tail = ",{\"name\":\"long_error\",\"summary\":\"test: a long error\"},"
                       "{\"name\":\"help\",\"summary\":\"list the commands\"}]}";
    EXPECT_EQ(h.substr(h.size() - tail.size()), tail);  // help comes last
}

TEST_F(TcpServer, OneClientAtATime) {
    TcpClient a, b;
    ASSERT_TRUE(a.connect_to(port));
    // The reply proves that the server has taken a as its client before b connects. Without it,
    // either could be accepted first.
    ASSERT_EQ(ask(a, "ping\n").size(), 1u);
    ASSERT_TRUE(b.connect_to(port));  // waits in the backlog
    ASSERT_TRUE(b.send_text("{\"cmd\":\"ping\",\"id\":2}\n"));
    // The request of b is already sent, so silence here means that b has not been accepted, not
    // that it has nothing to say.
    EXPECT_TRUE(b.lines(1, pump, 200).empty());
    EXPECT_EQ(ask(a, "{\"cmd\":\"ping\",\"id\":1}\n").size(), 1u);
    a.close_now();
    // Nothing is sent again: the request waited in the socket and is answered once the server is
    // free to accept b.
    std::vector<std::string> got = b.lines(1, pump);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], "{\"id\":2,\"ok\":true,\"frame\":0}");
}

TEST_F(TcpServer, HttpRequestLineClosesTheConnection) {
    TcpClient web;
    ASSERT_TRUE(web.connect_to(port));
    // The body is a valid bare command. Were the connection kept after the request line, mark
    // would run and the count below would be 1.
    ASSERT_TRUE(web.send_text("POST /cmd HTTP/1.1\r\nHost: 127.0.0.1:4370\r\nContent-Type: text/plain\r\n\r\nmark\n"));
    EXPECT_TRUE(web.closed_by_peer(pump));
    EXPECT_EQ(marks, 0);
    // A real client after it is served; its first line may be anything else.
    TcpClient c;
    ASSERT_TRUE(c.connect_to(port));
    EXPECT_EQ(ask(c, "mark\n").size(), 1u);
    EXPECT_EQ(ask(c, "GET / HTTP/1.1\n").size(), 1u);  // not the first line: an unknown command
    EXPECT_EQ(marks, 1);
}

TEST_F(TcpServer, ClientThatNeverReadsIsDropped) {
    TcpClient lazy;
    ASSERT_TRUE(lazy.connect_to(port, 4096));
    std::string many;
    for (int i = 0; i < 400; i++) many += "help\n";  // about 1 MB of replies
    int polls = 0;
    // The single | binds tighter than &&. The polls == 0 part lets the first round in, when the
    // server has not yet accepted the client and has none to report.
    for (int round = 0; round < 200 && cyc_tcp_has_client() | (polls == 0); round++) {
        // The result is ignored because a send may fail once the server has dropped the
        // connection.
        lazy.send_text(many);
        cyc_tcp_poll();
        polls++;
    }
    EXPECT_FALSE(cyc_tcp_has_client());
    // The loop also ends after 200 rounds. A lower count shows that it ended because the client
    // was dropped.
    EXPECT_LT(polls, 200);
    TcpClient next;
    ASSERT_TRUE(next.connect_to(port));
    EXPECT_EQ(ask(next, "ping\n").size(), 1u);
}

TEST(TcpPort, ChoiceAndRefusals) {
    // Cleared first, so that a value from the shell running the tests cannot change the results.
    unsetenv("CORVANE_CYC_TCP");
    EXPECT_EQ(cyc_tcp_choose_port(5000), 5000);
    EXPECT_EQ(cyc_tcp_choose_port(-1), 0);
    // An option of 0 counts as not given and lets the variable decide; 5000 and -1 above were
    // settled by the option itself.
    setenv("CORVANE_CYC_TCP", "6001", 1);
    EXPECT_EQ(cyc_tcp_choose_port(0), 6001);
    setenv("CORVANE_CYC_TCP", "-3", 1);
    EXPECT_EQ(cyc_tcp_choose_port(0), 0);
    // debug.ini beside the program turns the server on at 4370, unless --tcp is negative.
    std::string ini = fresh_temp_dir("tcp_port") + "/debug.ini";
    setenv("CORVANE_CYC_TCP", "0", 1);
    // The directory is fresh and debug.ini is not there yet, so nothing turns the server on.
    EXPECT_EQ(cyc_tcp_choose_port_with(0, ini.c_str()), 0);
    // An empty file is enough, since its presence alone is what counts. It also wins over the
    // variable's 0, as the next check shows.
    FILE* f = fopen(ini.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fclose(f);
    EXPECT_EQ(cyc_tcp_choose_port_with(0, ini.c_str()), 4370);
    EXPECT_EQ(cyc_tcp_choose_port_with(-1, ini.c_str()), 0);
    unsetenv("CORVANE_CYC_TCP");
    EXPECT_EQ(cyc_tcp_choose_port_with(0, ini.c_str()), 4370);

    EXPECT_FALSE(cyc_tcp_listen(70000));
    testing::internal::CaptureStderr();
    // 65536 + 4370 is 69906. Kept in 16 bits it would be 4370 and the listen could succeed, so the
    // message must show the full number.
    cyc_tcp_start(65536 + 4370);  // not cut to 4370
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[cyc tcp] cannot listen on port 69906\n");
    EXPECT_EQ(cyc_tcp_port(), 0);
}

TEST(TcpHolds, ActionsCountDown) {
    // The holds are one global shared by the process, so what an earlier test left must go first.
    memset(&cyc_tcp_hold, 0, sizeof cyc_tcp_hold);
    // Set before the clear on purpose: a 5 left standing would still be 4 after the first tick and
    // read as pressed.
    cyc_tcp_hold.game[0][1] = 5;
    cyc_tcp_clear_holds();  // game buttons only
    // Button 0 of a pad reads as the top bit, 0x80. The 2 drops to 1 in the first tick and is
    // pressed, then to 0 in the second and is released, so a hold of n is seen for n - 1 reads.
    cyc_tcp_hold.nes[1][0] = 2;  // player 2, A
    cyc_tcp_hold.shortcuts[1] = 1;
    CycTcpHolds h;
    cyc_tcp_tick_holds();  // the pass that set them
    cyc_tcp_holds(&h);
    EXPECT_EQ(h.pads[1], 0x80);
    EXPECT_EQ(h.game[0], 0u);
    EXPECT_EQ(h.shortcuts[1], 0);  // a hold of 1 never reads as pressed
    cyc_tcp_tick_holds();
    cyc_tcp_holds(&h);
    EXPECT_EQ(h.pads[1], 0);
}

TEST(TcpPort, HugeOptionIsNotCutToAValidPort) {
    cyc_window_parse_option("--tcp", "4294971666");  // 2^32 + 4370
    // The value is clamped to INT32_MAX, far above any port, rather than wrapped to 4370, which
    // would look like a valid choice.
    EXPECT_EQ(cyc_tcp_choose_port(cyc_win.tcp_port), INT32_MAX);
    // cyc_win is shared by the whole process, so the option goes back to 0 for the tests that
    // follow.
    cyc_window_parse_option("--tcp", "0");
}
