// The page loop's wait between frames (see the header).
#include "launcher/shell/idle_wait.h"
#include "launcher/capture.h"
#include "launcher/model.h"
#include "launcher/page_ids.h"
#include "launcher/shell/automation.h"
#include "ui/imgui_compat.h"

namespace {

// Pages that pump the network or count queue time keep the full rate.
bool page_is_offline(int page) {
    switch (page) {
    case QUI_PAGE_HOME:
    case QUI_PAGE_SETTINGS:
    case QUI_PAGE_CONTROLLER:
    case QUI_PAGE_MODS:
    case QUI_PAGE_ASSIST_TOOLS:
    case QUI_PAGE_CREDITS: return true;
    default: return false;
    }
}

}  // namespace

int qui_frame_wait_ms(QuiIdleState* s, const QuiModel* m, bool input) {
    if (input) s->busy_frames = kQuiBusyFrames;
    else if (s->busy_frames > 0) s->busy_frames--;
    const bool quiet = s->busy_frames == 0 && m && page_is_offline(m->page) && !qui_script_active() &&
                       !qui_capture_running(m) && !ImGui::IsAnyItemActive() && !ImGui::IsAnyMouseDown() &&
                       !ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel);
    return quiet ? kQuiIdleWaitMs : kQuiBusyWaitMs;
}
