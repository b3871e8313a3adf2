// TCP command arguments read as JSON: string escapes (\uXXXX with surrogate
// pairs to UTF-8, the one-letter escapes), an escape JSON does not have
// refused, and numbers with trailing characters refused rather than cut (a
// hexadecimal number only inside a string: bare, it is no JSON).
// The error reply to a refused escape is a row of tcp_server_test.cpp.
#include "window/tcp_server.h"
#include <gtest/gtest.h>
#include <cstdio>
#include <string>

namespace {

// The bytes of the "s" argument of a request in hex; "-" when it is refused.
std::string decoded_hex(const std::string& value) {
    std::string line = "{\"cmd\":\"x\",\"s\":\"" + value + "\"}";
    char s[64];
    if (!cyc_tcp_arg_string(line.c_str(), "s", s, sizeof s)) return "-";
    std::string hex;
    char pair[3];
    for (const char* p = s; *p; p++) {
        snprintf(pair, sizeof pair, "%02x", (unsigned char)*p);
        hex += pair;
    }
    return hex;
}

}  // namespace

TEST(TcpEscapes, StringsDecodeAsJson) {
    struct Row {
        const char* value;  // as written inside the quotes
        const char* hex;    // the bytes the command gets; "-" refused
    } rows[] = {
        {"caf\\u00e9.png", "636166c3a92e706e67"},
        {"\\u00E9", "c3a9"},
        {"\\u20ac", "e282ac"},
        {"\\ud83d\\ude00", "f09f9880"},  // a surrogate pair is one character
        {"\\t\\r\\/\\b\\f\\n", "090d2f080c0a"},
        {"\\\"\\\\", "225c"},
        {"\\u0041b", "4162"},
        {"plain", "706c61696e"},
        {"\\x41", "-"},
        {"\\q", "-"},
        {"\\u12", "-"},
        {"\\u12zz", "-"},
        {"\\ud83d", "-"},  // a lone high surrogate
        {"\\ud83dx", "-"},
        {"\\ude00", "-"},  // a lone low surrogate
        {"\\ud83d\\u0041", "-"},
        {"\\'", "-"},
        {"keep.png\\u0000.txt", "-"},  // a NUL would cut the name short
        {"\\u0000", "-"},
    };
    for (const Row& r : rows) EXPECT_EQ(decoded_hex(r.value), r.hex) << r.value;
    // A string without its closing quote is no string.
    char s[64];
    EXPECT_FALSE(cyc_tcp_arg_string("{\"cmd\":\"x\",\"s\":\"abc", "s", s, sizeof s));
    EXPECT_FALSE(cyc_tcp_arg_string("{\"cmd\":\"x\",\"s\":\"abc\\\"}", "s", s, sizeof s));
    EXPECT_EQ(cyc_tcp_arg_path("{\"path\":\"abc\\\"}", s, sizeof s), CYC_TCP_PATH_ABSENT);
}

TEST(TcpEscapes, NumbersWithTrailingCharactersAreRefused) {
    struct Row {
        const char* value;
        bool ok;
        long n;
    } rows[] = {
        {"16", true, 16},     {"\"0x1F\"", true, 31}, {"0x1F", false, 0}, {"\"12\"", true, 12},  {" 7 ", true, 7},
        {"-3", true, -3},     {"1e300", false, 0}, {"12abc", false, 0},  {"\"12\"x", false, 0},
        {"1.5", false, 0},    {"\"12", false, 0},  {"x", false, 0},      {"99999999999999999999999", false, 0},
    };
    for (const Row& r : rows) {
        std::string line = std::string("{\"cmd\":\"read_ram\",\"addr\":") + r.value + ",\"len\":2}";
        long n = 0;
        EXPECT_EQ(cyc_tcp_arg_int(line.c_str(), "addr", &n), r.ok) << r.value;
        if (r.ok) EXPECT_EQ(n, r.n) << r.value;
    }
}
