// The built-in browser's rules: pattern test, entry order, folder listing,
// start folder and the confirm button. Paths are the system's narrow bytes.
#include "launcher/model.h"
#include "launcher/pages/picker.h"
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// Only the ASCII letters A to Z change. Bytes of multi-byte characters pass through untouched, and
// the result does not depend on the locale.
std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
    return s;
}

// The error_code overload keeps a denied or vanished path from throwing; it just counts as no
// folder. Links are followed.
bool is_dir(const std::string& path) {
    std::error_code ec;
    return !path.empty() && fs::is_directory(path, ec);
}

bool is_file(const std::string& path) {
    std::error_code ec;
    return !path.empty() && fs::is_regular_file(path, ec);
}

std::string current_folder() {
    std::error_code ec;
    fs::path p = fs::current_path(ec);
    return ec ? std::string() : p.string();
}

// Relative paths are taken from the process's current folder. The "." and ".." parts are then
// removed as text, without reading the disk: "/a/b/../c" becomes "/a/c". If the current folder
// cannot be read, the input comes back unchanged.
std::string full_path(const std::string& path) {
    std::error_code ec;
    fs::path p = fs::absolute(path, ec);
    return ec ? path : p.lexically_normal().string();
}

void set_error(QuiBuiltinPicker& st, const char* text) { snprintf(st.error, sizeof st.error, "%s", text); }

}  // namespace

// Cuts at the last slash and drops any slashes doubled before it: "/a//b" gives "/a", "/a" gives
// "/", and "a" gives "". A trailing slash counts as the last one, so "/a/" gives "/a"; strip it
// first to go up a level.
std::string qui_picker_parent(const std::string& path) {
    size_t end = path.find_last_of('/');
    if (end == std::string::npos) return "";
    while (end > 0 && path[end - 1] == '/') end--;
    return end == 0 ? "/" : path.substr(0, end);
}

// Only a star at the start is a wildcard: the rest of the pattern must then end the name, so
// "*.bin" accepts "DISC.BIN". Other patterns must equal the whole name, ignoring ASCII case. An
// empty list accepts everything.
bool qui_picker_filter_match(const char* name, const std::vector<std::string>& patterns) {
    if (patterns.empty()) return true;
    std::string base = name ? name : "";
    size_t slash = base.find_last_of("/\\");
    if (slash != std::string::npos) base = base.substr(slash + 1);
    base = lower(base);
    for (const std::string& raw : patterns) {
        std::string pat = lower(raw);
        // One catch-all pattern overrides the rest of the list, and here "*.*" also accepts names
        // without a dot.
        if (pat.empty() || pat == "*" || pat == "*.*") return true;
        if (pat[0] == '*' && pat.size() >= 2) {
            std::string tail = pat.substr(1);
            if (base.size() >= tail.size() && base.compare(base.size() - tail.size(), tail.size(), tail) == 0)
                return true;
        } else if (pat == base) {
            return true;
        }
    }
    return false;
}

// Folders come before files. Names that differ only in case have equal keys, so their order among
// themselves is not fixed.
bool qui_picker_entry_less(const QuiPickerEntry& a, const QuiPickerEntry& b) {
    if (a.folder != b.folder) return a.folder;
    return a.key < b.key;  // char_traits compares bytes unsigned; a prefix sorts first
}

// Returns false when the folder cannot be opened, with out left empty, or when reading breaks off
// midway, with the entries read so far kept and sorted. Kind 2 lists folders only, and patterns
// are not applied to folders.
bool qui_picker_list(const char* folder, int kind, const std::vector<std::string>& patterns,
                     std::vector<QuiPickerEntry>* out) {
    out->clear();
    std::error_code ec;
    // No skip_permission_denied: a folder that denies reading must say so.
    fs::directory_iterator it(folder ? folder : "", ec), end;
    if (ec) return false;
    bool ok = true;
    while (it != end) {
        const fs::directory_entry& e = *it;
        std::error_code sec;
        // The type from the listing; links are followed, unreadable ones skipped.
        fs::file_type type = e.symlink_status(sec).type();
        if (!sec && type == fs::file_type::symlink) type = e.status(sec).type();
        bool dir = type == fs::file_type::directory;
        // A link whose target is gone ends up as not_found and is dropped here.
        if (!sec && type != fs::file_type::not_found && type != fs::file_type::none) {
            std::string name = e.path().filename().string();
            if (dir || (kind != 2 && qui_picker_filter_match(name.c_str(), patterns))) {
                QuiPickerEntry entry;
                // The key must be made before name is moved from on the next line.
                entry.key = lower(name);
                entry.name = std::move(name);
                entry.path = e.path().string();
                entry.folder = dir;
                out->push_back(std::move(entry));
            }
        }
        // A failed increment also turns the iterator into the end iterator, so ec has to be
        // checked to tell a broken listing from a finished one.
        it.increment(ec);
        if (ec) {
            ok = false;
            break;
        }
    }
    std::sort(out->begin(), out->end(), qui_picker_entry_less);
    return ok;
}

// Tries the requested path, the current game, the folder of the image named in the environment,
// HOME and then the current folder. The first two may return the path of a file rather than of a
// folder.
std::string qui_picker_start_folder(const QuiModel* m, const QuiPickerRequest& request) {
    std::error_code ec;
    if (!request.start_path.empty()) {
        // symlink_status does not follow links, so a requested path that is itself a link is
        // passed over and the next choice is tried.
        fs::file_status s = fs::symlink_status(request.start_path, ec);
        if (!ec && fs::exists(s) && !fs::is_symlink(s)) return full_path(request.start_path);
    }
    if (m && m->game_path[0] && is_file(m->game_path)) return full_path(m->game_path);
    const char* image = getenv("VINTREL_APPIMAGE_PATH");
    if (image && image[0]) {
        // The path is made absolute first, because a bare file name has no slash and its parent
        // would be empty.
        std::string parent = qui_picker_parent(full_path(image));
        if (is_dir(parent)) return parent;
    }
    const char* home = getenv("HOME");
    if (home && home[0]) return home;
    return current_folder();
}

bool qui_picker_confirm(std::string* chosen) {
    QuiBuiltinPicker& st = qui_builtin_picker();
    if (!st.open) return false;
    if (st.kind == 2) {
        if (is_dir(st.folder)) {
            *chosen = st.folder;
            return true;
        }
        set_error(st, "Open an existing folder first.");
        return false;
    }
    if (st.kind == 1) {
        fs::path name = st.name;
        // A name ending in a slash, such as "saves/", has an empty filename part and is refused
        // like an empty field.
        if (name.filename().empty()) {
            set_error(st, "Type a file name to save as.");
            return false;
        }
        // With the folder "/home/u", the name "a.sav" becomes "/home/u/a.sav"; an absolute name
        // ignores the folder shown.
        fs::path target = name.is_relative() ? fs::path(st.folder) / name : name;
        fs::path parent = target.parent_path();
        if (parent.empty()) parent = st.folder;
        if (!is_dir(parent.string())) {
            set_error(st, "That folder does not exist.");
            return false;
        }
        std::error_code ec;
        bool exists = fs::exists(target, ec);
        // Replacing a file takes two presses: the first arms the flag and shows the message, the
        // second gets through here. The browser clears the flag when the name or folder changes,
        // so consent given for one file does not carry over to another.
        if (ec || !exists || st.overwrite_armed) {
            *chosen = target.string();
            return true;
        }
        st.overwrite_armed = true;
        set_error(st, "That file already exists. Press Overwrite to replace it.");
        return false;
    }
    // The name field can be typed into, so the pattern is tested again here even though the
    // listing was already filtered.
    if (is_file(st.name) && qui_picker_filter_match(st.name, st.patterns)) {
        *chosen = st.name;
        return true;
    }
    if (!st.filter_description.empty())
        snprintf(st.error, sizeof st.error, "Select an existing file matching: %s", st.filter_description.c_str());
    else
        set_error(st, "Select an existing file of the right type.");
    return false;
}
