// A lobby list visit for the online page tests: the NES cartridge visit with
// the test netplay provider attached, a moderation list in a temporary
// folder, the page drawn alone in a window of a chosen size (its whole area
// available), and the text a frame showed, popups and tooltips included.
#pragma once
#include "frame_fixture.h"
#include "launcher/pages/lobby/moderation.h"
#include "launcher/pages/pages.h"
#include "support/launcher_providers.h"
#include "ui/imgui_compat.h"
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

// The text the last rendered frame drew, a line per row of text from the
// top: glyph quads found in the draw lists by their place in the font atlas;
// where a glyph starts past the previous one's advance, a space (two where
// the gap is two spaces wide, as inside a text; one for wider gaps between items).
// With within, only the glyphs whose pen starts inside that rectangle.
inline std::string drawn_text(const QuiProbeRect* within = nullptr) {
    ImDrawData* data = ImGui::GetDrawData();
    if (!data) return "";
    std::map<std::pair<float, float>, const ImFontGlyph*> by_uv;
    for (ImFont* font : ImGui::GetIO().Fonts->Fonts)
        for (const ImFontGlyph& g : font->Glyphs)
            if (g.Visible) by_uv.emplace(std::make_pair(g.U0, g.V0), &g);
    struct Drawn {
        float top, pen, advance;  // line top, pen position before the glyph, its advance
        unsigned codepoint;
    };
    std::vector<Drawn> glyphs;
    for (int l = 0; l < data->CmdListsCount; l++) {
        const ImDrawList* list = data->CmdLists[l];
        const ImVector<ImDrawIdx>& idx = list->IdxBuffer;
        for (int k = 0; k + 6 <= idx.Size;) {
            const ImDrawIdx a = idx[k];
            const bool quad = idx[k + 1] == a + 1 && idx[k + 2] == a + 2 && idx[k + 3] == a && idx[k + 4] == a + 2 &&
                              idx[k + 5] == a + 3;
            if (!quad) {
                k += 3;
                continue;
            }
            const ImDrawVert& v0 = list->VtxBuffer[a];
            const ImDrawVert& v2 = list->VtxBuffer[a + 2];
            auto it = by_uv.find(std::make_pair(v0.uv.x, v0.uv.y));
            if (it != by_uv.end() && it->second->U1 == v2.uv.x && it->second->V1 == v2.uv.y) {
                const Drawn g{v0.pos.y - it->second->Y0, v0.pos.x - it->second->X0, it->second->AdvanceX,
                              it->second->Codepoint};
                if (!within || (g.pen >= within->x0 && g.pen < within->x1 && g.top >= within->y0 &&
                                g.top < within->y1))
                    glyphs.push_back(g);
            }
            k += 6;
        }
    }
    std::stable_sort(glyphs.begin(), glyphs.end(), [](const Drawn& p, const Drawn& q) {
        return std::round(p.top) != std::round(q.top) ? p.top < q.top : p.pen < q.pen;
    });
    const ImFontGlyph* blank = ImGui::GetFont()->FindGlyph(' ');
    const float space = blank && blank->AdvanceX > 0 ? blank->AdvanceX : ImGui::GetFontSize() / 4;
    std::string out;
    for (size_t i = 0; i < glyphs.size(); i++) {
        const Drawn& g = glyphs[i];
        if (i) {
            const Drawn& p = glyphs[i - 1];
            if (std::round(p.top) != std::round(g.top)) out += '\n';
            else if (const float gap = g.pen - (p.pen + p.advance); gap > 1.5f)
                out += std::lround(gap / space) == 2 ? "  " : " ";
        }
        char utf8[5] = {};
        ImTextCharToUtf8(utf8, g.codepoint);
        out += utf8;
    }
    return out;
}

struct LobbyVisit {
    FrameVisit v;
    FakeNetplay net;
    TempFolder mod_dir{"lobby_moderation"};
    std::string shown;  // the text of the last frame, read by showed() and line_with()

    // mode: 1 LAN, 2 online. Connected, with a stored player name.
    explicit LobbyVisit(int mode = 2) {
        v.m->desc.netplay = &net.ops;
        v.m->desc.lobby = 1;
        v.m->net.mode = mode;
        snprintf(v.m->block.player_name, sizeof v.m->block.player_name, "Nia");
        net.ints["is_connected"] = 1;
        qui_moderation_load(mod_dir.path().c_str());
    }
    ~LobbyVisit() { qui_moderation_load((mod_dir.path() + "/gone").c_str()); }

    QuiModel* m() { return v.m.get(); }

    // The whole launcher window, navigated by keyboard, opened on `page`.
    LauncherFrames::Draw window_on(LauncherFrames& f, int page) {
        ImGui::GetIO().ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
        auto draw = f.window(m());
        f.frames(3, draw);
        qui_page_set(m(), page);
        f.frames(3, draw);
        return draw;
    }

    // Page 3 and the moderation dialogs in a window at the origin whose
    // whole width x height is the page's area.
    LauncherFrames::Draw page(LauncherFrames& f, float width, float height) {
        return [this, &f, width, height] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(width, height));
            ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
            ImGui::Begin("##lobby_page", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoScrollbar);
            ImGui::PopStyleVar();
            qui_netplay_lobbies(m(), f.theme());
            qui_moderation_dialog(m(), f.theme());
            qui_report_dialog(m(), f.theme());
            ImGui::End();
        };
    }

    // The shown line holding text ("" when none).
    std::string line_with(const std::string& text) {
        shown = drawn_text();
        std::istringstream in(shown);
        std::string line;
        while (std::getline(in, line))
            if (line.find(text) != std::string::npos) return line;
        return "";
    }
    bool showed(const std::string& text) {
        shown = drawn_text();
        return shown.find(text) != std::string::npos;
    }
};

// Rows for the provider's tables.
inline VintrelNetplayRoom test_room(const char* name, int players, int seats, int latency) {
    VintrelNetplayRoom r{};
    snprintf(r.name, sizeof r.name, "%s", name);
    snprintf(r.id, sizeof r.id, "R-%s", name);
    r.players = players;
    r.seats = seats;
    r.latency = latency;
    return r;
}

inline VintrelNetplayOnlinePlayer test_player(const char* name, const char* account, bool me = false) {
    VintrelNetplayOnlinePlayer p{};
    snprintf(p.display_name, sizeof p.display_name, "%s", name);
    snprintf(p.account, sizeof p.account, "%s", account);
    p.is_me = me;
    return p;
}

inline VintrelNetplayChatLine test_line(int serial, const char* name, const char* account, const char* text,
                                        bool me = false, bool system = false) {
    VintrelNetplayChatLine l{};
    snprintf(l.display_name, sizeof l.display_name, "%s", name);
    snprintf(l.account, sizeof l.account, "%s", account);
    snprintf(l.text, sizeof l.text, "%s", text);
    snprintf(l.message_id, sizeof l.message_id, "M%d", serial);
    l.serial = serial;
    l.is_me = me;
    l.system = system;
    return l;
}

// The active window of a child region named id, null when none.
inline ImGuiWindow* child_window(const char* id) {
    const std::string part = std::string("/") + id + "_";
    for (ImGuiWindow* w : GImGui->Windows)
        if (w->Active && strstr(w->Name, part.c_str())) return w;
    return nullptr;
}
