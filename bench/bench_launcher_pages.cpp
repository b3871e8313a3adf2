// Milliseconds per headless launcher frame (NewFrame, the whole window,
// Render; no GPU) of each page at 1280 x 720, with the NES descriptor and the
// launcher's fonts. Budget: under 2 ms a frame. Then the built-in file
// browser over a folder of 5,000 files, read, sorted and drawn every frame
// as the 720-px modal draws it. Budget: under 8 ms a frame. Then the
// settings page of a host with shader presets, its folder of 50 presets
// walked every frame. Budget: under 2 ms a frame. Then the lobby list online
// with a busy server (100 rooms, 200 players, 200 server chat lines) and a
// full moderation list of 512 entries. Budget: under 2 ms a frame. Last the
// Mods page's Features view over the real mod catalog with 200 features (20
// packages of 10, in 4 groups, each with 2 options), the last one selected.
// Budget: under 2 ms a frame.
#include "launcher/model.h"
#include "launcher/model_init.h"
#include "launcher/bridge/nes_bridge.h"
#include "launcher/page_ids.h"
#include "launcher/page_ops.h"
#include "launcher/pages/lobby/moderation.h"
#include "launcher/pages/pages.h"
#include "launcher/pages/pickers/picker.h"
#include "launcher/pages/settings/shader_presets.h"
#include "launcher/pages/probe.h"
#include "support/temp_folder.h"
#include "ui/imgui_compat.h"
#include "support/launcher_frames.h"
#include "support/launcher_providers.h"
#include "mods/page.h"
#include "online/netplay_ops.h"
#include <chrono>
#include <filesystem>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

namespace {

// A lobby server's worth of rows, served without logging.
constexpr int kRooms = 100, kPlayers = 200, kLines = 200;
// Static tables that busy_server fills and the callbacks below copy from. The callbacks ignore
// their context pointer, so the rows have to live at file scope.
VintrelNetplayRoom g_rooms[kRooms];
VintrelNetplayOnlinePlayer g_players[kPlayers];
VintrelNetplayChatLine g_lines[kLines];

int one(void*) { return 1; }
int rooms(void*) { return kRooms; }
int players(void*) { return kPlayers; }
int lines(void*) { return kLines; }
// Copies the row and gives 1 through the comma operator. An index outside the table gives 0 and
// leaves *out untouched; the two row callbacks below keep the same contract.
int room_at(void*, int i, VintrelNetplayRoom* out) { return i >= 0 && i < kRooms ? (*out = g_rooms[i], 1) : 0; }
int player_at(void*, int i, VintrelNetplayOnlinePlayer* out) {
    return i >= 0 && i < kPlayers ? (*out = g_players[i], 1) : 0;
}
int line_at(void*, int i, VintrelNetplayChatLine* out) { return i >= 0 && i < kLines ? (*out = g_lines[i], 1) : 0; }
int sent(void*, const char*) { return 0; }
int scope(void*, int) { return 0; }

// Fills the three tables with varied but repeatable rows, then returns the callbacks that serve
// them. Members not set here stay null from the value initialisation. The model keeps a pointer to
// the result, so the caller has to hold it for as long as pages are drawn.
VintrelNetplayOps busy_server() {
    for (int i = 0; i < kRooms; i++) {
        VintrelNetplayRoom& r = g_rooms[i];
        snprintf(r.name, sizeof r.name, "Room %d", i);
        snprintf(r.host_country, sizeof r.host_country, "%s", i % 2 ? "NL" : "JP");
        // Runs through 1 to 4 players against 4 seats, so every fourth room is full: room 3 has 4
        // of 4.
        r.players = 1 + i % 4;
        r.seats = 4;
        r.password = i % 3 == 0;
        // Every fifth room gets -1 in place of a latency; the others spread out from 21, for
        // example 20 + 99 = 119 for room 99.
        r.latency = i % 5 ? 20 + i : -1;
        r.allow_spectators = i % 2;
        r.max_spectators = 4;
    }
    for (int i = 0; i < kPlayers; i++) {
        VintrelNetplayOnlinePlayer& p = g_players[i];
        snprintf(p.display_name, sizeof p.display_name, "Player %d", i);
        // Steps of three make the accounts acc-0, acc-3 and so on up to acc-597. With 512
        // moderation entries covering acc-0 to acc-511, players 0 to 170 are on the list and the
        // other 29 are not, so both outcomes of the lookup are drawn. The chat lines below use the
        // same accounts.
        snprintf(p.account, sizeof p.account, "acc-%d", i * 3);
        p.in_room = i % 3 == 0;
        // A multiple of 6 is also a multiple of 3, so a hosting player is also marked as in a
        // room.
        p.hosting = i % 6 == 0;
        p.is_me = i == 7;
    }
    for (int i = 0; i < kLines; i++) {
        VintrelNetplayChatLine& l = g_lines[i];
        snprintf(l.display_name, sizeof l.display_name, "Player %d", i);
        snprintf(l.account, sizeof l.account, "acc-%d", i * 3);
        snprintf(l.message_id, sizeof l.message_id, "m%d", i);
        snprintf(l.text, sizeof l.text, "message number %d from the bench, long enough to wrap now and then", i);
        // Starts at 1 and rises with the index, so each line has its own serial and none has 0.
        l.serial = i + 1;
    }
    VintrelNetplayOps ops{};
    ops.is_connected = one;
    ops.list_rooms = rooms;
    ops.room_at = room_at;
    ops.online_player_count = players;
    ops.online_player_at = player_at;
    ops.server_chat_count = lines;
    ops.server_chat_at = line_at;
    ops.send_server_chat = sent;
    ops.set_room_scope = scope;
    return ops;
}

}  // namespace

int main() {
    QuiHostDesc desc{};
    cyc_launcher_platform_describe("nes", &desc);
    desc.title = "Boltrunner";
    desc.max_players = 2;
    auto block = std::make_unique<QuiSettingsBlock>();
    auto m = std::make_unique<QuiModel>();
    qui_model_init(m.get(), block.get(), &desc, "");

    LauncherFrames frames(1280, 720, nullptr, "nes");
    // Milliseconds per frame over count frames of draw.
    auto per_frame = [&frames](int count, const LauncherFrames::Draw& draw) {
        // The total is divided by the count, so the result is a mean and a single slow frame does
        // not show. Callers draw their warm-up frames first, as nothing is discarded here.
        const auto start = std::chrono::steady_clock::now();
        frames.frames(count, draw);
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() / count;
    };
    qui_probe_enable(false);
    // Indexed by page id, so the order has to follow the page constants. A page added without a
    // name here would leave a null pointer for the printf below.
    const char* names[QUI_PAGE_COUNT] = {"home", "settings", "controller", "lobby list", "mods",
                                         "assist tools", "credits", "lobby room", "online mode", "sign in"};
    const int warm = 30, timed = 600;
    for (int page = 0; page < QUI_PAGE_COUNT; page++) {
        qui_page_set(m.get(), page);
        // The model's page is read back because a page this host lacks is not taken. Without the
        // check, the page still showing would be timed under the wrong name.
        if (m->page != page) continue;  // not present for this host
        LauncherFrames::Draw draw = frames.window(m.get());
        // Untimed frames, so work done on a page's first frames stays out of the mean.
        frames.frames(warm, draw);
        auto t0 = std::chrono::steady_clock::now();
        frames.frames(timed, draw);
        double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        printf("page %d %-12s %7.3f ms/frame (1280x720, %d frames)\n", page, names[page], ms / timed, timed);
    }

    TempFolder folder("bench_browser");
    const int files = 5000;
    // 7919 shares no factor with 5000, so the remainders are all different and 5000 separate empty
    // files result. They are created out of numeric order (0, 2919, 838, ...), so creation order
    // gives the browser's sort no help.
    for (int i = 0; i < files; i++) std::ofstream(folder.file("game_" + std::to_string(i * 7919 % files) + ".nes"));
    QuiPickerRequest request;
    request.start_path = folder.path();
    request.patterns = {"*.nes"};
    request.filter_description = "NES image";
    qui_file_pick(m.get(), &request);
    LauncherFrames::Draw browser = [&] {
        // The pivot of one half puts the window's centre at the middle of the 1280 x 720 frame.
        // The height of 0 below lets ImGui fit the window to its contents, while the width stays
        // at 720.
        ImGui::SetNextWindowPos(ImVec2(640, 360), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
        ImGui::SetNextWindowSize(ImVec2(720, 0));
        ImGui::Begin("##bench_browser", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove);
        qui_file_browser(m.get(), frames.theme(), false);
        ImGui::End();
    };
    frames.frames(warm, browser);
    const int browser_frames = 200;
    auto t0 = std::chrono::steady_clock::now();
    frames.frames(browser_frames, browser);
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    printf("file browser %d files %7.3f ms/frame (720 px wide, %d frames)\n", files, ms / browser_frames,
           browser_frames);
    // Ends the pick opened above before other pages are measured.
    qui_picker_finish(nullptr);

    TempFolder shaders("bench_shaders");
    const int presets = 50;
    for (int i = 0; i < presets; i++) {
        // Numbers divisible by 5 go to scanline, which gives 10 presets there and 40 in crt; odd
        // numbers become .glslp and even ones .glsl. Number 49 therefore lands at
        // crt/preset-49.glslp, the file chosen below, so changing this pattern means changing that
        // path too.
        const std::string sub = shaders.file(i % 5 ? "crt" : "scanline");
        std::filesystem::create_directories(sub);
        std::ofstream(sub + "/preset-" + std::to_string(i) + (i % 2 ? ".glslp" : ".glsl")) << "void main() {}\n";
    }
    qui_shader_folder_override(shaders.path().c_str());
    // A copy of the descriptor and a second model, so the shader choice does not alter the model
    // that the lobby and mods pages use later.
    QuiHostDesc shader_desc = desc;
    shader_desc.shader_choice = 1;
    auto shader_model = std::make_unique<QuiModel>();
    qui_model_init(shader_model.get(), block.get(), &shader_desc, "");
    // Stored as the row stores a choice: relative to the working folder.
    snprintf(shader_model->block.shader_path, sizeof shader_model->block.shader_path, "%s",
             qui_shader_stored_path(shader_model.get(), shaders.file("crt/preset-49.glslp")).c_str());
    qui_page_set(shader_model.get(), QUI_PAGE_SETTINGS);
    LauncherFrames::Draw settings = frames.window(shader_model.get());
    frames.frames(warm, settings);
    const int settings_frames = 300;
    printf("settings %d shader presets %7.3f ms/frame (1280x720, %d frames)\n", (int)qui_shader_presets().size(),
           per_frame(settings_frames, settings), settings_frames);
    qui_shader_folder_override(nullptr);

    TempFolder moderation("bench_moderation");
    {
        std::ofstream ini(moderation.file("moderation.ini"));
        ini << "[ignored]\n";
        // Ignored accounts take the even numbers and blocked ones the odd, so no account is in
        // both lists and together they make up the maximum. With 512 that is 256 of each, acc-0 to
        // acc-511.
        for (int i = 0; i < QUI_MODERATION_MAX / 2; i++) ini << "acc-" << i * 2 << " = Ignored " << i << "\n";
        ini << "[blocked]\n";
        for (int i = 0; i < QUI_MODERATION_MAX / 2; i++) ini << "acc-" << i * 2 + 1 << " = Blocked " << i << "\n";
    }
    qui_moderation_load(moderation.path().c_str());
    const VintrelNetplayOps server = busy_server();
    // The model holds the address of a local, which stays valid because it lives until main
    // returns, past the last frame drawn.
    m->desc.netplay = &server;
    m->desc.lobby = 1;
    m->net.mode = 2;
    snprintf(m->block.player_name, sizeof m->block.player_name, "Bench");
    qui_page_set(m.get(), QUI_PAGE_LOBBIES);
    LauncherFrames::Draw lobby = frames.window(m.get());
    frames.frames(warm, lobby);
    t0 = std::chrono::steady_clock::now();
    frames.frames(timed, lobby);
    ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    printf("lobby list busy %7.3f ms/frame (%d rooms, %d players, %d chat lines, %d moderation entries)\n",
           ms / timed, kRooms, kPlayers, kLines, qui_moderation_count());
    qui_moderation_load(moderation.file("gone").c_str());

    // A mods root written by hand: packages/<id>/1.0/manifest.toml.
    TempFolder mods_root("bench_mods");
    const char* target = "0123abcd";
    for (int p = 0; p < 20; p++) {
        const std::string id = "pack" + std::to_string(p);
        const std::string dir = mods_root.path() + "/packages/" + id + "/1.0";
        std::filesystem::create_directories(dir);
        // Declared inside the loop, so each manifest is closed at the end of its pass and is on
        // disk before the catalog is opened.
        std::ofstream manifest(dir + "/manifest.toml");
        manifest << "format_version = 1\nid = \"" << id << "\"\nversion = \"1.0\"\nname = \"Pack " << p
                 << "\"\nauthor = \"Bench\"\ndescription = \"Features for the page bench.\"\n[[target]]\n"
                 << "game_id = \"bench\"\nrom_crc32 = \"" << target << "\"\n";
        // Feature ids repeat from package to package, f0 to f9 in each. The remainder by 4 puts
        // three features of a package in groups 0 and 1 and two in groups 2 and 3, so 20 packages
        // give 60, 60, 40 and 40.
        for (int f = 0; f < 10; f++)
            manifest << "[[feature]]\nid = \"f" << f << "\"\nname = \"Feature " << f << "\"\ngroup = \"Group "
                     << f % 4 << "\"\ndescription = \"One of many.\"\n";
        for (int f = 0; f < 10; f++)
            manifest << "[[option]]\nfeature = \"f" << f << "\"\nid = \"level\"\nlabel = \"Level\"\n"
                     << "type = \"integer\"\nmin = 0\nmax = 10\ndefault = 5\n[[option]]\nfeature = \"f" << f
                     << "\"\nid = \"on\"\nlabel = \"On\"\ntype = \"boolean\"\ndefault = false\n";
    }
    ModPageOps mods{};
    std::string error;
    // The game id and checksum are the ones written into each manifest's target; they have to
    // agree for the packages to match this game. A failure ends the run with 1 instead of timing a
    // page without its catalog.
    if (!test_mods_open(mods_root.path(), "bench", target, &mods, &error)) {
        printf("mods page: the catalog did not open (%s)\n", error.c_str());
        return 1;
    }
    m->desc.mods_ops = &mods;
    qui_page_set(m.get(), QUI_PAGE_MODS);
    m->mods_view = 0;
    // The selection is a zero-based index, so with 200 features the last is 199.
    m->mods_feature_sel = mods.feature_count(mods.context) - 1;
    LauncherFrames::Draw features = frames.window(m.get());
    frames.frames(warm, features);
    const int mods_frames = 200;
    printf("mods features view %d features %7.3f ms/frame (1280x720, %d frames)\n", mods.feature_count(mods.context),
           per_frame(mods_frames, features), mods_frames);
    // Closed after the last frame, since the page calls into the catalog through mods while it
    // draws.
    test_mods_close();
    return 0;
}
