// Binding-file line scanner.
#include "launcher/binds/ini_scan.h"
#include "launcher/binds/ini_set.h"
#include "platform/text_lines.h"
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// Reads a whole file, splits it into lines and hands each to a callback as a zero-terminated
// piece; a second scanner on top turns the pieces into sections and key = value pairs. The
// callbacks get pointers into a reused buffer, so they may alter the text but must copy what they
// keep.
bool qui_text_lines_each(const char* path, size_t piece, const std::function<void(char* line)>& each) {
    size_t n = 0;
    char* data = path && piece > 1 ? qui_file_read_all(path, &n) : nullptr;
    if (!data) return false;
    // Built from the length, so a zero byte does not cut the text short before the check.
    const std::string whole(data, n);
    free(data);
    if (plat_text_unusable(whole)) return false;
    const std::string text = whole.substr(plat_text_mark_length(whole));  // a mark only at the file's start
    std::vector<char> buffer(piece);
    for (const PlatTextLine& line : plat_text_lines(text)) {
        size_t at = 0;
        // Runs at least once, so an empty line is still handed over. With piece 256, a line of 600
        // characters comes as 255, 255 and 90.
        do {
            size_t take = std::min(piece - 1, line.text.size() - at);
            memcpy(buffer.data(), line.text.data() + at, take);
            buffer[take] = 0;
            each(buffer.data());
            at += take;
        } while (at < line.text.size());
    }
    return true;
}

bool qui_ini_scan(const char* path, const std::function<void(const char* section)>& on_section,
                  const std::function<void(const char* key, const char* value)>& on_pair) {
    return qui_text_lines_each(path, 256, [&](char* piece) {
        char* line = qui_trim_space(piece);
        if (!*line || *line == '#' || *line == ';') return;
        if (*line == '[') {
            char* end = strchr(line + 1, ']');
            if (end) *end = 0;
            on_section(line + 1);
            return;
        }
        // The first "=" splits the line, so a value may hold further ones.
        char* eq = strchr(line, '=');
        if (!eq) return;
        *eq = 0;
        char* key = qui_trim_space(line);
        for (char* p = key; *p; p++) *p = (char)tolower((unsigned char)*p);
        on_pair(key, qui_trim_space(eq + 1));
    });
}
