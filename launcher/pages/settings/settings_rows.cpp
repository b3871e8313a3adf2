// Which display and audio rows exist, and the row helpers those sections share.
#include "launcher/pages/settings/settings_rows.h"
#include "launcher/model.h"
#include "launcher/page_ops.h"
#include "launcher/pages/pages.h"
#include "launcher/pages/probe.h"
#include "launcher/pages/theme_colors.h"
#include "launcher/pages/widgets.h"
#include "launcher/setting_ops.h"
#include "launcher/shell/theme.h"
#include "ui/imgui_compat.h"
#include <algorithm>
#include <string>

// Two kinds of helper live here: predicates that read the host description to tell whether a
// section has rows beyond its basic ones, and drawing helpers that lay out a label with its
// control. The predicates answer false for a null model, and the extras test feeds the wider
// display test, so a flag added to the first counts in both. The drawing helpers keep no state:
// the caller passes the present value each frame and has to store the change itself when true
// comes back.
bool qui_display_has_extras(const QuiModel* m) {
    if (!m) return false;
    const QuiHostDesc& d = m->desc;
    return d.window_size_choice || qui_renderer_choosable(m) || d.supersampling_choice || d.antialias_choice ||
           d.texture_filter_choice || d.fmv_filter_choice || d.screen_model_choice || d.scanline_strength ||
           d.frame_interp_choice || d.rewind_choices || d.skip_fmv_choice || d.perspective_choice;
}

bool qui_display_has_optional_rows(const QuiModel* m) {
    if (!m) return false;
    const QuiHostDesc& d = m->desc;
    // A list needs both its pointer and a positive count: aspects with aspect_count 0 adds no row,
    // though aspect_mask alone is enough.
    return qui_display_has_extras(m) || (d.aspects && d.aspect_count > 0) || d.aspect_mask || d.shader_choice ||
           d.scaling_filter || d.affine_smoothing || d.frame_blend || d.vsync_choice || d.run_ahead ||
           (d.screen_layouts && d.screen_layout_count > 0) || d.integer_scale_choice || d.hd_textures_choice;
}

bool qui_audio_has_optional_rows(const QuiModel* m) {
    if (!m) return false;
    const QuiHostDesc& d = m->desc;
    return d.audio_extras || (d.languages && d.language_count > 0) || (d.audio_devices && d.audio_device_count > 0);
}

bool qui_cycle_row(const char* label, const QuiTheme* t, const char* text, float width, float height) {
    qui_row_label_right(label, t, width);
    const bool clicked = ImGui::Button(qui_text(text), ImVec2(width, height));
    qui_probe(label);
    return clicked;
}

bool qui_check_row(const char* label, const QuiTheme* t, const char* id, bool checked) {
    qui_row_label_right(label, t, ImGui::GetFrameHeight());
    // checked is a by-value copy, so the click flips the local one alone; the box falls back next
    // frame unless the caller acts on the result.
    const bool clicked = ImGui::Checkbox(id, &checked);
    qui_probe(id);
    return clicked;
}

void qui_hover_text(const char* text) {
    // Refers to the item submitted last, so the call has to come before the next widget.
    if (text && *text && ImGui::IsItemHoveredDelayed()) ImGui::SetTooltip("%s", qui_text(text));
}

bool qui_folder_row(QuiModel* m, const QuiTheme* theme, const char* check_label, bool checked, const char* help,
                    const char* folder, const char* picker_title, std::function<void(const char*)> done) {
    const QuiTheme* t = theme ? theme : qui_pages_theme();
    const bool clicked = ImGui::Checkbox(qui_text(check_label), &checked);
    qui_probe(check_label);
    if (help && *help) {
        ImGui::SameLine();
        ImGui::TextColored(qui_theme_vec4(t, QUI_COL_ACCENT), "(?)");
        if (ImGui::IsItemHoveredDelayed()) {
            ImGui::BeginTooltip();
            ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 360);
            ImGui::TextUnformatted(qui_text(help));
            ImGui::PopTextWrapPos();
            ImGui::EndTooltip();
        }
    }
    ImGui::SameLine(0, 14);
    const float inner = t->metrics[QUI_MET_GAP_Y];
    // Leaves space for the 78 px button and one gap: with 400 px available and a gap of 8 the
    // folder gets 314 px.
    const float room = std::max(50.0f, ImGui::GetContentRegionAvail().x - 78 - inner);
    char shown[QUI_PATH];
    // shown stays uninitialised without a folder, so the test that guards its use below must
    // remain the same as this one.
    if (folder && *folder) qui_text_fit_left(folder, room, shown, sizeof shown);
    ImGui::AlignTextToFramePadding();
    if (folder && *folder) ImGui::TextUnformatted(shown);
    else ImGui::TextColored(qui_theme_vec4(t, QUI_COL_MUTED), "%s", qui_text("(not set)"));
    ImGui::SameLine(0, 0);
    // The cursor stands at the end of the text here, so skipping the remaining width less 78 puts
    // the button against the right edge; a long text still gets one gap.
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(inner, ImGui::GetContentRegionAvail().x - 78));
    // The checkbox label scopes the ID, so several folder rows can each have a "Browse" button in
    // one window.
    ImGui::PushID(check_label);
    if (ImGui::Button(qui_text("Browse"), ImVec2(78, 30)))
        qui_picker_request_folder(m, picker_title, [done = std::move(done)](const char* path) {
            if (path && done) done(path);
        });
    ImGui::PopID();
    qui_probe((std::string(check_label) + "/Browse").c_str());
    return clicked;
}
