#include "window/settings_merge.h"
#include <strings.h>
#include <vector>

namespace {

struct Line {
    std::string text;
    std::string key;  // empty for a comment or blank line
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

// Splits ini text into sections, dropping lines of no kind.
std::vector<Section> parse(const std::string& text) {
    std::vector<Section> out(1);
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? text.size() : end + 1;
        std::string t = trimmed(line);
        if (t.empty() || t[0] == '#' || t[0] == ';') {
            out.back().lines.push_back({line, ""});
        } else if (t[0] == '[') {
            size_t close = t.find(']');
            out.push_back(Section{t.substr(1, close == std::string::npos ? std::string::npos : close - 1), {}});
            out.back().lines.push_back({line, ""});
        } else if (t.find('=') != std::string::npos) {
            out.back().lines.push_back({line, trimmed(t.substr(0, t.find('=')))});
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

std::string cyc_settings_merge(const std::string& existing, const std::string& owned) {
    const std::vector<Section> mine = parse(owned), theirs = parse(existing);
    if (theirs.size() == 1) return owned;  // no section of the user's to keep
    std::string out;
    for (const Section& s : theirs) {
        const Section* own = find_section(mine, s.name);
        for (const Line& l : s.lines) {
            const Line* now = l.key.empty() ? nullptr : find_key(own, l.key);
            out += (now ? now->text : l.text) + "\n";
        }
        if (!own || s.name.empty()) continue;
        for (const Line& l : own->lines)
            if (!l.key.empty() && !find_key(&s, l.key)) out += l.text + "\n";
    }
    for (const Section& s : mine) {
        if (s.name.empty() || find_section(theirs, s.name)) continue;
        for (const Line& l : s.lines) out += l.text + "\n";
    }
    return out;
}
