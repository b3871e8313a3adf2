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

// Page and section bodies.
void qui_lobby_room(QuiModel*, const QuiTheme*) {}
void qui_netplay_mode_page(QuiModel*, const QuiTheme*) {}
void qui_signin_page(QuiModel*, const QuiTheme*) {}

// Dialogs and actions of the online pages and the pickers.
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
