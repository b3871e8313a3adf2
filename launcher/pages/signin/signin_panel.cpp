// The small sign-in panel at the top of the Player Name dialog: who is
// signed in, the wait for the browser, or the offer to sign in.
#include "launcher/model.h"
#include "launcher/page_ops.h"
#include "launcher/pages/pages.h"
#include "launcher/pages/probe.h"
#include "launcher/pages/signin/signin_shared.h"
#include "launcher/pages/theme_colors.h"
#include "launcher/shell/emoji.h"
#include "online/netplay_ops.h"
#include "ui/imgui_compat.h"
#include <cstdio>

namespace {

// Draws one of four states, chosen from an account status read once at the top: signed in with a
// sign-out button, a message while no browser is open yet, the wait for the browser, or the offer
// to sign in. Failures to start are written to the name_error that the surrounding dialog shows
// under its field, so the panel and the dialog share that one line.
const char* text_or_empty(const char* s) { return s ? s : ""; }

}  // namespace

bool qui_signin_panel(QuiModel* m, const QuiTheme* t) {
    const VintrelNetplayOps* ops = m ? m->desc.netplay : nullptr;
    // Without a provider that offers sign-in nothing is drawn, not even the separator, and the
    // dialog treats the player as signed out.
    if (!ops || !ops->account_status || !ops->signin_offered || !ops->signin_offered(ops->user)) return false;
    void* u = ops->user;
    QuiNetplayUi& n = m->net;
    const int status = ops->account_status(u);
    if (status == 2) {
        const char* handle = text_or_empty(ops->account_handle ? ops->account_handle(u) : nullptr);
        char shown[128];
        // Made fit for display in a local buffer; the provider's own string is not touched.
        qui_text_emoji_safe(handle[0] ? handle : qui_text("Signed in"), shown, sizeof shown);
        ImGui::TextColored(qui_theme_vec4(t, QUI_COL_MUTED), "%s", qui_text("Signed in as"));
        ImGui::SameLine(0, 6);
        ImGui::TextColored(qui_theme_vec4(t, QUI_COL_SUCCESS), "%s", shown);
        const char* linked = text_or_empty(ops->account_linked_name ? ops->account_linked_name(u) : nullptr);
        if (linked[0]) {
            ImGui::SameLine(0, 6);
            ImGui::TextColored(qui_theme_vec4(t, QUI_COL_MUTED), "@%s", linked);
        }
        if (ImGui::Button(qui_text("Sign out"), ImVec2(120, 0))) {
            if (ops->signout) ops->signout(u);
            // An error about the account's name has no meaning once that account is left.
            n.name_error[0] = 0;
        }
    } else if (const char* before = ops->account_message ? ops->account_message(u) : nullptr;
               status == 1 && before && before[0]) {
        qui_text_wrapped_in(t, QUI_COL_MUTED, 360, before);  // no browser open yet
    } else if (status == 1) {
        ImGui::TextColored(qui_theme_vec4(t, QUI_COL_LINK), "%s", qui_text("Waiting for Discord\xE2\x80\xA6"));
        qui_text_wrapped_in(t, QUI_COL_MUTED, 360,
                qui_text("Finish signing in on the page that opened in your browser, then come back here."));
    } else {
        qui_text_wrapped_in(t, QUI_COL_MUTED, 360,
                            qui_text("Sign in with Discord so your name is yours across sessions. Optional \xE2\x80\x94 "
                                     "you can play as a guest."));
        const bool start = ImGui::Button(qui_text("Sign in with Discord"), ImVec2(200, 0));
        qui_probe("signin_panel.start");
        if (start) {
            // Any result but 0 is a failure. The message is fetched only after the call, so that
            // it can tell why this attempt failed, with a general text if it is empty. A missing
            // signin_start slot counts as no error.
            if (ops->signin_start && ops->signin_start(u) != 0) {
                const char* why = text_or_empty(ops->account_message ? ops->account_message(u) : nullptr);
                snprintf(n.name_error, sizeof n.name_error, "%s",
                         why[0] ? why : qui_text("Could not start the sign-in."));
            } else {
                n.name_error[0] = 0;
            }
        }
        // Status 3 keeps the offer above, so the player can try again with the reason in view.
        if (status == 3)
            qui_text_wrapped_in(t, QUI_COL_WARNING, 360,
                                text_or_empty(ops->account_message ? ops->account_message(u) : nullptr));
    }
    ImGui::Spacing();
    ImGui::Separator();
    ImGui::Spacing();
    // Uses the status from the top of the function, so a click on either button changes the result
    // on the next frame at the earliest.
    return status == 2;
}
