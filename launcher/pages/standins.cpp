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

namespace {

// The profile's sections of a page, in list order.
void sections_draw(QuiModel* m, const QuiTheme* t, int page) {
    for (const char* const* id = qui_section_list(m, page); id && *id; id++)
        if (const QuiSection* sec = qui_section_find(m, page, *id)) sec->draw(m, t);
}

}  // namespace

int qui_auto_map_index() { return -1; }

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
bool qui_home_compact() { return false; }

// Page bodies.
void qui_home_draw(QuiModel* m, const QuiTheme* t, float) { sections_draw(m, t, QUI_PAGE_HOME); }
void qui_mods_page(QuiModel*, const QuiTheme*) {}
void qui_assist_tools_page(QuiModel*, const QuiTheme*) {}
void qui_binding_tables(QuiModel*, const QuiTheme*, int) {}
void qui_controller_shortcut_table(QuiModel*, const QuiTheme*) {}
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
void qui_lobby_join_selected(QuiModel*) {}
void qui_netplay_settings_load(QuiModel*) {}
void qui_local_addresses_refresh(QuiModel*) {}
void qui_room_footer_draw(QuiModel*, const QuiTheme*, float, float, float, float) {}
