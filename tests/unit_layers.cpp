// Layers of the source tree: which folders may include which. The engine and
// the machine include nothing of the host, the window, the launcher or the
// game; the launcher library, mods, netplay, online play and the host's
// services include nothing of the window. Only the program's entry and the
// NES bridge sit above the window.
#include <gtest/gtest.h>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Files above the window host: the entry and the NES bridge.
const std::set<std::string> kAboveWindow = {
    "host/main.cpp",     "host/main_cycrun.cpp", "host/options.cpp",  "host/options.h",
    "host/prepare.cpp",  "host/prepare_disk.cpp", "host/handover.cpp", "host/headless.cpp",
    "host/headless.h",   "host/report.cpp",      "host/cli.h",        "launcher/nes_bridge.cpp",
    "launcher/nes_bridge.h",
};

struct LayerRule {
    const char* folder;                   // files under this folder...
    std::vector<const char*> forbidden;  // ...include nothing under these
};

const LayerRule kRules[] = {
    {"engine/", {"host/", "window/", "launcher/", "game/"}},
    {"machine/", {"host/", "window/", "launcher/", "game/"}},
    {"launcher/", {"window/"}},
    {"mods/", {"window/"}},
    {"netplay/", {"window/"}},
    {"online/", {"window/"}},
    {"host/", {"window/"}},
};

struct Edge {
    std::string file;  // relative to the root
    int line;
    std::string target;
};

// Every upward include under root, in file order.
std::vector<Edge> upward_includes(const fs::path& root) {
    static const std::regex include_line(R"re(^\s*#\s*include\s*"([^"]+)")re");
    std::vector<Edge> edges;
    std::vector<std::string> files;
    for (const LayerRule& rule : kRules) {
        fs::path dir = root / rule.folder;
        if (!fs::is_directory(dir)) continue;
        for (const auto& entry : fs::recursive_directory_iterator(dir)) {
            std::string ext = entry.path().extension().string();
            if (entry.is_regular_file() && (ext == ".cpp" || ext == ".h"))
                files.push_back(fs::relative(entry.path(), root).generic_string());
        }
    }
    std::sort(files.begin(), files.end());
    for (const std::string& file : files) {
        if (kAboveWindow.count(file)) continue;
        const LayerRule* rule = nullptr;
        for (const LayerRule& r : kRules)
            if (file.rfind(r.folder, 0) == 0) rule = &r;
        std::ifstream in(root / file);
        std::string text;
        for (int line = 1; std::getline(in, text); line++) {
            std::smatch m;
            if (!std::regex_search(text, m, include_line)) continue;
            std::string target = m[1];
            for (const char* forbidden : rule->forbidden)
                if (target.rfind(forbidden, 0) == 0) edges.push_back({file, line, target});
        }
    }
    return edges;
}

std::string describe(const Edge& e) { return e.file + ":" + std::to_string(e.line) + ": includes " + e.target; }

TEST(Layers, NoFolderIncludesALayerAboveIt) {
    for (const Edge& e : upward_includes(CYC_SOURCE_DIR)) ADD_FAILURE() << describe(e);
}

// The check itself, on a small tree: it names file and line of each upward
// include and leaves the entry, the bridge and downward includes alone.
TEST(Layers, CheckNamesFileAndLineOfEachUpwardInclude) {
    char tmpl[] = "/tmp/cyc_layers_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const fs::path root = tmpl;
    struct Cleanup {
        fs::path path;
        ~Cleanup() {
            std::error_code ec;
            fs::remove_all(path, ec);
        }
    } cleanup{root};
    auto put = [&](const char* name, const char* text) {
        fs::create_directories((root / name).parent_path());
        std::ofstream(root / name) << text;
    };
    put("engine/a.cpp", "#include \"machine/bus.h\"\n#include \"platform/fs.h\"\n  #  include \"host/files.h\"\n");
    put("machine/b.h", "#pragma once\n#include \"game/module.h\"\n");
    put("host/service.cpp", "#include \"engine/state.h\"\n#include \"window/window.h\"\n");
    put("host/handover.cpp", "#include \"window/window.h\"\n");
    put("launcher/nes_bridge.cpp", "#include \"window/settings.h\"\n");
    put("online/c.cpp", "// #include \"window/window.h\" in a comment line is not an include\n"
                        "#include <window/system.h>\n");
    put("window/loop.cpp", "#include \"host/netplay.h\"\n");

    std::vector<std::string> found;
    for (const Edge& e : upward_includes(root)) found.push_back(describe(e));
    const std::vector<std::string> expected = {
        "engine/a.cpp:3: includes host/files.h",
        "host/service.cpp:2: includes window/window.h",
        "machine/b.h:2: includes game/module.h",
    };
    EXPECT_EQ(found, expected);
}

}  // namespace
