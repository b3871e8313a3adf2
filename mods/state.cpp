// The selection file state.toml: its writer and its lenient reader.
#include "mods/state.h"
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include "mods/catalog.h"
#include "mods/text.h"
#include "platform/fs.h"

namespace fs = std::filesystem;

// Loads the recorded selection into catalog.states and writes it back. Reading strips and trims
// each line, then feeds it to a small state machine that remembers the current table and its ids,
// so an id line has to come before the lines that depend on it. Writing builds the whole text from
// the maps and replaces the file only when its bytes would change. Both directions share
// catalog.states, which a read clears first.
std::string mod_toml_quote(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '"': out += "\\\""; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default: out += c; break;
        }
    }
    return out + "\"";
}

namespace {

// The table that key lines currently belong to. STATE_NONE holds until the first known header, so
// the top-level format_version line is ignored.
enum StateTable { STATE_NONE, STATE_PACKAGE, STATE_FEATURE, STATE_VALUES, STATE_RESOURCE };

struct StateReader {
    explicit StateReader(std::map<std::string, ModPackageState>& s) : states(s) {}
    std::map<std::string, ModPackageState>& states;
    StateTable table = STATE_NONE;
    std::string package, feature, resource;  // remembered ids; empty when none

    void key_line(const std::string& key, const std::string& value) {
        std::string s;
        bool b;
        switch (table) {
        case STATE_NONE: break;
        case STATE_PACKAGE:
            if (key == "id" && mod_value_string(value, &s)) {
                package = s;
                // Indexing alone creates the entry, so a package without a version line is still
                // recorded.
                states[package];
            } else if (key == "version" && !package.empty() && mod_value_string(value, &s)) {
                states[package].version = s;
            }
            break;
        case STATE_FEATURE:
            if (key == "package_id" && mod_value_string(value, &s)) {
                package = s;
                // A feature may name a package that had no [[package]] table; its entry is created
                // here.
                states[package];
            } else if (key == "id" && mod_value_string(value, &s)) {
                feature = s;
                // With id before package_id nothing is created yet, but the feature id is
                // remembered, so a later enabled line still finds both.
                if (!package.empty()) states[package].features[feature];
            } else if (key == "enabled" && !package.empty() && !feature.empty() && mod_value_bool(value, &b)) {
                ModFeatureState& f = states[package].features[feature];
                f.enabled = b;
                // Set only by a readable enabled line, which tells a recorded choice from an entry
                // that merely exists.
                f.stored = true;
            }
            break;
        case STATE_VALUES:
            // The values go to the feature of the table above; without both of its ids they are
            // dropped.
            if (!package.empty() && !feature.empty() && mod_value_string(value, &s))
                states[package].features[feature].values[key] = s;
            break;
        case STATE_RESOURCE:
            if (key == "package_id" && mod_value_string(value, &s)) {
                package = s;
                states[package];
            } else if (key == "id" && !package.empty() && mod_value_string(value, &s)) {
                // Unlike a feature id, a resource id that comes before package_id is not
                // remembered, and its path line is then ignored too.
                resource = s;
                // The path stays empty until a path line follows; state_text leaves out such an
                // entry.
                states[package].resources[resource];
            } else if (key == "path" && !package.empty() && !resource.empty() && mod_value_string(value, &s)) {
                states[package].resources[resource] = s;
            }
            break;
        }
    }

    void line(const std::string& text) {
        StateTable next = STATE_NONE;
        if (text == "[[package]]") next = STATE_PACKAGE;
        else if (text == "[[feature]]") next = STATE_FEATURE;
        else if (text == "[[resource]]") next = STATE_RESOURCE;
        if (next != STATE_NONE) {
            table = next;
            package.clear();
            // Forgetting the ids keeps a table that lacks its own id from changing the entry of
            // the table before it.
            feature.clear();
            resource.clear();
            return;
        }
        // No ids are cleared here, because this table continues the [[feature]] above it.
        if (text == "[feature.values]") {
            table = STATE_VALUES;
            return;
        }
        // Splits at the first '=', so a value may contain more of them: mode = "a=b" gives the key
        // mode and the value "a=b" with its quotes.
        size_t eq = text.find('=');
        if (eq == std::string::npos) return;
        key_line(mod_trim(text.substr(0, eq)), mod_trim(text.substr(eq + 1)));
    }
};

// Builds the text from the maps alone, so equal selections give equal bytes, which mod_state_write
// relies on for its comparison.
std::string state_text(const std::map<std::string, ModPackageState>& states) {
    std::string out = "format_version = 1\n";
    for (const auto& [id, pkg] : states)
        out += "\n[[package]]\nid = " + mod_toml_quote(id) + "\nversion = " + mod_toml_quote(pkg.version) + "\n";
    for (const auto& [id, pkg] : states) {
        for (const auto& [fid, f] : pkg.features) {
            out += "\n[[feature]]\npackage_id = " + mod_toml_quote(id) + "\nid = " + mod_toml_quote(fid) +
                   "\nenabled = " + (f.enabled ? "true" : "false") + "\n";
            if (!f.values.empty()) {
                // Must directly follow its own feature, since the reader attaches these values to
                // the last feature ids it saw.
                out += "\n[feature.values]\n";
                for (const auto& [key, value] : f.values) out += key + " = " + mod_toml_quote(value) + "\n";
            }
        }
        for (const auto& [rid, path] : pkg.resources) {
            if (path.empty()) continue;
            out += "\n[[resource]]\npackage_id = " + mod_toml_quote(id) + "\nid = " + mod_toml_quote(rid) +
                   "\npath = " + mod_toml_quote(path) + "\n";
        }
    }
    return out;
}

}  // namespace

// The longest state.toml read: far beyond any real selection.
constexpr size_t kStateFileMax = 4u << 20;

bool mod_state_read(ModCatalog& catalog, std::string* error) {
    catalog.states.clear();
    fs::path path = catalog.mods_root / "state.toml";
    // A regular file only, of bounded length: a FIFO or a device in its
    // place must neither block the run nor fill the memory.
    size_t size = 0;
    char* data = plat_read_regular(path.c_str(), kStateFileMax, &size);
    if (!data) {
        // No file means nothing was selected yet: success with empty states. Other failures also
        // leave the states empty, but are reported.
        if (errno == ENOENT) return true;
        return mod_fail(error, std::string("cannot read mod state: ") + plat_error_text(errno));
    }
    // The string copies the bytes with their explicit length, so the buffer can be freed before
    // parsing starts.
    std::istringstream in(std::string(data, size));
    free(data);
    StateReader reader(catalog.states);
    std::string raw;
    while (std::getline(in, raw)) {
        std::string line = mod_trim(mod_strip_comment(raw));
        if (!line.empty()) reader.line(line);
    }
    return true;
}

bool mod_state_write(ModCatalog& catalog, std::string* error) {
    fs::path path = catalog.mods_root / "state.toml";
    std::string text = state_text(catalog.states);
    // Written only when it changes, so a read-only install plays its
    // recorded selection; a missing file with nothing selected stays missing.
    size_t size = 0;
    if (char* now = plat_read_regular(path.c_str(), text.size(), &size)) {
        // The length counts as well as the bytes, so a file that is only a prefix of the new text
        // differs.
        const bool same = text.compare(0, std::string::npos, now, size) == 0;
        free(now);
        if (same) return true;
    } else if (errno == ENOENT && text == state_text({})) {
        std::error_code ec;
        // The link itself is examined, not its target: a dangling symlink also reads as ENOENT,
        // but is something in place and goes on to the write.
        if (fs::symlink_status(path, ec).type() == fs::file_type::not_found) return true;
    }
    std::error_code ec;
    // The result is not checked, since a folder that could not be made shows up as a failure of
    // the write below.
    fs::create_directories(catalog.mods_root, ec);
    // An exclusive temporary beside it, committed and renamed over it: when
    // anything fails the previous selection stays.
    if (!plat_write_file_atomic(path.c_str(), text.data(), text.size()))
        return mod_fail(error, std::string("cannot write mod state: ") + plat_error_text(errno));
    return true;
}
