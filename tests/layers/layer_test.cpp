// The layer check on the real tree, and on a copy of it with one planted
// include of each kind the layers forbid.
#include <gtest/gtest.h>
#include "layers/layer_rule.h"
#include "support/temp_folder.h"
#include <filesystem>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

namespace {

// Keeps only the text of each fault, in the order layer_check returns them, so the tests compare
// whole lists and a surplus, missing or reordered fault shows up as a difference.
std::vector<std::string> texts(const std::vector<LayerFault>& faults) {
    std::vector<std::string> out;
    for (const LayerFault& f : faults) out.push_back(f.text);
    return out;
}

TEST(Layers, EveryFileHasALayerAndIncludesNothingAbove) {
    // ADD_FAILURE does not end the test, so one run lists every fault in the tree. With no faults
    // the loop body never runs and the test passes.
    for (const std::string& t : texts(layer_check(CYC_SOURCE_DIR, layer_table()))) ADD_FAILURE() << t;
}

// The source files of the tree, copied once for the planted cases.
class PlantedInclude : public ::testing::Test {
protected:
    // Runs once before the first test of this fixture. All its tests share the one copy, so each
    // must leave it as it found it.
    static void SetUpTestSuite() {
        copy_ = new TempFolder("layers_copy");
        const fs::path from = CYC_SOURCE_DIR;
        // tests, bench and tools are not copied. An include of a file there resolves to nothing in
        // the copy and so is no edge.
        for (const char* dir : {"platform", "snapring", "ui", "machine", "engine", "netplay", "mods", "online",
                                "launcher", "host", "window", "game"}) {
            for (const auto& e : fs::recursive_directory_iterator(from / dir)) {
                if (!e.is_regular_file()) continue;
                // Relative to the source root, not to dir, because the layer table matches
                // prefixes such as "host/entry/" from the start of the path.
                const fs::path rel = fs::relative(e.path(), from);
                // copy_file does not create folders, so the parent must exist first;
                // create_directories accepts one that is already there.
                fs::create_directories(fs::path(copy_->path()) / rel.parent_path());
                fs::copy_file(e.path(), fs::path(copy_->path()) / rel);
            }
        }
    }
    static void TearDownTestSuite() {
        delete copy_;
        copy_ = nullptr;
    }
    // The faults with one file planted (or replaced); the copy is restored afterwards.
    static std::vector<std::string> with(const std::string& file, const std::string& text) {
        const fs::path path = fs::path(copy_->path()) / file;
        const bool existed = fs::exists(path);
        std::string before;
        // The old text must be read before the write below truncates the file. The inner scope
        // also closes the reader before that write.
        if (existed) {
            std::ifstream in(path);
            before.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        // Needed for a case such as planted/x.cpp, whose folder is not in the copy. The folder
        // stays behind afterwards, but layer_check looks only at files.
        fs::create_directories(path.parent_path());
        // The temporary stream is flushed and closed at the end of this statement, so layer_check
        // reads the complete text.
        std::ofstream(path) << text;
        std::vector<std::string> found = texts(layer_check(copy_->path(), layer_table()));
        if (existed) std::ofstream(path) << before;
        else fs::remove(path);
        return found;
    }
    static TempFolder* copy_;
};
TempFolder* PlantedInclude::copy_ = nullptr;

// The baseline for the planted cases: a fault already in the copy would appear in every list they
// compare.
TEST_F(PlantedInclude, TheCopyItselfPasses) {
    EXPECT_EQ(texts(layer_check(copy_->path(), layer_table())), std::vector<std::string>{});
}

TEST_F(PlantedInclude, EachForbiddenKindIsNamedWithFileAndLine) {
    // Each expected text is the entire result, so a row must cause exactly one fault. The included
    // files must exist in the tree, or resolve finds no edge. For host/planted.cpp, "entry/cli.h"
    // is found beside it as host/entry/cli.h; the prefix "host/entry/" (11 characters) beats
    // "host/" (5), so the target is in programs (7), above host (4).
    struct Row {
        const char* file;
        const char* text;
        const char* expected;
    } rows[] = {
        {"online/planted.cpp", "#include \"host/netplay.h\"\n",
         "online/planted.cpp:1: includes host/netplay.h (host) from the online layer"},
        {"netplay/planted.cpp", "// rollback\n#include \"host/netplay.h\"\n",
         "netplay/planted.cpp:2: includes host/netplay.h (host) from the core layer"},
        {"mods/planted.h", "#pragma once\n#include \"host/netplay.h\"\n",
         "mods/planted.h:2: includes host/netplay.h (host) from the core layer"},
        {"online/planted.cpp", "#include \"../host/netplay.h\"\n",
         "online/planted.cpp:1: includes host/netplay.h (host) from the online layer"},
        {"netplay/planted.cpp", "  #  include <host/netplay.h>\n",
         "netplay/planted.cpp:1: includes host/netplay.h (host) from the core layer"},
        {"platform/planted.cpp", "#include \"engine/runner.h\"\n",
         "platform/planted.cpp:1: includes engine/runner.h (core) from the leaf layer"},
        {"ui/planted.h", "#include \"../launcher/model.h\"\n",
         "ui/planted.h:1: includes launcher/model.h (services) from the leaf layer"},
        {"snapring/planted.cpp", "#include <machine/cpu.h>\n",
         "snapring/planted.cpp:1: includes machine/cpu.h (core) from the leaf layer"},
        {"netplay/planted.cpp", "#include \"online/lobby/lobby.h\"\n",
         "netplay/planted.cpp:1: includes online/lobby/lobby.h (online) from the core layer"},
        {"engine/planted.cpp", "#include \"game/module/module.h\"\n",
         "engine/planted.cpp:1: includes game/module/module.h (services) from the core layer"},
        {"launcher/planted.cpp", "#include \"window/window.h\"\n",
         "launcher/planted.cpp:1: includes window/window.h (window) from the services layer"},
        {"host/diag/planted.cpp", "#include \"../../window/window.h\"\n",
         "host/diag/planted.cpp:1: includes window/window.h (window) from the host layer"},
        {"game/module/module_composite.cpp", "#include \"host/game_mods.h\"\n",
         "game/module/module_composite.cpp:1: includes host/game_mods.h (host) from the services layer"},
        {"host/planted.cpp", "#include \"entry/cli.h\"\n",
         "host/planted.cpp:1: includes host/entry/cli.h (programs) from the host layer"},
        {"launcher/planted.cpp", "#include \"launcher/bridge/nes_bridge.h\"\n",
         "launcher/planted.cpp:1: includes launcher/bridge/nes_bridge.h (programs) from the services layer"},
        {"online/planted.cpp", "#include \"launcher/model.h\"\n",
         "online/planted.cpp:1: includes launcher/model.h (services) from the online layer"},
        {"planted/x.cpp", "\n", "planted/x.cpp: no layer in the table"},
    };
    // Rows may reuse a path, as online/planted.cpp does, because with() restores the copy before
    // the next row.
    for (const Row& row : rows)
        EXPECT_EQ(with(row.file, row.text), std::vector<std::string>{row.expected}) << row.file << ": " << row.text;
}

// Downward and sideways includes, names outside the tree and commented-out
// lines are no edges; a quoted name beside the file is found there first.
TEST_F(PlantedInclude, AllowedIncludesPass) {
    // launcher/host_desc.h matches its own table row, which is longer than "launcher/", so it
    // counts as core (1) and online (2) may include it. The bridge include from host/entry/ stays
    // within programs (7 to 7), which passes because only a strictly higher layer is a fault.
    const char* allowed[][2] = {
        {"online/planted.cpp", "#include \"launcher/host_desc.h\"\n#include \"netplay/session.h\"\n"},
        {"engine/planted.cpp", "#include \"machine/cpu.h\"\n#include <SDL.h>\n#include \"cyc_revision.h\"\n"},
        {"netplay/planted.cpp", "// #include \"host/netplay.h\"\n#include \"sha256.h\"\n"},
        {"host/entry/main.cpp", "#include \"window/window.h\"\n#include \"launcher/bridge/nes_bridge.h\"\n"},
        {"game/planted.cpp", "#include \"window/tcp_server.h\"\n#include \"host/game_mods.h\"\n"},
    };
    for (const auto& row : allowed) EXPECT_EQ(with(row[0], row[1]), std::vector<std::string>{}) << row[0];
}

}  // namespace
