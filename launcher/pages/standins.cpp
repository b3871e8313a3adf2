// Stand-ins for the launcher pages that are not built yet, each under the
// name of the page, section or dialog it stands for; and the small helpers
// the core calls of the pages.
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

// Dialogs and actions of the online pages, the pickers and first-run setup.
void qui_first_run_setup(QuiModel*, const QuiTheme*) {}
void qui_player_name_dialog_open(QuiModel* m) { m->net.name_dialog_open = 1; }
void qui_player_name_dialog(QuiModel*, const QuiTheme*) {}
void qui_network_settings_open(QuiModel* m) { m->net.network_dialog_open = 1; }
void qui_network_settings_dialog(QuiModel*, const QuiTheme*) {}
void qui_host_dialog_open(QuiModel* m) { m->net.host_dialog_open = 1; }
void qui_host_dialog(QuiModel*, const QuiTheme*) {}
void qui_join_password_dialog(QuiModel*, const QuiTheme*) {}
void qui_join_direct_dialog(QuiModel*, const QuiTheme*) {}
void qui_automatch_toggle(bool, const VintrelNetplayOps*, QuiModel*) {}
void qui_automatch_dialogs(QuiModel*, const QuiTheme*) {}
void qui_moderation_dialog(QuiModel*, const QuiTheme*) {}
void qui_report_dialog(QuiModel*, const QuiTheme*) {}
void qui_lobby_connect(QuiModel* m) { m->net.lobby_connect_requested = 1; }
void qui_room_footer_draw(QuiModel*, const QuiTheme*, float, float, float, float) {}
