// Cleaning of texts other players wrote: what goes, what stays, cuts that
// never split a code point, and cleaning in place; and the log-line filter.
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include "netplay/log_text.h"
#include "online/text_clean.h"

TEST(TextClean, WhatGoesAndWhatStays) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"plain text", "plain text"},
        {"a\x01\x1b[31mb\x7f", "a[31mb"},                      // C0 and DEL
        {"line\r\nbreak\ttab", "line  break tab"},             // breaks and tabs become spaces
        {"c1\xc2\x80\xc2\x85\xc2\x9b\xc2\x9f!", "c1!"},         // C1 as UTF-8
        {"raw\x9b" "c1\x85", "rawc1"},                          // C1 as raw bytes
        {"\xe2\x80\xaa\xe2\x80\xab\xe2\x80\xac\xe2\x80\xad\xe2\x80\xaeX", "X"}, // embeddings, overrides
        {"\xe2\x81\xa6\xe2\x81\xa7\xe2\x81\xa8\xe2\x81\xa9Y", "Y"},             // isolates
        {"A\xe2\x80\x8f" "B\xe2\x80\xa8" "C\xd8\x9c" "D\xef\xbb\xbf" "E\xe2\x81\xa6\xe2\x81\xa9" "F", "ABCDEF"},
        {"L\xe2\x80\x8eR\xe2\x80\xa9P", "LRP"},                 // left-to-right mark, paragraph separator
        {"\xc2\xa0nbsp \xc3\xa9 \xe2\x80\x8d \xe2\x80\xa7 \xf0\x9f\x98\x80", "\xc2\xa0nbsp \xc3\xa9 \xe2\x80\x8d \xe2\x80\xa7 \xf0\x9f\x98\x80"},
        {"\xff\xc3 go", " go"},                                   // bytes that are not UTF-8
        {"o\xc0\xafs\xed\xa0\x80t\xe2\x80", "ost"},              // overlong, surrogate, cut short
        {"\x01\x7f\xe2\x80\xae", ""},
    };
    for (const Case& c : cases) {
        char out[64];
        EXPECT_EQ(qnet_text_clean(out, sizeof(out), c.in), strlen(c.out)) << c.in;
        EXPECT_STREQ(out, c.out);
        std::string in_place = c.in;
        qnet_text_clean(in_place.data(), in_place.size() + 1, in_place.c_str());
        EXPECT_STREQ(in_place.c_str(), c.out) << "in place";
    }
}

TEST(TextClean, CutsAndNullArguments) {
    char out[6];
    EXPECT_EQ(qnet_text_clean(out, sizeof(out), "abc\xe2\x82\xac"), 3u) << "the euro sign would not fit";
    EXPECT_STREQ(out, "abc");
    EXPECT_EQ(qnet_text_clean(out, sizeof(out), "\x1b\x1b\x1b\x1b\x1b\x1b\x1bhello"), 5u) << "cut on what is kept";
    EXPECT_STREQ(out, "hello");
    EXPECT_EQ(qnet_text_clean(out, sizeof(out), nullptr), 0u);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(qnet_text_clean(nullptr, 4, "x"), 0u);
    EXPECT_EQ(qnet_text_clean(out, 0, "x"), 0u);
}

TEST(LogText, EveryControlBecomesAMarkAndCharactersStay) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"plain", "plain"},
        {"a\x1b[2J\x07\x7f" "b", "a?[2J??b"},                       // C0 and DEL
        {"one\ntwo\r\tthree", "one?two?\tthree"},                  // no line can be split or forged
        {"c1\xc2\x85\xc2\x9b!", "c1?" "?!"},                          // C1 as UTF-8
        {"raw\x9b" "c1\x85", "raw?c1?"},                           // C1 as raw bytes
        {"joined L\xe2\x80\xae" "abc\xe2\x81\xa6" "d", "joined L?abc?d"},  // override, isolate
        {"a\xe2\x80\x8f" "b\xe2\x80\xa8" "c\xd8\x9c" "d\xef\xbb\xbf" "e\xe2\x80\x8e" "f\xe2\x80\xa9", "a?b?c?d?e?f?"},  // marks, separators, BOM
        {"Zo\xc3\xab \xe5\xa4\xa7 \xf0\x9f\x98\x80", "Zo\xc3\xab \xe5\xa4\xa7 \xf0\x9f\x98\x80"},
        {"\xff\xc3 x", "?? x"},                                     // stray bytes
    };
    for (const Case& c : cases) {
        char out[64];
        EXPECT_EQ(qnet_log_text(out, sizeof(out), c.in), strlen(c.out)) << c.in;
        EXPECT_STREQ(out, c.out);
    }
    char small[4];
    EXPECT_EQ(qnet_log_text(small, sizeof(small), "a\xe2\x82\xac"), 1u) << "a cut never splits a character";
    EXPECT_STREQ(small, "a");
}
