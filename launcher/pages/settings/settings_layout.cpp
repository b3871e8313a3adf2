// The settings page body: the profile's settings sections in two columns
// (display left; audio and the smaller sections right; hotkeys across the
// bottom) or stacked in one when the page is too narrow, and the wide flag
// the display and audio children read.
#include "launcher/model.h"
#include "launcher/page_ids.h"
#include "launcher/pages/pages.h"
#include "launcher/pages/probe.h"
#include "launcher/pages/settings/settings_rows.h"
#include "launcher/pages/widgets.h"
#include "launcher/profiles.h"
#include "launcher/sections.h"
#include "launcher/shell/theme.h"
#include "ui/imgui_compat.h"
#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

bool g_wide = false;

constexpr float kFixedHeight = 240;

// A transparent child of the given width: at a fixed height, or grown to
// its content as measured the frame before (the body's own children grow
// one frame late too, so the column settles within a few frames).
void column_begin(const char* id, float width, bool fixed) {
    const float measured = ImGui::GetStateStorage()->GetFloat(ImGui::GetID(id), 0.0f);
    const float height = fixed ? kFixedHeight : measured > 0 ? measured : 1.0f;
    ImGui::BeginChild(id, ImVec2(width, height), false,
                      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse |
                          ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NavFlattened);
}
void column_end(const char* id) {
    const float height = ImGui::GetCursorPosY() - ImGui::GetStyle().ItemSpacing.y +
                         ImGui::GetCurrentWindow()->WindowPadding.y;
    ImGui::EndChild();
    ImGui::GetStateStorage()->SetFloat(ImGui::GetID(id), height);
    qui_probe(id);
}

bool is_psx(const QuiModel* m) { return m->profile && m->profile->id && strcmp(m->profile->id, "psx") == 0; }

// Sections after display and audio that belong in the right column.
bool right_column(const QuiModel* m, const QuiSection* s) {
    return s->column == 1 || (is_psx(m) && strcmp(s->id, "hotkeys") == 0);
}

}  // namespace

bool qui_settings_wide() { return g_wide; }

void qui_settings_draw(QuiModel* m, const QuiTheme* theme) {
    const QuiTheme* t = theme ? theme : qui_pages_theme();
    const float gap = t->metrics[QUI_MET_GAP_X];
    const float avail = ImGui::GetContentRegionAvail().x;
    const float c = (avail - gap) / 2;
    g_wide = c >= 3 * gap + ImGui::CalcTextSize("Affine background smoothing").x + 150;
    const float column = g_wide ? c : avail;
    const ImVec2 start = ImGui::GetCursorPos();
    float left_bottom = start.y, right_bottom = start.y;

    if (const QuiSection* video = qui_section_find(m, QUI_PAGE_SETTINGS, "video")) {
        column_begin("set_l", column, g_wide && !qui_display_has_optional_rows(m));
        video->draw(m, t);
        column_end("set_l");
        left_bottom = ImGui::GetCursorPosY() - ImGui::GetStyle().ItemSpacing.y;
    }

    // The right column starts beside the left one, or a gap below it.
    const float right_x = g_wide ? start.x + c + gap : start.x;
    float y = g_wide || left_bottom == start.y ? start.y : left_bottom + gap;
    const QuiSection* audio = qui_section_find(m, QUI_PAGE_SETTINGS, "audio");
    auto place = [&](float at_y) { ImGui::SetCursorPos(ImVec2(right_x, at_y)); };
    auto placed_end = [&] {
        right_bottom = ImGui::GetCursorPosY() - ImGui::GetStyle().ItemSpacing.y;
        y = right_bottom + gap;
    };
    if (audio) {
        place(y);
        column_begin("set_r", column, g_wide && !qui_audio_has_optional_rows(m));
        audio->draw(m, t);
        column_end("set_r");
        placed_end();
    }
    const QuiSection* hotkeys = nullptr;
    for (const char* const* id = qui_section_list(m, QUI_PAGE_SETTINGS); id && *id; id++) {
        if (!strcmp(*id, "video") || !strcmp(*id, "audio")) continue;
        const QuiSection* s = qui_section_find(m, QUI_PAGE_SETTINGS, *id);
        if (!s) continue;
        if (!right_column(m, s)) {
            if (s->column == 2 && !hotkeys) hotkeys = s;
            continue;
        }
        place(y);
        if (audio) {
            char child[48];
            snprintf(child, sizeof child, "set_r_%s", s->id);
            column_begin(child, column, false);
            s->draw(m, t);
            column_end(child);
        } else {
            ImGui::BeginGroup();
            s->draw(m, t);
            ImGui::EndGroup();
        }
        placed_end();
    }

    // A gap below the taller column: the full-width section.
    ImGui::SetCursorPos(ImVec2(start.x, std::max(left_bottom, right_bottom) + gap));
    if (hotkeys) hotkeys->draw(m, t);
}
