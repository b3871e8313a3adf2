// Stand-ins for the launcher pages that are not built yet, each under the
// name of the page or section it stands for: one screen with the title,
// the page number, the chosen game, Browse, PLAY and QUIT; and the small
// helpers the core calls of the pages.
#include "launcher/model.h"
#include "launcher/page_ops.h"
#include "launcher/pages/pages.h"
#include "launcher/pages/probe.h"
#include "launcher/pages/widgets.h"
#include "launcher/actions.h"
#include "launcher/sections.h"
#include "launcher/setting_ops.h"
#include "launcher/settings_cycles.h"
#include "launcher/shell/emoji.h"
#include "launcher/shell/game_select.h"
#include "launcher/shell/theme.h"
#include "ui/imgui_compat.h"

bool qui_lobby_list_active = false;

namespace {

ImVec4 col(const QuiTheme* t, int i) { return ImVec4(t->colors[i][0], t->colors[i][1], t->colors[i][2], t->colors[i][3]); }

// The profile's sections of a page, in list order.
void sections_draw(QuiModel* m, const QuiTheme* t, int page) {
    for (const char* const* id = qui_section_list(m, page); id && *id; id++)
        if (const QuiSection* sec = qui_section_find(m, page, *id)) sec->draw(m, t);
}

}  // namespace

int qui_auto_map_index() { return -1; }

void qui_moderation_load(const char*) {}

// Section bodies.
void qui_game_section(QuiModel* m, const QuiTheme*, bool) {
    ImGui::Text("%s", qui_text(m->has_game ? m->game_file_name : "(none)"));
    ImGui::Text("%s  %s", qui_text(m->game_size), qui_text(qui_game_verified(m) ? "Verified" : "Not verified"));
    if (ImGui::Button(qui_text("Browse\xE2\x80\xA6")))
        qui_game_file_pick(m, nullptr, m->desc.image_patterns, m->desc.image_pattern_count, m->desc.image_label,
                           false);
    qui_probe("Browse");
}
void qui_players_section(QuiModel* m, const QuiTheme*, int seat, float) {
    ImGui::Text("%s %d: %s", qui_text("Player"), seat + 1, qui_player_source_label(m, seat));
}
void qui_saves_section(QuiModel*, const QuiTheme*) {}
void qui_memcard_section(QuiModel*, const QuiTheme*, int slot) {
    ImGui::Text("%s %d", qui_text("Memory card"), slot + 1);
}
void qui_tpak_section(int port, const char* kind) { ImGui::Text("%d: %s", port + 1, qui_text(kind)); }
void qui_display_page(QuiModel* m, const QuiTheme*) {
    qui_section_header("VIDEO");
    ImGui::Text("%s  %dx", qui_text("Window scale"), m->block.window_scale);
    ImGui::Text("%s  %s", qui_text("VSync"), qui_vsync_label(m));
}
void qui_audio_page(QuiModel* m, const QuiTheme*) {
    qui_section_header("AUDIO");
    ImGui::Text("%s  %d", qui_text("Volume"), m->block.volume);
}
void qui_input_page(QuiModel*, const QuiTheme*) { qui_section_header("INPUT"); }
void qui_system_page(QuiModel* m, const QuiTheme* t) {
    qui_section_header("SYSTEM");
    if (m->desc.bios_noun && m->desc.bios_noun[0]) qui_bios_row(m, t);
    else ImGui::TextWrapped("%s", m->bios_status);
}
void qui_solar_section(QuiModel*, const QuiTheme*) { qui_section_header("SOLAR SENSOR"); }
void qui_hotkeys_page(QuiModel*, const QuiTheme*) { qui_section_header("HOTKEYS"); }
void qui_controller_page(QuiModel*, const QuiTheme*) {}
bool qui_home_compact() { return false; }
bool qui_settings_wide() { return false; }

// Page bodies.
void qui_home_draw(QuiModel* m, const QuiTheme* t, float) { sections_draw(m, t, QUI_PAGE_HOME); }
void qui_settings_draw(QuiModel* m, const QuiTheme* t) { sections_draw(m, t, QUI_PAGE_SETTINGS); }
void qui_netplay_lobbies(QuiModel*, const QuiTheme*) {}
void qui_mods_page(QuiModel*, const QuiTheme*) {}
void qui_assist_tools_page(QuiModel*, const QuiTheme*) {}
void qui_lobby_room(QuiModel*, const QuiTheme*) {}
void qui_netplay_mode_page(QuiModel*, const QuiTheme*) {}
void qui_signin_page(QuiModel*, const QuiTheme*) {}

// Footer: the mods status, then QUIT and PLAY at the bottom right.
void qui_footer_draw(QuiModel* m, const QuiTheme* t, float) {
    if (m->mods_status[0]) ImGui::TextColored(col(t, QUI_COL_WARNING), "%s", m->mods_status);
    const float width = ImGui::GetWindowWidth(), height = ImGui::GetWindowHeight();
    const float bw = 160, bh = 48, pad = t->metrics[QUI_MET_WINDOW_PAD], gap = t->metrics[QUI_MET_GAP_X];
    ImGui::SetCursorPos(ImVec2(width - pad - bw * 2 - gap, height - pad - bh));
    bool quit = ImGui::Button(qui_text("QUIT"), ImVec2(bw, bh));
    qui_probe("QUIT");
    if (quit) m->action = 2;
    ImGui::SameLine(0, gap);
    bool ready = qui_play_ready(m);
    if (!ready) ImGui::PushStyleVar(ImGuiStyleVar_Alpha, 0.5f);
    bool play = ImGui::Button(qui_text("PLAY"), ImVec2(bw, bh));
    qui_probe("PLAY");
    if (play && ready) {
        if (qui_patch_prepare(m) && qui_mods_commit_for_play(m)) m->action = 1;
    }
    if (!ready) ImGui::PopStyleVar();
}

void qui_launcher_draw(QuiModel* m, const QuiTheme* t, float width, float height) {
    qui_pages_theme_set(t);
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(width, height));
    ImGui::PushStyleColor(ImGuiCol_WindowBg, col(t, QUI_COL_BG));
    ImGui::Begin("##launcher", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoBringToFrontOnFocus);
    char title[256];
    qui_text_emoji_safe(qui_text(m->title), title, sizeof title);
    ImGui::TextColored(col(t, QUI_COL_ACCENT), "%s", title);
    ImGui::TextColored(col(t, QUI_COL_MUTED), "%s %d", qui_text("Page"), m->page);
    ImGui::Separator();
    switch (m->page) {
    case QUI_PAGE_HOME: qui_home_draw(m, t, width); break;
    case QUI_PAGE_SETTINGS: qui_settings_draw(m, t); break;
    case QUI_PAGE_CONTROLLER: sections_draw(m, t, QUI_PAGE_CONTROLLER); break;
    case QUI_PAGE_LOBBIES: qui_netplay_lobbies(m, t); break;
    case QUI_PAGE_MODS: qui_mods_page(m, t); break;
    case QUI_PAGE_ASSIST_TOOLS: qui_assist_tools_page(m, t); break;
    case QUI_PAGE_ROOM: qui_lobby_room(m, t); break;
    case QUI_PAGE_NETPLAY_MODE: qui_netplay_mode_page(m, t); break;
    case QUI_PAGE_SIGN_IN: qui_signin_page(m, t); break;
    default: break;
    }
    if (m->error[0]) ImGui::TextColored(col(t, QUI_COL_WARNING), "%s", m->error);
    qui_footer_draw(m, t, 92);
    ImGui::End();
    ImGui::PopStyleColor();
}
