// The settings page's DISPLAY section: the extended layout for hosts with
// extra display options, the basic layout otherwise, and the aspect-ratio
// and run-ahead rows both share.
#include "launcher/media_paths.h"
#include "launcher/model.h"
#include "launcher/page_ops.h"
#include "launcher/pages/pages.h"
#include "launcher/pages/probe.h"
#include "launcher/pages/settings/settings_rows.h"
#include "launcher/pages/theme_colors.h"
#include "launcher/pages/widgets.h"
#include "launcher/setting_ops.h"
#include "launcher/settings_cycles.h"
#include "launcher/shell/theme.h"
#include "ui/imgui_compat.h"
#include <algorithm>

namespace {

// Draws the video options from the values in m->block and hands each change to a setter, toggle or
// cycle function. The flags in m->desc decide which rows exist, and qui_display_page picks one of
// two layouts that share most row helpers. Rows appear in the order the layout calls them. Combo
// rows compare the returned value with the one they passed in and write only on a difference, so
// drawing alone changes no setting. The public functions replace a null theme with the pages'
// theme, while the internal helpers expect a resolved one.
const QuiComboItem kWindowScales[] = {{1, "1x"}, {2, "2x"}, {3, "3x"}, {4, "4x"}, {5, "5x"}, {6, "6x"}};
const QuiComboItem kFullscreen[] = {{0, "Off"}, {1, "Borderless"}, {2, "Exclusive"}};
// The list order is not the value order: Off is stored as 2, On as 1 and Adaptive as 3. The
// checkbox in basic_layout relies on 2 meaning Off.
const QuiComboItem kVsyncModes[] = {{2, "Off"}, {1, "On"}, {3, "Adaptive"}};
const QuiComboItem kRunAhead[] = {{0, "Off"}, {1, "1 frame"}, {2, "2 frames"}, {3, "3 frames"}, {4, "4 frames"}};

const char* const kSupersamplingHover =
    "Internal-resolution SSAA.\nOffline: full software/GL supersampling.\nNetplay (OpenGL): present quality via GPU "
    "FBO;\nCPU VRAM authority stays at 1x for snaps/digests.";
const char* const kFrameBlendHover =
    "Average each frame with the previous one.\nSteadies alternate-frame flicker transparency\n(thrusters, "
    "explosions) as a CRT would; costs a\nlittle motion ghosting.";
const char* const kFmvOffHover = "Antialiasing is off, so video is presented with hard pixels.";
const char* const kPerspectiveHover =
    "Interpolates textures with perspective, which stops large floors and walls from warping as the camera "
    "moves.\n\nApplied only to polygons the runtime can prove came from the 3D pipeline, so 2D art and menus are "
    "left alone.";
const char* const kScanlinesHover =
    "Darkens the gaps between display lines for a CRT look.\nApplied at the console's own scanline pitch; cleanest "
    "when the\nwindow is at least twice the console's line count tall.";
// The space after each dash also ends its last hex escape. A letter from a to f or a digit placed
// directly there would be read as part of the escape.
const char* const kVsyncModeHover =
    "On: the swap waits for the panel \xE2\x80\x94 no tearing.\nOff: swap immediately \xE2\x80\x94 lowest display "
    "latency, may tear.\nAdaptive: vsync while the game keeps up, immediate when it drops below the refresh "
    "rate.\n\nThe runtime still paces frames to the console's own rate either way, so Off does not run the game "
    "fast.";
// For the checkbox form of the setting in basic_layout, which offers no Adaptive choice.
const char* const kVsyncHover =
    "On: the swap waits for the panel \xE2\x80\x94 no tearing.\nOff: swap immediately \xE2\x80\x94 lowest display "
    "latency, may tear.\n\nThe runtime still paces frames to the console's own rate either way, so Off does not "
    "run the game fast.";
const char* const kRewindHover =
    "Rewind the last few seconds of play (F8, or Select+R3).\nOff by default: it keeps whole-machine snapshots in "
    "memory,\nwhich costs hundreds of MB and a capture every few frames.\nTurning it off frees that immediately.";
const char* const kRewindBufferHover =
    "How many local rewind snapshots to keep (50 / 100 / 150 / 200).\nEach one is a few MB of machine "
    "state.\nTakes effect on the next launch.";
const char* const kRewindIntervalHover =
    "Frames between rewind snapshots (1 / 4 / 8 / 12 / 15).\nFMV still densifies toward 4 when this is "
    "sparser.\nTakes effect on the next launch.";
const char* const kRunAheadHover =
    "Emulate ahead and show a frame from the future, so\nthe game's own input lag is hidden. Each frame of "
    "depth\ncosts one extra emulated frame -- start at 1.\n\nLocal only: the runtime turns it off during "
    "netplay,\nwhere a peer's input cannot be predicted.";

// Takes the table by reference so that N comes from the array itself and the item count follows
// when entries are added. Returns the chosen item's value, not its position; callers compare it
// with the current value they passed.
template <size_t N>
int combo_row(const char* label, const QuiTheme* t, const char* id, const QuiComboItem (&items)[N], int current) {
    const int chosen = qui_labeled_combo(label, t, id, items, (int)N, current);
    qui_probe(id);
    return chosen;
}

// A cycle button in its own id scope, probed under the scope's name.
bool scoped_cycle(const char* scope, const char* label, const QuiTheme* t, const char* text, float width = 150) {
    // The button's id comes from its text, which changes with the setting and may match another
    // row's, such as two rows showing "Off". The scope keeps such buttons apart.
    ImGui::PushID(scope);
    qui_row_label_right(label, t, width);
    const bool clicked = ImGui::Button(qui_text(text), ImVec2(width, 30));
    ImGui::PopID();
    // PopID submits no item, so the button is still ImGui's last item when the probe runs.
    qui_probe(scope);
    return clicked;
}

void window_scale_row(QuiModel* m, const QuiTheme* t) {
    // A stored scale below 1 is shown as 1x. The comparison below uses this shown value, so a
    // stored 0 is not overwritten merely by drawing: shown and chosen are both 1 and no setter
    // runs.
    const int shown = std::max(1, m->block.window_scale);
    const int chosen = combo_row("Window scale", t, "##window_scale", kWindowScales, shown);
    if (chosen != shown) qui_window_scale_set(m, chosen);
}

void fullscreen_row(QuiModel* m, const QuiTheme* t) {
    const int chosen = combo_row("Fullscreen", t, "##fullscreen", kFullscreen, m->block.fullscreen);
    if (chosen != m->block.fullscreen) qui_fullscreen_set(m, chosen);
}

void screen_layout_row(QuiModel* m, const QuiTheme* t) {
    // Both the list and a positive count are needed; otherwise the row takes up no space at all.
    if (!m->desc.screen_layouts || m->desc.screen_layout_count <= 0) return;
    if (scoped_cycle("screen_layout", "Screen layout", t, qui_screen_layout_label(m), 180)) qui_screen_layout_cycle(m);
}

// Any nonzero value counts as on. The toggle is not told the new state, so it must run exactly
// once per click; calling it again would flip the setting back.
void check(QuiModel* m, const QuiTheme* t, const char* label, const char* id, int32_t value,
           void (*toggle)(QuiModel*), const char* hover = nullptr) {
    if (qui_check_row(label, t, id, value != 0)) toggle(m);
    qui_hover_text(hover);
}

void renderer_row(QuiModel* m, const QuiTheme* t) {
    qui_row_label_right("Renderer", t, 150);
    ImGui::SetNextItemWidth(150);
    if (qui_combo_begin("##renderer", qui_text(qui_renderer_label(m)))) {
        for (int i = 0; i < qui_renderer_count(m); i++) {
            const char* name = qui_renderer_name(m, i);
            // Skipped entries keep their index, so the id, the selected mark and the setter all
            // use the renderer's own number. With the names "A", "" and "B", picking B sets 2, not
            // 1.
            if (!name || !*name) continue;
            ImGui::PushID(i);
            if (ImGui::Selectable(qui_text(name), m->block.renderer_index == i)) qui_renderer_set(m, i);
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    qui_probe("##renderer");
    // Repeats the selected name in full, since the 150-px combo may clip it.
    qui_hover_text(qui_renderer_label(m));
    const char* note = qui_renderer_note(m);
    // The text goes through "%s" so that a percent sign in the note is not read as a format.
    if (note && *note) ImGui::TextColored(qui_theme_vec4(t, QUI_COL_MUTED), "%s", qui_text(note));
}

// Three-way scaling filter, else texture filtering (extended layout only),
// else linear filtering.
void filter_rows(QuiModel* m, const QuiTheme* t, float scaling_width) {
    const QuiHostDesc& d = m->desc;
    // Exactly one of the three rows is drawn, and the scaling filter wins if both flags are set.
    // Only that row uses scaling_width: 150 in the extended layout, 180 in the basic one.
    if (d.scaling_filter) {
        if (qui_cycle_row("Scaling filter", t, qui_scaling_filter_label(m), scaling_width)) qui_scaling_filter_cycle(m);
    } else if (d.texture_filter_choice) {
        if (qui_cycle_row("Texture filtering", t, qui_texture_filter_label(m))) qui_texture_filter_toggle(m);
    } else {
        check(m, t, "Linear filtering", "##filter", m->block.linear_filter, qui_linear_filter_toggle);
    }
}

void antialias_rows(QuiModel* m, const QuiTheme* t) {
    const QuiHostDesc& d = m->desc;
    if (d.antialias_choice && scoped_cycle("antialiasing", "Antialiasing", t, qui_antialias_label(m)))
        qui_antialias_cycle(m);
    if (!d.fmv_filter_choice) return;
    // With antialiasing offered but set to 0, the video filter has no effect to choose: the row is
    // greyed and shows "Nearest" whatever is stored. The stored filter is left alone and shows
    // again once antialiasing is on. A host without the antialiasing choice keeps the row active.
    const bool hard = d.antialias_choice && m->block.antialias == 0;
    ImGui::BeginDisabled(hard);
    const bool clicked = scoped_cycle("fmv_filter", "FMV filtering", t, hard ? "Nearest" : qui_fmv_filter_label(m));
    ImGui::EndDisabled();
    if (hard) qui_hover_text(kFmvOffHover);
    // The cycle runs after EndDisabled, and the !hard test keeps the stored filter unchanged while
    // the row is locked.
    if (clicked && !hard) qui_fmv_filter_cycle(m);
}

void scanline_rows(QuiModel* m, const QuiTheme* t) {
    qui_row_label("Scanlines", t, 0);
    // The checkbox edits this local copy; the setting itself changes only through the toggle.
    bool on = m->block.scanlines != 0;
    if (ImGui::Checkbox("##scanlines", &on)) qui_scanlines_toggle(m);
    qui_probe("##scanlines");
    qui_hover_text(kScanlinesHover);
    // Tests the stored value rather than the local copy, so the slider follows what the toggle
    // left in the block.
    if (!m->block.scanlines) return;
    ImGui::PushID("scanline_strength");
    qui_row_label_right("Scanline strength", t, 150);
    ImGui::SetNextItemWidth(150);
    // The slider also works on a copy and calls the setter in each frame that changes it, so one
    // drag can write many times. The doubled percent sign in its format prints 40 as "40%".
    int strength = qui_scanline_strength(m);
    if (ImGui::SliderInt("##scanline_strength", &strength, 1, 100, "%d%%")) qui_scanline_strength_set(m, strength);
    ImGui::PopID();
    qui_probe("##scanline_strength");
}

void rewind_rows(QuiModel* m, const QuiTheme* t) {
    check(m, t, "Rewind", "##rewind_enabled", m->block.rewind_enabled, qui_rewind_toggle, kRewindHover);
    // Read after the checkbox, and used for both the greying and the early return. The two rows
    // below are drawn even when rewind is off, so the rows under them don't move when it is
    // switched.
    const bool off = !m->block.rewind_enabled;
    ImGui::BeginDisabled(off);
    bool buffer = qui_cycle_row("Rewind buffer", t, qui_rewind_buffer_label(m));
    qui_hover_text(kRewindBufferHover);
    bool interval = qui_cycle_row("Rewind interval", t, qui_rewind_interval_label(m));
    qui_hover_text(kRewindIntervalHover);
    ImGui::EndDisabled();
    // The return must come after EndDisabled: leaving earlier would unbalance ImGui's disabled
    // stack and grey whatever is drawn next.
    if (off) return;
    // Both cycles wait until the rows are drawn, so this frame's labels still show the values from
    // before the click.
    if (buffer) qui_rewind_buffer_cycle(m);
    if (interval) qui_rewind_interval_cycle(m);
}

// Serves both layouts: the extended one calls it directly, the basic one through
// qui_run_ahead_row. The stored number is the frame count itself, 0 to 4.
void run_ahead_combo(QuiModel* m, const QuiTheme* t) {
    const int chosen = combo_row("Run-ahead", t, "##run_ahead", kRunAhead, m->block.run_ahead);
    qui_hover_text(kRunAheadHover);
    if (chosen != m->block.run_ahead) qui_run_ahead_set(m, chosen);
}

// "HD textures": the pack folder's last component beside the checkbox.
void hd_textures_row(QuiModel* m, const QuiTheme* t) {
    bool on = m->block.hd_pack_enabled != 0;
    if (ImGui::Checkbox(qui_text("HD textures"), &on)) qui_hd_textures_toggle(m);
    qui_probe("HD textures");
    ImGui::SameLine(0, 14);
    const char* dir = m->block.hd_pack_dir;
    char shown[192];
    // Measured after SameLine, so the width is what remains to the right of the checkbox. The
    // buffer is filled only for a non-empty path, and the next line reads it under the same test,
    // so it is never read unset.
    if (dir[0]) qui_text_fit_left(qui_path_file_name(dir), ImGui::GetContentRegionAvail().x, shown, sizeof shown);
    ImGui::TextColored(qui_theme_vec4(t, QUI_COL_MUTED), "%s", dir[0] ? shown : qui_text("(none selected)"));
    if (dir[0]) qui_hover_text(dir);
}

// Order matters beyond looks: the rows near the end that depend on another setting, such as frame
// interpolation on the renderer, come after the row that changes it.
void extended_layout(QuiModel* m, const QuiTheme* t) {
    const QuiHostDesc& d = m->desc;
    // The two size rows exclude each other: a host with its own size choice gets no scale combo.
    if (d.window_size_choice) {
        if (qui_cycle_row("Window size", t, qui_window_size_label(m))) qui_window_size_cycle(m);
    } else {
        window_scale_row(m, t);
    }
    if (d.integer_scale_choice)
        check(m, t, "Integer scaling", "##intscale", m->block.integer_scale, qui_integer_scale_toggle);
    if (qui_renderer_choosable(m)) renderer_row(m, t);
    if (d.supersampling_choice) {
        if (scoped_cycle("supersampling", "Supersampling", t, qui_supersampling_label(m))) qui_supersampling_cycle(m);
        qui_hover_text(kSupersamplingHover);
    }
    fullscreen_row(m, t);
    screen_layout_row(m, t);
    qui_aspect_ratio_row(m, t);
    filter_rows(m, t, 150);
    if (d.frame_blend)
        check(m, t, "Frame blending", "##frame_blend", m->block.frame_blend, qui_frame_blend_toggle, kFrameBlendHover);
    antialias_rows(m, t);
    if (d.affine_smoothing)
        check(m, t, "Affine background smoothing", "##affine_filter", m->block.affine_smoothing,
              qui_affine_smoothing_toggle);
    if (d.shader_choice) qui_shader_picker(m, t, 0);
    if (d.perspective_choice)
        check(m, t, "Perspective textures", "##persptex", m->block.perspective, qui_perspective_toggle,
              kPerspectiveHover);
    if (d.screen_model_choice && qui_cycle_row("Screen model", t, qui_screen_model_label(m), 220))
        qui_screen_model_cycle(m);
    if (d.scanline_strength) scanline_rows(m, t);
    // Renderer index 0 offers no interpolation, so both rows vanish there even if frame_interp is
    // still set. The target row also needs interpolation switched on.
    const bool interp = d.frame_interp_choice && m->block.renderer_index != 0;
    if (interp) check(m, t, "Frame interpolation", "##fi", m->block.frame_interp, qui_frame_interp_toggle);
    if (interp && m->block.frame_interp &&
        qui_cycle_row("Presentation target", t, qui_present_target_label(m)))
        qui_present_target_cycle(m);
    if (d.vsync_choice) {
        const int chosen = combo_row("VSync", t, "##vsync_mode", kVsyncModes, m->block.vsync_mode);
        qui_hover_text(kVsyncModeHover);
        if (chosen != m->block.vsync_mode) qui_vsync_set(m, chosen);
    }
    if (d.skip_fmv_choice) check(m, t, "Skip FMVs", "##skipfmv", m->block.skip_fmv, qui_skip_fmv_toggle);
    if (d.rewind_choices) rewind_rows(m, t);
    if (d.run_ahead) run_ahead_combo(m, t);
    if (d.hd_textures_choice) hd_textures_row(m, t);
}

void basic_layout(QuiModel* m, const QuiTheme* t) {
    const QuiHostDesc& d = m->desc;
    window_scale_row(m, t);
    fullscreen_row(m, t);
    screen_layout_row(m, t);
    qui_aspect_ratio_row(m, t);
    if (d.integer_scale_choice)
        check(m, t, "Integer scaling", "##intscale", m->block.integer_scale, qui_integer_scale_toggle);
    filter_rows(m, t, 180);
    if (d.affine_smoothing)
        check(m, t, "Affine background smoothing", "##affine_filter", m->block.affine_smoothing,
              qui_affine_smoothing_toggle);
    if (d.frame_blend)
        check(m, t, "Frame blending", "##frame_blend", m->block.frame_blend, qui_frame_blend_toggle, kFrameBlendHover);
    if (d.run_ahead) qui_run_ahead_row(m, t);
    // Anything but 2 shows as checked, so a stored Adaptive (3) appears as on, just like 1.
    if (d.vsync_choice) check(m, t, "VSync", "##vsync", m->block.vsync_mode != 2, qui_vsync_toggle, kVsyncHover);
    if (d.shader_choice) qui_shader_picker(m, t, 0);
    // A click on the checkbox comes back as the return value and toggles the pack, while a picked
    // folder is stored through the lambda.
    if (d.hd_textures_choice &&
        qui_folder_row(m, t, "HD texture pack", m->block.hd_pack_enabled != 0, nullptr, m->block.hd_pack_dir,
                       "Select HD pack folder (contains hires.txt)",
                       [m](const char* path) { qui_hd_pack_dir_set(m, path); }))
        qui_hd_textures_toggle(m);
}

}  // namespace

void qui_display_page(QuiModel* m, const QuiTheme* theme) {
    const QuiTheme* t = theme ? theme : qui_pages_theme();
    qui_section_header("DISPLAY");
    if (qui_display_has_extras(m)) extended_layout(m, t);
    else basic_layout(m, t);
}

// Has external linkage and accepts a null theme, unlike the helpers above. The row needs either a
// non-empty aspect list or a nonzero mask; with neither it draws nothing.
void qui_aspect_ratio_row(QuiModel* m, const QuiTheme* theme) {
    const QuiHostDesc& d = m->desc;
    if (!(d.aspects && d.aspect_count > 0) && !d.aspect_mask) return;
    const QuiTheme* t = theme ? theme : qui_pages_theme();
    const char* badge = "EXPERIMENTAL";
    // Reserves the 180-px button and, for an experimental choice, the 8-px gap and the badge. A
    // 90-px badge gives 180 + 8 + 90 = 278. The 180 and 8 must match the button and the SameLine
    // call below.
    const float reserve = d.aspect_experimental ? 180 + 8 + ImGui::CalcTextSize(badge).x : 180;
    ImGui::PushID("aspect_ratio");
    // A null or empty host label falls back to the standard one.
    qui_row_label_right(d.aspect_label && *d.aspect_label ? d.aspect_label : "Aspect ratio", t, reserve);
    if (ImGui::Button(qui_text(qui_aspect_label(m)), ImVec2(180, 30))) qui_aspect_cycle(m);
    ImGui::PopID();
    qui_probe("aspect_ratio");
    qui_hover_text(d.aspect_help);
    if (d.aspect_experimental) {
        ImGui::SameLine(0, 8);
        ImGui::AlignTextToFramePadding();
        ImGui::TextColored(qui_theme_vec4(t, QUI_COL_WARNING), "%s", badge);
        qui_probe(badge);
    }
}

void qui_run_ahead_row(QuiModel* m, const QuiTheme* theme) {
    run_ahead_combo(m, theme ? theme : qui_pages_theme());
}
