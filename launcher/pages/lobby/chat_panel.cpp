// The chat panel of the online pages: a titled log that follows new lines,
// hides ignored and blocked senders, offers the player menu on names, and an
// edit line that sends on Enter or "Send".
#include "launcher/model.h"
#include "launcher/page_ops.h"
#include "launcher/pages/pages.h"
#include "launcher/pages/probe.h"
#include "launcher/pages/theme_colors.h"
#include "launcher/shell/emoji.h"
#include "online/netplay_records.h"
#include "ui/imgui_compat.h"
#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

constexpr float kLogMinH = 80, kLogBottomGap = 10;
constexpr float kSendW = 72, kSendGap = 8;

void colored(const QuiTheme* t, int role, const char* text) {
    ImGui::PushStyleColor(ImGuiCol_Text, qui_theme_vec4(t, role));
    ImGui::TextUnformatted(text);
    ImGui::PopStyleColor();
}

void line_draw(QuiModel* m, const QuiTheme* t, const VintrelNetplayChatLine& line, int index) {
    char text[640];
    qui_text_emoji_safe(line.text, text, sizeof text);
    if (line.system) {
        ImGui::PushStyleColor(ImGuiCol_Text, qui_theme_vec4(t, QUI_COL_MUTED));
        ImGui::TextWrapped("%s", text);
        ImGui::PopStyleColor();
        return;
    }
    char name[128];
    qui_text_emoji_safe(line.display_name[0] ? line.display_name : "?", name, sizeof name);
    ImGui::PushID(index);
    colored(t, line.is_me ? QUI_COL_SUCCESS : QUI_COL_ACCENT, name);
    if (!line.is_me) qui_player_menu(m, t, line.account, line.display_name, line.message_id);
    ImGui::PopID();
    ImGui::SameLine(0, 6);
    ImGui::TextWrapped("%s", text);
}

// The log; returns the serial of the last row fetched (0 when none).
int log_draw(QuiModel* m, const QuiTheme* t, const QuiChatOps& chat, const char* empty_text) {
    const int count = chat.count ? chat.count(chat.user) : 0;
    if (count <= 0) {
        ImGui::PushStyleColor(ImGuiCol_Text, qui_theme_vec4(t, QUI_COL_MUTED));
        ImGui::TextWrapped("%s", qui_text(empty_text));
        ImGui::PopStyleColor();
        return 0;
    }
    int last = 0;
    for (int i = 0; i < count && chat.row; i++) {
        VintrelNetplayChatLine line;
        memset(&line, 0, sizeof line);
        if (!chat.row(chat.user, i, &line)) continue;
        last = line.serial;
        if (!line.system && !line.is_me && qui_moderation_is_muted(line.account)) continue;
        line_draw(m, t, line, i);
    }
    return last;
}

// Spaces (not tabs) off both ends of the edit buffer, the trailing ones in
// place; the text to send, empty when only spaces were typed.
char* edit_trimmed(char* edit) {
    char* start = edit;
    while (*start == ' ') start++;
    size_t n = strlen(start);
    while (n && start[n - 1] == ' ') n--;
    start[n] = 0;
    return start;
}

void submit(QuiModel* m, const QuiChatOps& chat, const char* failure_text, char* edit) {
    const char* text = edit_trimmed(edit);
    if (!text[0]) return;
    char restored[1024];
    qui_text_restore_emoji(text, restored, sizeof restored);
    const int result = chat.send ? chat.send(chat.user, restored) : -1;
    if (result != 0) {
        snprintf(m->net.status, sizeof m->net.status, "%s", qui_text(failure_text));
        return;
    }
    edit[0] = 0;
    m->net.status[0] = 0;
}

// Probes the last item as "<panel id>/<name>".
void probe_as(const char* panel, const char* name) {
    if (!qui_probe_enabled()) return;
    char id[96];
    snprintf(id, sizeof id, "%s/%s", panel, name);
    qui_probe(id);
}

}  // namespace

void qui_chat_panel(QuiModel* m, const QuiTheme* t, const QuiChatOps& chat, const char* id, const char* title,
                    const char* empty_text, const char* hint, const char* failure_text, char* edit, size_t edit_size,
                    int32_t* seen, uint8_t* refocus) {
    if (!m || !t || !edit || !edit_size || !seen || !refocus) return;
    ImGui::PushID(id);
    colored(t, QUI_COL_LINK, qui_text(title));
    ImGui::Spacing();

    const float log_h = std::max(kLogMinH, ImGui::GetContentRegionAvail().y - ImGui::GetFrameHeight() - kLogBottomGap);
    ImGui::BeginChild("##chat_log", ImVec2(ImGui::GetContentRegionAvail().x, log_h), true);
    const int last = log_draw(m, t, chat, empty_text);
    // Follow new lines only, so a reader scrolled back keeps his place.
    if (last != *seen) {
        ImGui::SetScrollHereY(1.0f);
        *seen = last;
    }
    ImGui::EndChild();
    probe_as(id, "##chat_log");

    ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x - 80);
    if (*refocus) {
        *refocus = 0;
        ImGui::SetKeyboardFocusHere();
    }
    const bool enter = ImGui::InputTextWithHint(
        "##chat_edit", qui_text(hint), edit, edit_size,
        ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_CallbackEdit, qui_chat_edit_callback);
    probe_as(id, "##chat_edit");
    if (enter) *refocus = 1;
    ImGui::SameLine(0, kSendGap);
    const bool send = ImGui::Button(qui_text("Send"), ImVec2(kSendW, 0));
    probe_as(id, "Send");
    if (send || enter) submit(m, chat, failure_text, edit);
    ImGui::PopID();
}
