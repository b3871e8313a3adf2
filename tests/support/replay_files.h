// Reading a replay recording back in tests: the segments of a folder with
// their header and body lines.
#pragma once
#include <map>
#include <string>
#include <vector>

struct ReplaySegment {
    std::string path;
    unsigned number = 0;
    std::vector<std::string> header;  // "CYCREPLAY 2" up to "BEGIN"
    std::vector<std::string> body;
    std::string field(const char* key) const;  // text after "KEY " in the header
    int frames() const;                        // H lines
};

// Every "*.cycreplay" file of the folder, by segment number.
std::vector<ReplaySegment> replay_segments(const std::string& folder);
std::string replay_read(const std::string& path);
bool replay_exists(const std::string& path);
