// The chat word filter on a small test list, the folding table, the
// \u escaper and the chat report message.
#include <gtest/gtest.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include "online/chat_filter.h"
#include "online/lobby/direct_link.h"

namespace {

// Checks that chat text is masked by a word list, that reports are built as exact JSON, and that a
// direct link that cannot be created leaves its calls harmless on null. The filter folds
// look-alike characters, matches the list entries and writes one asterisk per masked code point. A
// list entry takes one line, and a leading "~" lets it match inside longer words. The list and the
// switch in the environment are shared by the process, so the fixture sets both again before each
// filter test.
const char kTestList[] = "darn\nheck\n~blast\nzap\nbaab\n";

class ChatFilter : public ::testing::Test {
protected:
    void SetUp() override {
        unsetenv("QNET_CHAT_FILTER");
        qnet_chat_filter_use_list(kTestList);
    }
    // The buffer holds the longest text the filter handles, 1024 code points of up to 4 bytes,
    // 4096 in all, with room to spare. The count is of masked matches, not characters.
    static std::string filtered(const std::string& in, int* count = nullptr) {
        char buf[4200];
        int n = qnet_chat_filter_copy(in.c_str(), buf, sizeof(buf));
        if (count) *count = n;
        return buf;
    }
};

} // namespace

// Covers the edges of the ranges. The signs 0xD7 and 0xF7 lie among the accented Latin letters and
// must stay as they are, and a full-width 5 (0xFF15) folds in two steps, first to 5 and then to s.
TEST_F(ChatFilter, FoldingTable) {
    struct Case {
        int32_t in, out;
    } cases[] = {
        {'!', 'i'},    {'1', 'i'},    {'$', 's'},    {'5', 's'},    {'4', 'a'},    {'@', 'a'},
        {'+', 't'},    {'0', 'o'},    {'3', 'e'},    {0x20AC, 'e'}, {'|', 'l'},    {'Q', 'q'},
        {0xC5, 'a'},   {0xC6, 'a'},   {0xE7, 'c'},   {0xD7, 0xD7},  {0xF7, 0xF7},  {0xDF, 's'},
        {0xF0, 'd'},   {0xFE, 't'},   {0xFF, 'y'},   {0x141, 'l'},  {0x153, 'o'},  {0x17F, 's'},
        {0x178, 'y'},  {0x386, 0x3B1}, {0x38F, 0x3C9}, {0x3AC, 0x3B1}, {0x3CE, 0x3C9}, {0x3C2, 0x3C3},
        {0x391, 0x3B1}, {0x401, 0x435}, {0x451, 0x435}, {0x404, 0x454}, {0x406, 0x456}, {0x407, 0x457},
        {0x490, 0x491}, {0x416, 0x436}, {0xFF21, 'a'}, {0xFF15, 's'}, {0x3B2, 0x3B2},
    };
    for (const Case& c : cases) EXPECT_EQ(qnet_chat_fold_char(c.in), c.out) << std::hex << c.in;
}

TEST_F(ChatFilter, MatcherRules) {
    int n = 0;
    EXPECT_EQ(filtered("oh darn it", &n), "oh **** it");
    EXPECT_EQ(n, 1);
    // Seven characters run from d to n, dots included, and become seven asterisks. The "!" after
    // them stays, although it folds to i, so the check on the next character looks at the original
    // text.
    EXPECT_EQ(filtered("d.a.r.n!"), "*******!") << "separators inside an entry longer than 3";
    EXPECT_EQ(filtered("daaaarn"), "*******") << "stretched letters";
    EXPECT_EQ(filtered("z.a.p"), "z.a.p") << "no separators for 3-letter entries";
    EXPECT_EQ(filtered("zaaap"), "zaaap") << "no stretching for 3-letter entries";
    EXPECT_EQ(filtered("zap"), "***");
    // Allowing for stretched letters must not shrink the entry's own double a, or the word would
    // no longer match itself.
    EXPECT_EQ(filtered("baab"), "****") << "a doubled letter of the entry itself";
    EXPECT_EQ(filtered("darns"), "darns") << "a following lower-case letter blocks";
    EXPECT_EQ(filtered("darnS"), "****S");
    EXPECT_EQ(filtered("darn9"), "****9");
    EXPECT_EQ(filtered("xdarn"), "xdarn") << "a letter before blocks";
    EXPECT_EQ(filtered("Xdarn"), "X****");
    EXPECT_EQ(filtered("kablasted"), "ka*****ed") << "anywhere entries match inside words";
    EXPECT_EQ(filtered("H3CK"), "****") << "look-alikes and capitals fold";
    // The accented letter takes two bytes, so five bytes become four asterisks.
    EXPECT_EQ(filtered("d\xC3\xA1rn ok"), "**** ok") << "one '*' per code point";
    // The last byte begins a two-byte sequence that does not follow. The whole text is then left
    // alone, the listed word included.
    std::string bad = "darn \xC3";
    EXPECT_EQ(filtered(bad), bad) << "invalid UTF-8 passes";
    std::string longer(1021, 'x');
    longer = "darn" + longer;
    EXPECT_EQ(filtered(longer), longer) << "over 1024 code points passes";
    // The word and its space are 5 characters, and 1019 more make 1024, the longest text still
    // filtered.
    std::string exact = "darn " + std::string(1019, 'x');
    EXPECT_EQ(filtered(exact).substr(0, 6), "**** x") << "1024 code points are filtered";
}

// The word list built into the program: its size and spread (462 entries,
// 70 anywhere, 117 beyond ASCII, none over 17 characters, every line ended),
// and words of several scripts masked, while everyday words pass.
TEST_F(ChatFilter, BuiltInListSizeAndScripts) {
    std::string list;
    {
        FILE* f = fopen(CYC_ONLINE_TEST_DIR "/../../online/chat_words.txt", "rb");
        ASSERT_NE(f, nullptr);
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0) list.append(buf, n);
        fclose(f);
    }
    ASSERT_FALSE(list.empty());
    // The loop below finds the end of each entry by its newline, so the last one needs its own.
    EXPECT_EQ(list.back(), '\n');
    int entries = 0, anywhere = 0, beyond_ascii = 0;
    size_t longest = 0;
    for (size_t at = 0; at < list.size();) {
        size_t end = list.find('\n', at);
        std::string e = list.substr(at, end - at);
        at = end + 1;
        ++entries;
        if (e[0] == '~') {
            ++anywhere;
            e.erase(0, 1);
        }
        size_t chars = 0;
        bool wide = false;
        for (unsigned char c : e) {
            // Counts the bytes that do not continue a UTF-8 sequence, which gives code points: the
            // bytes E2 82 AC of the euro sign add 1, not 3.
            chars += (c & 0xC0) != 0x80;
            wide = wide || c >= 0x80;
        }
        beyond_ascii += wide;
        longest = std::max(longest, chars);
    }
    EXPECT_EQ(entries, 462);
    EXPECT_EQ(anywhere, 70);
    EXPECT_EQ(beyond_ascii, 117);
    EXPECT_LE(longest, 17u);
    // Replaces the small list from SetUp, so the sentences below are judged by the full one.
    qnet_chat_filter_use_list(list.c_str());
    struct Case {
        const char* in;
        int masked;
    } cases[] = {
        {"you \xd1\x81\xd1\x83\xd0\xba\xd0\xb0", 1},                          // Cyrillic
        {"\xce\xbc\xce\xb1\xce\xbb\xce\xac\xce\xba\xce\xb1\xcf\x82!", 1},  // Greek, final sigma folded
        {"\xe4\xbd\xa0\xe4\xbb\x96\xe5\xa6\x88\xe7\x9a\x84\xe5\xa5\xbd", 1}, // Han, inside a sentence
        {"\xec\x94\xa8\xeb\xb0\x9c\xec\x95\xbc", 1},                        // Hangul
        {"\xe0\xb8\x84\xe0\xb8\xa7\xe0\xb8\xa2", 1},                        // Thai
        {"so SH1T and b1tch", 2},
        {"good game, well played, see you at the bottom of the pass", 0},
        {"classic assassin grass", 0},
    };
    for (const Case& c : cases) {
        int n = 0;
        filtered(c.in, &n);
        EXPECT_EQ(n, c.masked) << c.in;
    }
}

// The values 0, false and no switch the filter off, while "off" is not among them and leaves it
// on. The list is loaded again after each change of the variable, in the order SetUp uses.
TEST_F(ChatFilter, SwitchedOffByTheEnvironment) {
    for (const char* off : {"0", "false", "no"}) {
        setenv("QNET_CHAT_FILTER", off, 1);
        qnet_chat_filter_use_list(kTestList);
        EXPECT_EQ(filtered("darn"), "darn") << off;
    }
    for (const char* on : {"1", "off"}) {
        setenv("QNET_CHAT_FILTER", on, 1);
        qnet_chat_filter_use_list(kTestList);
        EXPECT_EQ(filtered("darn"), "****") << on;
    }
    unsetenv("QNET_CHAT_FILTER");
}

TEST(ChatReport, Goldens) {
    char out[2048];
    const char* mids[] = {"", "m2", "m\"3"};
    QnetChatReportContext ctx{"G", "1.0", "linux", "ws://x", "L1", "lobby"};
    ASSERT_GT(qnet_chat_report_json(out, sizeof(out), mids, 3, "", "bad\x01words\n", &ctx), 0u);
    EXPECT_STREQ(out, R"({"op":"chat_report","v":1,"reason":"other","note":"bad\u0001words\n","game":"G",)"
                      R"("game_version":"1.0","platform":"linux","server":"ws://x","lobby":"L1","scope":"lobby",)"
                      R"("mids":["m2","m\"3"]})");
    const char* empty[] = {"", ""};
    // With no id left after the empty ones are dropped there is nothing to report, so the length
    // is 0.
    EXPECT_EQ(qnet_chat_report_json(out, sizeof(out), empty, 2, "spam", nullptr, nullptr), 0u);
    std::string note(600, 'n');
    // The quote is the 500th character and so the last one kept. Cutting after escaping would
    // split its two-character escape and leave a lone backslash that breaks the JSON.
    note[499] = '"';
    ASSERT_GT(qnet_chat_report_json(out, sizeof(out), mids + 1, 1, "spam", note.c_str(), nullptr), 0u);
    std::string text = out;
    EXPECT_NE(text.find("\"note\":\"" + std::string(499, 'n') + "\\\"\","), std::string::npos)
        << "cut at 500 before escaping";
    // A buffer too small for the message gives 0 rather than a cut-off JSON text.
    EXPECT_EQ(qnet_chat_report_json(out, 63, mids, 3, "", "", nullptr), 0u);
}

TEST(DirectLinkAgent, CreationFailsAndTheRestIsInert) {
    // Starts as a non-null value that is not to be followed, so the null check below proves that a
    // failed create clears the caller's pointer.
    QnetDirectLink* link = reinterpret_cast<QnetDirectLink*>(0x1);
    QnetDirectLinkConfig cfg{};
    EXPECT_EQ(qnet_direct_link_create(&link, &cfg, nullptr, nullptr), -1);
    EXPECT_EQ(link, nullptr);
    EXPECT_STREQ(qnet_direct_link_state_name(3), "connected");
    EXPECT_STREQ(qnet_direct_link_state_name(9), "unknown");
    char path[32];
    qnet_direct_link_path(nullptr, path, sizeof(path));
    EXPECT_STREQ(path, "none");
    // The buffer passes to the callee even when the send fails, so the caller must not free it
    // afterwards.
    EXPECT_EQ(qnet_direct_link_send(nullptr, static_cast<uint8_t*>(malloc(16)), 16), -1) << "frees what it is given";
    // A null link counts as having sent everything, so a caller that waits for the queue to drain
    // does not wait for ever.
    EXPECT_EQ(qnet_direct_link_all_sent(nullptr), 1);
    EXPECT_EQ(qnet_direct_link_progress(nullptr), -1);
}
