// The working screen of the first-run wizard: a modal over the window while
// a background job runs, with the job's title, its status line cut to two
// lines, a progress bar and the error line.
#include "launcher/model.h"
#include "launcher/page_ops.h"
#include "launcher/pages/pages.h"
#include "launcher/pages/probe.h"
#include "launcher/pages/setup/setup_rules.h"
#include "launcher/pages/theme_colors.h"
#include "ui/imgui_compat.h"

// While job_busy is set, a centred modal stays up and shows the model's job title, status,
// progress and error afresh on each frame. Nothing is remembered here: job_busy opens the popup,
// and the first frame that finds it clear closes it again. The window has no close button, and its
// height follows its content.
void qui_setup_working(QuiModel* m, const QuiTheme* t) {
    if (!m || !t) return;
    const char* id = "Setup progress";
    if (m->job_busy && !ImGui::IsPopupOpen(id)) ImGui::OpenPopup(id);
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(480, 0));
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_AlwaysAutoResize;
    if (!ImGui::BeginPopupModal(id, nullptr, flags)) return;
    // BeginPopupModal has succeeded by now, so this early way out needs its own EndPopup, and
    // CloseCurrentPopup has to come before it.
    if (!m->job_busy) {
        ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
        return;
    }
    const char* label = m->desc.jobs.button_label;
    const char* title = m->job_title[0] ? m->job_title : label && *label ? label : "Setup";
    ImGui::TextColored(qui_theme_vec4(t, QUI_COL_ACCENT), "%s", qui_text(title));
    qui_probe("setup_working_title");
    ImGui::PushStyleColor(ImGuiCol_Text, qui_theme_vec4(t, QUI_COL_MUTED));
    ImGui::PushTextWrapPos(0);
    // The text from qui_text is the format itself, so a replacement for it must keep exactly one
    // %s.
    ImGui::Text(qui_text("Please wait \xE2\x80\x94 %s is working. Do not close this window."), qui_setup_title(m));
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
    ImGui::Dummy(ImVec2(0, 14));

    // The status in a fixed two-line area.
    const char* status = m->status[0] ? m->status : qui_text("Working\xE2\x80\xA6");
    const float width = ImGui::GetContentRegionAvail().x;
    const std::string shown = qui_setup_status_fit(status, width);
    const float top = ImGui::GetCursorPosY();
    // Judged on the whole status rather than the shortened text, so the cut cannot change the
    // colour.
    const bool warning = qui_setup_status_warning(status);
    ImGui::PushStyleColor(ImGuiCol_Text, qui_theme_vec4(t, warning ? QUI_COL_WARNING : QUI_COL_ACCENT));
    ImGui::PushTextWrapPos(0);
    ImGui::TextUnformatted(shown.c_str());
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
    qui_probe("setup_working_status");
    // Puts the cursor where two lines would have left it, so the bar does not jump when the status
    // is shorter. With top 100, line height 16 and spacing 4 that is 136; a single line alone
    // would have left it at 120.
    ImGui::SetCursorPosY(top + ImGui::GetTextLineHeight() * 2 + ImGui::GetStyle().ItemSpacing.y);
    ImGui::Dummy(ImVec2(0, 8));

    // A negative job_progress means no value and gives way to the fallback; if that is negative
    // too, the bar is drawn empty.
    const float progress = m->job_progress >= 0 ? m->job_progress : m->job_progress_fallback;
    ImGui::ProgressBar(progress < 0 ? 0 : progress, ImVec2(-FLT_MIN, 14), "");
    qui_probe("setup_working_progress");
    if (m->error[0]) {
        ImGui::Dummy(ImVec2(0, 8));
        ImGui::PushTextWrapPos(0);
        ImGui::TextColored(qui_theme_vec4(t, QUI_COL_WARNING), "%s", m->error);
        ImGui::PopTextWrapPos();
    }
    ImGui::EndPopup();
}
