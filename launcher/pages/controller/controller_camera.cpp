// The controller page's 3D camera box: the twelve camera keys of an
// enabled camera mod, captured one at a time, beside the fixed gamepad
// controls. With host rows the keys are not the launcher's to store, so
// they are shown without capture.
#include "launcher/binds/nes_keybinds.h"
#include "launcher/capture.h"
#include "launcher/model.h"
#include "launcher/page_ops.h"
#include "launcher/pages/controller/controller_page.h"
#include "launcher/pages/probe.h"
#include "launcher/pages/theme_colors.h"
#include "launcher/pages/widgets.h"
#include "mods/page.h"
#include "ui/imgui_compat.h"
#include <cstdio>

namespace {

// Lists twelve camera actions as table rows and lets their keys be captured one at a time. The row
// index ties it together: it selects the action name, the key label and the capture target, so
// reordering these names would put them beside the wrong keys. qui_camera_feature_enabled reports
// separately whether an enabled mod has camera controls; the box does not check that itself.
const char* const kActions[12] = {"Look up",  "Look down",       "Look left",      "Look right",
                                  "Roll left", "Roll right",     "Zoom in",        "Zoom out",
                                  "Sprites smaller", "Sprites larger", "Reset view", "Toggle Voxel 3D"};
// Covers only the first four actions, in the same order.
const char* const kStick[4] = {"Right stick up", "Right stick down", "Right stick left", "Right stick right"};

void key_cell(QuiModel* m, const QuiTheme* t, int i, bool host_rows) {
    char id[24];
    snprintf(id, sizeof id, "camera_key_%d", i);
    if (host_rows) {
        ImGui::TextColored(qui_theme_vec4(t, QUI_COL_MUTED), "-");
        qui_probe(id);
        return;
    }
    // camera_index counts only while the camera flag is set, so an index left from before lights
    // no row.
    const bool captured = m->capture.camera && m->capture.camera_index == i;
    char label[64];
    snprintf(label, sizeof label, "%s##%s", captured ? qui_text("[ press a key... ]") : m->labels.camera[i], id);
    if (captured) {
        // The active colour is set too, so the cell keeps its accent while the mouse is held on
        // it.
        for (ImGuiCol c : {ImGuiCol_Button, ImGuiCol_ButtonHovered, ImGuiCol_ButtonActive})
            ImGui::PushStyleColor(c, qui_theme_vec4(t, QUI_COL_ACCENT));
        ImGui::PushStyleColor(ImGuiCol_Text, qui_theme_vec4(t, QUI_COL_ON_ACCENT));
    }
    if (ImGui::Button(label, ImVec2(-1, 0))) qui_capture_camera_begin(m, i);
    qui_probe(id);
    // Three button colours and one text colour. `captured` dates from before the click, so the
    // pops match the pushes even when the click starts a capture.
    if (captured) ImGui::PopStyleColor(4);
}

}  // namespace

bool qui_camera_feature_enabled(const QuiModel* m) {
    const ModPageOps* ops = m ? m->desc.mods_ops : nullptr;
    // A missing model, table or callback counts as no camera mod.
    if (!ops || !ops->feature_count || !ops->feature_row) return false;
    const int count = ops->feature_count(ops->context);
    for (int i = 0; i < count; i++) {
        // A fresh row on each pass, so no flag carries over from the row before.
        ModFeatureRow row{};
        if (ops->feature_row(ops->context, i, &row) && row.enabled && row.camera_controls) return true;
    }
    return false;
}

void qui_controller_camera_box(QuiModel* m, const QuiTheme* t) {
    const bool host_rows = m->desc.shortcut_rows != 0;
    // Comes before the table because the key cells read m->labels.camera.
    qui_nes_camera_labels_load(m);
    qui_section_header("3D CAMERA");
    ImGui::PushStyleColor(ImGuiCol_Text, qui_theme_vec4(t, QUI_COL_MUTED));
    ImGui::TextWrapped("%s", qui_text("Active while the enabled Voxel mod is running. Right-stick look is the gamepad "
                                      "default; keyboard actions use the numpad."));
    ImGui::PopStyleColor();
    if (ImGui::BeginTable("camera_binds", 3, ImGuiTableFlags_SizingStretchProp | ImGuiTableFlags_RowBg)) {
        // The weights share out the width: of 640 px the action column gets about 240 and the
        // other two 200 each.
        ImGui::TableSetupColumn(qui_text("Action"), ImGuiTableColumnFlags_WidthStretch, 1.2f);
        ImGui::TableSetupColumn(qui_text("Keyboard"), ImGuiTableColumnFlags_WidthStretch, 1.0f);
        ImGui::TableSetupColumn(qui_text("Gamepad default"), ImGuiTableColumnFlags_WidthStretch, 1.0f);
        ImGui::TableHeadersRow();
        for (int i = 0; i < 12; i++) {
            ImGui::PushID(i);
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            ImGui::AlignTextToFramePadding();
            ImGui::TextUnformatted(qui_text(kActions[i]));
            ImGui::TableNextColumn();
            key_cell(m, t, i, host_rows);
            ImGui::TableNextColumn();
            ImGui::AlignTextToFramePadding();
            // The bound protects kStick, which has four entries for twelve rows.
            ImGui::TextColored(qui_theme_vec4(t, QUI_COL_MUTED), "%s", qui_text(i < 4 ? kStick[i] : "-"));
            ImGui::PopID();
        }
        ImGui::EndTable();
    }
    // Host rows show "-" for the keys, so there is nothing here to reset.
    if (!host_rows) {
        if (ImGui::Button(qui_text("Reset Camera Bindings"))) qui_nes_camera_reset(m);
        qui_probe("Reset Camera Bindings");
    }
    if (m->capture.camera)
        ImGui::TextColored(qui_theme_vec4(t, QUI_COL_WARNING), "%s",
                           qui_text("Listening... (Esc cancels, Backspace unbinds)"));
}
