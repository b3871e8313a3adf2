// Session configuration text: registry, writing, applying and the one-line form.
#include <gtest/gtest.h>
#include "engine/session.h"
#include <cstring>
#include <string>
#include <vector>

namespace {

// Each key keeps its value and a log of what was applied and restored.
struct Key {
    // What the plain getter reports for this key.
    std::string value;
    std::string announced;  // override getter's value
    std::vector<std::string> applied;
    int restored = 0;
    // Makes apply<I> return 0 without logging the value.
    bool refuse = false;
};
// The registered callbacks take no context argument, so each template instance finds its key here
// by its index. SetUp clears the entries, as they outlive a single test.
Key keys[6];
// Indices of the restorers in the order they ran, across all keys.
std::vector<int> restore_order;

template <int I> void get(char* b, size_t n) { snprintf(b, n, "%s", keys[I].value.c_str()); }
template <int I> void get_announced(char* b, size_t n) { snprintf(b, n, "%s", keys[I].announced.c_str()); }
// Returns 1 when the value is taken and 0 when it is refused, and logs only accepted values, so
// applied shows exactly what reached the key.
template <int I> int apply(const char* v) {
    if (keys[I].refuse) return 0;
    keys[I].applied.push_back(v);
    return 1;
}
template <int I> void restore() {
    keys[I].restored++;
    restore_order.push_back(I);
}

// Starts each test with an empty registry and blank keys; tests that need registered keys call
// standard_keys() themselves.
class Session : public testing::Test {
protected:
    void SetUp() override {
        cyc_session_reset();
        for (Key& k : keys) k = Key();
        restore_order.clear();
    }
    // Registers three keys whose order is also the order of the written lines. The last one has no
    // restorer, to cover that case when keys are notified.
    void standard_keys() {
        ASSERT_EQ(cyc_session_key_register("input", get<0>, apply<0>, restore<0>), 1);
        ASSERT_EQ(cyc_session_key_register("timing", get<1>, apply<1>, restore<1>), 1);
        ASSERT_EQ(cyc_session_key_register("sheet", get<2>, apply<2>, nullptr), 1);
        keys[0].value = "delay=2";
        keys[1].value = "ntsc";
        keys[2].value = "";
    }
    std::string apply_text(const std::string& text, bool* ok = nullptr) {
        // Filled beforehand so that a successful apply has to clear the message: the tests expect
        // an empty string then, not the old text.
        char msg[128] = "stale";
        bool r = cyc_session_apply(text.c_str(), msg, sizeof msg);
        if (ok) *ok = r;
        return msg;
    }
};

}  // namespace

TEST_F(Session, RegistrationRules) {
    EXPECT_EQ(cyc_session_key_register(nullptr, get<0>, apply<0>, nullptr), 0);
    EXPECT_EQ(cyc_session_key_register("", get<0>, apply<0>, nullptr), 0);
    EXPECT_EQ(cyc_session_key_register("k", nullptr, apply<0>, nullptr), 0);
    EXPECT_EQ(cyc_session_key_register("k", get<0>, nullptr, nullptr), 0);
    // Names may have up to 31 characters: 32 is refused, 31 is accepted on the next line.
    EXPECT_EQ(cyc_session_key_register(std::string(32, 'n').c_str(), get<0>, apply<0>, nullptr), 0);
    EXPECT_EQ(cyc_session_key_register(std::string(31, 'n').c_str(), get<0>, apply<0>, nullptr), 1);
    // Eleven more names on top of the 31-character one fill the registry at 12 keys, so the next
    // new name is refused.
    for (int i = 1; i < 12; i++)
        EXPECT_EQ(cyc_session_key_register(("k" + std::to_string(i)).c_str(), get<0>, apply<0>, nullptr), 1);
    EXPECT_EQ(cyc_session_key_register("thirteenth", get<0>, apply<0>, nullptr), 0);
    EXPECT_FALSE(cyc_session_key_known("thirteenth"));
    EXPECT_EQ(cyc_session_key_register("k5", get<1>, apply<1>, nullptr), 1);  // replace still works when full
    EXPECT_TRUE(cyc_session_key_known("k5"));
    // Key names are compared with case.
    EXPECT_FALSE(cyc_session_key_known("K5"));
    // An override can only be set on a key that is already registered.
    EXPECT_EQ(cyc_session_key_override("nope", get<0>), 0);
}

TEST_F(Session, WriteAndEffectiveWrite) {
    standard_keys();
    keys[0].announced = "delay=4";
    // From here the two writers differ: cyc_session_write() keeps using the key's own getter,
    // while the effective form prefers the override.
    ASSERT_EQ(cyc_session_key_override("input", get_announced<0>), 1);
    char buf[256];
    std::string plain = "nes-session/1\ninput=delay=2\ntiming=ntsc\nsheet=\n";
    EXPECT_EQ(cyc_session_write(buf, sizeof buf), (int)plain.size());
    EXPECT_EQ(std::string(buf), plain);
    std::string effective = "nes-session/1\ninput=delay=4\ntiming=ntsc\nsheet=\n";
    EXPECT_EQ(cyc_session_write_effective(buf, sizeof buf), (int)effective.size());
    EXPECT_EQ(std::string(buf), effective);

    // Re-registering keeps the position and the override getter.
    keys[3].value = "pal";
    ASSERT_EQ(cyc_session_key_register("input", get<3>, apply<3>, nullptr), 1);
    cyc_session_write_effective(buf, sizeof buf);
    EXPECT_EQ(std::string(buf), effective);
    cyc_session_write(buf, sizeof buf);
    EXPECT_EQ(std::string(buf), "nes-session/1\ninput=pal\ntiming=ntsc\nsheet=\n");
    // A null getter removes the override, and the effective text shows the key's own value again.
    ASSERT_EQ(cyc_session_key_override("input", nullptr), 1);
    cyc_session_write_effective(buf, sizeof buf);
    EXPECT_EQ(std::string(buf), "nes-session/1\ninput=pal\ntiming=ntsc\nsheet=\n");

    // A short buffer holds a cut text; the result is the full length.
    char small[8];
    // The value is now pal instead of delay=2, which makes the full text 4 characters shorter than
    // plain. The buffer takes 7 characters and the terminator.
    EXPECT_EQ(cyc_session_write(small, sizeof small), (int)plain.size() - 4);
    EXPECT_STREQ(small, "nes-ses");
    EXPECT_EQ(cyc_session_write(nullptr, 10), 0);
    EXPECT_EQ(cyc_session_write(small, 0), 0);

    // Values are cut to 95 characters.
    keys[1].value = std::string(200, 'v');
    cyc_session_write(buf, sizeof buf);
    EXPECT_NE(std::string(buf).find("timing=" + std::string(95, 'v') + "\n"), std::string::npos);
}

// Blank lines, any key order and a missing final newline are accepted, but the header line needs
// its newline. A line splits at its first equals sign, so input=a=b carries the value a=b. Every
// registered key must appear, or the first one missing is named.
TEST_F(Session, ApplyTable) {
    standard_keys();
    struct Case {
        const char* text;
        bool ok;
        const char* message;
    } cases[] = {
        {"nes-session/1\ninput=a\ntiming=b\nsheet=c\n", true, ""},
        {"nes-session/1\n\nsheet=\n\ntiming=b\ninput=a=b", true, ""},
        {"nes-session/1", false, "not a nes-session/1 configuration"},
        {"nes-session/2\ninput=a\n", false, "not a nes-session/1 configuration"},
        {"nes-session/1\ninput a\n", false, "malformed line 'input a'"},
        {"nes-session/1\ninput=a\nspeed=9\n", false, "unknown session key 'speed'"},
        {"nes-session/1\ninput=a\nsheet=s\n", false, "host did not settle 'timing'"},
    };
    for (const Case& c : cases) {
        bool ok = false;
        EXPECT_EQ(apply_text(c.text, &ok), c.message) << c.text;
        EXPECT_EQ(ok, c.ok) << c.text;
    }
    char msg[8] = "x";
    EXPECT_FALSE(cyc_session_apply(nullptr, msg, sizeof msg));
    EXPECT_STREQ(msg, "not a n");  // cut to the buffer
    // A caller that wants no message may pass a null buffer with size 0.
    EXPECT_FALSE(cyc_session_apply(nullptr, nullptr, 0));
}

TEST_F(Session, ApplyPassesValuesAsTheyAre) {
    standard_keys();
    bool ok = false;
    // Only the newline ends a line, so a carriage return makes the header differ and the whole
    // text is refused.
    EXPECT_EQ(apply_text("nes-session/1\r\ninput=a\r\n", &ok), "not a nes-session/1 configuration");
    apply_text("nes-session/1\ninput=a\r\ntiming=t;x\nsheet=\ninput=second\n", &ok);
    EXPECT_TRUE(ok);
    // In a value the carriage return is kept. A key given twice is applied twice, in text order,
    // so the later value is the one left in force.
    EXPECT_EQ(keys[0].applied, (std::vector<std::string>{"a\r", "second"}));
    EXPECT_EQ(keys[1].applied, (std::vector<std::string>{"t;x"}));
    EXPECT_EQ(keys[2].applied, (std::vector<std::string>{""}));

    // Long lines are cut at 159 characters; the rest of the line is skipped.
    for (Key& k : keys) k.applied.clear();
    std::string long_value(300, 'z');
    apply_text("nes-session/1\ninput=" + long_value + "\ntiming=t\nsheet=s", &ok);
    EXPECT_TRUE(ok);
    ASSERT_EQ(keys[0].applied.size(), 1u);
    // The 159 characters kept include the 6 of the key and equals sign, leaving 153 for the value.
    // The timing line after it is still read as its own line.
    EXPECT_EQ(keys[0].applied[0], std::string(159 - 6, 'z'));
    EXPECT_EQ(keys[2].applied, (std::vector<std::string>{"s"}));
}

// Applying is not all or nothing: lines take effect one at a time, and the first refusal stops the
// run. Here input has already changed, while sheet is never reached.
TEST_F(Session, FailuresLeaveEarlierKeysApplied) {
    standard_keys();
    keys[1].refuse = true;
    bool ok = true;
    EXPECT_EQ(apply_text("nes-session/1\ninput=a\ntiming=x y\nsheet=c\n", &ok), "cannot apply timing=x y");
    EXPECT_FALSE(ok);
    EXPECT_EQ(keys[0].applied, (std::vector<std::string>{"a"}));
    EXPECT_TRUE(keys[2].applied.empty());

    // All others applied, one missing: its name is reported.
    keys[1].refuse = false;
    for (Key& k : keys) k.applied.clear();
    EXPECT_EQ(apply_text("nes-session/1\ninput=a\nsheet=c\n", &ok), "host did not settle 'timing'");
    // The check for missing keys comes after the lines are applied, so both given keys have been
    // set although the call fails.
    EXPECT_EQ(keys[0].applied.size() + keys[2].applied.size(), 2u);
}

TEST_F(Session, NoKeysAndRestorers) {
    bool ok = false;
    // With no keys registered the header alone is a complete configuration.
    EXPECT_EQ(apply_text("nes-session/1\n", &ok), "");
    EXPECT_TRUE(ok);
    standard_keys();
    cyc_session_notify_keys();
    // Restorers run in registration order, and sheet, which has none, is passed over.
    EXPECT_EQ(restore_order, (std::vector<int>{0, 1}));
    ASSERT_EQ(cyc_session_key_register("timing", get<1>, apply<1>, nullptr), 1);  // restorer removed
    cyc_session_notify_keys();
    // The list carries on from the first notification; the second adds only input, since
    // registering timing again with null dropped its restorer.
    EXPECT_EQ(restore_order, (std::vector<int>{0, 1, 0}));
}

// Newlines become semicolons and back, one character for one, so both forms have the same length
// and the final newline survives.
TEST_F(Session, OneLineFormRoundTrip) {
    std::string text = "nes-session/1\ninput=a\ntiming=b\n";
    char line[64], back[64];
    cyc_session_text_to_line(text.c_str(), line, sizeof line);
    EXPECT_STREQ(line, "nes-session/1;input=a;timing=b;");
    cyc_session_line_to_text(line, back, sizeof back);
    EXPECT_EQ(std::string(back), text);
    char small[5];
    cyc_session_text_to_line(text.c_str(), small, sizeof small);
    // The cut text is still terminated: 4 characters and the zero fill the buffer of 5.
    EXPECT_STREQ(small, "nes-");
    small[0] = 'q';
    // With size 0 not even a terminator may be written, which the untouched first character shows.
    cyc_session_line_to_text(line, small, 0);
    EXPECT_EQ(small[0], 'q');
}
