// The DISPLAY section's Shader row: the preset combo (rescanned every frame
// the row shows), Browse for any shader file, Folder to open the preset
// folder, and Clear.
#include "launcher/model.h"
#include "launcher/page_actions.h"
#include "launcher/page_ops.h"
#include "launcher/pages/pages.h"
#include "launcher/pages/probe.h"
#include "launcher/pages/settings/settings_rows.h"
#include "launcher/pages/settings/shader_presets.h"
#include "launcher/pages/widgets.h"
#include "launcher/setting_ops.h"
#include "launcher/shell/theme.h"
#include "platform/opener.h"
#include "ui/imgui_compat.h"
#include <algorithm>
#include <filesystem>
#include <system_error>

namespace {

// Draws the Shader row and turns its clicks into requests to set or clear the stored shader path.
// Each frame qui_shader_picker rescans the folder, looks for the first preset whose file matches
// the stored path and takes the combo's preview from it; preset_list fills the combo while it is
// open. Both work on the one shared preset list, so a rescan must not happen while an element of
// it is in use.
void open_folder() {
    const std::string& folder = qui_shader_folder();
    std::error_code ec;
    // The error_code form keeps a failed creation from throwing; opening the folder is attempted
    // either way.
    std::filesystem::create_directories(folder, ec);
    qnet_open_folder(folder.c_str());
}

// custom: the preview reads "Custom" (a stored path that is no preset).
void preset_list(QuiModel* m, bool custom) {
    // This replaces the shared list, so it has to come before the loop below takes references into
    // it.
    if (ImGui::IsWindowAppearing()) qui_shader_list_load();
    const char* stored = m->block.shader_path;
    if (ImGui::Selectable(qui_text("None"), stored[0] == 0)) qui_shader_clear(m);
    qui_probe("None");
    const std::vector<QuiShaderPreset>& presets = qui_shader_presets();
    for (size_t i = 0; i < presets.size(); i++) {
        const QuiShaderPreset& p = presets[i];
        // Names can repeat, as crt-a.glsl and crt_a.glsl both become "Crt A"; the index keeps
        // their IDs apart.
        ImGui::PushID((int)i);
        if (ImGui::Selectable(p.name.c_str(), qui_shader_same_file(stored, p.path)))
            qui_shader_set(m, qui_shader_stored_path(m, p.path).c_str());
        ImGui::PopID();
        qui_probe(p.name.c_str());
        qui_hover_text(p.path.c_str());
    }
    if (stored[0] && custom) {
        ImGui::BeginDisabled();
        ImGui::Selectable(qui_text("Custom"), true);
        ImGui::EndDisabled();
        qui_probe("Custom");
    }
}

}  // namespace

void qui_shader_picker(QuiModel* m, const QuiTheme* theme, float label_offset) {
    const QuiTheme* t = theme ? theme : qui_pages_theme();
    qui_shader_list_load();
    const char* stored = m->block.shader_path;
    // Points into the shared list, which opening the combo rebuilds; from then on it may be tested
    // for null but not dereferenced.
    const QuiShaderPreset* current = nullptr;
    for (const QuiShaderPreset& p : qui_shader_presets())
        if (qui_shader_same_file(stored, p.path)) {
            current = &p;
            break;
        }
    // The list is rebuilt when the combo opens: the preview is copied first.
    const std::string preview = current ? current->name : qui_text(stored[0] ? "Custom" : "None");

    qui_row_label("Shader", t, label_offset);
    const float inner = t->metrics[QUI_MET_GAP_Y];
    // Holds back the three button widths and three gaps: 500 px with a gap of 8 leaves 500 - 214 -
    // 24 = 262 for the combo, which never goes below 120.
    ImGui::SetNextItemWidth(std::max(120.0f, ImGui::GetContentRegionAvail().x - 78 - 72 - 64 - 3 * inner));
    if (qui_combo_begin("##shader_preset", preview.c_str())) {
        preset_list(m, current == nullptr);
        ImGui::EndCombo();
    }
    qui_probe("##shader_preset");
    if (stored[0]) qui_hover_text(stored);

    ImGui::PushID("shader");
    ImGui::SameLine(0, inner);
    // The callback keeps the model pointer, so the model must outlive the request; a null path
    // leaves the shader as it is.
    if (ImGui::Button(qui_text("Browse"), ImVec2(78, 30)))
        qui_picker_request(m, "Select GLSL shader", {"*.glsl", "*.glslp"}, "GLSL shader (.glsl .glslp)",
                           [m](const char* path) {
                               if (path) qui_shader_set(m, path);
                           });
    qui_probe("Shader/Browse");
    ImGui::SameLine(0, inner);
    if (ImGui::Button(qui_text("Folder"), ImVec2(72, 30))) open_folder();
    qui_probe("Shader/Folder");
    qui_hover_text("Open assets/shaders to add presets.");
    ImGui::SameLine(0, inner);
    // The condition is passed in rather than wrapped around the call, so EndDisabled has its match
    // in both cases.
    ImGui::BeginDisabled(stored[0] == 0);
    if (ImGui::Button(qui_text("Clear"), ImVec2(64, 30))) qui_shader_clear(m);
    ImGui::EndDisabled();
    qui_probe("Shader/Clear");
    ImGui::PopID();
}
