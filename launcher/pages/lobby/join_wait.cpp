// Joins that may wait on a LAN / Direct IP host: the provider is asked once,
// and while the host has not answered, again on every frame, so the window
// keeps drawing; the answer goes to the dialog or row the join started from.
#include "launcher/model.h"
#include "launcher/page_ops.h"
#include "launcher/pages/lobby/room_entry.h"
#include "launcher/pages/theme_colors.h"
#include "online/netplay_ops.h"
#include "ui/imgui_compat.h"
#include <cstdio>
#include <cstring>

namespace {

constexpr int kWaiting = 1;  // join_room: the host has not answered yet
const char* const kJoiningText = "Joining\xE2\x80\xA6";

using Answer = void (*)(QuiModel*, const QuiJoinWait&, int rc);

// By QuiJoinFrom.
const Answer kAnswers[] = {nullptr, qui_join_row_answer, qui_join_password_answer, qui_join_direct_answer};

void answer(QuiModel* m, const QuiJoinWait& w, int rc) {
    if (w.from > QUI_JOIN_NONE && w.from < (int)(sizeof kAnswers / sizeof kAnswers[0])) kAnswers[w.from](m, w, rc);
}

int ask(const QuiModel* m, const QuiJoinWait& w) {
    const VintrelNetplayOps* ops = m->desc.netplay;
    if (!ops || !ops->join_room) return -1;
    return ops->join_room(ops->user, w.room_id, w.password, w.endpoint);
}

}  // namespace

void qui_join_begin(QuiModel* m, int from, const char* room_id, const char* password, const char* endpoint,
                    int seats) {
    QuiJoinWait w{};
    w.from = from;
    snprintf(w.room_id, sizeof w.room_id, "%s", room_id ? room_id : "");
    snprintf(w.password, sizeof w.password, "%s", password ? password : "");
    snprintf(w.endpoint, sizeof w.endpoint, "%s", endpoint ? endpoint : "");
    w.seats = seats;
    const int rc = ask(m, w);
    if (rc != kWaiting) {
        m->net.join_wait.from = QUI_JOIN_NONE;
        answer(m, w, rc);
        return;
    }
    m->net.join_wait = w;
    snprintf(m->net.status, sizeof m->net.status, "%s", qui_text(kJoiningText));
}

void qui_join_wait_step(QuiModel* m) {
    if (!qui_join_waiting(m)) return;
    const QuiJoinWait w = m->net.join_wait;
    const int rc = ask(m, w);
    if (rc == kWaiting) return;
    m->net.join_wait.from = QUI_JOIN_NONE;
    if (strcmp(m->net.status, qui_text(kJoiningText)) == 0) m->net.status[0] = 0;
    answer(m, w, rc);
}

bool qui_join_waiting(const QuiModel* m) { return m && m->net.join_wait.from != QUI_JOIN_NONE; }

void qui_join_wait_cancel(QuiModel* m) {
    if (!qui_join_waiting(m)) return;
    m->net.join_wait.from = QUI_JOIN_NONE;
    m->net.status[0] = 0;
    const VintrelNetplayOps* ops = m->desc.netplay;
    if (ops && ops->leave_room) ops->leave_room(ops->user);  // the provider drops the join
}

void qui_join_status_draw(const QuiModel* m, const QuiTheme* t, float width) {
    if (!m || !m->net.status[0]) return;
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
    // What the join waits for reads as news, a refusal as a warning.
    ImGui::PushStyleColor(ImGuiCol_Text, qui_theme_vec4(t, qui_join_waiting(m) ? QUI_COL_MUTED : QUI_COL_WARNING));
    ImGui::TextUnformatted(m->net.status);
    ImGui::PopStyleColor();
    ImGui::PopTextWrapPos();
}
