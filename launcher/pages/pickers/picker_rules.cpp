// The built-in browser's rules: pattern test, entry order, folder listing,
// start folder and the confirm button. Paths are the system's narrow bytes.
#include "launcher/model.h"
#include "launcher/pages/pickers/picker.h"
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// ASCII letters only: "GAME.Bin" becomes "game.bin", while the bytes of a multi-byte character
// pass through unchanged.
std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
    return s;
}

// The error_code overload keeps a failed status from throwing; the answer is then false. Links are
// followed, here and in is_file.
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

// Made absolute against the working folder, then "." and ".." are folded as text without asking
// the disk: "/a/b/../c" becomes "/a/c". On failure the path comes back as given.
std::string full_path(const std::string& path) {
    std::error_code ec;
    fs::path p = fs::absolute(path, ec);
    return ec ? path : p.lexically_normal().string();
}

void set_error(QuiBuiltinPicker& st, const char* text) { snprintf(st.error, sizeof st.error, "%s", text); }

// A lower-cased name against lower-cased patterns (none: everything passes).
bool lowered_match(const std::string& name, const std::vector<std::string>& patterns) {
    if (patterns.empty()) return true;
    for (const std::string& pat : patterns) {
        if (pat.empty() || pat == "*" || pat == "*.*") return true;
        // Only a leading star is a wildcard. "*.bin" has a tail of 4, so "game.bin" is compared
        // from offset 4 with ".bin"; a later star would have to match literally.
        if (pat[0] == '*' && pat.size() >= 2) {
            size_t tail = pat.size() - 1;
            if (name.size() >= tail && name.compare(name.size() - tail, tail, pat, 1, tail) == 0) return true;
        } else if (pat == name) {
            return true;
        }
    }
    return false;
}

std::vector<std::string> lowered(const std::vector<std::string>& patterns) {
    std::vector<std::string> out;
    for (const std::string& p : patterns) out.push_back(lower(p));
    return out;
}

}  // namespace

// Repeated separators collapse: "/a//b" finds the slash at 3, steps back to 2 and gives "/a". "/b"
// stops at 0 and gives "/".
std::string qui_picker_parent(const std::string& path) {
    size_t end = path.find_last_of('/');
    if (end == std::string::npos) return "";
    while (end > 0 && path[end - 1] == '/') end--;
    return end == 0 ? "/" : path.substr(0, end);
}

// A null name counts as empty, which passes only with no patterns or a catch-all one.
bool qui_picker_filter_match(const char* name, const std::vector<std::string>& patterns) {
    std::string base = name ? name : "";
    size_t slash = base.find_last_of("/\\");
    if (slash != std::string::npos) base.erase(0, slash + 1);
    return lowered_match(lower(base), lowered(patterns));
}

bool qui_picker_entry_less(const QuiPickerEntry& a, const QuiPickerEntry& b) {
    // Names differing only in ASCII case have equal keys, and std::sort promises no order between
    // those.
    if (a.folder != b.folder) return a.folder;
    return a.key < b.key;  // char_traits compares bytes unsigned; a prefix sorts first
}

bool qui_picker_list(const char* folder, int kind, const std::vector<std::string>& patterns,
                     std::vector<QuiPickerEntry>* out) {
    // Entries are reused from the last listing (their strings keep their room).
    size_t count = 0;
    const std::vector<std::string> pats = lowered(patterns);
    std::error_code ec;
    // No skip_permission_denied: a folder that denies reading must say so.
    fs::directory_iterator it(folder ? folder : "", ec), end;
    // When the folder cannot be opened the loop is skipped, and the resize below empties the list.
    bool ok = !ec;
    std::string key;
    while (ok && it != end) {
        const fs::directory_entry& e = *it;
        const std::string& path = e.path().native();
        // The type from the listing where it has one; links are followed
        // and entries whose status cannot be read are skipped.
        std::error_code sec;
        bool dir = false, keep = true;
        // A link takes the type of its target; one whose target is gone is dropped.
        if (e.is_symlink(sec)) {
            fs::file_status st = e.status(sec);
            keep = !sec && fs::exists(st);
            dir = keep && fs::is_directory(st);
        } else {
            dir = !sec && e.is_directory(sec);
            keep = !sec;
        }
        size_t slash = path.find_last_of('/');
        // Points into the iterator's current entry, so the name and path must be copied before the
        // increment.
        const char* name = path.c_str() + (slash == std::string::npos ? 0 : slash + 1);
        key.assign(name);
        for (char& c : key)
            if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
        // Folders skip the patterns so that the user can still walk into them; kind 2 lists
        // nothing else.
        if (keep && (dir || (kind != 2 && lowered_match(key, pats)))) {
            if (count == out->size()) out->emplace_back();
            QuiPickerEntry& entry = (*out)[count++];
            // The swap hands over the finished key and takes the entry's old buffer for the next
            // round.
            entry.key.swap(key);
            entry.name.assign(name);
            entry.path.assign(path);
            entry.folder = dir;
        }
        it.increment(ec);
        if (ec) ok = false;
    }
    // Drops what is left of a longer earlier listing, so the sort sees current entries only.
    out->resize(count);
    std::sort(out->begin(), out->end(), qui_picker_entry_less);
    return ok;
}

std::string qui_picker_start_folder(const QuiModel* m, const QuiPickerRequest& request) {
    std::error_code ec;
    if (!request.start_path.empty()) {
        // symlink_status looks at the link itself, so a link is passed over even when its target
        // exists. The result may be a file; qui_file_pick splits that into folder and name.
        fs::file_status s = fs::symlink_status(request.start_path, ec);
        if (!ec && fs::exists(s) && !fs::is_symlink(s)) return full_path(request.start_path);
    }
    if (m && m->game_path[0] && is_file(m->game_path)) return full_path(m->game_path);
    const char* image = getenv("VINTREL_APPIMAGE_PATH");
    if (image && image[0]) {
        std::string parent = qui_picker_parent(full_path(image));
        if (is_dir(parent)) return parent;
    }
    const char* home = getenv("HOME");
    // Not tested here: qui_file_pick checks the folder and falls back to the working one.
    if (home && home[0]) return home;
    return current_folder();
}

// Only decides; the browser stays open and on_done is not called here. The output is written just
// when the result is true.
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
        // A name ending in a separator, such as "saves/", has no file name part and is refused.
        if (name.filename().empty()) {
            set_error(st, "Type a file name to save as.");
            return false;
        }
        // A typed "a.sav" in folder "/roms" becomes "/roms/a.sav"; an absolute name ignores the
        // open folder.
        fs::path target = name.is_relative() ? fs::path(st.folder) / name : name;
        fs::path parent = target.parent_path();
        if (parent.empty()) parent = st.folder;
        if (!is_dir(parent.string())) {
            set_error(st, "That folder does not exist.");
            return false;
        }
        std::error_code ec;
        bool exists = fs::exists(target, ec);
        // The first confirm on an existing file finds the flag clear and goes on to arm it; the
        // second finds it set and returns the path.
        if (ec || !exists || st.overwrite_armed) {
            *chosen = target.string();
            return true;
        }
        st.overwrite_armed = true;
        set_error(st, "That file already exists. Press Overwrite to replace it.");
        return false;
    }
    // The patterns are tested again because a typed name never went through the listing's filter.
    if (is_file(st.name) && qui_picker_filter_match(st.name, st.patterns)) {
        *chosen = st.name;
        return true;
    }
    std::error_code ec;
    // From here on only the message is chosen. Missing names, folders and pattern mismatches share
    // the text further down.
    fs::file_status kind = fs::status(st.name, ec);
    if (!ec && fs::exists(kind) && !fs::is_regular_file(kind) && !fs::is_directory(kind)) {  // a FIFO, device, socket
        set_error(st, "That file cannot be opened: not a regular file.");
        return false;
    }
    if (!st.filter_description.empty())
        snprintf(st.error, sizeof st.error, "Select an existing file matching: %s", st.filter_description.c_str());
    else
        set_error(st, "Select an existing file of the right type.");
    return false;
}
