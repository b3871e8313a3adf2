// The home page's layout: the profile's game, controller, pak, identity and
// save sections stacked below 820 px, else the game column on the left and
// the others beside it; and the two flags the section bodies read.
#include "launcher/model.h"
#include "launcher/pages/home/home_rules.h"
#include "launcher/pages/pages.h"
#include "launcher/pages/probe.h"
#include "launcher/pages/widgets.h"
#include "launcher/sections.h"
#include "launcher/setting_ops.h"
#include "launcher/shell/theme.h"
#include "ui/imgui_compat.h"
#include <algorithm>
#include <cstdio>

namespace {

bool g_compact = false;  // the game section fills its column

struct HomeSections {
    const QuiSection *game, *controller, *save, *tpak, *identity;
};

// Draws a present section; its last item is probed as "home/<id>".
void draw(const QuiSection* s, QuiModel* m, const QuiTheme* t) {
    if (!s) return;
    s->draw(m, t);
    if (!qui_probe_enabled()) return;
    char id[64];
    snprintf(id, sizeof id, "home/%s", s->id);
    qui_probe(id);
}

// Each present section after a gap-high spacer but the first.
void column(const QuiSection* const* list, int count, QuiModel* m, const QuiTheme* t, float gap) {
    bool first = true;
    for (int i = 0; i < count; i++) {
        if (!list[i]) continue;
        if (!first) ImGui::Dummy(ImVec2(0, gap));
        draw(list[i], m, t);
        first = false;
    }
}

// A child with a transparent background.
bool clear_child(const char* id, const ImVec2& size, ImGuiWindowFlags flags = 0) {
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    const bool open = ImGui::BeginChild(id, size, false, flags | ImGuiWindowFlags_NavFlattened);
    ImGui::PopStyleColor();
    return open;
}

void end_child(const char* id) {
    ImGui::EndChild();
    qui_probe(id);
}

void game_column(const HomeSections& s, QuiModel* m, const QuiTheme* t) {
    clear_child("dash_l", ImVec2(QUI_HOME_GAME_COLUMN, 0));
    draw(s.game, m, t);
    end_child("dash_l");
}

// Three or more seats: the cards scroll in their own child; the save
// section takes what is left below.
void right_column_many_seats(const HomeSections& s, QuiModel* m, const QuiTheme* t, float gap) {
    clear_child("dash_r", ImVec2(0, std::max(ImGui::GetContentRegionAvail().y, 80.0f)), ImGuiWindowFlags_NoScrollbar);
    clear_child("dash_ctrl", ImVec2(0, std::max(100.0f, ImGui::GetContentRegionAvail().y - 300 - gap)));
    draw(s.controller, m, t);
    end_child("dash_ctrl");
    for (const QuiSection* sec : {s.tpak, s.identity}) {
        if (!sec) continue;
        ImGui::Dummy(ImVec2(0, gap));
        draw(sec, m, t);
    }
    ImGui::Dummy(ImVec2(0, gap));
    draw(s.save, m, t);
    end_child("dash_r");
}

void right_column_few_seats(const HomeSections& s, QuiModel* m, const QuiTheme* t, float gap) {
    ImGui::BeginChildFlags("dash_r", ImVec2(0, 0), ImGuiChildFlags_AutoResizeY);
    const QuiSection* list[] = {s.controller, s.tpak, s.identity, s.save};
    column(list, 4, m, t, gap);
    ImGui::EndChildFlags(ImGuiChildFlags_AutoResizeY);
    qui_probe("dash_r");
}

}  // namespace

bool qui_home_compact() { return g_compact; }

void qui_home_draw(QuiModel* m, const QuiTheme* t, float window_width) {
    if (!m) return;
    if (!t) t = qui_pages_theme();
    HomeSections s;
    s.game = qui_section_find(m, QUI_PAGE_HOME, "game");
    s.controller = qui_section_find(m, QUI_PAGE_HOME, "controller");
    s.save = qui_section_find(m, QUI_PAGE_HOME, "save");
    s.tpak = qui_section_find(m, QUI_PAGE_HOME, "tpak");
    s.identity = qui_section_find(m, QUI_PAGE_HOME, "identity");
    const float gap = t->metrics[QUI_MET_GAP_X];
    const bool wide = window_width >= QUI_HOME_WIDE_MIN;
    g_compact = wide && !s.save;
    qui_home_tall_cards_set(wide && s.save && s.controller && qui_seat_count(m) > 2);

    if (!wide) {
        for (const QuiSection* sec : {s.game, s.controller, s.tpak, s.identity, s.save}) draw(sec, m, t);
        return;
    }
    if (!s.save) {
        game_column(s, m, t);
        ImGui::SameLine(0, gap);
        clear_child("dash_r", ImVec2(0, 0));
        for (const QuiSection* sec : {s.controller, s.tpak, s.identity}) draw(sec, m, t);
        end_child("dash_r");
        return;
    }
    game_column(s, m, t);
    if (!s.controller) return;
    ImGui::SameLine(0, gap);
    if (qui_seat_count(m) > 2) right_column_many_seats(s, m, t, gap);
    else right_column_few_seats(s, m, t, gap);
}
