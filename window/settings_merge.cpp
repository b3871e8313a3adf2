// The in-place rewrite of an existing config.ini.
#include "window/settings_merge.h"
#include "platform/text_lines.h"
#include <cstring>
#include <strings.h>

namespace {

struct Line {
    std::string text;
    std::string key;  // empty for any line that is not "key = value"
    std::string end;  // its own line end; empty for a new line or a last line without one
};

struct Section {
    std::string name;  // empty before the first section
    std::vector<Line> lines;
};

std::string trimmed(const std::string& s) {
    size_t a = s.find_first_not_of(" \t\r"), b = s.find_last_not_of(" \t\r");
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

bool same(const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) == 0; }

// Splits ini text into sections; every line is kept, in order.
std::vector<Section> parse(const std::string& text) {
    std::vector<Section> out(1);
    for (const PlatTextLine& l : plat_text_lines(text)) {
        const std::string& line = l.text;
        std::string t = trimmed(line);
        if (!t.empty() && t[0] == '[') {
            size_t close = t.find(']');
            out.push_back(Section{t.substr(1, close == std::string::npos ? std::string::npos : close - 1), {}});
            out.back().lines.push_back({line, "", l.end});
        } else if (!t.empty() && t[0] != '#' && t[0] != ';' && t.find('=') != std::string::npos) {
            out.back().lines.push_back({line, trimmed(t.substr(0, t.find('='))), l.end});
        } else {
            out.back().lines.push_back({line, "", l.end});
        }
    }
    return out;
}

const Section* find_section(const std::vector<Section>& list, const std::string& name) {
    for (const Section& s : list)
        if (same(s.name, name)) return &s;
    return nullptr;
}

const Line* find_key(const Section* s, const std::string& key) {
    if (s)
        for (const Line& l : s->lines)
            if (!l.key.empty() && same(l.key, key)) return &l;
    return nullptr;
}

}  // namespace

std::vector<std::string> cyc_settings_lines(const std::string& text, std::string* line_end) {
    std::vector<std::string> lines;
    for (PlatTextLine& l : plat_text_lines(text)) lines.push_back(std::move(l.text));
    if (line_end) *line_end = plat_text_line_end(text);
    return lines;
}

std::string cyc_settings_unmarked(const std::string& line) { return line.substr(plat_text_mark_length(line)); }

bool cyc_settings_text_unusable(const std::string& text) { return plat_text_unusable(text); }

std::string cyc_settings_merge(const std::string& marked, const std::string& owned) {
    // A byte-order mark only at the file's start: it stays there, and a
    // first-line section behind it is a section.
    const size_t mark = plat_text_mark_length(marked);
    const std::string existing = marked.substr(mark);
    const std::string eol = plat_text_line_end(existing);
    const std::vector<Section> mine = parse(owned), theirs = parse(existing);
    if (existing.find_first_not_of(" \t\r\n") == std::string::npos) return owned;  // nothing of the user's to keep
    std::string out = marked.substr(0, mark);
    for (const Section& s : theirs) {
        const Section* own = find_section(mine, s.name);
        for (const Line& l : s.lines) {
            const Line* now = l.key.empty() ? nullptr : find_key(own, l.key);
            out += (now ? now->text : l.text) + (l.end.empty() ? eol : l.end);
        }
        if (!own || s.name.empty()) continue;
        for (const Line& l : own->lines)
            if (!l.key.empty() && !find_key(&s, l.key)) out += l.text + eol;
    }
    for (const Section& s : mine) {
        if (s.name.empty() || find_section(theirs, s.name)) continue;
        for (const Line& l : s.lines) out += l.text + eol;
    }
    return out;
}
