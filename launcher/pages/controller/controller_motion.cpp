// The controller page's motion box: gyro sensitivity and a meter of what
// the seat's gamepad gyro would feed the game right now.
#include "launcher/model.h"
#include "launcher/page_ops.h"
#include "launcher/pages/controller/controller_page.h"
#include "launcher/pages/probe.h"
#include "launcher/pages/theme_colors.h"
#include "launcher/pages/widgets.h"
#include "launcher/setting_ops.h"
#include "ui/imgui_compat.h"
#include <algorithm>

namespace {

// The well with its ticks, the bar from the centre to the output and the needle.
void gyro_meter(const QuiTheme* t, float output, bool live) {
    const float width = std::min(ImGui::GetContentRegionAvail().x, 360.0f), height = 26;
    const ImVec2 a = ImGui::GetCursorScreenPos(), b(a.x + width, a.y + height);
    // Draw-list shapes take no layout space, so this item reserves the meter's area and moves the
    // cursor below it.
    ImGui::Dummy(ImVec2(width, height));
    qui_probe("##gyro_meter");
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const float rounding = t->metrics[QUI_MET_FRAME_ROUNDING];
    draw->AddRectFilled(a, b, qui_theme_u32(t, QUI_COL_FRAME), rounding);
    draw->AddRect(a, b, qui_theme_u32(t, QUI_COL_BORDER), rounding);
    const float centre = a.x + width / 2;
    // Fractions of the full width, whose ends lie at -0.5 and 0.5; on a 360-px meter the outer
    // ticks sit 144 px from the centre.
    for (float f : {-0.4f, -0.2f, 0.0f, 0.2f, 0.4f}) {
        const float x = centre + f * width;
        const bool mid = f == 0.0f;
        const float half = mid ? 1.0f : 0.5f;
        draw->AddRectFilled(ImVec2(x - half, a.y + 4), ImVec2(x + half, b.y - 4),
                            qui_theme_u32(t, mid ? QUI_COL_MUTED : QUI_COL_BORDER));
    }
    // Full output reaches the edge: half the limit on a 360-px meter puts the needle 90 px right
    // of the centre.
    const float x = centre + output / QUI_GYRO_OUTPUT_LIMIT * (width / 2);
    // min and max keep the corners in order when the output is negative and the bar grows to the
    // left.
    if (output != 0.0f)
        draw->AddRectFilled(ImVec2(std::min(centre, x), a.y + 6), ImVec2(std::max(centre, x), b.y - 6),
                            qui_theme_u32(t, QUI_COL_ACCENT), 2.0f);
    draw->AddRectFilled(ImVec2(x - 1.5f, a.y + 2), ImVec2(x + 1.5f, b.y - 2),
                        qui_theme_u32(t, live ? QUI_COL_SUCCESS : QUI_COL_WARNING));
}

}  // namespace

float qui_gyro_output(float reading, float sensitivity) {
    // The sign is flipped: a reading of 0.5 at sensitivity 2 gives -128 before the clamp.
    const float out = std::clamp(-reading * 128.0f * sensitivity, -QUI_GYRO_OUTPUT_LIMIT, QUI_GYRO_OUTPUT_LIMIT);
    return out == 0.0f ? 0.0f : out;  // no "-0" on the meter's line
}

void qui_controller_motion_box(QuiModel* m, const QuiTheme* t) {
    qui_section_header("MOTION");
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(qui_text("Gyro sensitivity"));
    ImGui::SameLine();
    ImGui::SetNextItemWidth(200);
    float sens = m->block.gyro_sensitivity;
    // AlwaysClamp also holds values typed into the slider to 0.25..4.
    if (ImGui::SliderFloat("##gyrosens", &sens, 0.25f, 4.0f, "%.2fx", ImGuiSliderFlags_AlwaysClamp))
        qui_gyro_sensitivity_set(m, sens);
    qui_probe("##gyrosens");

    // The meter follows seat 0 whatever seat is being edited; a negative index means no open pad.
    const int index = qui_seat_open_pad(m, 0);
    const QuiPadInfo* pad = index >= 0 ? &m->pads[index] : nullptr;
    const bool live = pad && pad->has_gyro;
    // Without a gyro the reading is 0, so the needle rests at the centre in the warning colour.
    const float reading = live ? pad->gyro : 0.0f;
    // Uses the stored sensitivity rather than the slider's copy, so the meter shows what the
    // setter kept.
    const float output = qui_gyro_output(reading, m->block.gyro_sensitivity);
    // Tells three cases apart: a pad with a gyro, a pad without one, and no pad.
    if (live) ImGui::TextUnformatted(pad->name);
    else ImGui::TextUnformatted(qui_text(pad ? "Selected controller has no gyro sensor" : "No gyro controller detected"));
    gyro_meter(t, output, live);
    ImGui::Text("Output %+.0f / 1536   Sensor %+.2f rad/s", output, reading);
    ImGui::PushStyleColor(ImGuiCol_Text, qui_theme_vec4(t, QUI_COL_MUTED));
    ImGui::TextWrapped("%s", qui_text("A compatible controller motion sensor is used automatically. "
                                      "Mouse drag remains available as a fallback."));
    ImGui::PopStyleColor();
}
