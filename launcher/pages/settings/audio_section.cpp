// The settings page's AUDIO section: sample rate, volume, output device,
// high-quality SPU, MSU-1 music and the game language.
#include "launcher/model.h"
#include "launcher/page_ops.h"
#include "launcher/pages/outside_text.h"
#include "launcher/pages/pages.h"
#include "launcher/pages/probe.h"
#include "launcher/pages/settings/settings_rows.h"
#include "launcher/pages/theme_colors.h"
#include "launcher/pages/widgets.h"
#include "launcher/profiles.h"
#include "launcher/setting_ops.h"
#include "launcher/settings_cycles.h"
#include "launcher/shell/theme.h"
#include "ui/imgui_compat.h"
#include <cstdio>
#include <cstring>

namespace {

// "-", the volume centred in a 74-px slot, "+", in the id scope "vol".
void volume_row(QuiModel* m, const QuiTheme* t) {
    ImGui::PushID("vol");
    // The reserved 138 px are the two 32-px buttons plus the 74-px slot. The SameLine(0, 0) calls
    // add no spacing, so a change to any of these widths must be made here too.
    qui_row_label_right("Volume", t, 32 + 74 + 32);
    if (ImGui::Button("-", ImVec2(32, 30))) qui_volume_step(m, -5);
    qui_probe("vol/-");
    ImGui::SameLine(0, 0);
    char text[16];
    snprintf(text, sizeof text, "%d%s", m->block.volume, "%");
    const float x = ImGui::GetCursorPosX();
    // Half of the unused slot width goes to the left of the text: a 30-px text starts (74 - 30) /
    // 2 = 22 px in.
    ImGui::SetCursorPosX(x + (74 - ImGui::CalcTextSize(text).x) / 2);
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(text);
    qui_probe("vol/value");
    ImGui::SameLine(0, 0);
    // Measured from the slot's start, not the text's end, so "+" stays put when the value goes
    // from 5% to 100%.
    ImGui::SetCursorPosX(x + 74);
    if (ImGui::Button("+", ImVec2(32, 30))) qui_volume_step(m, 5);
    qui_probe("vol/+");
    ImGui::PopID();
}

// An empty audio_device stands for the system default, so the first entry stores "" and the others
// store their own name.
void device_row(QuiModel* m, const QuiTheme* t) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(qui_theme_vec4(t, QUI_COL_MUTED), "%s", qui_text("Output device"));
    ImGui::SetNextItemWidth(-1);
    if (qui_begin_combo_text("##audiodev", qui_text(qui_audio_device_label(m)))) {
        if (ImGui::Selectable(qui_text("(system default)"), m->block.audio_device[0] == 0))
            qui_audio_device_set(m, "");
        qui_probe("(system default)");
        for (int i = 0; i < m->desc.audio_device_count; i++) {
            const char* name = m->desc.audio_devices[i];
            // An empty name would store the same value as the default entry, so it gets no row.
            if (!name || !*name) continue;
            // Every row uses the id "##device"; the index keeps them distinct even when two
            // devices share a name.
            ImGui::PushID(i);
            if (qui_selectable_text("##device", name, strcmp(name, m->block.audio_device) == 0))
                qui_audio_device_set(m, name);
            qui_probe(name);
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    qui_probe("##audiodev");
}

}  // namespace

void qui_audio_page(QuiModel* m, const QuiTheme* theme) {
    const QuiTheme* t = theme ? theme : qui_pages_theme();
    const QuiHostDesc& d = m->desc;
    qui_section_header("AUDIO");
    // A profile with a fixed rate hides the row, since && stops before drawing it. Without a
    // profile the row is shown.
    if (!(m->profile && m->profile->fixed_sample_rate) &&
        qui_cycle_row("Sample rate", t, qui_sample_rate_label(m)))
        qui_sample_rate_cycle(m);
    volume_row(m, t);
    if (d.audio_devices && d.audio_device_count > 0) device_row(m, t);
    if (d.audio_extras && qui_check_row("High-quality SPU", t, "##spuhq", m->block.spu_hq != 0)) qui_spu_hq_toggle(m);
    // The row reports two things separately: its return value flips the setting, while a chosen
    // folder arrives through the lambda, which holds a copy of the pointer m.
    if (d.msu1_available &&
        qui_folder_row(m, t, "Enable MSU-1 music", m->block.msu1_audio != 0, d.msu1_note, m->block.msu1_dir,
                       "Select MSU-1 music folder", [m](const char* path) { qui_msu1_dir_set(m, path); }))
        qui_msu1_toggle(m);
    // The heading sits inside the test, so a host without languages gets no empty LOCALIZATION
    // block.
    if (d.languages && d.language_count > 0) {
        ImGui::Dummy(ImVec2(0, 6));
        qui_section_header("LOCALIZATION");
        if (qui_cycle_row("Language", t, qui_language_label(m))) qui_language_cycle(m);
    }
}
