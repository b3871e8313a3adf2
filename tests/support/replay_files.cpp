/*
 * Loads the replay segments of a folder into memory as text lines for tests to inspect.
 * replay_segments splits each file at its BEGIN line, and the ReplaySegment methods then search
 * the stored lines without reading the disk again.
 */
#include "support/replay_files.h"
#include "support/fixtures.h"
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <sstream>
#include <unistd.h>

std::string replay_read(const std::string& path) { return read_text_file(path); }

bool replay_exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

std::string ReplaySegment::field(const char* key) const {
    std::string prefix = std::string(key) + " ";
    for (const std::string& line : header)
        if (line.compare(0, prefix.size(), prefix) == 0) return line.substr(prefix.size());
    // A visible marker instead of an empty string, so a failed comparison names the key.
    return "<missing " + std::string(key) + ">";
}

int ReplaySegment::frames() const {
    return (int)std::count_if(body.begin(), body.end(), [](const std::string& l) { return l[0] == 'H'; });
}

std::vector<ReplaySegment> replay_segments(const std::string& folder) {
    std::vector<ReplaySegment> out;
    DIR* d = opendir(folder.c_str());
    if (!d) return out;
    while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        const std::string ext = ".cycreplay";
        if (name.size() <= ext.size() || name.compare(name.size() - ext.size(), ext.size(), ext) != 0) continue;
        ReplaySegment s;
        s.path = folder + "/" + name;
        // Parses from six characters before the extension and stops at the dot:
        // "run000012.cycreplay" gives 12.
        s.number = (unsigned)strtoul(name.c_str() + name.size() - ext.size() - 6, nullptr, 10);
        std::istringstream in(replay_read(s.path));
        std::string line;
        bool in_header = true;
        while (std::getline(in, line)) {
            if (in_header) s.header.push_back(line);
            else s.body.push_back(line);
            // Tested after the push, so BEGIN is itself the last header line.
            if (line == "BEGIN") in_header = false;
        }
        out.push_back(s);
    }
    closedir(d);
    // readdir promises no order, so the segments are sorted here.
    std::sort(out.begin(), out.end(), [](const ReplaySegment& a, const ReplaySegment& b) { return a.number < b.number; });
    return out;
}
