// Binding-file line scanner.
#include "launcher/binds/ini_scan.h"
#include "launcher/binds/ini_set.h"
#include <cctype>
#include <cstdio>
#include <cstring>

bool qui_ini_scan(const char* path, const std::function<void(const char* section)>& on_section,
                  const std::function<void(const char* key, const char* value)>& on_pair) {
    FILE* f = path ? qui_file_open_text(path) : nullptr;
    if (!f) return false;
    char piece[256];
    while (fgets(piece, sizeof piece, f)) {
        char* line = qui_trim_space(piece);
        if (!*line || *line == '#' || *line == ';') continue;
        if (*line == '[') {
            char* end = strchr(line + 1, ']');
            if (end) *end = 0;
            on_section(line + 1);
            continue;
        }
        char* eq = strchr(line, '=');
        if (!eq) continue;
        *eq = 0;
        char* key = qui_trim_space(line);
        for (char* p = key; *p; p++) *p = (char)tolower((unsigned char)*p);
        on_pair(key, qui_trim_space(eq + 1));
    }
    fclose(f);
    return true;
}
