// The manifest.toml parser: one table of manifest texts and their messages,
// the records of a full manifest, and the value parsers.
#include <gtest/gtest.h>
#include "mods/manifest.h"
#include "support/mods/zip_builder.h"
#include "support/fixtures.h"

namespace fs = std::filesystem;

namespace {

const char* const kHead =
    "format_version = 1\nid = \"demo\"\nversion = \"1.0\"\nname = \"Demo\"\n"
    "[[target]]\ngame_id = \"bolt-runner-usa\"\nrom_crc32 = \"0123abcd\"\n";
const char* const kFeature = "[[feature]]\nid = \"wide\"\nname = \"Wide\"\n";
// Two different hashes of valid form, 40 lower-case hex digits each, for the cases that need a
// list without duplicates.
const std::string kSha = std::string(40, 'a');
const std::string kSha2 = std::string(40, 'b');

// Writes the text to a file, because the parser takes a path, and returns "ok" or the message. The
// folder is made once and shared, so each call overwrites the previous manifest.
std::string parse_text(const std::string& text, ModPackage* out = nullptr) {
    static TempFolder dir("mods_manifest");
    fs::path path = fs::path(dir.path()) / "manifest.toml";
    write_text(path, text);
    ModPackage local;
    ModPackage* pkg = out ? out : &local;
    // Resets the record before each parse, so nothing from an earlier manifest remains in a
    // package the caller passes in.
    mod_package_init(pkg);
    std::string error;
    return mod_manifest_parse(path, pkg, &error) ? "ok" : error;
}

std::string with_feature(const std::string& rest) { return std::string(kHead) + kFeature + rest; }

// The extra fields come last and a repeated key replaces the earlier value, so rom("format =
// \"zip\"\n") turns a valid record into one with a single fault.
std::string rom(const std::string& fields) {
    return "[[external_rom]]\nfeature = \"wide\"\nid = \"donor\"\nlabel = \"Donor\"\nformat = \"nes\"\n"
           "identity = \"Donor ROM\"\nsize = 16\nnormalized_sha1 = \"" + kSha + "\"\n" + fields;
}

}  // namespace

TEST(ModManifest, TextToRecordOrMessage) {
    // The longest feature id that is accepted and the first length that is refused.
    const std::string id96(96, 'a'), id97(97, 'a');
    struct Case {
        std::string text;
        // Some results rest on relations between records. Two features may share a ROM id if both
        // say shared and agree on the rest, so size 17 against 16 is refused. A plugin has to come
        // after the feature it names. An integer default of 3 fails with min 0 and step 2, because
        // 3 is not a whole number of steps from 0.
        std::string result;
    } cases[] = {
        {with_feature(""), "ok"},
        {"[target]\n", "invalid manifest line 1"},
        {"\xEF\xBB\xBF" + with_feature(""), "manifest.toml starts with a byte-order mark"},
        {"\xEF\xBB\xBF# only a comment\n", "manifest.toml starts with a byte-order mark"},
        {"\n\xEF\xBB\xBF", "invalid manifest line 2"},
        {"\n# comment\n\nno equals here\n", "invalid manifest line 4"},
        {"[[]]\n", "unsupported manifest section [[]]"},
        {"[[ bogus ]]\n", "unsupported manifest section [[bogus]]"},
        {with_feature("[[ feature ]]\nid = \"b\"\nname = \"B\"\n"), "ok"},
        {"[[option.choice]]\n", "option.choice appears before option"},
        {"format_version = 2\n", "invalid or unsupported manifest field 'format_version' on line 1"},
        {"Format_version = 1\n", "invalid or unsupported manifest field 'Format_version' on line 1"},
        {"resolver = \"imperative\"\n", "invalid or unsupported manifest field 'resolver' on line 1"},
        {std::string(kHead) + "unknown = 1\n", "invalid or unsupported manifest field 'unknown' on line 8"},
        {with_feature("id = wide\n"), "invalid or unsupported manifest field 'id' on line 11"},
        {with_feature("requires = []\n"), "invalid or unsupported manifest field 'requires' on line 11"},
        {with_feature("requires = [\"a/b\",]\n"), "invalid or unsupported manifest field 'requires' on line 11"},
        {with_feature("name = \"bad\\q\"\n"), "invalid or unsupported manifest field 'name' on line 11"},
        {with_feature("name = \"ends\\\"\n"), "invalid or unsupported manifest field 'name' on line 11"},
        {with_feature(rom("size = 0\n")), "invalid or unsupported manifest field 'size' on line 19"},
        {with_feature(rom("normalized_sha1 = []\n")), "invalid or unsupported manifest field 'normalized_sha1' on line 19"},
        {std::string(kHead) + kFeature + "[[target]]\nformat = 1\n", "invalid or unsupported manifest field 'format' on line 12"},
        // Validation, in order.
        {"id = \"demo\"\nversion = \"1\"\nname = \"D\"\n[[target]]\ngame_id = \"g\"\nrom_crc32 = \"0123abcd\"\n" +
             std::string(kFeature), "manifest is missing required package fields"},
        {std::string(kHead), "manifest is missing required package fields"},
        {"format_version = 1\nid = \"Demo\"\nversion = \"1\"\nname = \"D\"\n[[target]]\ngame_id = \"g\"\n"
         "rom_crc32 = \"0123abcd\"\n" + std::string(kFeature), "manifest is missing required package fields"},
        {std::string(kHead) + "[[target]]\ngame_id = \"g\"\nrom_crc32 = \"0123ABCD\"\n" + kFeature,
         "manifest has an invalid target"},
        {std::string(kHead) + "[[feature]]\nid = \"" + id96 + "\"\nname = \"x\"\n", "ok"},
        {std::string(kHead) + "[[feature]]\nid = \"" + id97 + "\"\nname = \"x\"\n", "manifest has an invalid or duplicate feature"},
        {std::string(kHead) + "[[feature]]\nid = \".wide\"\nname = \"x\"\n", "manifest has an invalid or duplicate feature"},
        {std::string(kHead) + "[[feature]]\nid = \"wide.\"\nname = \"x\"\n", "manifest has an invalid or duplicate feature"},
        {std::string(kHead) + "[[feature]]\nid = \"Wide\"\nname = \"x\"\n", "manifest has an invalid or duplicate feature"},
        {std::string(kHead) + "[[feature]]\nid = \"a-b_c.9\"\nname = \"x\"\n", "ok"},
        {with_feature(kFeature), "manifest has an invalid or duplicate feature"},
        {with_feature("requires = [\"pkg\"]\n"), "manifest has an invalid or duplicate feature"},
        {with_feature("migrate_from_option = \"a/b\"\n"), "manifest has an invalid or duplicate feature"},
        {with_feature("exclusive_groups = [\"Bad\"]\n"), "manifest has an invalid or duplicate feature"},
        // Precedence: an invalid feature is reported before an invalid external ROM.
        {with_feature("exclusive_group = \"X\"\n" + rom("format = \"zip\"\n")), "manifest has an invalid or duplicate feature"},
        {with_feature(rom("")), "ok"},
        {with_feature(rom("format = \"zip\"\n")), "manifest has an invalid external ROM resource"},
        {with_feature(rom("normalized_sha1 = [\"" + kSha + "\", \"" + kSha + "\"]\n")), "manifest has an invalid external ROM resource"},
        {with_feature(rom("normalized_sha1 = \"" + std::string(40, 'A') + "\"\n")), "manifest has an invalid external ROM resource"},
        {with_feature(rom("") + rom("")), "manifest has an invalid external ROM resource"},
        {with_feature("[[feature]]\nid = \"b\"\nname = \"B\"\n" + rom("shared = true\n") + rom("shared = true\nfeature = \"b\"\n")), "ok"},
        {with_feature("[[feature]]\nid = \"b\"\nname = \"B\"\n" + rom("shared = true\n") + rom("shared = true\nfeature = \"b\"\nsize = 17\n")),
         "manifest has an invalid external ROM resource"},
        {with_feature("[[hd_pack]]\nfeature = \"wide\"\ndirectory = \"hd\"\n"), "ok"},
        {with_feature("[[hd_pack]]\nfeature = \"wide\"\ndirectory = \"hd\"\n[[hd_pack]]\nfeature = \"wide\"\ndirectory = \"hd2\"\n"),
         "manifest has an invalid HD pack descriptor"},
        {with_feature("[[hd_pack]]\nfeature = \"wide\"\ndirectory = \"hd\"\npatch = \"p.ips\"\n"), "manifest has an invalid HD pack descriptor"},
        {with_feature("[[hd_pack]]\nfeature = \"wide\"\ndirectory = \"a/../b\"\n"), "manifest has an invalid HD pack descriptor"},
        {with_feature("[[hd_pack]]\nfeature = \"wide\"\ndirectory = \"c:hd\"\n"), "manifest has an invalid HD pack descriptor"},
        {with_feature("[[hd_pack]]\nfeature = \"wide\"\ndirectory = \"/hd\"\n"), "manifest has an invalid HD pack descriptor"},
        {with_feature("[[hd_pack]]\nfeature = \"wide\"\ndirectory = \"a\\\\b\"\n"), "manifest has an invalid HD pack descriptor"},
        {with_feature("[[hd_pack]]\nfeature = \"wide\"\ndirectory = \"a//b/\"\n"), "ok"},
        {with_feature("[[option]]\nfeature = \"wide\"\nid = \"w\"\nlabel = \"Width\"\ntype = \"integer\"\nmin = 0\nmax = 10\nstep = 2\ndefault = 3\n"),
         "Width is outside its allowed range"},
        {with_feature("[[option]]\nfeature = \"wide\"\nid = \"w\"\nlabel = \"Width\"\ntype = \"boolean\"\ndefault = \"yes\"\n"),
         "Width must be true or false"},
        {with_feature("[[option]]\nfeature = \"nope\"\nid = \"w\"\nlabel = \"Width\"\n"), "manifest has an invalid option"},
        {with_feature("[[option]]\nfeature = \"wide\"\nid = \"w\"\nlabel = \"W\"\n[[option]]\nfeature = \"wide\"\nid = \"w\"\nlabel = \"W\"\n"),
         "manifest has an invalid option"},
        {with_feature("[[option]]\nfeature = \"wide\"\nid = \"m\"\nlabel = \"Mode\"\ntype = \"choice\"\ndefault = \"a\"\n"
                      "[[option.choice]]\nvalue = \"a\"\nlabel = \"\"\n"),
         "choice option has no valid choices"},
        {with_feature("[[option]]\nfeature = \"wide\"\nid = \"m\"\nlabel = \"Mode\"\ntype = \"choice\"\ndefault = \"b\"\n"
                      "[[option.choice]]\nvalue = \"a\"\nlabel = \"A\"\n"),
         "Mode has an unknown choice"},
        {with_feature("[[plugin]]\n"), "ok"},
        {std::string(kHead) + "[[plugin]]\nfeature = \"wide\"\nid = \"bk1.widescreen\"\n" + kFeature,
         "plugin has an invalid feature or id"},
        {with_feature("[[plugin]]\nfeature = \"wide\"\nid = \"Bad\"\n"), "plugin has an invalid feature or id"},
        {with_feature("[[plugin]]\nfeature = \"wide\"\nid = \"p\"\nwhen_option = \"o\"\n"),
         "plugin condition requires both when_option and when_value"},
        {with_feature("[[plugin]]\nfeature = \"wide\"\nid = \"p\"\nwhen_option = \"o\"\nwhen_value = \"true\"\n"),
         "plugin condition references unknown option 'o'"},
        {with_feature("[[option]]\nfeature = \"wide\"\nid = \"o\"\nlabel = \"On\"\n"
                      "[[plugin]]\nfeature = \"wide\"\nid = \"p\"\nwhen_option = \"o\"\nwhen_value = \"maybe\"\n"),
         "On must be true or false"},
    };
    // The check does not stop at a failing row, so one run reports all of them, each with its
    // manifest text.
    for (const Case& c : cases) EXPECT_EQ(parse_text(c.text), c.result) << c.text;
}

TEST(ModManifest, FullRecords) {
    // The package keys stand before the head because after it they would fall into [[target]].
    // This text also covers a # inside quotes, a comment after a value and a line that ends in CR
    // LF.
    std::string text = "author = \"A # not a comment\" # a comment\n"
                       "license = \"MIT\"\nsave_compatibility = \"any\"\nresolver = \"declarative\"\r\n" +
                       std::string(kHead) +
                       "[[feature]]\nid = \"wide\"\nname = \"Wide\"\ndescription = \"a\\tb\\n\\\"q\\\" \\\\\"\n"
                       "requires = [\"core/base\", \"x/y\"]\nexclusive_groups = [\"g1\",\"g2\"]\nexclusive_group = \"g0\"\n"
                       "default_enabled = true\nmigrate_from_option = \"a/b/c\"\n"
                       "[[plugin]]\nfeature = \"wide\"\nid = \"bk1.widescreen\"\n"
                       "[[plugin]]\nfeature = \"wide\"\nid = \"bk1.extra\"\nwhen_option = \"mode\"\nwhen_value = \"b\"\n"
                       "[[hd_pack]]\nfeature = \"wide\"\ndirectory = \"hd\"\npatch = \"p.ips\"\npatched_rom_crc32 = \"deadbeef\"\n"
                       "[[option]]\nfeature = \"wide\"\nid = \"mode\"\nlabel = \"Mode\"\ntype = \"choice\"\ndefault = \"b\"\n"
                       "[[option.choice]]\nvalue = \"a\"\nlabel = \"A\"\n[[option.choice]]\nvalue = \"b\"\nlabel = \"B\"\n"
                       "[[option]]\nfeature = \"wide\"\nid = \"n\"\nlabel = \"N\"\ntype = \"integer\"\nmin = -4\nmax = 10\nstep = 2\n"
                       "default = +0006\n"
                       "[[option]]\nfeature = \"wide\"\nid = \"flag\"\nlabel = \"Flag\"\ndefault = true\n" +
                       rom("required = false\nnormalized_sha1 = [\"" + kSha + "\", \"" + kSha2 + "\"]\n");
    ModPackage p;
    // A failed parse has to end the test here, since the code below indexes into the records.
    ASSERT_EQ(parse_text(text, &p), "ok");
    EXPECT_EQ(p.author, "A # not a comment");
    ASSERT_EQ(p.features.size(), 1u);
    const ModFeature& f = p.features[0];
    // The manifest writes the tab, newline, quotes and backslash as escapes; the record holds the
    // characters themselves.
    EXPECT_EQ(f.description, "a\tb\n\"q\" \\");
    // The manifest names no group for this feature, so this is the default.
    EXPECT_EQ(f.group, "General");
    EXPECT_EQ(f.requires_, (std::vector<std::string>{"core/base", "x/y"}));
    // The singular key exclusive_group = "g0" is also present, but is not merged into this list.
    EXPECT_EQ(f.exclusive_groups, (std::vector<std::string>{"g1", "g2"}));
    EXPECT_TRUE(f.default_enabled);
    ASSERT_EQ(f.plugins.size(), 3u);  // the HD pack plugin comes last
    EXPECT_EQ(f.plugins[1].when_value, "b");
    // The [[hd_pack]] table turns into a plugin of its feature under this fixed id.
    EXPECT_EQ(f.plugins[2].id, "corvane.hd-pack");
    ASSERT_EQ(p.options.size(), 3u);
    EXPECT_EQ(p.options[0].choices.size(), 2u);
    // Integer defaults are stored in plain form: +0006 becomes 6. The value is allowed because -4
    // plus five steps of 2 is 6.
    EXPECT_EQ(p.options[1].default_, "6");
    EXPECT_EQ(p.options[1].min, -4);
    // This option gives no type and is treated as boolean.
    EXPECT_EQ(p.options[2].default_, "true");
    ASSERT_EQ(p.external_roms.size(), 1u);
    EXPECT_FALSE(p.external_roms[0].required);
    // normalized_sha1 may be one string, as the rom helper writes it, or a list of different
    // hashes as here.
    EXPECT_EQ(p.external_roms[0].normalized_sha1.size(), 2u);
    // The parser leaves the package folder empty, even though it was given a path.
    EXPECT_TRUE(p.package_dir.empty());

    std::string error;
    ModPackage missing;
    // The file cannot be opened, so the message names the path and not a line.
    EXPECT_FALSE(mod_manifest_parse("/nonexistent/manifest.toml", &missing, &error));
    EXPECT_EQ(error, "cannot open manifest: /nonexistent/manifest.toml");
}

TEST(ModManifest, ValueParsers) {
    int64_t n;
    // Spaces around the number are allowed. The smallest value needs care because its magnitude is
    // one more than INT64_MAX, so it cannot be read as a positive int64_t and then negated.
    EXPECT_TRUE(mod_value_int(" -9223372036854775808 ", &n));
    EXPECT_EQ(n, INT64_MIN);
    EXPECT_TRUE(mod_value_int("9223372036854775807", &n));
    // One above INT64_MAX has to be refused, not wrapped to a negative number.
    EXPECT_FALSE(mod_value_int("9223372036854775808", &n));
    // A sign needs at least one digit after it.
    EXPECT_FALSE(mod_value_int("-", &n));
    EXPECT_FALSE(mod_value_int("1.5", &n));
    EXPECT_FALSE(mod_value_int("", &n));
    bool b;
    // Booleans are case-sensitive.
    EXPECT_FALSE(mod_value_bool("True", &b));
    std::string s;
    EXPECT_TRUE(mod_value_string("\"a\"b\"", &s));  // an unescaped inner quote is a byte
    EXPECT_EQ(s, "a\"b");
    // A single quote character cannot be both the opening and the closing one.
    EXPECT_FALSE(mod_value_string("\"", &s));
    // The old entry shows that a successful parse replaces the list and does not append to it.
    std::vector<std::string> list{"old"};
    // A comma, an escaped quote and a closing bracket inside quotes are all data, so this list has
    // two entries.
    EXPECT_TRUE(mod_value_string_array(" [ \"a,b\" , \"c\\\"]\" ] ", &list));
    EXPECT_EQ(list, (std::vector<std::string>{"a,b", "c\"]"}));
    EXPECT_FALSE(mod_value_string_array("[\"a]", &list));
    std::string field = "keep";
    // A value without quotes fails and leaves the field as it was, so a caller keeps its earlier
    // value.
    EXPECT_FALSE(mod_field_set_string("nope", &field));
    EXPECT_EQ(field, "keep");
    // The number of parts has to match exactly, and none may be empty; anything else gives an
    // empty list.
    EXPECT_EQ(mod_ref_split("a/b/c", 3).size(), 3u);
    EXPECT_TRUE(mod_ref_split("a//c", 3).empty());
    EXPECT_TRUE(mod_ref_split("a/b", 3).empty());
    ModOption o;
    o.type = MOD_OPTION_INTEGER;
    o.label = "Step";
    o.max = 10;
    // With step 0 even the value 0 is refused. The check has to come before any remainder is
    // taken, because dividing by zero is undefined.
    o.step = 0;
    std::string message;
    EXPECT_FALSE(mod_option_validate(o, "0", &message));
    EXPECT_EQ(message, "Step is outside its allowed range");
    // With the full range, v - min does not fit in int64_t, so the distance has to be computed
    // unsigned.
    o.min = INT64_MIN;
    o.max = INT64_MAX;
    o.step = 3;
    // The distance from INT64_MIN is 18446744073709551612, which is a multiple of 3; the next
    // value leaves remainder 1 and is refused.
    EXPECT_TRUE(mod_option_validate(o, "9223372036854775804", nullptr));  // no overflow in v - min
    EXPECT_FALSE(mod_option_validate(o, "9223372036854775805", nullptr));
}
