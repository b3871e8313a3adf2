// Automatch: the footer's queue button, the "Automatch" queue picker and
// the "Match found" offer.
#include "launcher/model.h"
#include "launcher/page_ops.h"
#include "launcher/pages/outside_text.h"
#include "launcher/pages/pages.h"
#include "launcher/pages/probe.h"
#include "launcher/pages/theme_colors.h"
#include "launcher/pages/widgets.h"
#include "launcher/shell/fonts.h"
#include "online/netplay_ops.h"
#include "ui/imgui_compat.h"
#include <cstdio>
#include <cstring>

namespace {

// Runs the two automatch popups from state kept elsewhere: flags in the model's net block, and the
// provider's functions, which are asked again on each draw. The footer button either leaves the
// queue, queues at once or sets the flag that opens the picker. Picking a queue there joins it by
// id. The offer popup follows the provider's state number, opening at 2 or 3 and closing at other
// values. Any provider function may be null, and each is tested before its call.
void muted(const QuiTheme* t, const char* text) {
    ImGui::TextColored(qui_theme_vec4(t, QUI_COL_MUTED), "%s", text);
}

// Queues for a ruleset ("" the server's first): status empty when queued,
// else the provider's reason.
void queue(QuiModel* m, const VintrelNetplayOps* ops, const char* ruleset_id) {
    // Without this function nothing is sent and the status text keeps its old value.
    if (!ops->automatch_queue) return;
    char* status = m->net.status;
    const size_t size = sizeof m->net.status;
    if (ops->automatch_queue(ops->user, ruleset_id) == 0) {
        status[0] = 0;
        return;
    }
    // Asked only after a failure. A null or empty reason falls back to the general message.
    const char* why = ops->automatch_error ? ops->automatch_error(ops->user) : nullptr;
    snprintf(status, size, "%s", why && why[0] ? why : qui_text("Could not join the automatch queue."));
}

void queue_dialog(QuiModel* m, const QuiTheme* t, const VintrelNetplayOps* ops) {
    QuiNetplayUi& n = m->net;
    // The model's flag decides whether the picker shows; ImGui's own popup state is made to follow
    // it.
    if (!n.automatch_dialog_open) return;
    if (!ImGui::IsPopupOpen("Automatch")) ImGui::OpenPopup("Automatch");
    // Has to come before the popup begins. It applies only as the popup appears, with the 0.5
    // pivot putting its middle on the viewport's centre.
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    if (!ImGui::BeginPopupModal("Automatch", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 420);
    ImGui::TextUnformatted(qui_text("Pick a queue. The server owns these settings for the whole match -- both players "
                                    "agreed to them by queueing here, so neither side can change them once a pair "
                                    "is found."));
    ImGui::PopTextWrapPos();
    ImGui::Spacing();
    // A missing provider or function counts as zero queues. The loop is then skipped, which is why
    // it can use ops without a test, and the warning below appears.
    const int count = ops && ops->ruleset_count && ops->ruleset_at ? ops->ruleset_count(ops->user) : 0;
    for (int i = 0; i < count; i++) {
        // Cleared first and given a final zero in each text afterwards, so a field filled to its
        // last byte still ends inside its array.
        VintrelNetplayRulesetRow row;
        memset(&row, 0, sizeof row);
        if (!ops->ruleset_at(ops->user, i, &row)) continue;
        row.id[sizeof row.id - 1] = row.label[sizeof row.label - 1] = 0;
        row.caps_summary[sizeof row.caps_summary - 1] = row.game_version[sizeof row.game_version - 1] = 0;
        // The buttons all share the label "##ruleset", so the index is what tells them apart.
        ImGui::PushID(i);
        if (qui_button_text("##ruleset", row.label[0] ? row.label : row.id, ImVec2(280, 34))) {
            queue(m, ops, row.id);
            // Closes the picker whether or not queueing worked; on failure the reason is left in
            // the status text.
            n.automatch_dialog_open = 0;
        }
        qui_probe("automatch.ruleset");
        ImGui::PopID();
        if (row.caps_summary[0]) muted(t, row.caps_summary);
        if (row.game_version[0]) ImGui::TextColored(qui_theme_vec4(t, QUI_COL_MUTED), "Release %s", row.game_version);
        ImGui::Spacing();
    }
    if (count <= 0)
        ImGui::TextColored(qui_theme_vec4(t, QUI_COL_WARNING), "%s", qui_text("This server has no automatch queues."));
    if (ImGui::Button(qui_text("Cancel"), ImVec2(120, 0)) || qui_dialog_escape()) n.automatch_dialog_open = 0;
    qui_probe("automatch.cancel");
    // Must run between begin and end, where this popup is the current one. It serves a pick,
    // Cancel and the escape key alike.
    if (!n.automatch_dialog_open) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}

void offer_contents(const QuiTheme* t, const VintrelNetplayOps* ops, int state) {
    VintrelNetplayMatchRow row;
    memset(&row, 0, sizeof row);
    // False when the function is missing or has no match; the row is then still terminated but its
    // contents are not shown.
    const bool have_row = ops->automatch_match && ops->automatch_match(ops->user, &row);
    row.opponent[sizeof row.opponent - 1] = row.label[sizeof row.label - 1] = 0;
    row.opponent_country[sizeof row.opponent_country - 1] = 0;
    if (have_row) {
        qui_flag_text(t, row.opponent_country);
        ImGui::SameLine();
        ImGui::TextUnformatted(row.opponent[0] ? row.opponent : qui_text("Opponent"));
        ImGui::Spacing();
        // The looked-up text is itself the format, so any wording put in its place must keep the
        // single %s. The same goes for the %d and %s lines below.
        if (row.label[0]) ImGui::TextColored(qui_theme_vec4(t, QUI_COL_MUTED), qui_text("Queue: %s"), row.label);
        // A negative value means not known; 0 is a real figure and prints as "~0 ms".
        if (row.round_trip >= 0)
            ImGui::TextColored(qui_theme_vec4(t, QUI_COL_MUTED), qui_text("Estimated latency: ~%d ms"), row.round_trip);
        else
            muted(t, qui_text("Estimated latency: unknown"));
    } else {
        ImGui::TextUnformatted(qui_text("An opponent is ready."));
    }
    ImGui::Spacing();
    // State 3 only waits for the other side, so it returns before the countdown and the buttons,
    // which belong to state 2.
    if (state == 3) {
        ImGui::TextColored(qui_theme_vec4(t, QUI_COL_LINK), qui_text("Waiting for %s to accept..."),
                           have_row && row.opponent[0] ? row.opponent : qui_text("the other player"));
        ImGui::Spacing();
        muted(t, qui_text("If they decline you go back to the front of the queue, not the back."));
        return;
    }
    if (have_row) {
        // Six seconds left still shows in the normal colour, five in the warning colour.
        const int role = row.seconds_left > 5 ? QUI_COL_TEXT : QUI_COL_WARNING;
        ImGui::TextColored(qui_theme_vec4(t, role), qui_text("Auto-declines in %ds"), row.seconds_left);
        qui_probe("match_found.countdown");
    }
    ImGui::Spacing();
    // The answer is 1 to accept and 0 to decline. Neither button closes the popup; it goes away
    // when the provider's state leaves 2 and 3.
    if (ImGui::Button(qui_text("Accept"), ImVec2(140, 34)) && ops->automatch_accept) ops->automatch_accept(ops->user, 1);
    qui_probe("match_found.accept");
    ImGui::SameLine();
    if (ImGui::Button(qui_text("Decline"), ImVec2(140, 34)) && ops->automatch_accept) ops->automatch_accept(ops->user, 0);
    qui_probe("match_found.decline");
    muted(t, qui_text("Declining or letting this lapse puts you on a short queue cooldown."));
}

void match_found_dialog(QuiModel* m, const QuiTheme* t, const VintrelNetplayOps* ops) {
    QuiNetplayUi& n = m->net;
    const int state = ops && ops->automatch_state ? ops->automatch_state(ops->user) : 0;
    const bool offered = state == 2 || state == 3;
    if (!offered) {
        // Reset so that the next offer opens the popup again.
        n.match_found_shown = 0;
        // CloseCurrentPopup acts on the popup being drawn, so it has to be begun once more just to
        // be closed.
        if (ImGui::IsPopupOpen("Match found") && ImGui::BeginPopupModal("Match found")) {
            ImGui::CloseCurrentPopup();
            ImGui::EndPopup();
        }
        return;
    }
    // Opens once per offer. Going from 2 to 3 keeps the same popup and only changes what is
    // inside.
    if (!n.match_found_shown) {
        n.match_found_shown = 1;
        ImGui::OpenPopup("Match found");
    }
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    if (!ImGui::BeginPopupModal("Match found", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
    offer_contents(t, ops, state);
    ImGui::EndPopup();
}

}  // namespace

void qui_automatch_toggle(bool queued, const VintrelNetplayOps* ops, QuiModel* m) {
    if (!ops || !m) return;
    if (queued) {
        if (ops->automatch_cancel) ops->automatch_cancel(ops->user);
        return;
    }
    // With three rulesets the picker opens; with one, none or no count function the player is
    // queued directly.
    if (ops->ruleset_count && ops->ruleset_count(ops->user) > 1) {
        m->net.automatch_dialog_open = 1;
        return;
    }
    // The empty id leaves the choice of ruleset to the server.
    queue(m, ops, "");
}

void qui_automatch_dialogs(QuiModel* m, const QuiTheme* t) {
    if (!m) return;
    // May be null. Both dialogs still run then: an open picker shows its warning, and a leftover
    // offer is closed.
    const VintrelNetplayOps* ops = m->desc.netplay;
    queue_dialog(m, t, ops);
    match_found_dialog(m, t, ops);
}
