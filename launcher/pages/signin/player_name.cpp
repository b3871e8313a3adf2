// The Player Name dialog: the name other players see, or the account's
// handle while signed in.
#include "launcher/model.h"
#include "launcher/page_ids.h"
#include "launcher/page_ops.h"
#include "launcher/pages/pages.h"
#include "launcher/pages/signin/player_name_rules.h"
#include "launcher/pages/widgets.h"
#include "launcher/pages/probe.h"
#include "launcher/pages/theme_colors.h"
#include "online/netplay_ops.h"
#include "ui/imgui_compat.h"
#include <cstdio>
#include <cstring>

namespace {

// Edits the player's name in a modal that exists as long as name_dialog_open is set. Opening fills
// name_edit from the name in force; Save and Cancel work on the model alone and clear the flag,
// and the drawing code closes the popup when it sees that. Signed in, a save goes to the provider
// as a handle change, which may take several frames; otherwise it is stored in the model at once.
const char* const kNameRefused = "That name can't be used. Please pick another one.";
const char* const kSavingText = "Saving\xE2\x80\xA6";
constexpr int kHandleWaiting = 1;  // set_handle: the lobby server has not answered yet

void refuse(QuiNetplayUi& n) { snprintf(n.name_error, sizeof n.name_error, "%s", kNameRefused); }

// The name in force: the handle when signed in with one, else the stored name.
const char* current_name(const QuiModel* m) {
    const char* handle = qui_signed_in_handle(m);
    return handle ? handle : m->block.player_name;
}

}  // namespace

const char* qui_signed_in_handle(const QuiModel* m) {
    const VintrelNetplayOps* ops = m ? m->desc.netplay : nullptr;
    // The handle is asked for only at status 2, and an empty one counts as none, so callers can
    // fall back on a plain null test.
    if (!ops || !ops->account_status || ops->account_status(ops->user) != 2 || !ops->account_handle) return nullptr;
    const char* handle = ops->account_handle(ops->user);
    return handle && handle[0] ? handle : nullptr;
}

bool qui_player_name_save(QuiModel* m) {
    QuiNetplayUi& n = m->net;
    const VintrelNetplayOps* ops = m->desc.netplay;
    void* u = ops ? ops->user : nullptr;
    // Cleared before anything else, so every way out ends the wait except the one below that sets
    // it again.
    n.name_saving = 0;
    if (!n.name_edit[0]) return false;
    if (ops && ops->chat_text_filtered && ops->chat_text_filtered(u, n.name_edit)) {
        refuse(n);
        return false;
    }
    const bool signed_in = ops && ops->account_status && ops->account_status(u) == 2;
    if (!signed_in) {
        // Must be built before player_name is overwritten, since it tells a generated room name
        // from a typed one. If Ann becomes Bob, "Ann's Lobby" or an empty room name turns into
        // "Bob's Lobby", while "Friday games" stays.
        char old_default[96];
        snprintf(old_default, sizeof old_default, "%s's Lobby", m->block.player_name);
        const bool typed = n.host_room_name[0] && strcmp(n.host_room_name, old_default) != 0;
        snprintf(m->block.player_name, sizeof m->block.player_name, "%s", n.name_edit);
        if (!typed) {
            const char* handle = qui_signed_in_handle(m);
            snprintf(n.host_room_name, sizeof n.host_room_name, "%.95s's Lobby", handle ? handle : n.name_edit);
        }
        if (ops && ops->set_player_name) ops->set_player_name(u, m->block.player_name);
    } else {
        // Without a set_handle slot the change counts as accepted.
        const int rc = ops->set_handle ? ops->set_handle(u, n.name_edit) : 0;
        if (rc == kHandleWaiting) {
            n.name_saving = 1;  // the dialog asks again next frame
            return false;
        }
        if (rc != 0) {
            refuse(n);
            return false;
        }
        // The stored player_name is left alone here, so the name used while signed out survives a
        // handle change.
        if (ops->set_player_name) ops->set_player_name(u, n.name_edit);
    }
    n.name_dialog_open = 0;
    n.name_error[0] = 0;
    return true;
}

void qui_player_name_cancel(QuiModel* m) {
    QuiNetplayUi& n = m->net;
    // Points at the handle or the stored name, never at name_edit, so the copy below does not
    // overlap itself.
    const char* name = current_name(m);
    snprintf(n.name_edit, sizeof n.name_edit, "%s", name);
    n.name_dialog_open = 0;
    n.name_error[0] = 0;
    n.name_saving = 0;
    // Without a name the lists cannot be used: back to the NETPLAY page
    // they were opened from.
    if (!name[0]) {
        n.name_dialog_auto_shown = 0;
        qui_page_set(m, QUI_PAGE_NETPLAY_MODE);
    }
}

void qui_player_name_dialog_open(QuiModel* m) {
    if (!m) return;
    QuiNetplayUi& n = m->net;
    snprintf(n.name_edit, sizeof n.name_edit, "%s", current_name(m));
    n.name_error[0] = 0;
    n.name_saving = 0;
    n.name_dialog_open = 1;
}

void qui_player_name_dialog(QuiModel* m, const QuiTheme* t) {
    if (!m || !m->net.name_dialog_open) return;
    QuiNetplayUi& n = m->net;
    // The flag drives the popup: it is opened again whenever the flag is set and Dear ImGui does
    // not have it open.
    if (!ImGui::IsPopupOpen("Player Name")) ImGui::OpenPopup("Player Name");
    qui_dialog_fit_next("Player Name");
    if (!ImGui::BeginPopupModal("Player Name", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
    // Drawn before the field because its buttons can set or clear name_error, which is shown
    // further down in the same frame.
    const bool signed_in = qui_signin_panel(m, t);
    const char* label = signed_in ? "Display name (other players see this)" : "Player name";
    ImGui::TextColored(qui_theme_vec4(t, QUI_COL_MUTED), "%s", qui_text(label));
    ImGui::SetNextItemWidth(320);
    if (ImGui::IsWindowAppearing()) ImGui::SetKeyboardFocusHere();  // the dialog opens for typing
    // While the server answers a handle change the name stays as sent.
    const bool saving = n.name_saving != 0;
    ImGui::BeginDisabled(saving);
    const bool entered =
        ImGui::InputText("##player_name", n.name_edit, sizeof n.name_edit, ImGuiInputTextFlags_EnterReturnsTrue);
    ImGui::EndDisabled();
    if (saving) {
        ImGui::TextColored(qui_theme_vec4(t, QUI_COL_MUTED), "%s", qui_text(kSavingText));
    } else if (ImGui::IsItemEdited()) {
        n.name_error[0] = 0;
    } else if (n.name_error[0]) {
        ImGui::PushStyleColor(ImGuiCol_Text, qui_theme_vec4(t, QUI_COL_WARNING));
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 320);
        ImGui::TextUnformatted(n.name_error);
        ImGui::PopTextWrapPos();
        ImGui::PopStyleColor();
    }
    ImGui::Spacing();
    // Stays usable while a save is waiting, and wins over Save because the other branch is then
    // skipped.
    const bool cancel = ImGui::Button(qui_text("Cancel"), ImVec2(120, 0)) || qui_dialog_escape();
    qui_probe("player_name.cancel");
    if (cancel) {
        qui_player_name_cancel(m);
    } else {
        ImGui::SameLine();
        const bool empty = !n.name_edit[0];
        ImGui::BeginDisabled(empty || saving);
        const bool save = ImGui::Button(qui_text("Save"), ImVec2(120, 0));
        ImGui::EndDisabled();
        qui_probe("player_name.save");
        // While saving, this repeats the request on each frame without a click until an answer
        // comes. Enter needs the test for an empty name too, as disabling the button does not stop
        // it.
        if (saving || (!empty && (save || entered))) qui_player_name_save(m);
    }
    // Has to run before EndPopup, so a finished save or cancel closes the dialog in the same
    // frame.
    if (!n.name_dialog_open) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}
