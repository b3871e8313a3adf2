// The first-run setup wizard of hosts that offer build jobs: each frame it
// polls the background job, shows the working screen while one runs, and
// otherwise keeps the "First-run setup" modal open over the window with
// the built-in browser, the toolchain screen or the setup screen, and Quit.
#include "launcher/jobs.h"
#include "launcher/model.h"
#include "launcher/page_ops.h"
#include "launcher/pages/pages.h"
#include "launcher/pages/pickers/picker.h"
#include "launcher/pages/probe.h"
#include "launcher/pages/setup/setup_screens.h"
#include <algorithm>
#include <cfloat>

void qui_first_run_setup(QuiModel* m, const QuiTheme* t) {
    if (!m || !t || !m->desc.job_gate || !(m->wizard_open || m->job_busy)) return;
    qui_job_poll(m);
    if (m->job_busy) {
        qui_setup_working(m, t);
        return;
    }
    if (!m->wizard_open) return;

    const char* id = "First-run setup";
    const QuiBuiltinPicker& browser = qui_builtin_picker();
    const bool browsing = browser.open && browser.inline_browser;
    if (!ImGui::IsPopupOpen(id)) ImGui::OpenPopup(id);
    const ImGuiViewport* view = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(view->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(browsing ? 720.0f : 640.0f, 0));
    ImGui::SetNextWindowSizeConstraints(ImVec2(520, 0), ImVec2(FLT_MAX, view->Size.y * 0.92f));
    if (!ImGui::BeginPopupModal(id, nullptr, ImGuiWindowFlags_NoMove | ImGuiWindowFlags_AlwaysAutoResize)) return;

    if (browsing) {
        qui_file_browser(m, t, false);
    } else {
        if (m->desc.jobs.toolchain_required && m->wizard_step == 0 && !m->toolchain_step_done)
            qui_setup_toolchain_screen(m, t);
        else
            qui_setup_screen(m, t);
        ImGui::SameLine();
        ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), ImGui::GetWindowContentRegionMax().x - 100));
        if (ImGui::Button(qui_text("Quit"), ImVec2(100, 34))) m->action = 2;
        qui_probe("setup_quit");
    }
    // A job started from the screen (or a file request it finished) takes
    // over at once; a finished setup closes the wizard.
    const bool started = m->job_busy;
    if (started || !m->wizard_open) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
    if (started) qui_setup_working(m, t);
}
