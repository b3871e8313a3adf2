// INI key setter and text helpers.
#include "launcher/binds/ini_set.h"
#include "launcher/file_write.h"
#include "platform/fs.h"
#include "platform/text_lines.h"
#include <cerrno>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

FILE* qui_file_open_text(const char* path) { return plat_open_regular_capped(path, QUI_TEXT_FILE_MAX); }

char* qui_file_read_all(const char* path, size_t* count) {
    if (count) *count = 0;
    return path ? plat_read_regular(path, (size_t)QUI_TEXT_FILE_MAX, count) : nullptr;
}

char* qui_trim(char* text) {
    while (*text == ' ' || *text == '\t') text++;
    size_t n = strlen(text);
    while (n && (text[n - 1] == '\t' || text[n - 1] == '\n' || text[n - 1] == '\r' || text[n - 1] == ' ')) n--;
    text[n] = 0;
    return text;
}

char* qui_genesis_trim(char* text) { return qui_trim(text); }

char* qui_trim_space(char* text) {
    while (*text && isspace((unsigned char)*text)) text++;
    size_t n = strlen(text);
    while (n && isspace((unsigned char)text[n - 1])) n--;
    text[n] = 0;
    return text;
}

void qui_trim_inplace(char* text) {
    char* start = qui_trim_space(text);
    if (start != text) memmove(text, start, strlen(start) + 1);
}

bool qui_text_equal_ci(const char* text, size_t length, const char* name) {
    if (strlen(name) != length) return false;
    for (size_t i = 0; i < length; i++)
        if (tolower((unsigned char)text[i]) != tolower((unsigned char)name[i])) return false;
    return true;
}

bool qui_str_equal_ci(const char* a, const char* b) { return qui_text_equal_ci(a, strlen(a), b); }

// ---- qui_ini_set ----

static size_t skip_blanks(const std::string& s, size_t i) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) i++;
    return i;
}

static bool is_section_line(const std::string& line) {
    size_t i = skip_blanks(line, 0);
    return i < line.size() && line[i] == '[';
}

static bool section_is(const std::string& line, const std::string& name) {
    size_t i = skip_blanks(line, 0);
    if (i >= line.size() || line[i] != '[') return false;
    size_t end = line.find(']', i + 1);
    if (end == std::string::npos) end = line.size();
    return qui_text_equal_ci(line.data() + i + 1, end - i - 1, name.c_str());
}

// The key at i (ignoring case), optional blanks, then "=".
static bool key_at(const std::string& line, size_t i, const std::string& key) {
    if (line.size() - i < key.size() || !qui_text_equal_ci(line.data() + i, key.size(), key.c_str()))
        return false;
    size_t j = skip_blanks(line, i + key.size());
    return j < line.size() && line[j] == '=';
}

static bool is_key_line(const std::string& line, const std::string& key) {
    size_t i = skip_blanks(line, 0);
    if (i < line.size() && line[i] == '#') return false;
    return key_at(line, i, key);
}

static bool is_commented_key_line(const std::string& line, const std::string& key) {
    size_t i = skip_blanks(line, 0);
    if (i >= line.size() || line[i] != '#') return false;
    return key_at(line, skip_blanks(line, i + 1), key);
}

static bool has_content(const std::string& line) { return skip_blanks(line, 0) < line.size(); }

// A CR or LF inside a text would start a line or section of its own.
static std::string one_line(const char* text) {
    std::string s = text ? text : "";
    for (char& c : s)
        if (c == '\r' || c == '\n') c = ' ';
    return s;
}

static std::string g_refusal;  // why the last write was refused; empty after one that worked

const char* qui_ini_refusal() { return g_refusal.empty() ? nullptr : g_refusal.c_str(); }

// Notes why path was left alone (errno, EILSEQ for no usable text); false.
static bool refuse(const char* path) {
    const int error = errno;
    const char* slash = strrchr(path, '/');
    g_refusal = std::string(slash ? slash + 1 : path) + ": " +
                (error == EILSEQ ? "not a text file" : plat_error_text(error)) + "; left as it is";
    errno = error;
    return false;
}

bool qui_ini_set(const char* path, const char* section, const char* key, const char* value) {
    if (!path || !section || !key) {
        errno = EINVAL;
        return false;
    }
    size_t n = 0;
    char* data = qui_file_read_all(path, &n);
    // A file that exists but cannot be read, or holds no text the window
    // could read either (UTF-16, binary), is left alone: rewriting it would
    // drop or garble every line it holds.
    if (!data && errno != ENOENT) return refuse(path);
    const std::string whole(data ? data : "", data ? n : 0);
    free(data);
    if (plat_text_unusable(whole)) {
        errno = EILSEQ;
        return refuse(path);
    }
    // The window's own splitter: every line keeps its line end, new lines
    // take the file's first one. A byte-order mark stays at the start and
    // hides no first-line section.
    const size_t mark = plat_text_mark_length(whole);
    const std::string text = whole.substr(mark);
    std::vector<PlatTextLine> lines = plat_text_lines(text);
    const std::string eol = plat_text_line_end(text);

    std::string sec = one_line(section), k = one_line(key);
    char built[768];
    snprintf(built, sizeof built, "%s = %s", k.c_str(), one_line(value).c_str());
    const PlatTextLine line = {built, ""};

    // Every copy of the key, in every copy of the section, takes the value,
    // as the window's merge does: the readers take the last one.
    size_t head = lines.size(), end = lines.size();
    bool changed = false;
    for (size_t i = 0; i < lines.size(); i++) {
        if (!section_is(lines[i].text, sec)) continue;
        size_t stop = i + 1;
        while (stop < lines.size() && !is_section_line(lines[stop].text)) stop++;
        if (head == lines.size()) {
            head = i;
            end = stop;
        }
        for (size_t j = i + 1; j < stop; j++)
            if (is_key_line(lines[j].text, k)) {
                lines[j].text = line.text;
                changed = true;
            }
        i = stop - 1;
    }
    if (head == lines.size()) {
        if (!lines.empty() && !lines.back().text.empty()) {
            // After a last line ending in a lone CR, a blank line ending in
            // LF would read as that line's CRLF: it ends the same way.
            const std::string& before = lines.back().end;
            lines.push_back({"", before == "\r" ? before : ""});
        }
        lines.push_back({"[" + sec + "]", ""});
        lines.push_back(line);
    } else if (!changed) {
        size_t hit = end;
        for (size_t i = head + 1; i < end && hit == end; i++)
            if (is_commented_key_line(lines[i].text, k)) hit = i;
        if (hit != end) {
            lines[hit].text = line.text;
        } else {
            size_t at = head + 1;
            for (size_t i = head + 1; i < end; i++)
                if (has_content(lines[i].text)) at = i + 1;
            lines.insert(lines.begin() + (long)at, line);
        }
    }
    std::string out = whole.substr(0, mark);
    for (const PlatTextLine& l : lines) out += l.text + (l.end.empty() ? eol : l.end);
    // A text past the readers' cap would be refused from then on.
    if (out.size() > (size_t)QUI_TEXT_FILE_MAX) {
        errno = EFBIG;
        return refuse(path);
    }
    if (!qui_file_write_atomic(path, out)) return refuse(path);
    g_refusal.clear();
    return true;
}
