// The trusted-plugin registry, starters, the local-only set and the call
// interface while no catalog is open.
#include <gtest/gtest.h>
#include <cstring>
#include "mods/api.h"
#include "mods/plugins.h"

// Exercises the process-wide plugin registry, the starter list and the local-only set through
// their public calls, without a working catalog. Registrations outlive the test that made them, so
// the tests share one registry and plugin names must not clash between units. Run counters are
// therefore read or zeroed just before each measured mod_run_starters call.
extern int plugins_static_calls;

namespace {
void cb_one() {}
void cb_two() {}
int starter_runs = 0;
void counting_starter() { starter_runs++; }
}  // namespace

TEST(ModPlugins, RegisteredBeforeMainFromTwoUnits) {
    EXPECT_NE(mod_plugin_lookup("test.static-a"), nullptr);
    EXPECT_NE(mod_plugin_lookup("test.static-b"), nullptr);
    // Compared as a difference because other tests also call mod_run_starters, which may already
    // have raised this counter.
    int before = plugins_static_calls;
    mod_run_starters();
    EXPECT_EQ(plugins_static_calls, before + 1);  // added twice, runs once
}

TEST(ModPlugins, RegisterRules) {
    EXPECT_EQ(mod_plugin_register("test.coop", cb_one), 1);
    EXPECT_EQ(mod_plugin_register("test.coop", cb_one), 1);
    // Repeating the same pair is accepted, but a name that is taken refuses a different function
    // and keeps the first one.
    EXPECT_EQ(mod_plugin_register("test.coop", cb_two), 0);
    EXPECT_EQ(mod_plugin_lookup("test.coop"), &cb_one);
    // The name limit is inclusive: 96 characters register, 97 do not.
    EXPECT_EQ(mod_plugin_register(std::string(97, 'a').c_str(), cb_one), 0);
    EXPECT_EQ(mod_plugin_register(std::string(96, 'a').c_str(), cb_one), 1);
    EXPECT_EQ(mod_plugin_register("Test.caps", cb_one), 0);
    EXPECT_EQ(mod_plugin_register(".dot", cb_one), 0);
    EXPECT_EQ(mod_plugin_register(nullptr, cb_one), 0);
    EXPECT_EQ(mod_plugin_register("test.null", nullptr), 0);
    EXPECT_EQ(mod_plugin_lookup("test.null"), nullptr);
    EXPECT_EQ(mod_plugin_add_starter(nullptr), 0);
    EXPECT_EQ(mod_plugin_add_starter(counting_starter), 1);
    EXPECT_EQ(mod_plugin_add_starter(counting_starter), 1);
    starter_runs = 0;
    mod_run_starters();
    EXPECT_EQ(starter_runs, 1);
}

TEST(ModPlugins, LocalOnlySet) {
    EXPECT_EQ(mod_local_only_first(), nullptr);
    mod_local_only_set("b", 1);
    mod_local_only_set("a", 1);
    // Empty and null names must add nothing, so the first entry remains "a".
    mod_local_only_set("", 1);
    mod_local_only_set(nullptr, 1);
    EXPECT_STREQ(mod_local_only_first(), "a");
    mod_local_only_set("a", 0);
    EXPECT_STREQ(mod_local_only_first(), "b");
    mod_run_starters();  // a start empties the set
    EXPECT_EQ(mod_local_only_first(), nullptr);
}

TEST(ModPlugins, EntryPointsWhileNoCatalogIsOpen) {
    // A failed open leaves the catalog reset and closed.
    EXPECT_EQ(mod_catalog_open(nullptr, nullptr, nullptr), 0);
    EXPECT_STREQ(mod_catalog_last_error(), "invalid NES mod target identity");
    EXPECT_EQ(mod_catalog_page_ops(), nullptr);
    EXPECT_EQ(mod_feature_exists("p", "f"), 0);
    EXPECT_EQ(mod_feature_enabled("p", "f"), 0);
    EXPECT_EQ(mod_feature_needs_restart("p", "f"), 0);
    EXPECT_EQ(mod_feature_needs_restart(nullptr, "f"), 0);
    // Filled beforehand so that the empty string proves the failing call wrote to the buffer.
    char buf[4] = "abc";
    EXPECT_EQ(mod_option_copy("p", "f", "o", buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(mod_option_copy("p", "f", "o", nullptr, 0), 0);
    EXPECT_EQ(mod_resource_committed_path("p", "f", "r"), nullptr);
    EXPECT_EQ(mod_resource_selected_path("p", "f", "r"), nullptr);
    EXPECT_EQ(mod_catalog_commit("x.nes"), 1) << "nothing to commit without a catalog";
    // When RegisterRules ran earlier in this process, counting_starter is still listed; zero then
    // shows that no starter was called.
    starter_runs = 0;
    mod_catalog_start_plugins();
    EXPECT_EQ(starter_runs, 0);
}
