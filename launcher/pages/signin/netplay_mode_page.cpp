// Page 8, "NETPLAY": the choice between LAN / Direct IP and online play, the
// wait for a saved sign-in check, and who is signed in.
#include "launcher/model.h"
#include "launcher/page_ids.h"
#include "launcher/page_ops.h"
#include "launcher/pages/pages.h"
#include "launcher/pages/signin/signin_shared.h"
#include "launcher/pages/theme_colors.h"
#include "launcher/pages/ui_clock.h"
#include "launcher/shell/emoji.h"
#include "online/netplay_ops.h"
#include "ui/imgui_compat.h"
#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace {

// Draws two cards side by side and turns a click into a network mode and a page change. The
// provider is pumped first where there is one to pump; then the account status is read once per
// frame, and that one value decides the online card's text, whether it can be clicked, where it
// leads and which line stands below. A saved sign-in still being checked holds the online card
// back for a limited time, kept in the two globals, while the LAN card works throughout.
constexpr float kWideAbove = 900, kWideCardW = 420, kNarrowGaps = 30, kCardGap = 24;
constexpr float kIntroWrap = 760, kIntroGap = 18, kStatusBelowTop = 190;
constexpr uint64_t kCheckMs = 5000;

const char* const kChecking = "Checking your saved sign-in\xE2\x80\xA6";
const char* const kOnlineSignIn =
    "Find players on the lobby server. Sign in with Discord so your name is yours across sessions.";
const char* const kOnlineGuest =
    "Find players on the lobby server. This server does not offer sign-in, so you will play as a guest.";

// When the page first saw the account working (a saved sign-in being
// checked); cleared when the status leaves 1.
bool g_checking = false;
uint64_t g_checking_since = 0;

// True while the check is younger than the wait; starts and ends the wait.
bool check_in_progress(bool working) {
    // Forgetting the wait here gives the next check its full time again.
    if (!working) {
        g_checking = false;
        return false;
    }
    const uint64_t now = qui_ui_clock_ms();
    // The start is noted once per stretch of work. g_checking stays true after the time has run
    // out, so a slow check cannot start a second wait.
    if (!g_checking) {
        g_checking = true;
        g_checking_since = now;
    }
    // With a start at 1000, the wait still holds at 6000 and is over at 6001.
    return now - g_checking_since <= kCheckMs;
}

void signed_in_line(QuiModel* m, const QuiTheme* t) {
    const VintrelNetplayOps* ops = m->desc.netplay;
    const char* handle = ops->account_handle ? ops->account_handle(ops->user) : nullptr;
    char shown[128];
    qui_text_emoji_safe(handle ? handle : "", shown, sizeof shown);
    ImGui::TextColored(qui_theme_vec4(t, QUI_COL_MUTED), "%s", qui_text("Signed in as"));
    ImGui::SameLine(0, 6);
    ImGui::TextColored(qui_theme_vec4(t, QUI_COL_SUCCESS), "%s", shown);
}

void not_signed_in_line(QuiModel* m, const QuiTheme* t) {
    const VintrelNetplayOps* ops = m->desc.netplay;
    const char* message = ops->account_message ? ops->account_message(ops->user) : nullptr;
    const bool said = message && message[0];
    char line[320];
    // The provider's message goes in as an argument, so a % in it is harmless, while the text from
    // qui_text is the format and must keep both %s. Without a message both are filled with empty
    // strings. Anything too long for the buffer is cut.
    snprintf(line, sizeof line, qui_text("Not signed in%s%s"), said ? " \xE2\x80\x94 " : "", said ? message : "");
    qui_text_wrapped_in(t, QUI_COL_WARNING, kIntroWrap, line);
}

}  // namespace

void qui_netplay_mode_page(QuiModel* m, const QuiTheme* t) {
    if (!m) return;
    const VintrelNetplayOps* ops = m->desc.netplay;
    qui_netplay_view_combo(m);
    // Comes before the status is read below, so this frame already shows what the pump changed.
    if (m->desc.lobby && ops && ops->pump) ops->pump(ops->user);

    const float avail = ImGui::GetContentRegionAvail().x;
    // Above 900 the cards have a fixed width. At 800 each gets (800 - 30) / 2 = 385, and two of
    // them with the gap of 24 take 794, which still fits.
    const float card_w = avail > kWideAbove ? kWideCardW : (avail - kNarrowGaps) / 2;
    ImGui::TextColored(qui_theme_vec4(t, QUI_COL_LINK), "%s", qui_text("NETPLAY"));
    ImGui::Spacing();
    qui_text_wrapped_in(t, QUI_COL_MUTED, std::min(kIntroWrap, avail),
                        qui_text("How do you want to play? You can change this any time by coming back here."));
    ImGui::Dummy(ImVec2(0, kIntroGap));

    const bool offered = qui_signin_offered(m);
    const int status = qui_account_status(m);
    const bool checking = check_in_progress(offered && status == 1);
    // Both cards and the status line are placed from this point, because each card moves the
    // cursor when it is drawn.
    const ImVec2 top = ImGui::GetCursorScreenPos();
    if (qui_choice_card(t, "lan", qui_text("LAN / Direct IP"),
                        qui_text("Play with someone on your network, or connect straight to an address they give "
                                 "you. No account, no lobby server."),
                        card_w, false)) {
        m->net.mode = 1;
        m->net.lobby_connect_requested = 0;
        m->net.status[0] = 0;
        qui_page_set(m, QUI_PAGE_LOBBIES);
    }
    ImGui::SetCursorScreenPos(ImVec2(top.x + card_w + kCardGap, top.y));
    const char* online_text = checking ? kChecking : offered ? kOnlineSignIn : kOnlineGuest;
    // A disabled card never reports a click, so the online path cannot be taken during the wait.
    ImGui::BeginDisabled(checking);
    const bool online = qui_choice_card(t, "online", qui_text("Online Netplay"), qui_text(online_text), card_w, true);
    ImGui::EndDisabled();
    if (online) {
        // Goes straight to the lobbies when already signed in or when there is no sign-in to
        // offer. Every other status, including a check that outlasted the wait, leads to the
        // sign-in page.
        if (offered && status != 2) qui_page_set(m, QUI_PAGE_SIGN_IN);
        else qui_online_lobbies_enter(m);
    }

    // The cards are 150 high, so this leaves 40 between their lower edge and the line.
    ImGui::SetCursorScreenPos(ImVec2(top.x, top.y + kStatusBelowTop));
    if (offered && status == 2) {
        signed_in_line(m, t);
    } else if (offered && status == 1) {
        const char* note = checking ? kChecking
                                    : "Still checking your saved sign-in \xE2\x80\x94 you can continue as a guest.";
        ImGui::TextColored(qui_theme_vec4(t, QUI_COL_MUTED), "%s", qui_text(note));
    } else if (offered && status == 3) {
        not_signed_in_line(m, t);
    } else {
        // Dear ImGui wants an item after the cursor was moved by hand, or the window's content
        // size does not take in the new position.
        ImGui::Dummy(ImVec2(0, 0));
    }
}
