// Genesis input sections of settings.ini.
#include "launcher/binds/genesis_input.h"
#include "launcher/binds/ini_set.h"
#include "launcher/file_write.h"
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// Holds the key and pad bindings of four players in one global and moves them to and from a
// settings file with one section per player. The getters and setters load the file on first use;
// from then on a getter answers from memory, whatever path it is given. Each setter changes memory
// and rewrites that player's section at once, so there is no separate save step. Reading overlays
// what the file names on the defaults, while writing edits the file's lines in place. Players
// count from 0 in the code and from 1 in the file.
GenesisInput qui_genesis_input;

namespace {

const char* const kButtons[12] = {"Up", "Down", "Left", "Right", "A", "B", "C", "Start", "X", "Y", "Z", "Mode"};
// Columns follow kButtons. Only players 0 and 1 have default keys; the pad defaults below serve
// all four.
const int32_t kKeys[2][12] = {{82, 81, 80, 79, 29, 27, 6, 40, 4, 22, 7, 42}, {12, 14, 13, 15, 17, 16, 54, 229, 24, 18, 19, 56}};
const int32_t kPadButtons[12] = {11, 12, 13, 14, 1, 0, 2, 6, 3, 9, 10, 4};

bool in_range(int player, int button) { return player >= 0 && player < 4 && button >= 0 && button < 12; }

void ensure_loaded(const char* path) {
    if (!qui_genesis_input.loaded) qui_genesis_input_load(path);
}

// Index of the first character that is no space or tab, or size() when there is none. Callers rely
// on size() being a valid position for compare and for operator[], which gives a zero character
// there.
size_t blanks(const std::string& s, size_t from = 0) {
    size_t p = s.find_first_not_of(" \t", from);
    return p == std::string::npos ? s.size() : p;
}

// The line (after blanks) begins with key and goes on with blanks and "=".
bool is_key_line(const std::string& line, const std::string& key) {
    size_t p = blanks(line);
    if (line.compare(p, key.size(), key) != 0) return false;
    size_t q = blanks(line, p + key.size());
    return q < line.size() && line[q] == '=';
}

// The text that qui_genesis_input_read parses back: {1, 5, 0} gives "button:5" and {2, 3, -1}
// gives "axis:3:-". A kind other than 1 or 2 is saved as "none".
std::string pad_field(const GenesisPadBinding& b) {
    char text[32];
    if (b.kind == 1) snprintf(text, sizeof text, "button:%d", b.number);
    else if (b.kind == 2) snprintf(text, sizeof text, "axis:%d:%c", b.number, b.sign < 0 ? '-' : '+');
    else snprintf(text, sizeof text, "none");
    return text;
}

}  // namespace

int qui_genesis_button_index(const char* name) {
    // The name test in the loop condition makes a null name return -1.
    for (int i = 0; name && i < 12; i++)
        if (strcmp(name, kButtons[i]) == 0) return i;
    return -1;
}

void qui_genesis_input_defaults(int player) {
    if (player < 0 || player > 3) return;
    for (int b = 0; b < 12; b++) {
        qui_genesis_input.keys[player][b] = player < 2 ? kKeys[player][b] : 0;
        qui_genesis_input.pads[player][b] = {1, kPadButtons[b], 0};
    }
}

void qui_genesis_input_read(const char* path) {
    FILE* f = path ? qui_file_open_text(path) : nullptr;
    if (!f) return;
    char buf[512];
    int player = -1;
    while (fgets(buf, sizeof buf, f)) {
        char* s = qui_genesis_trim(buf);
        if (!*s || *s == '#' || *s == ';') continue;
        if (*s == '[') {
            char* end = strchr(s, ']');
            if (!end) continue;
            *end = 0;
            // A section of another name leaves -1, so its lines are not taken for the previous
            // player's.
            player = -1;
            for (int p = 0; p < 4; p++) {
                char name[16];
                snprintf(name, sizeof name, "input.p%d", p + 1);
                if (strcmp(s + 1, name) == 0) player = p;
            }
            continue;
        }
        char* eq = strchr(s, '=');
        if (player < 0 || !eq) continue;
        *eq = 0;
        char* key = qui_genesis_trim(s);
        char* value = qui_genesis_trim(eq + 1);
        if (strncmp(key, "key.", 4) == 0) {
            int b = qui_genesis_button_index(key + 4);
            if (b >= 0) qui_genesis_input.keys[player][b] = atoi(value);
        } else if (strncmp(key, "pad.", 4) == 0) {
            int b = qui_genesis_button_index(key + 4);
            if (b < 0) continue;
            GenesisPadBinding& pb = qui_genesis_input.pads[player][b];
            // Cleared first, so "none" or a text of unknown form unbinds the button instead of
            // leaving its default.
            pb = {0, 0, 0};
            if (strncmp(value, "button:", 7) == 0) pb = {1, atoi(value + 7), 0};
            else if (strncmp(value, "axis:", 5) == 0) {
                // The prefix guarantees a colon. "axis:2:-" ends in '-', giving -1; in "axis:2"
                // the last colon is the one before the number, so the sign becomes 1.
                const char* last = strrchr(value, ':');
                pb = {2, atoi(value + 5), last[1] == '-' ? -1 : 1};
            }
        }
    }
    fclose(f);
}

void qui_genesis_input_load(const char* path) {
    // Defaults come first because the read only changes rows the file names.
    for (int p = 0; p < 4; p++) qui_genesis_input_defaults(p);
    qui_genesis_input_read(path);
    // Set even when the file could not be opened, so the defaults then stand and later calls do
    // not try again.
    qui_genesis_input.loaded = 1;
}

void qui_genesis_input_write(const char* path, int player) {
    if (!path || player < 0 || player > 3) return;
    std::vector<std::string> lines;
    FILE* f = qui_file_open_text(path);
    if (!f && errno != ENOENT) return;  // a file it cannot read keeps every line
    if (f) {
        char buf[512];
        while (fgets(buf, sizeof buf, f)) {
            std::string l = buf;
            while (!l.empty() && (l.back() == '\n' || l.back() == '\r')) l.pop_back();
            lines.push_back(l);
        }
        fclose(f);
    }
    char header[32];
    snprintf(header, sizeof header, "[input.p%d]", player + 1);
    std::vector<std::pair<std::string, std::string>> wanted;  // key, whole line
    for (int b = 0; b < 12; b++)
        wanted.push_back({std::string("key.") + kButtons[b],
                          std::string("key.") + kButtons[b] + " = " + std::to_string(qui_genesis_input.keys[player][b])});
    for (int b = 0; b < 12; b++)
        wanted.push_back({std::string("pad.") + kButtons[b],
                          std::string("pad.") + kButtons[b] + " = " + pad_field(qui_genesis_input.pads[player][b])});
    // lines.size() stands for "section not found" until the search below hits the header.
    size_t start = lines.size();
    for (size_t i = 0; i < lines.size(); i++)
        if (lines[i].compare(blanks(lines[i]), strlen(header), header) == 0) {
            start = i;
            break;
        }
    if (start == lines.size()) {
        // One blank line parts the new section from the text before it, unless the file is empty
        // or already ends in a blank line.
        if (!lines.empty() && !lines.back().empty()) lines.push_back("");
        lines.push_back(header);
        for (const auto& w : wanted) lines.push_back(w.second);
    } else {
        for (const auto& w : wanted) {
            // Found anew for each wanted line, since an insertion moves the section's end. A blank
            // line yields the zero character here and so does not end the section.
            size_t end = start + 1;
            while (end < lines.size() && lines[end][blanks(lines[end])] != '[') end++;
            bool replaced = false;
            for (size_t i = start + 1; i < end && !replaced; i++)
                if (is_key_line(lines[i], w.first)) {
                    lines[i] = w.second;
                    replaced = true;
                }
            if (replaced) continue;
            // A missing line goes after the section's last non-blank line, keeping the blank lines
            // before the next section. With the header at 10, text at 11 and 12 and a blank at 13,
            // it is inserted at 13.
            size_t at = start + 1;
            for (size_t i = start + 1; i < end; i++)
                if (blanks(lines[i]) < lines[i].size()) at = i + 1;
            lines.insert(lines.begin() + (long)at, w.second);
        }
    }
    std::string out;
    for (const std::string& l : lines) out += l + "\n";
    qui_file_write_atomic(path, out);
}

int qui_genesis_key_get(const char* path, int player, int button) {
    if (!in_range(player, button)) return 0;
    ensure_loaded(path);
    return qui_genesis_input.keys[player][button];
}

void qui_genesis_pad_get(const char* path, int player, int button, int* kind, int* number, int* sign) {
    GenesisPadBinding b{0, 0, 0};
    if (in_range(player, button)) {
        ensure_loaded(path);
        b = qui_genesis_input.pads[player][button];
    }
    // The caller may pass null for parts it does not want; an invalid player or button reports 0
    // for all three.
    if (kind) *kind = b.kind;
    if (number) *number = b.number;
    if (sign) *sign = b.sign;
}

void qui_genesis_key_set(const char* path, int player, int button, int code) {
    if (!in_range(player, button)) return;
    // The whole section gets written, so the player's other bindings must be in memory first; from
    // the zeroed global they would be saved as 0 and "none".
    ensure_loaded(path);
    qui_genesis_input.keys[player][button] = code;
    qui_genesis_input_write(path, player);
}

void qui_genesis_pad_set(const char* path, int player, int button, int kind, int number, int sign) {
    if (!in_range(player, button)) return;
    ensure_loaded(path);
    // The sign is normalised: an axis stores -1 for a negative value and 1 otherwise, so 0 becomes
    // 1. Other kinds store 0.
    qui_genesis_input.pads[player][button] = {kind, number, kind == 2 ? (sign < 0 ? -1 : 1) : 0};
    qui_genesis_input_write(path, player);
}

void qui_genesis_input_reset_player(const char* path, int player) {
    if (player < 0 || player > 3) return;
    ensure_loaded(path);
    qui_genesis_input_defaults(player);
    qui_genesis_input_write(path, player);
}
