// The moderation list's faces: the right-click menu on a player's name, the
// "Ignored & Blocked" dialog over the list, and the "Report Message" dialog
// that sends one chat line to the server's moderation queue.
#include "launcher/model.h"
#include "launcher/page_ops.h"
#include "launcher/pages/lobby/moderation.h"
#include "launcher/pages/pages.h"
#include "launcher/pages/probe.h"
#include "launcher/pages/theme_colors.h"
#include "launcher/pages/widgets.h"
#include "launcher/shell/emoji.h"
#include "online/netplay_ops.h"
#include "ui/imgui_compat.h"
#include <cstdio>

namespace {

// Used by both modals here. Their height is passed as 0, which lets ImGui fit it to the content.
constexpr float kDialogW = 520;

// The code travels to the server as it stands, while the label goes through qui_text each time it
// is drawn. Changing a label is a matter of display; changing a code changes what the server
// receives.
struct ReportReason {
    const char* code;  // sent to the server
    const char* label;
};
// The order is the combo's order, and report_reason in the model is an index into this table. Row
// 0 is what a newly opened report starts on.
constexpr ReportReason kReasons[] = {
    {"harassment", "Harassment"},   {"hate_speech", "Hate speech"},       {"threats", "Threats"},
    {"sexual_content", "Sexual content"}, {"spam", "Spam"}, {"cheating_claim", "Cheating claim"},
    {"other", "Something else"},
};
// Taken from the table, so a new row reaches both the combo and the range check in
// qui_report_dialog without another edit.
constexpr int kReasonCount = (int)(sizeof kReasons / sizeof kReasons[0]);

// Passes its text through qui_text, so it is meant for the launcher's own wording. Text from
// outside goes through colored, which draws what it is given.
void muted(const QuiTheme* t, const char* text) {
    ImGui::PushStyleColor(ImGuiCol_Text, qui_theme_vec4(t, QUI_COL_MUTED));
    ImGui::TextUnformatted(qui_text(text));
    ImGui::PopStyleColor();
}

// Draws the text untouched: callers translate fixed words with qui_text first, and hand over
// player names already made emoji-safe.
void colored(const QuiTheme* t, int role, const char* text) {
    ImGui::PushStyleColor(ImGuiCol_Text, qui_theme_vec4(t, role));
    ImGui::TextUnformatted(text);
    ImGui::PopStyleColor();
}

// Speaks about the item submitted last, so it has to follow its menu item directly.
// AllowWhenDisabled lets the greyed-out Ignore Player still explain why it is grey.
void tooltip(const char* text) {
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", qui_text(text));
}

// An outside name for display: "Player" (or the fallback) when empty, emoji-safe, 95 bytes.
void display_name(const char* name, const char* fallback, char* out, size_t size) {
    qui_text_emoji_safe(name && name[0] ? name : qui_text(fallback), out, size);
}

// Opens the modal while its flag is set and closes it once the flag is
// cleared; true between BeginPopupModal and the caller's EndPopup.
bool modal_begin(const char* title, const uint8_t* flag) {
    // The flag in the model owns the open state and ImGui's popup follows it. The IsPopupOpen test
    // keeps OpenPopup from being repeated on every frame the dialog is up.
    if (*flag && !ImGui::IsPopupOpen(title)) ImGui::OpenPopup(title);
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    // The pivot of 0.5, 0.5 puts the window's middle on the point: a viewport at 0,0 of 1280x720
    // gives 640,360. Appearing applies this once per opening, so the player can move the dialog
    // afterwards.
    ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f),
                            ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(kDialogW, 0), ImGuiCond_Appearing);
    // When ImGui reports false nothing was begun, so EndPopup must not be called; the caller
    // relies on that when it returns at once.
    if (!ImGui::BeginPopupModal(title, nullptr, 0)) return false;
    // A button clears the flag in one frame, and the popup is closed here on the next. EndPopup is
    // called here because the caller, seeing false, will not call it.
    if (!*flag) {
        ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
        return false;
    }
    return true;
}

// Copies the id and the sender into the model, because the menu and the strings it was given may
// be gone by the time the dialog is drawn. The note, error and reason of an earlier report are
// reset so they cannot be attached to this message.
void report_open(QuiModel* m, const char* name, const char* message_id) {
    QuiNetplayUi& n = m->net;
    snprintf(n.report_message_id, sizeof n.report_message_id, "%s", message_id);
    snprintf(n.report_sender, sizeof n.report_sender, "%s", name && name[0] ? name : qui_text("Player"));
    n.report_note[0] = 0;
    n.report_error[0] = 0;
    n.report_reason = 0;
    n.report_dialog_open = 1;
}

void account_items(QuiModel* m, const char* account_id, const char* name, const char* message_id) {
    // Read once before either item is drawn, so both items show and act on the same state even
    // when the first one changes the list.
    const int kind = qui_moderation_kind(account_id);
    const bool blocked = kind == QUI_MOD_BLOCKED;
    // Ticked for both kinds, since a block includes ignoring, but clickable only when not blocked.
    // A click therefore moves between none and ignored, and cannot turn a block into a mere
    // ignore.
    if (ImGui::MenuItem(qui_text("Ignore Player"), nullptr, kind != QUI_MOD_NONE, !blocked))
        qui_moderation_set(account_id, name, kind == QUI_MOD_NONE ? QUI_MOD_IGNORED : QUI_MOD_NONE);
    qui_probe("##player_menu/Ignore Player");
    tooltip(blocked ? "Already blocked, which includes this" : "Hide their chat. They can still be in your lobby.");
    // Blocking an ignored account changes the kind of its existing entry. Unblocking removes the
    // entry altogether; it does not fall back to ignored.
    if (ImGui::MenuItem(qui_text("Block Player"), nullptr, blocked))
        qui_moderation_set(account_id, name, blocked ? QUI_MOD_NONE : QUI_MOD_BLOCKED);
    qui_probe("##player_menu/Block Player");
    tooltip("Hide their chat, hide them from the lists, and ask the matchmaker not to pair you.");
    const VintrelNetplayOps* ops = m->desc.netplay;
    // The item appears only for a line that has a message id and a provider that can report, since
    // the report names the message by that id alone.
    if (message_id && message_id[0] && ops && ops->report_chat) {
        ImGui::Separator();
        // Only model state is set here. The modal itself is opened by qui_report_dialog, outside
        // this menu popup, and so survives the menu closing.
        if (ImGui::MenuItem(qui_text("Report Message..."))) report_open(m, name, message_id);
        qui_probe("##player_menu/Report Message...");
        tooltip("Send this line to the server's moderation queue. The server records what IT relayed, not text "
                "from here.");
    }
    ImGui::Separator();
    if (ImGui::MenuItem(qui_text("Moderation list..."))) m->net.moderation_dialog_open = 1;
    qui_probe("##player_menu/Moderation list...");
}

// The list's table; false once a Remove changed the list (the table ends there).
bool moderation_rows(const QuiTheme* t) {
    // A table that ImGui does not begin must not be ended. Nothing was removed in that case, so
    // the list counts as intact.
    if (!ImGui::BeginTable("##mod_list", 3, ImGuiTableFlags_RowBg)) return true;
    ImGui::TableSetupColumn(qui_text("Player"), ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableSetupColumn(qui_text("State"), ImGuiTableColumnFlags_WidthFixed, 90);
    ImGui::TableSetupColumn("", ImGuiTableColumnFlags_WidthFixed, 90);
    bool intact = true;
    // A Remove ends the loop because qui_moderation_set moves the last entry into the freed slot.
    // With three entries, removing entry 0 puts entry 2 at index 0, and going on to index 1 would
    // pass over it.
    for (int i = 0; intact && i < qui_moderation_count(); i++) {
        char id[40], name[64], shown[96];
        int kind = 0;
        // Tested before TableNextRow, so a failed lookup leaves no empty row behind.
        if (!qui_moderation_entry(i, id, sizeof id, name, sizeof name, &kind)) continue;
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        display_name(name, "(unknown)", shown, sizeof shown);
        ImGui::TextUnformatted(shown);
        ImGui::TableNextColumn();
        if (kind == QUI_MOD_BLOCKED) colored(t, QUI_COL_WARNING, qui_text("Blocked"));
        else colored(t, QUI_COL_MUTED, qui_text("Ignored"));
        ImGui::TableNextColumn();
        // The Remove label is the same on every row; the pushed index gives each button its own
        // ImGui id.
        ImGui::PushID(i);
        const bool remove = ImGui::Button(qui_text("Remove"), ImVec2(84, 0));
        ImGui::PopID();
        char probe_id[64];
        snprintf(probe_id, sizeof probe_id, "##mod_list/Remove/%d", i);
        qui_probe(probe_id);
        if (remove) {
            // No name is needed for a removal, as the label is looked at only when an entry is
            // added or changed. The id is a local copy, so it stays valid while the list shifts.
            qui_moderation_set(id, nullptr, QUI_MOD_NONE);
            intact = false;
        }
    }
    ImGui::EndTable();
    return intact;
}

}  // namespace

void qui_player_menu(QuiModel* m, const QuiTheme* t, const char* account_id, const char* name,
                     const char* message_id) {
    if (!m || m->net.mode != 2) return;
    // Attaches to the item drawn just before the call and opens on a right click. The popup id is
    // the same for each player, so a caller drawing several names needs a separate ImGui id scope
    // for each.
    if (!ImGui::BeginPopupContextItem("##player_menu")) return;
    char shown[96];
    display_name(name, "Player", shown, sizeof shown);
    colored(t, QUI_COL_MUTED, shown);
    ImGui::Separator();
    // The account id is the list's only key, and an empty one is refused by qui_moderation_set, so
    // a signed-out player gets an explanation instead of the items.
    if (account_id && account_id[0]) {
        account_items(m, account_id, name, message_id);
    } else {
        muted(t, "Signed-out players cannot be ignored:");
        muted(t, "there is no account to remember.");
    }
    ImGui::EndPopup();
}

void qui_moderation_dialog(QuiModel* m, const QuiTheme* t) {
    // Has to run each frame, also after the flag is cleared, because modal_begin is what closes
    // the popup then.
    if (!m || !modal_begin(qui_text("Ignored & Blocked"), &m->net.moderation_dialog_open)) return;
    if (qui_moderation_count() > 0) {
        muted(t, "Names are only labels -- the list follows the account, so renaming does not escape it.");
        ImGui::Spacing();
        // After a Remove the table is short for this one frame; the next frame draws it from the
        // changed list.
        moderation_rows(t);
    } else {
        ImGui::TextUnformatted(qui_text("Nobody is ignored or blocked."));
        muted(t, "Right-click a player's name to add one.");
    }
    ImGui::Spacing();
    // Escape counts as Close. Clearing the flag is enough, as modal_begin closes the popup on the
    // next frame.
    if (ImGui::Button(qui_text("Close"), ImVec2(120, 0)) || qui_dialog_escape()) m->net.moderation_dialog_open = 0;
    qui_probe("Ignored & Blocked/Close");
    ImGui::EndPopup();
}

void qui_report_dialog(QuiModel* m, const QuiTheme* t) {
    if (!m || !modal_begin(qui_text("Report Message"), &m->net.report_dialog_open)) return;
    QuiNetplayUi& n = m->net;
    muted(t, "Reporting a message from");
    ImGui::SameLine(0, 5);
    char sender[96];
    qui_text_emoji_safe(n.report_sender, sender, sizeof sender);
    ImGui::TextUnformatted(sender);
    ImGui::Spacing();

    // Keeps the index inside kReasons before it is used below, both for the combo's preview and
    // for the code sent.
    if (n.report_reason < 0 || n.report_reason >= kReasonCount) n.report_reason = 0;
    muted(t, "Reason");
    ImGui::SetNextItemWidth(260);
    if (qui_combo_begin("##report_reason", qui_text(kReasons[n.report_reason].label))) {
        for (int i = 0; i < kReasonCount; i++)
            if (ImGui::Selectable(qui_text(kReasons[i].label), i == n.report_reason)) n.report_reason = i;
        ImGui::EndCombo();
    }
    ImGui::Spacing();
    muted(t, "Anything to add (optional)");
    ImGui::SetNextItemWidth(460);
    // Edits the model's buffer directly, so the note survives from frame to frame and after a
    // failed send, and its length is limited by that buffer.
    ImGui::InputTextWithHint("##report_note", qui_text("What happened, in a sentence"), n.report_note,
                             sizeof n.report_note);
    ImGui::Spacing();
    // The wrap position is measured from the window's left, not from the cursor, hence the sum;
    // the text then ends level with the 460 wide note field.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 460);
    muted(t, "The server already has the message and records its own copy, along with a little of the "
             "conversation around it. Nothing is sent from here except the reason and your note.");
    ImGui::PopTextWrapPos();
    if (n.report_error[0]) {
        ImGui::Spacing();
        colored(t, QUI_COL_WARNING, n.report_error);
    }
    ImGui::Spacing();
    if (ImGui::Button(qui_text("Cancel"), ImVec2(120, 0)) || qui_dialog_escape()) n.report_dialog_open = 0;
    qui_probe("Report Message/Cancel");
    ImGui::SameLine();
    const VintrelNetplayOps* ops = m->desc.netplay;
    // Worked out anew each frame, so the button goes grey if the provider can no longer take a
    // report or there is no message id.
    const bool can_send = ops && ops->report_chat && n.report_message_id[0];
    ImGui::BeginDisabled(!can_send);
    const bool send = ImGui::Button(qui_text("Send Report"), ImVec2(150, 0));
    ImGui::EndDisabled();
    qui_probe("Report Message/Send Report");
    if (send && can_send) {
        // report_chat takes an array of message ids with a count; this dialog sends exactly one.
        const char* ids[1] = {n.report_message_id};
        // Anything but 0 is a failure: the dialog stays open with reason and note kept, so the
        // player can try again.
        if (ops->report_chat(ops->user, ids, 1, kReasons[n.report_reason].code, n.report_note) != 0) {
            snprintf(n.report_error, sizeof n.report_error, "%s",
                     qui_text("Could not send the report. Are you still connected?"));
        } else {
            // The error line goes away with the dialog, so success is told in the netplay status
            // text instead.
            n.report_dialog_open = 0;
            snprintf(n.status, sizeof n.status, "%s", qui_text("Report sent to the moderation queue."));
        }
    }
    ImGui::EndPopup();
}
