// The layer table and the include walk over the source tree.
#include "layers/layer_rule.h"
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>

namespace fs = std::filesystem;

namespace {

enum Layer {
    LEAF,          // platform, snapring, ui and the digests: they include nothing of ours above them
    CORE,          // the machine and the engine (which call each other), netplay, mods
    ONLINE,        // lobby, LAN, providers
    SERVICES,      // the launcher library and the game record built into the host
    HOST,          // the host's services
    WINDOW,        // the SDL window host
    ENHANCEMENTS,  // the game's enhancements, above the window
    PROGRAMS,      // the entry files, the NES bridge and the build tools
    TESTS,         // tests and benchmarks
};

// Folders, and the few files that sit in another layer's folder; the longest
// matching prefix wins.
const std::vector<LayerRow> kTable = {
    {"platform/", LEAF},
    {"snapring/", LEAF},
    {"ui/", LEAF},
    {"launcher/digests.", LEAF},
    {"netplay/sha256.", LEAF},
    {"machine/", CORE},
    {"engine/", CORE},
    {"netplay/", CORE},
    {"mods/", CORE},
    {"launcher/host_desc.h", CORE},  // the records hosts and providers fill
    {"online/", ONLINE},
    {"launcher/", SERVICES},
    {"game/module/", SERVICES},
    {"host/", HOST},
    {"window/", WINDOW},
    {"game/", ENHANCEMENTS},
    {"host/entry/", PROGRAMS},
    {"launcher/bridge/", PROGRAMS},
    {"tools/", PROGRAMS},
    {"tests/", TESTS},
    {"bench/", TESTS},
};

bool is_source(const fs::path& p) {
    const std::string ext = p.extension().string();
    return ext == ".cpp" || ext == ".h" || ext == ".inc" || ext == ".c" || ext == ".hpp";
}

// The layer of a root-relative path, or -1.
int layer_of(const std::vector<LayerRow>& table, const std::string& rel) {
    size_t best = 0;
    int layer = -1;
    for (const LayerRow& row : table) {
        const size_t n = strlen(row.prefix);
        if (n > best && rel.compare(0, n, row.prefix) == 0) {
            best = n;
            layer = row.layer;
        }
    }
    return layer;
}

// The root-relative file an include names, or "" when it names none in the tree.
std::string resolve(const fs::path& root, const std::string& from, const std::string& name, bool quoted) {
    std::vector<fs::path> tries;
    if (quoted) tries.push_back(fs::path(from).parent_path() / name);
    tries.push_back(fs::path(name));
    for (const fs::path& t : tries) {
        const fs::path rel = t.lexically_normal();
        if (rel.empty() || *rel.begin() == "..") continue;
        std::error_code ec;
        if (fs::is_regular_file(root / rel, ec)) return rel.generic_string();
    }
    return "";
}

}  // namespace

const std::vector<LayerRow>& layer_table() { return kTable; }

const char* layer_name(int layer) {
    static const char* const kNames[] = {"leaf",   "core",         "online",   "services", "host",
                                         "window", "enhancements", "programs", "tests"};
    return layer >= 0 && layer <= TESTS ? kNames[layer] : "none";
}

std::vector<LayerFault> layer_check(const std::string& root_text, const std::vector<LayerRow>& table) {
    static const std::regex include_line(R"re(^\s*#\s*include\s*([<"])([^">]+)[">])re");
    const fs::path root = root_text;
    std::vector<std::string> files;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const std::string name = it->path().filename().string();
        if (it->is_directory() && (name[0] == '.' || (it.depth() == 0 && name.rfind("build", 0) == 0))) {
            it.disable_recursion_pending();
            continue;
        }
        if (it->is_regular_file() && is_source(it->path()))
            files.push_back(fs::relative(it->path(), root).generic_string());
    }
    std::sort(files.begin(), files.end());

    std::vector<LayerFault> unplaced, upward;
    for (const std::string& file : files) {
        const int own = layer_of(table, file);
        if (own < 0) {
            unplaced.push_back({file, 0, file + ": no layer in the table"});
            continue;
        }
        std::ifstream in(root / file);
        std::string text;
        for (int line = 1; std::getline(in, text); line++) {
            std::smatch m;
            if (!std::regex_search(text, m, include_line)) continue;
            const std::string target = resolve(root, file, m[2], m[1] == "\"");
            if (target.empty()) continue;
            const int theirs = layer_of(table, target);
            if (theirs <= own) continue;
            upward.push_back({file, line,
                              file + ":" + std::to_string(line) + ": includes " + target + " (" +
                                  layer_name(theirs) + ") from the " + layer_name(own) + " layer"});
        }
    }
    unplaced.insert(unplaced.end(), upward.begin(), upward.end());
    return unplaced;
}
