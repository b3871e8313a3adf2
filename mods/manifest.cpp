// The manifest.toml parser: line reading, tables and keys, then validation.
#include "mods/manifest.h"
#include "mods/text.h"
#include "platform/fs.h"
#include <cstdlib>
#include <sstream>

namespace {

// The table that key lines are stored into. Parsing begins at TABLE_TOP and start_table moves it
// on at each [[...]] header. No header leads back to TABLE_TOP, so the package's own keys must
// come before the first one.
enum Table { TABLE_TOP, TABLE_TARGET, TABLE_FEATURE, TABLE_OPTION, TABLE_CHOICE, TABLE_PLUGIN, TABLE_EXTERNAL_ROM, TABLE_HD_PACK };

// A plugin is held here until its table ends, because the feature it belongs to is itself one of
// its keys and the keys may come in any order.
struct PendingPlugin {
    std::string feature, id, when_option, when_value;
};

// State carried from line to line. The package belongs to the caller and is filled in place.
struct Parser {
    ModPackage* package = nullptr;
    Table table = TABLE_TOP;
    PendingPlugin plugin;
};

// Moves the pending plugin into its feature. It runs when a plugin table ends, at the next header
// or at the end of the input, and searches only the features read so far, so a plugin must come
// after its feature in the manifest.
bool plugin_finish(Parser& p, std::string* error) {
    PendingPlugin& pl = p.plugin;
    // A [[plugin]] table that set nothing is dropped without an error.
    if (pl.feature.empty() && pl.id.empty() && pl.when_option.empty() && pl.when_value.empty()) return true;
    ModFeature* feature = nullptr;
    for (ModFeature& f : p.package->features)
        if (f.id == pl.feature) {
            feature = &f;
            break;
        }
    if (!feature || !mod_id_valid(pl.id)) return mod_fail(error, "plugin has an invalid feature or id");
    // Both fields or neither. Whether the option exists and takes that value is left to validate,
    // since options may still follow.
    if (pl.when_option.empty() != pl.when_value.empty())
        return mod_fail(error, "plugin condition requires both when_option and when_value");
    feature->plugins.push_back({pl.id, pl.when_option, pl.when_value});
    pl = PendingPlugin{};
    return true;
}

// Appends an empty element for the new table and selects it. set_key then writes to the last
// element of the matching list, so that list must not be empty once its table is selected.
bool start_table(Parser& p, const std::string& name, std::string* error) {
    ModPackage& pkg = *p.package;
    if (name == "target") {
        pkg.targets.emplace_back();
        p.table = TABLE_TARGET;
    } else if (name == "feature") {
        pkg.features.emplace_back();
        p.table = TABLE_FEATURE;
    } else if (name == "option") {
        pkg.options.emplace_back();
        p.table = TABLE_OPTION;
    } else if (name == "option.choice") {
        // A choice joins the latest option, even if other tables stand between them. Without this
        // test back() would be called on an empty list.
        if (pkg.options.empty()) return mod_fail(error, "option.choice appears before option");
        pkg.options.back().choices.emplace_back();
        p.table = TABLE_CHOICE;
    } else if (name == "plugin") {
        // Nothing is added to the package yet; plugin_finish does that. The caller must have
        // finished an earlier pending plugin, since this overwrites it.
        p.plugin = PendingPlugin{};
        p.table = TABLE_PLUGIN;
    } else if (name == "external_rom") {
        pkg.external_roms.emplace_back();
        p.table = TABLE_EXTERNAL_ROM;
    } else if (name == "hd_pack") {
        pkg.hd_packs.emplace_back();
        p.table = TABLE_HD_PACK;
    } else {
        return mod_fail(error, "unsupported manifest section [[" + name + "]]");
    }
    return true;
}

bool set_bool(const std::string& v, bool* field) { return mod_value_bool(v, field); }
bool set_int(const std::string& v, int64_t* field) { return mod_value_int(v, field); }

// One key of the current table; false for an unknown key or a value of the
// wrong form.
bool set_key(Parser& p, const std::string& key, const std::string& v) {
    ModPackage& pkg = *p.package;
    switch (p.table) {
    case TABLE_TOP: {
        if (key == "format_version") {
            int64_t n;
            if (!mod_value_int(v, &n) || n != 1) return false;
            pkg.format_version = 1;
            return true;
        }
        if (key == "id") return mod_field_set_string(v, &pkg.id);
        if (key == "version") return mod_field_set_string(v, &pkg.version);
        if (key == "name") return mod_field_set_string(v, &pkg.name);
        if (key == "author") return mod_field_set_string(v, &pkg.author);
        if (key == "description") return mod_field_set_string(v, &pkg.description);
        if (key == "license") return mod_field_set_string(v, &pkg.license);
        std::string s;
        // These two keys are checked but not stored: resolver must be exactly "declarative", while
        // save_compatibility may be any string.
        if (key == "resolver") return mod_value_string(v, &s) && s == "declarative";
        if (key == "save_compatibility") return mod_value_string(v, &s);
        return false;
    }
    case TABLE_TARGET: {
        ModTarget& t = pkg.targets.back();
        if (key == "game_id") return mod_field_set_string(v, &t.game_id);
        if (key == "rom_crc32") return mod_field_set_string(v, &t.rom_crc32);
        return false;
    }
    case TABLE_FEATURE: {
        ModFeature& f = pkg.features.back();
        if (key == "id") return mod_field_set_string(v, &f.id);
        if (key == "name") return mod_field_set_string(v, &f.name);
        if (key == "description") return mod_field_set_string(v, &f.description);
        if (key == "group") return mod_field_set_string(v, &f.group);
        if (key == "exclusive_group") return mod_field_set_string(v, &f.exclusive_group);
        if (key == "migrate_from_option") return mod_field_set_string(v, &f.migrate_from_option);
        if (key == "exclusive_groups") return mod_value_string_array(v, &f.exclusive_groups);
        if (key == "requires") return mod_value_string_array(v, &f.requires_);
        if (key == "default_enabled") return set_bool(v, &f.default_enabled);
        if (key == "experimental") return set_bool(v, &f.experimental);
        if (key == "camera_controls") return set_bool(v, &f.camera_controls);
        return false;
    }
    case TABLE_OPTION: {
        ModOption& o = pkg.options.back();
        if (key == "feature") return mod_field_set_string(v, &o.feature);
        if (key == "id") return mod_field_set_string(v, &o.id);
        if (key == "label") return mod_field_set_string(v, &o.label);
        if (key == "description") return mod_field_set_string(v, &o.description);
        if (key == "group") return mod_field_set_string(v, &o.group);
        if (key == "type") {
            std::string s;
            if (!mod_value_string(v, &s)) return false;
            if (s == "boolean") o.type = MOD_OPTION_BOOLEAN;
            else if (s == "choice") o.type = MOD_OPTION_CHOICE;
            else if (s == "integer") o.type = MOD_OPTION_INTEGER;
            else return false;
            return true;
        }
        if (key == "default") {
            bool b;
            int64_t n;
            // The default is kept as text whatever its form, so 5 is stored as "5" and true as
            // "true". The option's type is not consulted, because its key may come later; validate
            // checks the two against each other once everything is read.
            if (mod_field_set_string(v, &o.default_)) return true;
            if (mod_value_bool(v, &b)) {
                o.default_ = b ? "true" : "false";
                return true;
            }
            if (mod_value_int(v, &n)) {
                o.default_ = std::to_string(n);
                return true;
            }
            return false;
        }
        if (key == "min") return set_int(v, &o.min);
        if (key == "max") return set_int(v, &o.max);
        if (key == "step") return set_int(v, &o.step);
        return false;
    }
    case TABLE_CHOICE: {
        // Both back() calls have an element: TABLE_CHOICE is selected only after a choice was
        // appended, and a new option would select another table.
        ModOptionChoice& c = pkg.options.back().choices.back();
        if (key == "value") return mod_field_set_string(v, &c.value);
        if (key == "label") return mod_field_set_string(v, &c.label);
        return false;
    }
    case TABLE_PLUGIN: {
        PendingPlugin& pl = p.plugin;
        if (key == "feature") return mod_field_set_string(v, &pl.feature);
        if (key == "id") return mod_field_set_string(v, &pl.id);
        if (key == "when_option") return mod_field_set_string(v, &pl.when_option);
        if (key == "when_value") return mod_field_set_string(v, &pl.when_value);
        return false;
    }
    case TABLE_EXTERNAL_ROM: {
        ModExternalRom& r = pkg.external_roms.back();
        if (key == "feature") return mod_field_set_string(v, &r.feature);
        if (key == "id") return mod_field_set_string(v, &r.id);
        if (key == "label") return mod_field_set_string(v, &r.label);
        if (key == "description") return mod_field_set_string(v, &r.description);
        if (key == "format") return mod_field_set_string(v, &r.format);
        if (key == "identity") return mod_field_set_string(v, &r.identity);
        if (key == "normalized_sha1") {
            std::string one;
            // One hash may be written as a plain string and becomes a list of one; otherwise the
            // value must be an array of strings.
            if (mod_value_string(v, &one)) {
                r.normalized_sha1 = {one};
                return true;
            }
            return mod_value_string_array(v, &r.normalized_sha1);
        }
        if (key == "size") {
            int64_t n;
            if (!mod_value_int(v, &n) || n <= 0) return false;
            r.size = n;
            return true;
        }
        if (key == "required") return set_bool(v, &r.required);
        if (key == "shared") return set_bool(v, &r.shared);
        return false;
    }
    case TABLE_HD_PACK: {
        ModHdPack& h = pkg.hd_packs.back();
        if (key == "feature") return mod_field_set_string(v, &h.feature);
        if (key == "directory") return mod_field_set_string(v, &h.directory);
        if (key == "patch") return mod_field_set_string(v, &h.patch);
        if (key == "patched_rom_crc32") return mod_field_set_string(v, &h.patched_rom_crc32);
        return false;
    }
    }
    return false;
}

// Null when no feature has the id. The pointer goes into the package's list and is invalid once
// that list grows.
const ModFeature* find_feature(const ModPackage& pkg, const std::string& id) {
    for (const ModFeature& f : pkg.features)
        if (f.id == id) return &f;
    return nullptr;
}

// Checks one feature by itself and against those before it. As validate calls it for each index in
// turn, every pair of ids is compared once, and the later of two duplicates fails.
bool feature_valid(const ModPackage& pkg, size_t index) {
    const ModFeature& f = pkg.features[index];
    if (!mod_id_valid(f.id) || f.name.empty()) return false;
    if (!f.exclusive_group.empty() && !mod_id_valid(f.exclusive_group)) return false;
    for (const std::string& g : f.exclusive_groups)
        if (!mod_id_valid(g)) return false;
    if (!mod_requires_valid(f.requires_)) return false;
    if (!f.migrate_from_option.empty() && mod_ref_split(f.migrate_from_option, 3).empty()) return false;
    for (size_t i = 0; i < index; i++)
        if (pkg.features[i].id == f.id) return false;
    return true;
}

// Unlike features, several entries may carry the same id, so that more than one feature can ask
// for the same ROM. The rule for that is at the end: both must be marked shared and agree in all
// but the feature.
bool external_rom_valid(const ModPackage& pkg, size_t index) {
    const ModExternalRom& r = pkg.external_roms[index];
    if (r.normalized_sha1.empty()) return false;
    for (size_t i = 0; i < r.normalized_sha1.size(); i++) {
        if (!mod_sha1_text_valid(r.normalized_sha1[i])) return false;
        // Each hash may be listed once.
        for (size_t j = 0; j < i; j++)
            if (r.normalized_sha1[j] == r.normalized_sha1[i]) return false;
    }
    if (!find_feature(pkg, r.feature) || !mod_id_valid(r.id)) return false;
    if (r.label.empty() || r.identity.empty() || r.size <= 0) return false;
    if (r.format != "raw" && r.format != "n64" && r.format != "nes") return false;
    for (size_t i = 0; i < index; i++) {
        const ModExternalRom& e = pkg.external_roms[i];
        if (e.id != r.id) continue;
        // Two shared entries that differ only in description are refused. The hash lists are
        // compared in order, so the same hashes in another order also count as different.
        bool same = e.shared && r.shared && e.label == r.label && e.description == r.description &&
                    e.format == r.format && e.identity == r.identity && e.size == r.size &&
                    e.normalized_sha1 == r.normalized_sha1 && e.required == r.required;
        if (!same) return false;
    }
    return true;
}

// A feature can own one HD pack at most; a second that names the same feature fails here.
bool hd_pack_valid(const ModPackage& pkg, size_t index) {
    const ModHdPack& h = pkg.hd_packs[index];
    if (!find_feature(pkg, h.feature) || !mod_rel_path_valid(h.directory)) return false;
    if (!h.patch.empty() && !mod_rel_path_valid(h.patch)) return false;
    // A patch needs the checksum of the patched ROM, and a checksum without a patch is refused
    // too.
    if (h.patch.empty() != h.patched_rom_crc32.empty()) return false;
    if (!h.patched_rom_crc32.empty() && !mod_crc32_text_valid(h.patched_rom_crc32)) return false;
    for (size_t i = 0; i < index; i++)
        if (pkg.hd_packs[i].feature == h.feature) return false;
    return true;
}

// Runs on the complete package and reports the first failure. The order matters: features come
// first, since the later checks look them up, and the plugin conditions come last, after the HD
// packs have added plugins and the options have been checked.
bool validate(ModPackage& pkg, std::string* error) {
    // set_key sees only keys that are present, so absent ones are caught here.
    if (pkg.format_version != 1 || !mod_id_valid(pkg.id) || pkg.version.empty() || pkg.name.empty() ||
        pkg.targets.empty() || pkg.features.empty())
        return mod_fail(error, "manifest is missing required package fields");
    for (const ModTarget& t : pkg.targets)
        if (t.game_id.empty() || !mod_crc32_text_valid(t.rom_crc32)) return mod_fail(error, "manifest has an invalid target");
    for (size_t i = 0; i < pkg.features.size(); i++)
        if (!feature_valid(pkg, i)) return mod_fail(error, "manifest has an invalid or duplicate feature");
    for (size_t i = 0; i < pkg.external_roms.size(); i++)
        if (!external_rom_valid(pkg, i)) return mod_fail(error, "manifest has an invalid external ROM resource");
    for (size_t i = 0; i < pkg.hd_packs.size(); i++) {
        if (!hd_pack_valid(pkg, i)) return mod_fail(error, "manifest has an invalid HD pack descriptor");
        // Each HD pack adds a built-in plugin to its feature. hd_pack_valid has just shown that
        // the feature exists and has no earlier pack, so the loop finds it and this adds the
        // plugin once per feature. Its two empty fields mean no condition, and the last loop skips
        // it.
        for (ModFeature& f : pkg.features)
            if (f.id == pkg.hd_packs[i].feature) {
                f.plugins.push_back({"corvane.hd-pack", "", ""});
                break;
            }
    }
    for (size_t i = 0; i < pkg.options.size(); i++) {
        const ModOption& o = pkg.options[i];
        std::string message;
        bool ok = find_feature(pkg, o.feature) && mod_id_valid(o.id) && !o.label.empty();
        // An option is identified by feature and id together, so two features may each have an
        // option "speed", but one feature may not have two.
        for (size_t j = 0; ok && j < i; j++) ok = !(pkg.options[j].feature == o.feature && pkg.options[j].id == o.id);
        // The default goes through the same check as a plugin's when_value. The message stays
        // empty if an earlier test failed, which selects the general error text below.
        ok = ok && mod_option_validate(o, o.default_, &message);
        if (!ok) return mod_fail(error, message.empty() ? "manifest has an invalid option" : message);
        if (o.type == MOD_OPTION_CHOICE && (o.choices.empty() || mod_choices_incomplete(o.choices)))
            return mod_fail(error, "choice option has no valid choices");
    }
    for (const ModFeature& f : pkg.features)
        for (const ModPluginRef& ref : f.plugins) {
            if (ref.when_option.empty()) continue;
            const ModOption* option = nullptr;
            // The option must belong to the plugin's own feature. A plugin of feature "a" with
            // when_option "speed" is not satisfied by an option "speed" of feature "b".
            for (const ModOption& o : pkg.options)
                if (o.feature == f.id && o.id == ref.when_option) {
                    option = &o;
                    break;
                }
            if (!option) return mod_fail(error, "plugin condition references unknown option '" + ref.when_option + "'");
            std::string message;
            // A value the option could not take would make a condition that can never hold, so it
            // is refused here.
            if (!mod_option_validate(*option, ref.when_value, &message))
                return mod_fail(error, message.empty() ? "plugin condition has an invalid option value" : message);
        }
    return true;
}

}  // namespace

// The longest manifest.toml read: far beyond any real one.
constexpr size_t kManifestFileMax = 1u << 20;

// Elements are appended to the package as lines are read, so it should come in empty, and after a
// false return it may be partly filled. Apart from a plugin's feature, references are checked only
// after the last line, so an option may stand before the feature it names.
bool mod_manifest_parse(const std::filesystem::path& path, ModPackage* package, std::string* error) {
    // A regular file of bounded length only: a FIFO or device in its place
    // must neither block the scan nor fill the memory.
    size_t size = 0;
    char* data = plat_read_regular(path.c_str(), kManifestFileMax, &size);
    if (!data) return mod_fail(error, "cannot open manifest: " + path.string());
    // The explicit size keeps any zero bytes in the data. The string has its own copy, so the
    // buffer can be freed at once and no later return has to do it.
    std::istringstream in(std::string(data, size));
    free(data);
    Parser p;
    p.package = package;
    std::string raw;
    // Blank and comment lines are counted too, so the number in an error matches the line in the
    // file.
    for (long line_no = 1; std::getline(in, raw); line_no++) {
        // Any line 1 that starts with one fails; say why rather than show it.
        if (line_no == 1 && raw.rfind("\xEF\xBB\xBF", 0) == 0)
            return mod_fail(error, "manifest.toml starts with a byte-order mark");
        // The comment goes first, so that blanks before it are trimmed as well and a line with
        // only a comment becomes empty.
        std::string line = mod_trim(mod_strip_comment(raw));
        if (line.empty()) continue;
        // At least four characters are needed for the two bracket pairs not to overlap and for the
        // length minus 4 not to wrap. "[[ target ]]" has 12 characters, so 8 are taken and trimmed
        // to "target".
        if (line.size() >= 4 && line.compare(0, 2, "[[") == 0 && line.compare(line.size() - 2, 2, "]]") == 0) {
            // The plugin must be stored while the state still says TABLE_PLUGIN, before
            // start_table selects another table or clears the pending one.
            if (p.table == TABLE_PLUGIN && !plugin_finish(p, error)) return false;
            if (!start_table(p, mod_trim(line.substr(2, line.size() - 4)), error)) return false;
            continue;
        }
        // The first equals sign splits the line, so later ones stay in the value: name = "a=b" has
        // the key name. A value ends with its line, so an array cannot continue on the next.
        size_t eq = line.find('=');
        if (eq == std::string::npos) return mod_fail(error, "invalid manifest line " + std::to_string(line_no));
        std::string key = mod_trim(line.substr(0, eq));
        if (!set_key(p, key, line.substr(eq + 1)))
            return mod_fail(error, "invalid or unsupported manifest field '" + key + "' on line " + std::to_string(line_no));
    }
    // A plugin table at the end of the file has no following header to finish it.
    if (p.table == TABLE_PLUGIN && !plugin_finish(p, error)) return false;
    return validate(*package, error);
}
