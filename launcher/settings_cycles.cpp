// Setting cycles and labels.
#include "launcher/settings_cycles.h"
#include "launcher/model.h"
#include "launcher/profiles.h"
#include <cstdio>
#include <cstring>

namespace {

constexpr int kSampleRates[] = {32040, 32000, 44100, 48000};
constexpr int kWindowWidths[] = {960, 1280, 1600, 1920};
constexpr int kPresentTargets[] = {0, 90, 120, 144, 165, 240};
constexpr int kRewindBuffers[] = {50, 100, 150, 200};
constexpr int kRewindIntervals[] = {1, 4, 8, 12, 15, 30};
const char* const kAspectNames[3] = {"4:3 (Native)", "16:9 (Widescreen)", "21:9 (Ultrawide)"};
const char* const kSourceNames[3] = {"None", "Keyboard", "Gamepad"};
const char* const kHotkeyNames[18] = {"Fullscreen",    "Reset",          "Pause",          "Pause (dimmed)",
                                      "Fast-forward",  "Window bigger",  "Window smaller", "Volume up",
                                      "Volume down",   "FPS readout",    "Toggle renderer", "Solar level up",
                                      "Solar level down", "Resume live solar", "Rewind",  "Save states menu",
                                      "Open launcher", "Fast-forward toggle"};

// The value after v in the list, wrapping; missing when v is not listed.
template <size_t N>
int next_in(const int (&list)[N], int v, int missing) {
    for (size_t i = 0; i < N; i++)
        if (list[i] == v) return list[(i + 1) % N];
    return missing;
}

// Next index modulo count: a negative index goes to 1, one past the end to 0.
int next_index(int index, int count) {
    if (count <= 0) return index;
    if (index < 0) return 1 % count;
    if (index >= count) return 0;
    return (index + 1) % count;
}

int clamp_index(int index, int count) { return index < 0 ? 0 : index >= count ? count - 1 : index; }

}  // namespace

void qui_antialias_cycle(QuiModel* m) {
    if (!m) return;
    int& v = m->block.antialias;
    v = v == 0 ? 2 : v == 2 ? 4 : v == 4 ? 8 : 0;
}

void qui_aspect_cycle(QuiModel* m) {
    if (!m) return;
    QuiSettingsBlock& b = m->block;
    if (m->desc.aspect_lock && b.aspect_lock && b.fullscreen) return;
    if (m->desc.aspects && m->desc.aspect_count > 0) {
        b.aspect_index = next_index(b.aspect_index, m->desc.aspect_count);
        return;
    }
    const int mask = m->desc.aspect_mask;
    if (!mask) return;
    int v = b.aspect_index;
    for (int step = 0; step < 3; step++) {
        v = ((v + 1) % 3 + 3) % 3;
        if (v == 0 || (mask & (1 << v))) {
            b.aspect_index = v;
            return;
        }
    }
}

void qui_screen_layout_cycle(QuiModel* m) {
    if (!m || !m->desc.screen_layouts || m->desc.screen_layout_count < 1) return;
    m->block.screen_layout = next_index(m->block.screen_layout, m->desc.screen_layout_count);
}

void qui_fmv_filter_cycle(QuiModel* m) {
    if (!m || !m->desc.fmv_filter_choice) return;
    int& v = m->block.fmv_filter;
    v = v >= 1 && v < 4 ? v + 1 : 1;
}

void qui_sample_rate_cycle(QuiModel* m) {
    if (m) m->block.sample_rate = next_in(kSampleRates, m->block.sample_rate, 32000);
}

void qui_present_target_cycle(QuiModel* m) {
    if (m) m->block.present_target = next_in(kPresentTargets, m->block.present_target, 90);
}

void qui_language_cycle(QuiModel* m) {
    if (!m || m->desc.language_count <= 0) return;
    int v = m->block.language_index;
    m->block.language_index = ((v + 1) % m->desc.language_count + m->desc.language_count) % m->desc.language_count;
}

void qui_rewind_buffer_cycle(QuiModel* m) {
    if (m && m->desc.rewind_choices) m->block.rewind_buffer = next_in(kRewindBuffers, m->block.rewind_buffer, 100);
}

void qui_rewind_interval_cycle(QuiModel* m) {
    if (m && m->desc.rewind_choices)
        m->block.rewind_interval = next_in(kRewindIntervals, m->block.rewind_interval, 30);
}

void qui_scaling_filter_cycle(QuiModel* m) {
    if (!m || !m->desc.scaling_filter) return;
    QuiSettingsBlock& b = m->block;
    if (b.sharp_fractional) {
        b.sharp_fractional = 0;
        b.linear_filter = 0;
    } else if (b.linear_filter) {
        b.linear_filter = 0;
        b.sharp_fractional = 1;
    } else {
        b.linear_filter = 1;
    }
}

void qui_screen_model_cycle(QuiModel* m) {
    if (!m) return;
    int count = m->profile && m->profile->screen_model_count > 0 ? m->profile->screen_model_count : 4;
    m->block.screen_model = next_index(m->block.screen_model, count);
}

void qui_supersampling_cycle(QuiModel* m) {
    if (!m) return;
    int& v = m->block.supersampling;
    v = v <= 0 ? 2 : v >= 4 ? 1 : v + 1;
}

void qui_window_size_cycle(QuiModel* m) {
    if (m) m->block.window_width = next_in(kWindowWidths, m->block.window_width, 1280);
}

const char* qui_antialias_label(const QuiModel* m) {
    int v = m ? m->block.antialias : 0;
    return v == 0 ? "Off" : v == 2 ? "2x" : v == 4 ? "4x" : v == 8 ? "8x" : "On";
}

const char* qui_aspect_label(const QuiModel* m) {
    int v = m ? m->block.aspect_index : 0;
    if (m && m->desc.aspects && m->desc.aspect_count > 0) {
        const char* name = m->desc.aspects[clamp_index(v, m->desc.aspect_count)];
        return name ? name : "";
    }
    return kAspectNames[clamp_index(v, 3)];
}

const char* qui_audio_device_label(const QuiModel* m) {
    return m && m->block.audio_device[0] ? m->block.audio_device : "(system default)";
}

const char* qui_fmv_filter_label(const QuiModel* m) {
    int v = m ? m->block.fmv_filter : 0;
    return v == 1 ? "Nearest" : v == 2 ? "Bilinear" : v == 3 ? "Sharp" : "Bicubic";
}

const char* qui_hotkey_label(int index) { return index >= 0 && index < 18 ? kHotkeyNames[index] : "?"; }

const char* qui_language_label(const QuiModel* m) {
    if (!m || !m->desc.languages || m->desc.language_count <= 0) return "";
    const char* name = m->desc.languages[clamp_index(m->block.language_index, m->desc.language_count)];
    return name ? name : "";
}

const char* qui_present_target_label(const QuiModel* m) {
    static char text[24];
    int v = m ? m->block.present_target : 0;
    if (v == 0) return "Display refresh";
    snprintf(text, sizeof text, "%d fps", v);
    return text;
}

const char* qui_sample_rate_label(const QuiModel* m) {
    static char text[16];
    snprintf(text, sizeof text, "%d Hz", m ? m->block.sample_rate : 0);
    return text;
}

const char* qui_screen_layout_label(const QuiModel* m) {
    if (!m || !m->desc.screen_layouts || m->desc.screen_layout_count <= 0) return "Default";
    const char* name = m->desc.screen_layouts[clamp_index(m->block.screen_layout, m->desc.screen_layout_count)];
    return name ? name : "";
}

const char* qui_player_source_label(const QuiModel* m, int player) {
    if (!m) return kSourceNames[0];
    const int p = clamp_index(player, QUI_MAX_PLAYERS);
    const int source = m->block.input_source[p];
    if (source >= 2) {
        const char* name = m->block.pad_name[p];
        if (name[0] && strncmp(name, "Gamepad", 8) != 0) return name;
        if (m->block.pad_guid[p][0]) return m->block.pad_guid[p];
        return "Gamepad";
    }
    if (source == 1 && p == 0 && m->desc.keyboard_mouse) return m->block.mouse_look ? "Keyboard + Mouse" : "Keyboard";
    return kSourceNames[clamp_index(source, 3)];
}
