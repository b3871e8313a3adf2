// The ways into a room for the page tests: a lobby visit working in a
// folder of its own that also stands for the program's folder (the network
// settings file lands there), drawn as a
// window holding the Host Lobby, Join Lobby, Join Direct and automatch
// dialogs, with the text and the vertex colours a frame drew.
#pragma once
#include "lobby_fixture.h"
#include "launcher/pages/lobby/room_entry.h"
#include "support/exe_dir_scope.h"
#include "support/temp_folder.h"
#include <SDL2/SDL_scancode.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>

// A fresh working and program folder, left again at the end.
struct InOwnFolder {
    TempFolder dir{"room_entry"};
    ExeDirScope program{dir.path()};
    std::string was = std::filesystem::current_path().string();
    InOwnFolder() {
        if (chdir(dir.path().c_str()) != 0) ADD_FAILURE() << "cannot enter " << dir.path();
    }
    ~InOwnFolder() {
        if (chdir(was.c_str()) != 0) ADD_FAILURE() << "cannot go back to " << was;
    }
    std::string settings_file() const {
        std::ifstream in("saves/netplay/network settings", std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

struct EntryVisit : LobbyVisit {
    InOwnFolder folder;
    LauncherFrames f;
    LauncherFrames::Draw draw;

    // mode: 1 LAN, 2 online.
    explicit EntryVisit(int mode = 2) : LobbyVisit(mode) {
        draw = [this] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(f.width(), f.height()));
            ImGui::Begin("##entry_host", nullptr, ImGuiWindowFlags_NoDecoration);
            qui_host_dialog(m(), f.theme());
            qui_join_wait_step(m());
            qui_join_password_dialog(m(), f.theme());
            qui_join_direct_dialog(m(), f.theme());
            qui_automatch_dialogs(m(), f.theme());
            ImGui::End();
        };
    }

    void frames(int count = 2) { f.frames(count, draw); }
    bool click(const char* id) { return f.click_probe(id, draw); }
    // Replaces the text of the field probed under id with typed.
    bool type_into(const char* id, const char* typed) {
        if (!click(id)) return false;
        f.key(SDL_SCANCODE_LCTRL, true);
        f.key_tap(SDL_SCANCODE_A, draw);
        f.key(SDL_SCANCODE_LCTRL, false);
        f.key_tap(SDL_SCANCODE_BACKSPACE, draw);
        f.text(typed);
        frames(2);
        return true;
    }
    // Ends the edit of the focused field (a click on empty space).
    void click_away() {
        f.click(4, f.height() - 4, draw);
        frames(1);
    }
    std::string text() {
        shown = drawn_text();
        return shown;
    }
    // Colours of the vertices inside the rectangle probed under id.
    std::set<ImU32> colours(const char* id) const {
        std::set<ImU32> out;
        const QuiProbeRect* r = f.probe(id);
        ImDrawData* data = ImGui::GetDrawData();
        for (int l = 0; r && data && l < data->CmdListsCount; l++)
            for (const ImDrawVert& v : data->CmdLists[l]->VtxBuffer)
                if (v.pos.x >= r->x0 && v.pos.y >= r->y0 && v.pos.x < r->x1 && v.pos.y < r->y1) out.insert(v.col);
        return out;
    }
    ImU32 theme_colour(int role) const {
        const float* c = f.theme()->colors[role];
        return ImGui::ColorConvertFloat4ToU32(ImVec4(c[0], c[1], c[2], c[3]));
    }
};

inline VintrelNetplayAddressRow local_address(const char* address, const char* adapter) {
    VintrelNetplayAddressRow r{};
    snprintf(r.address, sizeof r.address, "%s", address);
    snprintf(r.adapter, sizeof r.adapter, "%s", adapter);
    return r;
}
