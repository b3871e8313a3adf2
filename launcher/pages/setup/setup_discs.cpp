// The first-run wizard's disc list of a multi-disc set: how many discs are
// located, one row per disc with its path and a Browse button, and the
// search for the other discs beside a located one.
#include "launcher/disc_sets.h"
#include "launcher/model.h"
#include "launcher/page_ops.h"
#include "launcher/pages/pages.h"
#include "launcher/pages/pickers/picker.h"
#include "launcher/pages/probe.h"
#include "launcher/pages/theme_colors.h"
#include "launcher/pages/widgets.h"
#include "launcher/shell/game_select.h"
#include "ui/imgui_compat.h"
#include <cstdio>

// Draws the disc list of a multi-disc set on the setup screen and stores what the user picks
// there. The located count and every row are read from the model again on each call, so nothing is
// kept between frames. Browse hands patterns, count and filter_label to a picker whose callback
// sets the path of one disc, while the search button looks for the remaining discs and reports
// through m->status. A null or empty help_text draws no help tooltip.
void qui_setup_discs(QuiModel* m, const QuiTheme* t, const char* const* patterns, int count,
                     const char* filter_label, const char* help_text) {
    if (!m || !t) return;
    const int n = qui_disc_count(m), located = qui_discs_located(m);
    const ImVec4 muted = qui_theme_vec4(t, QUI_COL_MUTED), text = qui_theme_vec4(t, QUI_COL_TEXT);
    ImGui::TextColored(qui_theme_vec4(t, located < n ? QUI_COL_WARNING : QUI_COL_SUCCESS), qui_text("%d of %d located"),
                       located, n);
    qui_probe("setup_discs_located");
    ImGui::SameLine();
    ImGui::TextColored(muted, "%s", qui_text("- all discs are required."));
    ImGui::SameLine();
    ImGui::TextColored(muted, "(?)");
    qui_probe("setup_discs_help");
    if (ImGui::IsItemHovered() && help_text && *help_text) {
        ImGui::BeginTooltip();
        ImGui::PushTextWrapPos(ImGui::GetFontSize() * 32);
        ImGui::TextUnformatted(qui_text(help_text));
        ImGui::PopTextWrapPos();
        ImGui::EndTooltip();
    }

    const ImGuiStyle& style = ImGui::GetStyle();
    // The child must hold all rows, because its scrollbar is turned off. With rows of 23 pixels
    // and a padding of 8, three discs need 3 * 23 + 2 * 8 = 85.
    const float height = n * ImGui::GetFrameHeightWithSpacing() + style.WindowPadding.y * 2;
    ImGui::BeginChild("##setup_discs", ImVec2(0, height), true, ImGuiWindowFlags_NoScrollbar);
    for (int i = 0; i < n; i++) {
        // Each row has a button with the same label, so the row index is what keeps their ImGui
        // IDs apart.
        ImGui::PushID(i);
        const float x0 = ImGui::GetCursorPosX();
        const float right = x0 + ImGui::GetContentRegionAvail().x;
        const char* label = qui_disc_label(m, i);
        ImGui::AlignTextToFramePadding();
        ImGui::TextColored(text, "%s", label);
        ImGui::SameLine(x0 + 72);
        // Space left for the path between its column and the Browse button. The 88 is the button's
        // width and must match the two uses below. With x0 = 8, right = 600 and a spacing of 8,
        // the cursor is at 80 and room is 600 - 88 - 8 - 80 = 424.
        const float room = right - 88 - style.ItemSpacing.x - ImGui::GetCursorPosX();
        if (qui_disc_present(m, i)) {
            char fitted[QUI_PATH + 8];
            qui_text_fit_left(qui_disc_path(m, i), room, fitted, sizeof fitted);
            ImGui::TextColored(text, "%s", fitted);
            if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", qui_disc_path(m, i));
        } else if (const char* name = qui_disc_file_name(m, i); name && *name) {
            char fitted[QUI_PATH + 8];
            qui_text_fit_left(name, room, fitted, sizeof fitted);
            ImGui::TextColored(muted, "%s", fitted);
            if (ImGui::IsItemHovered()) ImGui::SetTooltip(qui_text("Look for a file named:\n%s"), name);
        } else {
            ImGui::TextColored(muted, "%s", qui_text("(not selected)"));
        }
        char probe_id[32];
        snprintf(probe_id, sizeof probe_id, "setup_disc_path/%d", i);
        qui_probe(probe_id);
        ImGui::SameLine(right - 88);
        if (ImGui::Button(qui_text("Browse"), ImVec2(88, 0))) {
            char title[160];
            snprintf(title, sizeof title, qui_text("Select %s (.cue/.bin/.car/.chd)"), label);
            QuiPickerRequest r;
            qui_game_pick_request(&r, m, title, patterns, count, filter_label, true);
            // The model pointer and the row index are captured by value, so the callback does not
            // depend on the loop variables. A null path leaves the disc as it was.
            r.on_done = [m, i](const char* path) {
                if (path) qui_disc_path_set(m, i, path);
            };
            qui_picker_run(m, &r);
        }
        snprintf(probe_id, sizeof probe_id, "setup_disc_browse/%d", i);
        qui_probe(probe_id);
        ImGui::PopID();
    }
    ImGui::EndChild();

    // The search needs a located disc to start from and a missing one to look for. In a set of
    // three it is enabled at one or two located, and disabled at none or three.
    const bool can_find = located >= 1 && located < n;
    ImGui::BeginDisabled(!can_find);
    const bool find = ImGui::Button(qui_text("Find other discs"), ImVec2(150, 28));
    ImGui::EndDisabled();
    qui_probe("Find other discs");
    if (!located && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("%s", qui_text("Pick one disc first, then this looks for the rest."));
    if (find) {
        // The count at the top was drawn before this search, so it changes on the next frame.
        const int found = qui_discs_find_siblings(m);
        if (found > 0) snprintf(m->status, sizeof m->status, qui_text("Located %d more disc image(s)."), found);
        else
            snprintf(m->status, sizeof m->status, "%s",
                     qui_text("No sibling disc images found next to the one you picked -- browse for them."));
    }
}
