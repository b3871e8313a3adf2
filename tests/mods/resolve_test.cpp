// The resolver, one table or fixture per rule: requirements and their
// limits, targets, exclusive groups, plugins, conditions and start order.
#include <gtest/gtest.h>
#include <fstream>
#include "mods/api.h"
#include "support/mods/mods_root.h"
#include "mods/resolve.h"
#include "support/fixtures.h"

namespace {

// Builds small package trees with ModsRoot, opens them as a catalog and checks the working plan:
// its ok flag, plugin order and issues, together with the feature states that resolving changed.
// The helpers assemble package text, and a static initialiser registers the plugins those tables
// name before any test runs; test.unknown stays unregistered to provoke an issue. Some tests then
// edit states or files in place and call mod_catalog_reresolve, which refreshes the plan of the
// same open catalog.
void start_noop() {}
// The names share one function, which the registry allows. The && chain stops at the first
// refusal, so a false value can also mean that later names were never registered; the first test
// asserts on it.
const bool registered = mod_plugin_register("test.a", start_noop) && mod_plugin_register("test.b", start_noop) &&
                        mod_plugin_register("test.z", start_noop);

// Makes a feature that is on by default, with no saved state needed. The extra text goes into the
// same feature table, so it must consist of whole lines ending in a newline.
std::string on(const std::string& id, const std::string& extra = "") {
    return feature_table(id, "default_enabled = true\n" + extra);
}
// The list is pasted in unquoted, so callers supply the inner quotes: "q/b" with its quotes
// becomes requires = ["q/b"].
std::string requires_(const std::string& list) { return "requires = [" + list + "]\n"; }

}  // namespace

TEST(ModResolve, NoRequirementsKeepsIdOrderAndSwitchesNothing) {
    ASSERT_TRUE(registered);
    ModsRoot r;
    // Feature f holds test.z and g holds test.a, so following feature order would put test.z
    // first. The expected list shows that unrelated plugins are ordered by plugin id.
    r.add("p", "1", on("f") + on("g") + feature_table("h") + plugin_table("f", "test.z") + plugin_table("g", "test.a"));
    ModCatalog c;
    ASSERT_EQ(r.open(c), "ok");
    EXPECT_TRUE(c.working_plan.ok);
    EXPECT_EQ(plugin_ids(c.working_plan), (std::vector<std::string>{"test.a", "test.z"}));
    // A feature that is on merely by default must not gain a stored choice just because it was
    // resolved.
    EXPECT_FALSE(c.states["p"].features["f"].stored);
    EXPECT_FALSE(c.states["p"].features["h"].enabled);
    EXPECT_EQ(c.working_plan.plugins[1].package, "p");
    EXPECT_EQ(c.working_plan.plugins[1].feature, "f");
    EXPECT_EQ(c.working_plan.plugins[1].start, &start_noop);
}

TEST(ModResolve, RequirementSwitchesOnAndStartsFirst) {
    ModsRoot r;
    r.add("p", "1", on("a", requires_("\"q/b\"")) + plugin_table("a", "test.a"));
    r.add("q", "1", feature_table("b") + plugin_table("b", "test.z"));
    ModCatalog c;
    ASSERT_EQ(r.open(c), "ok");
    EXPECT_TRUE(c.working_plan.ok);
    // b was off by default; being required by a both enables it and records that as a stored
    // choice.
    EXPECT_TRUE(c.states["q"].features["b"].stored);
    EXPECT_TRUE(c.states["q"].features["b"].enabled);
    // Plugin id order would give test.a first, so this result can only come from the requirement
    // taking precedence.
    EXPECT_EQ(plugin_ids(c.working_plan), (std::vector<std::string>{"test.z", "test.a"}));
}

TEST(ModResolve, RequirementFailures) {
    struct Case {
        const char* what;
        std::string p, q;
        std::vector<std::string> messages;  // in issue order: "feature|other|message"
    } cases[] = {
        {"cycle, one side on", on("a", requires_("\"p/b\"")) + feature_table("b", requires_("\"p/a\"")), "",
         {"a|p/a|Mod dependency cycle: p/a"}},
        {"cycle, both on", on("a", requires_("\"p/b\"")) + on("b", requires_("\"p/a\"")), "",
         {"a|p/a|Mod dependency cycle: p/a", "b|p/b|Mod dependency cycle: p/b"}},
        {"missing package", on("a", requires_("\"nope/x\"")), "",
         {"a|nope/x|Required mod is missing or does not support this game: nope/x"}},
        {"missing feature", on("a", requires_("\"q/x\"")), feature_table("b"),
         {"a|q/x|Required mod is missing or does not support this game: q/x"}},
        {"two features need one missing feature", on("a", requires_("\"q/x\"")) + on("b", requires_("\"q/x\"")), "",
         {"a|q/x|Required mod is missing or does not support this game: q/x",
          "b|q/x|Required mod is missing or does not support this game: q/x"}},
    };
    for (const Case& k : cases) {
        ModsRoot r;
        r.add("p", "1", k.p);
        // An empty q leaves the package out altogether, which differs from a package that lacks
        // the wanted feature.
        if (!k.q.empty()) r.add("q", "1", k.q);
        ModCatalog c;
        ASSERT_EQ(r.open(c), "ok") << k.what;
        EXPECT_FALSE(c.working_plan.ok) << k.what;
        std::vector<std::string> got;
        // Only dependency issues are collected, so an issue under another key would not show up in
        // this comparison.
        for (const ModIssue& i : c.working_plan.issues)
            if (i.key == "dependency") got.push_back(i.feature + "|" + i.other_package + "/" + i.other_feature + "|" + i.message);
        EXPECT_EQ(got, k.messages) << k.what;
        // A prefix test: rfind from position 0 matches only at the start. In this case b starts
        // off, and a failed requirement walk must not leave it switched on.
        if (std::string(k.what).rfind("cycle, one", 0) == 0) {
            EXPECT_FALSE(c.states["p"].features["b"].enabled);
        }
    }
    // A requirement on a package built for another cartridge.
    ModsRoot r;
    r.add("p", "1", on("a", requires_("\"q/b\"")));
    // q exists here and has feature b, yet its target rules it out, and the message is the same as
    // for an absent package.
    r.add("q", "1", feature_table("b"), "ffffffff");
    ModCatalog c;
    ASSERT_EQ(r.open(c), "ok");
    ASSERT_NE(find_issue(c.working_plan, "dependency"), nullptr);
    EXPECT_EQ(find_issue(c.working_plan, "dependency")->message,
              "Required mod is missing or does not support this game: q/b");
}

TEST(ModResolve, ChainDepthLimit) {
    // 64 features in a chain is the longest accepted, and 65 is the first length refused.
    for (int length : {64, 65}) {
        std::string tables;
        for (int i = 1; i <= length; i++) {
            std::string id = "f" + std::to_string(i);
            // Each feature requires the next and the last requires nothing: f1 needs f2, f2 needs
            // f3, and so on. Only f1 is on by default, so the rest can be enabled only through the
            // chain.
            std::string req = i < length ? requires_("\"p/f" + std::to_string(i + 1) + "\"") : "";
            tables += i == 1 ? on(id, req) : feature_table(id, req);
        }
        ModsRoot r;
        r.add("p", "1", tables);
        ModCatalog c;
        ASSERT_EQ(r.open(c), "ok");
        if (length == 64) {
            EXPECT_TRUE(c.working_plan.ok);
            EXPECT_TRUE(c.states["p"].features["f64"].enabled);
        } else {
            ASSERT_EQ(c.working_plan.issues.size(), 1u);
            // The message names the link that went past the limit, f65, while the issue itself
            // belongs to f1, the enabled feature whose requirements were being followed.
            EXPECT_EQ(c.working_plan.issues[0].message, "Mod dependency chain is too deep: p/f65");
            EXPECT_EQ(c.working_plan.issues[0].feature, "f1");
            // Checks that the failed walk did not leave the first required feature switched on.
            EXPECT_FALSE(c.states["p"].features["f2"].enabled);
        }
    }
}

TEST(ModResolve, TargetGroupsAndPlugins) {
    ModsRoot r;
    r.add("a", "1", on("x", "exclusive_group = \"view\"\n") + plugin_table("x", "test.a"));
    // y uses the list form of the group key, x the single form, and both must meet in "view".
    // Nothing else claims "hud", so it raises no issue.
    r.add("b", "1", on("y", "exclusive_groups = [\"view\", \"hud\"]\n") + plugin_table("y", "test.a") +
                        on("cond") + "[[option]]\nfeature = \"cond\"\nid = \"o\"\nlabel = \"O\"\n" +
                        plugin_table("cond", "test.b", "o", "true") + on("ghost") + plugin_table("ghost", "test.unknown"));
    r.add("c", "1", on("other"), "ffffffff");
    ModCatalog c;
    ASSERT_EQ(r.open(c), "ok");
    // A reference into the catalog, not a copy, so its contents change once the catalog is
    // resolved again.
    const ModPlan& plan = c.working_plan;
    EXPECT_FALSE(plan.ok);
    std::vector<std::string> got;
    for (const ModIssue& i : plan.issues)
        got.push_back(i.package + "/" + i.feature + "|" + i.other_package + "/" + i.other_feature + "|" + i.key + "|" + i.message);
    // Each conflict appears twice, once from either side, with the feature and its rival swapped,
    // so both features can show it. The vectors are compared in order, so the sequence of issues
    // is checked too.
    std::vector<std::string> expected = {
        "b/y|a/x|exclusive-group:view|Only one feature in this exclusive group may be enabled.",
        "a/x|b/y|exclusive-group:view|Only one feature in this exclusive group may be enabled.",
        "b/y|a/x|plugin:test.a|Two enabled features claim the same trusted plugin.",
        "a/x|b/y|plugin:test.a|Two enabled features claim the same trusted plugin.",
        "b/ghost|/|plugin:test.unknown|The executable does not provide this trusted plugin.",
        "c/other|/|target:bolt-runner-usa|This feature does not support the selected stock ROM.",
    };
    EXPECT_EQ(got, expected);
    // The conditional plugin's option is false by default: not started, no issue.
    EXPECT_EQ(plugin_ids(plan), (std::vector<std::string>{"test.a"}));
    // The plugin table for cond asks for option o to equal "true". Setting that value meets the
    // condition, so test.b joins the plan on the next resolve.
    c.states["b"].features["cond"].values["o"] = "true";
    mod_catalog_reresolve(c);
    EXPECT_EQ(plugin_ids(c.working_plan), (std::vector<std::string>{"test.a", "test.b"}));
}

TEST(ModResolve, ResourcesStopTheFeature) {
    ModsRoot r;
    // No file is ever selected for this ROM, so the digest only has to be well formed; it is never
    // compared.
    std::string rom = "[[external_rom]]\nfeature = \"f\"\nid = \"donor\"\nlabel = \"Donor\"\nformat = \"raw\"\n"
                      "identity = \"D\"\nsize = 4\nnormalized_sha1 = \"" + std::string(40, 'a') + "\"\n";
    r.add("p", "1", feature_table("f", "exclusive_group = \"g\"\n") + plugin_table("f", "test.unknown") + rom +
                        feature_table("hd") + "[[hd_pack]]\nfeature = \"hd\"\ndirectory = \"pack\"\n", "ffffffff");
    r.state("[[feature]]\npackage_id = \"p\"\nid = \"f\"\nenabled = true\n"
            "[[feature]]\npackage_id = \"p\"\nid = \"hd\"\nenabled = true\n");
    ModCatalog c;
    ASSERT_EQ(r.open(c), "ok");
    // The open pruned both; switch them on again and resolve.
    c.states["p"].features["f"].enabled = true;
    c.states["p"].features["hd"].enabled = true;
    mod_catalog_reresolve(c);
    // f also names an unregistered plugin and both features have a foreign target, yet there are
    // just two issues. A resource problem ends the checks for that feature.
    ASSERT_EQ(c.working_plan.issues.size(), 2u);
    EXPECT_EQ(c.working_plan.issues[0].key, "external-rom:donor");
    EXPECT_EQ(c.working_plan.issues[0].message, "Donor: Not selected \u2014 required before enabling");
    EXPECT_EQ(c.working_plan.issues[1].key, "hd-pack:assets");
    EXPECT_EQ(c.working_plan.issues[1].message, "HD pack asset is missing or is a link: pack/hires.txt");

    // create_directories makes hires.txt itself a directory, so the entry exists but cannot serve
    // as the asset, which gives a different message from a missing one.
    std::filesystem::create_directories(r.root / "packages/p/1/pack/hires.txt");  // a folder, not a file
    mod_catalog_reresolve(c);
    EXPECT_EQ(find_issue(c.working_plan, "hd-pack:assets")->message, "HD pack assets are unavailable.");
    // The folder has to go first, because create_symlink fails when the path already exists.
    std::filesystem::remove(r.root / "packages/p/1/pack/hires.txt");
    std::filesystem::create_symlink("/etc/hostname", r.root / "packages/p/1/pack/hires.txt");
    mod_catalog_reresolve(c);
    EXPECT_EQ(find_issue(c.working_plan, "hd-pack:assets")->message, "HD pack asset is missing or is a link: pack/hires.txt");
}

TEST(ModResolve, HdPackFeatureNeedsAPluginNobodyRegisters) {
    ModsRoot r;
    r.add("p", "1", on("hd") + "[[hd_pack]]\nfeature = \"hd\"\ndirectory = \"pack\"\n");
    std::filesystem::create_directories(r.root / "packages/p/1/pack");
    // The temporary stream closes at the end of this statement, so the byte is on disk before the
    // catalog opens.
    std::ofstream(r.root / "packages/p/1/pack/hires.txt") << "x";
    ModCatalog c;
    ASSERT_EQ(r.open(c), "ok");
    ASSERT_EQ(c.working_plan.issues.size(), 1u);
    // The package has no plugin table; the hd_pack table alone makes the feature depend on a
    // plugin. With the asset present, that is the one issue left.
    EXPECT_EQ(c.working_plan.issues[0].key, "plugin:corvane.hd-pack");
}
