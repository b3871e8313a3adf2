// The sign-in offer, account status and lobby step the sign-in surfaces share.
#include "launcher/pages/signin/signin_shared.h"
#include "launcher/model.h"
#include "launcher/page_ids.h"
#include "launcher/page_ops.h"
#include "launcher/pages/theme_colors.h"
#include "online/netplay_ops.h"
#include "ui/imgui_compat.h"
#include <cstdio>

// Reads the provider's optional slots for the sign-in surfaces, with a missing model, provider or
// slot giving "not offered" and status 0 instead of a crash. The other two functions change the
// model for online play and draw coloured text.
bool qui_signin_offered(const QuiModel* m) {
    const VintrelNetplayOps* ops = m ? m->desc.netplay : nullptr;
    return ops && ops->account_status && ops->signin_start && ops->signin_offered && ops->signin_offered(ops->user);
}

int qui_account_status(const QuiModel* m) {
    const VintrelNetplayOps* ops = m ? m->desc.netplay : nullptr;
    return ops && ops->account_status ? ops->account_status(ops->user) : 0;
}

void qui_online_lobbies_enter(QuiModel* m) {
    QuiNetplayUi& n = m->net;
    n.mode = 2;
    n.lobby_connect_requested = 0;
    snprintf(n.status, sizeof n.status, "%s", qui_text("Connecting to lobby server\xE2\x80\xA6"));
    qui_page_set(m, QUI_PAGE_LOBBIES);
}

void qui_text_wrapped_in(const QuiTheme* t, int role, float width, const char* text) {
    ImGui::PushStyleColor(ImGuiCol_Text, qui_theme_vec4(t, role));
    // The wrap position is counted from the window's edge, not the cursor: with the cursor at 20
    // and a width of 360, lines break at 380.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
    ImGui::TextUnformatted(text);
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
}
