// The switch by the diagnostics feature and trusted plugin, and the logging
// copy of the Mods page table.
#include <gtest/gtest.h>
#include <cstring>
#include <sys/wait.h>
#include "support.h"
#include "host/diag/diag.h"
#include "support/fixtures.h"

namespace {

// A provider of three feature rows (the second disabled) whose Play and
// switch operations record their arguments.
struct FakeProvider {
    // These start values double as expected results: the Play test relies on the error and version
    // texts, and toggle_enabled starts at -1, which neither 0 nor 1 can be mistaken for.
    int play_calls = 0, toggle_calls = 0;
    std::string play_image, toggle_package, toggle_feature;
    int toggle_enabled = -1;
    int play_result = 0;
    std::string error = "ROM check failed", version = "1.2.0";
};
// The table's callbacks share this one object. The tests change it only inside run_child bodies,
// so every fork starts from the initial values and the parent's copy shows nothing of what a child
// did; checks on it belong in the child.
FakeProvider provider;
// Only the address matters. full_table stores it in slot 0 and fake_play compares against it,
// which shows that the wrapper hands the context on.
int context_tag;

int fake_play(void* context, const char* image) {
    // 99 is neither of the results the tests set, so a wrong context makes the caller's comparison
    // fail.
    if (context != &context_tag) return 99;
    provider.play_calls++;
    // A std::string must not be built from a null pointer, and the marker text lets the test tell
    // a null image from an empty one.
    provider.play_image = image ? image : "(null)";
    return provider.play_result;
}
const char* fake_last_error(void*) { return provider.error.c_str(); }
// Has to agree with the ids array in fake_row, which indexes it without a range check.
int fake_count(void*) { return 3; }
// Fills a row by byte offset: id at 0, package at 96, version at 192 and a 32-bit enabled flag at
// 4388. The offsets must match the layout the host reads, and id and package must stay under 96
// bytes with their terminators.
int fake_row(void*, int index, void* row) {
    static const char* const ids[] = {"widescreen", "coop", "turbo"};
    char* r = (char*)row;
    strcpy(r, ids[index]);
    strcpy(r + 96, "corvane.pack");
    strcpy(r + 192, provider.version.c_str());
    // Row 1, coop, is the disabled one, so only widescreen and turbo may appear in the log.
    int32_t enabled = index != 1;
    memcpy(r + 4388, &enabled, sizeof enabled);
    return 1;
}
int fake_toggle(void*, const char* package, const char* feature, int enabled) {
    provider.toggle_calls++;
    provider.toggle_package = package;
    provider.toggle_feature = feature;
    provider.toggle_enabled = enabled;
    // Switching the diagnostics feature also moves the catalog's switch before the call returns,
    // so a wrapper that looks at the feature afterwards finds the new value. Other features leave
    // the switch alone.
    fake_diagnostics_feature_on = strcmp(feature, "diagnostics") == 0 ? enabled != 0 : fake_diagnostics_feature_on;
    return 1;
}

// Passed to the host in place of a ModPageOps: slot n lies at byte n * sizeof(void*), the same
// rule slot_of reads by.
struct Table {
    void* slots[31];
};

template <typename F>
void put(Table* t, int slot, F f) {
    // Copying the bytes puts a function pointer into a void* slot without a cast between the two
    // kinds; both must have the same size.
    memcpy(&t->slots[slot], &f, sizeof f);
}

Table full_table() {
    Table t;
    // Slots that are not filled below stay null, which the wrap test checks with slot 19.
    memset(&t, 0, sizeof t);
    t.slots[0] = &context_tag;
    put(&t, 12, fake_play);
    put(&t, 13, fake_last_error);
    put(&t, 14, fake_count);
    put(&t, 15, fake_row);
    put(&t, 18, fake_toggle);
    t.slots[22] = (void*)".nesmod";
    return t;
}

template <typename F>
F slot_of(const ModPageOps* ops, int slot) {
    // The caller names the type of the slot and nothing checks it, so a wrong F would call through
    // the wrong signature.
    F f;
    memcpy(&f, (const char*)ops + slot * sizeof(void*), sizeof f);
    return f;
}

}  // namespace

TEST(DiagFeature, TrustedPluginIsRegisteredAndStartsASession) {
    // The test registers nothing itself, so the entry must already exist when the test body runs.
    auto it = fake_registered_plugins().find("corvane.diagnostics");
    ASSERT_NE(it, fake_registered_plugins().end());
    std::string dir = fresh_temp_dir("diag_plugin");
    ModPluginStart start = it->second;
    // The session starts in a forked child, so the test process keeps no open session or
    // redirected output for the tests that follow.
    int status = run_child(dir, [start] {
        start();
        return cyc_diag_active() ? 0 : 10;
    });
    EXPECT_TRUE(exited_with(status, 0)) << status;
    EXPECT_EQ(files_ending(dir, ".log").size(), 1u);
}

TEST(DiagFeature, FeatureSwitchStartsAndStops) {
    std::string dir = fresh_temp_dir("diag_feature");
    int status = run_child(dir, [] {
        fake_diagnostics_feature_on = false;
        cyc_diag_apply_feature();
        if (cyc_diag_active()) return 10;
        fake_diagnostics_feature_on = true;
        cyc_diag_apply_feature();
        if (!cyc_diag_active()) return 11;
        // A restart here would leave a second log file, which the count after the run would show.
        cyc_diag_apply_feature();  // still the same session
        fake_diagnostics_feature_on = false;
        cyc_diag_apply_feature();
        return cyc_diag_active() ? 12 : 0;
    });
    EXPECT_TRUE(exited_with(status, 0)) << status;
    EXPECT_EQ(files_ending(dir, ".log").size(), 1u);
}

TEST(DiagFeature, WrappedTableLogsPlayAndSwitchesAndPassesResultsThrough) {
    EXPECT_EQ(cyc_diag_wrap_launcher_api(nullptr), nullptr);
    std::string dir = fresh_temp_dir("diag_wrap");
    // Each check returns its own code, because a gtest failure recorded in the child would be lost
    // with the child's memory. The parent prints the wait status, which holds that code.
    int status = run_child(dir, [] {
        fake_diagnostics_feature_on = true;
        cyc_diag_apply_feature();
        Table t = full_table();
        const ModPageOps* wrapped = cyc_diag_wrap_launcher_api((const ModPageOps*)&t);
        // The result must be a separate table, not the provider's own one changed in place.
        if (!wrapped || wrapped == (const ModPageOps*)&t) return 10;
        // Unwrapped slots are copied as they are.
        if (slot_of<void*>(wrapped, 0) != &context_tag || slot_of<void*>(wrapped, 22) != t.slots[22]) return 11;
        if (slot_of<void*>(wrapped, 15) != t.slots[15] || slot_of<void*>(wrapped, 19) != nullptr) return 12;
        auto play = slot_of<int (*)(void*, const char*)>(wrapped, 12);
        auto toggle = slot_of<int (*)(void*, const char*, const char*, int)>(wrapped, 18);
        // Play and switch are the two slots that must hold other functions than the provider's.
        if ((void*)play == t.slots[12] || (void*)toggle == t.slots[18]) return 13;

        // Result 0 is the failed Play, whose log line carries the provider's error text; result 1
        // below is logged without one.
        provider.play_result = 0;
        if (play(&context_tag, "game.nes") != 0) return 14;
        provider.play_result = 1;
        if (play(&context_tag, nullptr) != 1) return 15;
        if (toggle(&context_tag, "corvane.pack", "coop", 1) != 1) return 16;
        if (provider.play_calls != 2 || provider.play_image != "(null)") return 17;
        if (provider.toggle_package != "corvane.pack" || provider.toggle_feature != "coop" ||
            provider.toggle_enabled != 1)
            return 18;
        // Switching the diagnostics feature off ends the session.
        toggle(&context_tag, "corvane.developer.diagnostics", "diagnostics", 0);
        return cyc_diag_active() ? 19 : 0;
    });
    ASSERT_TRUE(exited_with(status, 0)) << status;
    auto logs = files_ending(dir, ".log");
    ASSERT_EQ(logs.size(), 1u);
    std::string log = read_text_file(logs[0]);
    std::vector<std::string> want = {
        "[diagnostics] enabled mod package=corvane.pack version=1.2.0 feature=widescreen",
        "[diagnostics] enabled mod package=corvane.pack version=1.2.0 feature=turbo",
    };
    // Once when wrapped, once for each Play.
    std::vector<std::string> mods = lines_with(log, "enabled mod ");
    // Three listings of two enabled rows give 6 lines, and i % 2 below walks through widescreen
    // and turbo in row order.
    ASSERT_EQ(mods.size(), 6u) << log;
    for (size_t i = 0; i < mods.size(); i++) EXPECT_EQ(mods[i], want[i % 2]);
    EXPECT_EQ(lines_with(log, "PLAY: committing selected mods and verifying ROM").size(), 2u);
    std::vector<std::string> results = lines_with(log, "PLAY commit result=");
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0], "[diagnostics] PLAY commit result=0 error=ROM check failed");
    EXPECT_EQ(results[1], "[diagnostics] PLAY commit result=1");
    // The coop switch came before the diagnostics switch, so it is the first match. at(0) throws
    // if no line matched instead of reading past the end.
    EXPECT_EQ(lines_with(log, "launcher feature ").at(0),
              "[diagnostics] launcher feature package=corvane.pack feature=coop enabled=1 result=1");
    EXPECT_EQ(lines_with(log, "diagnostics stopped").size(), 1u);
}

// Texts from packages (the error of a failed Play, a version) hold terminal
// controls: the log gets them escaped, one line each.
TEST(DiagFeature, PackageTextsAreLoggedEscaped) {
    std::string dir = fresh_temp_dir("diag_escape");
    int status = run_child(dir, [] {
        provider.error = "Donor\x1b]0;owned\x07\r: Not selected";
        provider.version = "1\x1b[2J\r";
        fake_diagnostics_feature_on = true;
        cyc_diag_apply_feature();
        Table t = full_table();
        const ModPageOps* wrapped = cyc_diag_wrap_launcher_api((const ModPageOps*)&t);
        provider.play_result = 0;
        slot_of<int (*)(void*, const char*)>(wrapped, 12)(&context_tag, "game.nes");
        // 0x7F is above the range of the low control bytes, so the feature name checks that it is
        // replaced as well.
        slot_of<int (*)(void*, const char*, const char*, int)>(wrapped, 18)(&context_tag, "p\x1b", "f\x7f", 1);
        return 0;
    });
    ASSERT_TRUE(exited_with(status, 0)) << status;
    auto logs = files_ending(dir, ".log");
    ASSERT_EQ(logs.size(), 1u);
    std::string log = read_text_file(logs[0]);
    // The loop variable is unsigned so that bytes from 0x80 up count as large values; as negative
    // chars they would fail the test against 0x20.
    for (unsigned char c : log) EXPECT_TRUE(c == '\n' || (c >= 0x20 && c != 0x7F)) << "control byte " << (int)c;
    // Each control byte becomes one question mark: ESC before the bracket gives one, BEL and CR
    // after the word give two.
    EXPECT_EQ(lines_with(log, "PLAY commit result=").at(0),
              "[diagnostics] PLAY commit result=0 error=Donor?]0;owned??: Not selected");
    EXPECT_EQ(lines_with(log, "enabled mod ").at(0),
              "[diagnostics] enabled mod package=corvane.pack version=1?[2J? feature=widescreen");
    EXPECT_EQ(lines_with(log, "launcher feature ").at(0),
              "[diagnostics] launcher feature package=p? feature=f? enabled=1 result=1");
}

// Empty Play and switch slots stay empty in the copy.
TEST(DiagFeature, EmptySlotsAreNotWrapped) {
    Table t;
    memset(&t, 0, sizeof t);
    // Called in the test process with no session started by this test, so the copy must be made
    // without one.
    const ModPageOps* wrapped = cyc_diag_wrap_launcher_api((const ModPageOps*)&t);
    ASSERT_NE(wrapped, nullptr);
    EXPECT_EQ(slot_of<void*>(wrapped, 12), nullptr);
    EXPECT_EQ(slot_of<void*>(wrapped, 18), nullptr);
}
