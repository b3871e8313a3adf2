// Setting operations, labels, modals and first-run starters.
#include "launcher/setting_ops.h"
#include "launcher/actions.h"
#include "launcher/binds/bind_model.h"
#include "launcher/binds/nes_keybinds.h"
#include "launcher/disc_sets.h"
#include "launcher/jobs.h"
#include "launcher/media_paths.h"
#include "launcher/model.h"
#include "launcher/page_actions.h"
#include "launcher/profiles.h"
#include "launcher/shell/game_select.h"
#include "platform/text_copy.h"
#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace {

int clampi(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }
bool psx(const QuiModel* m) { return m->profile && strcmp(m->profile->id, "psx") == 0; }
bool listed(int v, std::initializer_list<int> list) {
    for (int x : list)
        if (x == v) return true;
    return false;
}
void flip(int32_t& v) { v = v ? 0 : 1; }
const char* skip_blanks(const char* t) {
    if (!t) return "";
    while (*t == ' ' || *t == '\t') t++;
    return t;
}
const char* const kScreenModels[4] = {"Raw", "CRT", "Composite", "Trinitron"};

// Renderer text of choice i (shared by the label and the name).
const char* renderer_text(const QuiModel* m, int i, bool label_only_empty_outside) {
    const QuiHostDesc& d = m->desc;
    if (d.renderer_names) {
        if (i < 0 || i >= d.renderer_count) return "";
        if (d.renderer_labels && d.renderer_labels[i] && d.renderer_labels[i][0]) return d.renderer_labels[i];
        return d.renderer_names[i] ? d.renderer_names[i] : "";
    }
    if (d.renderer_labels && d.renderer_count > 0) {
        if (label_only_empty_outside && (i < 0 || i >= d.renderer_count)) return "";
        const char* t = d.renderer_labels[i < 0 ? 0 : i < d.renderer_count ? i : d.renderer_count - 1];
        return t ? t : "";
    }
    if (m->profile && m->profile->renderer_labels[0]) {
        const char* t = m->profile->renderer_labels[i == 0 ? 0 : 1];
        return t ? t : "";
    }
    return i == 0 ? "Software" : "OpenGL";
}

bool port_ok(const QuiModel* m, int port) { return port >= 0 && port < qui_port_count(m); }

bool generate_gate(const QuiModel* m) {
    return m->desc.job_gate && qui_bios_needed(m) && m->block.bios_path[0] && m->bios_needs_rebuild;
}

}  // namespace

// [SECTION] Labels and queries

int qui_renderer_count(const QuiModel* m) {
    if (!m) return 2;
    if (m->desc.renderer_names) return m->desc.renderer_count < 1 ? 0 : m->desc.renderer_count;
    if (m->desc.renderer_labels) return m->desc.renderer_count > 0 ? m->desc.renderer_count : 2;
    return 2;
}
const char* qui_renderer_label(const QuiModel* m) { return m ? renderer_text(m, m->block.renderer_index, false) : ""; }
const char* qui_renderer_name(const QuiModel* m, int i) { return m ? renderer_text(m, i, true) : ""; }
const char* qui_renderer_note(const QuiModel* m) { return m ? m->desc.renderer_note : nullptr; }
bool qui_renderer_choosable(const QuiModel* m) {
    return m && m->desc.renderer_choice && !(m->desc.renderer_names && m->desc.renderer_count < 1);
}

const char* qui_rewind_buffer_label(const QuiModel* m) {
    static char text[16];
    int v = m ? m->block.rewind_buffer : 50;
    snprintf(text, sizeof text, "%d", listed(v, {50, 100, 150, 200}) ? v : 50);
    return text;
}
const char* qui_rewind_interval_label(const QuiModel* m) {
    static char text[16];
    int v = m ? m->block.rewind_interval : 15;
    snprintf(text, sizeof text, "%d", listed(v, {1, 4, 8, 12, 15, 30}) ? v : 15);
    return text;
}
const char* qui_scaling_filter_label(const QuiModel* m) {
    if (m && m->block.sharp_fractional) return "Sharp fractional";
    return m && m->block.linear_filter ? "Linear" : "Nearest";
}
int qui_scanline_strength(const QuiModel* m) {
    int v = m ? m->block.scanline_strength : 0;
    return v >= 1 && v <= 100 ? v : 50;
}
const char* qui_screen_model_label(const QuiModel* m) {
    const char* const* list = kScreenModels;
    int count = 4;
    if (m && m->profile && m->profile->screen_models && m->profile->screen_model_count > 0) {
        list = m->profile->screen_models;
        count = m->profile->screen_model_count;
    }
    const char* t = list[clampi(m ? m->block.screen_model : 0, 0, count - 1)];
    return t ? t : "";
}
const char* qui_supersampling_label(const QuiModel* m) {
    static char text[8];
    int v = m ? m->block.supersampling : 1;
    if (v < 2) return "1x";
    snprintf(text, sizeof text, "%dx", v > 4 ? 4 : v);
    return text;
}
const char* qui_texture_filter_label(const QuiModel* m) {
    return m && m->block.texture_filter ? "Bilinear" : "Nearest";
}
const char* qui_vsync_label(const QuiModel* m) {
    int v = m ? m->block.vsync_mode : 1;
    return v == 2 ? "Off" : v == 3 ? "Adaptive" : "On";
}
const char* qui_window_size_label(const QuiModel* m) {
    static char text[48];
    int w = m ? m->block.window_width : 960;
    if (w < 1) w = 960;
    int aspect = m ? m->block.aspect_index : 0;
    int h = aspect <= 0 ? w * 3 / 4 : aspect == 1 ? w * 9 / 16 : w * 9 / 21;
    snprintf(text, sizeof text, "%d \xC3\x97 %d", w, h);
    return text;
}
int qui_seat_count(const QuiModel* m) {
    if (!m) return 1;
    int n = m->desc.max_players <= 0 ? 1 : clampi(m->desc.max_players, 1, 8);
    if (psx(m) && n >= 3 && !m->block.multitap) n = 2;
    return n;
}
bool qui_tpak_inserted(const QuiModel* m, int port) {
    if (!m || !port_ok(m, port)) return false;
    int v = m->block.tpak_inserted[port];
    return v > 0 || (v == 0 && m->block.pak_path[port][0][0]);
}
bool qui_stylus_available(const QuiModel* m) { return m && m->desc.stylus; }
bool qui_stylus_on(const QuiModel* m) { return qui_stylus_available(m) && m->block.stylus >= 0; }
bool qui_generate_available(const QuiModel* m) {
    return m && m->desc.job_gate && !m->desc.jobs.prepare_required &&
           (m->desc.jobs.prepare || m->desc.jobs.prepare_progress);
}
bool qui_bios_needs_rebuild(const QuiModel* m) {
    return m && m->desc.job_gate && qui_bios_needed(m) && m->block.bios_path[0] && m->bios_needs_rebuild;
}
const char* qui_generate_block_reason(const QuiModel* m) {
    if (!m || !generate_gate(m)) return nullptr;
    if (m->job_busy) return "Wait for the current job to finish";
    if (!m->desc.jobs.prepare && !m->desc.jobs.prepare_progress) return "Generate is unavailable (project/SDK not found)";
    if (!m->has_game || strcmp(m->game_size, "--") == 0) return "Select a disc image first";
    if (m->disc_count > 1 && qui_discs_located(m) < m->disc_count) return "Locate every disc of the set first";
    if (m->profile && m->profile->media_kind == 1 && (m->disc_check.verdict == 0 || m->disc_check.verdict == 3))
        return "Disc image not accepted";
    return nullptr;
}

// [SECTION] Setters

void qui_window_scale_set(QuiModel* m, int n) {
    if (m) m->block.window_scale = clampi(n, 1, 6);
}
void qui_fullscreen_set(QuiModel* m, int mode) {
    if (m) m->block.fullscreen = clampi(mode, 0, 2);
}
void qui_vsync_set(QuiModel* m, int mode) {
    if (m && m->desc.vsync_choice && mode >= 1 && mode <= 3) m->block.vsync_mode = mode;
}
void qui_renderer_set(QuiModel* m, int i) {
    if (!qui_renderer_choosable(m)) return;
    m->block.renderer_index = clampi(i, 0, qui_renderer_count(m) - 1);
    qui_renderer_name_store(m);
}
void qui_shader_set(QuiModel* m, const char* path) {
    if (!m || !m->desc.shader_choice) return;
    plat_copy_text(m->block.shader_path, sizeof m->block.shader_path, path);
    if (m->block.shader_path[0]) {
        m->block.output_method = 2;
        m->block.renderer_index = 1;
        qui_renderer_name_store(m);
    }
}
void qui_scanline_strength_set(QuiModel* m, int n) {
    if (m && m->desc.scanline_strength) m->block.scanline_strength = clampi(n, 1, 100);
}
void qui_run_ahead_set(QuiModel* m, int n) {
    if (m && m->desc.run_ahead) m->block.run_ahead = clampi(n, 0, 4);
}
void qui_gyro_sensitivity_set(QuiModel* m, float x) {
    if (m && m->desc.gyro) m->block.gyro_sensitivity = x < 0.25f ? 0.25f : x > 4.0f ? 4.0f : x;
}
float qui_mouse_sensitivity_set(QuiModel* m, float x) {
    if (!m) return 0;
    m->block.mouse_sensitivity = x < 0.01f ? 0.01f : x > 0.5f ? 0.5f : x;
    return m->block.mouse_sensitivity;
}
void qui_mouse_button_bind_set(QuiModel* m, int button, int value) {
    if (m && button >= 0 && button <= 2) m->block.mouse_button_bind[button] = value < 0 ? -1 : value;
}
void qui_player_deadzone_set(QuiModel* m, int player, int value) {
    if (m) m->block.deadzone[clampi(player, 0, 7)] = clampi(value, 0, 100);
}
void qui_audio_device_set(QuiModel* m, const char* name) {
    if (m) plat_copy_text(m->block.audio_device, sizeof m->block.audio_device, name);
}
void qui_volume_step(QuiModel* m, int delta) {
    if (m) m->block.volume = clampi(m->block.volume + delta, 0, 100);
}
void qui_hd_pack_dir_set(QuiModel* m, const char* path) {
    if (m) plat_copy_text(m->block.hd_pack_dir, sizeof m->block.hd_pack_dir, path);
}
void qui_msu1_dir_set(QuiModel* m, const char* path) {
    if (m) plat_copy_text(m->block.msu1_dir, sizeof m->block.msu1_dir, path);
}
void qui_memcard_select_done(QuiModel* m, int slot, const char* path) {
    if (!m || slot < 0 || slot > 1) return;
    plat_copy_text(m->block.memcard_path[slot], sizeof m->block.memcard_path[slot], path);
    m->memcard_fresh[slot] = false;
    qui_memcard_refresh(m, slot);
}
void qui_tpak_cart_set(QuiModel* m, int port, const char* path) {
    if (!m || !port_ok(m, port)) return;
    plat_copy_text(m->block.pak_path[port][0], QUI_PATH, path);
    if (m->block.pak_path[port][0][0]) m->block.tpak_inserted[port] = 1;
    qui_port_refresh(m, port);
}
void qui_tpak_save_set(QuiModel* m, int port, const char* path) {
    if (!m || !port_ok(m, port)) return;
    plat_copy_text(m->block.pak_path[port][1], QUI_PATH, path);
    qui_port_refresh(m, port);
}
void qui_pad_kind_set(QuiModel* m, int player, int kind) {
    if (!m || !m->desc.pad_kind_choice || !m->desc.per_player_pad_kind) return;
    const int p = clampi(player, 0, 1);
    if (m->profile && m->profile->pad_kinds && m->profile->pad_kind_count > 0) {
        for (int i = 0; i < m->profile->pad_kind_count; i++)
            if (m->profile->pad_kinds[i].kind == kind) m->block.pad_kind[p] = kind;
        return;
    }
    if (m->block.input_source[p] == 1 && kind != 2) return;
    m->block.pad_kind[p] = kind <= 0 ? 1 : kind >= 3 ? 2 : kind;
}
void qui_player_source_set(QuiModel* m, int player, int source, int pad, const char* name, const char* guid) {
    if (!m) return;
    const int p = clampi(player, 0, 7);
    QuiSettingsBlock& b = m->block;
    b.input_source[p] = clampi(source, 0, 2);
    if (b.input_source[p] == 2) {
        m->labels.instance_id[p] = pad;
        b.pad_index[p] = pad + 1;
        plat_copy_text(b.pad_name[p], sizeof b.pad_name[p], name ? name : "Gamepad");
        plat_copy_text(b.pad_guid[p], sizeof b.pad_guid[p], guid);
    } else {
        m->labels.instance_id[p] = 0;
        b.pad_index[p] = 0;
        b.pad_name[p][0] = 0;
        b.pad_guid[p][0] = 0;
    }
    qui_pad_kind_follow_source(m, p);
}
void qui_p1_keyboard_select(QuiModel* m, int mouse) {
    if (!m || !m->desc.keyboard_mouse) return;
    QuiSettingsBlock& b = m->block;
    b.input_source[0] = 1;
    m->labels.instance_id[0] = 0;
    b.pad_index[0] = 0;
    b.pad_name[0][0] = b.pad_guid[0][0] = 0;
    if (m->desc.pad_kind_choice && m->desc.per_player_pad_kind && !(m->profile && m->profile->pad_kinds))
        b.pad_kind[0] = 2;
    // The source label reads mouse look: keep it and the on switch together.
    b.mouse_on = b.mouse_look = mouse ? 1 : 0;
}
void qui_solar_fixed_set(QuiModel* m, int fixed) {
    if (m && m->desc.solar_sensor) m->block.solar_fixed = fixed ? 1 : 0;
}
void qui_solar_level_set(QuiModel* m, int n) {
    if (m && m->desc.solar_sensor) m->block.solar_level = clampi(n, 0, 8);
}
void qui_solar_full_sun_set(QuiModel* m, int n) {
    if (m && m->desc.solar_sensor) m->block.solar_full_sun = clampi(n, 300, 1200);
}
void qui_solar_postcode_set(QuiModel* m, const char* text) {
    if (m && m->desc.solar_sensor) plat_copy_text(m->block.solar_postcode, sizeof m->block.solar_postcode, skip_blanks(text));
}
void qui_solar_country_set(QuiModel* m, const char* text) {
    if (m && m->desc.solar_sensor) plat_copy_text(m->block.solar_country, sizeof m->block.solar_country, skip_blanks(text));
}

// [SECTION] Toggles

void qui_vsync_toggle(QuiModel* m) {
    if (m && m->desc.vsync_choice) m->block.vsync_mode = m->block.vsync_mode == 2 ? 1 : 2;
}
void qui_linear_filter_toggle(QuiModel* m) {
    if (!m) return;
    flip(m->block.linear_filter);
    if (m->block.linear_filter && m->desc.scaling_filter) m->block.sharp_fractional = 0;
}
void qui_texture_filter_toggle(QuiModel* m) {
    if (m) flip(m->block.texture_filter);
}
void qui_integer_scale_toggle(QuiModel* m) {
    if (m && m->desc.integer_scale_choice) flip(m->block.integer_scale);
}
void qui_hd_textures_toggle(QuiModel* m) {
    if (m && m->desc.hd_textures_choice) flip(m->block.hd_pack_enabled);
}
void qui_affine_smoothing_toggle(QuiModel* m) {
    if (m && m->desc.affine_smoothing) flip(m->block.affine_smoothing);
}
void qui_frame_blend_toggle(QuiModel* m) {
    if (m && m->desc.frame_blend) flip(m->block.frame_blend);
}
void qui_frame_interp_toggle(QuiModel* m) {
    if (m) flip(m->block.frame_interp);
}
void qui_perspective_toggle(QuiModel* m) {
    if (m) flip(m->block.perspective);
}
void qui_scanlines_toggle(QuiModel* m) {
    if (!m || !m->desc.scanline_strength) return;
    flip(m->block.scanlines);
    if (m->block.scanlines && m->block.scanline_strength == 0) m->block.scanline_strength = 50;
}
void qui_skip_fmv_toggle(QuiModel* m) {
    if (m) flip(m->block.skip_fmv);
}
void qui_spu_hq_toggle(QuiModel* m) {
    if (m) flip(m->block.spu_hq);
}
void qui_rewind_toggle(QuiModel* m) {
    if (m && m->desc.rewind_choices) flip(m->block.rewind_enabled);
}
void qui_msu1_toggle(QuiModel* m) {
    if (m && m->desc.msu1_available) flip(m->block.msu1_audio);
}
void qui_mouse_invert_x_toggle(QuiModel* m) {
    if (m) flip(m->block.mouse_invert_x);
}
void qui_mouse_invert_y_toggle(QuiModel* m) {
    if (m) flip(m->block.mouse_invert_y);
}
void qui_memcard_enabled_toggle(QuiModel* m, int slot) {
    if (m && slot >= 0 && slot <= 1) flip(m->block.memcard_slot[slot]);
}
void qui_multitap_toggle(QuiModel* m) {
    if (!m || !psx(m) || m->max_players < 3) return;
    flip(m->block.multitap);
    if (m->block.multitap) return;
    m->block.seat_count = 2;
    int seats = qui_seat_count(m);
    if (m->config_player >= seats) m->config_player = seats > 0 ? seats - 1 : 0;
}
void qui_multitap_analog_toggle(QuiModel* m) {
    if (!m || !psx(m) || m->max_players < 3) return;
    if (m->desc.fixed_pad_kind == 2 && !m->desc.pad_kind_choice) return;
    flip(m->block.multitap_analog);
}
void qui_tpak_toggle(QuiModel* m, int port) {
    if (m && port_ok(m, port)) m->block.tpak_inserted[port] = qui_tpak_inserted(m, port) ? -1 : 1;
}
void qui_stylus_toggle(QuiModel* m) {
    if (m && m->desc.stylus) m->block.stylus = m->block.stylus >= 0 ? -1 : 1;
}

static void zapper_store(QuiModel* m) {
    if (!m->desc.shortcut_rows) {
        qui_nes_zapper_set(qui_binds_path(), m->zapper_mouse ? 1 : 0, m->zapper_crosshair ? 1 : 0);
        return;
    }
    m->block.zapper_mouse = m->zapper_mouse ? 1 : -1;
    m->block.zapper_crosshair = m->zapper_crosshair ? 1 : -1;
}
void qui_zapper_mouse_toggle(QuiModel* m) {
    if (!m || !m->desc.zapper_choices) return;
    m->zapper_mouse = !m->zapper_mouse;
    zapper_store(m);
}
void qui_zapper_crosshair_toggle(QuiModel* m) {
    if (!m || !m->desc.zapper_choices) return;
    m->zapper_crosshair = !m->zapper_crosshair;
    zapper_store(m);
}

// [SECTION] Modals and defaults

void qui_fmv_optimize_ask(QuiModel* m) {
    if (m && !m->job_busy && m->desc.jobs.pgo_optimize) m->ask_fmv_optimize = true;
}
void qui_restore_defaults_ask(QuiModel* m) {
    if (m && m->has_defaults) m->ask_restore_defaults = true;
}
void qui_skip_launcher_toggle(QuiModel* m) {
    if (!m) return;
    if (m->block.skip_launcher) m->block.skip_launcher = 0;
    else m->ask_skip_launcher = true;
}
void qui_skip_launcher_confirm(QuiModel* m) {
    if (!m) return;
    m->block.skip_launcher = 1;
    m->ask_skip_launcher = false;
}
void qui_skip_launcher_cancel(QuiModel* m) {
    if (m) m->ask_skip_launcher = false;
}
void qui_restore_defaults(QuiModel* m) {
    if (!m || !m->has_defaults) return;
    m->block = m->defaults;
    QuiSettingsBlock& b = m->block;
    if (!listed(b.rewind_buffer, {50, 100, 150, 200})) b.rewind_buffer = 50;
    if (!listed(b.rewind_interval, {1, 4, 8, 12, 15})) b.rewind_interval = 15;
    b.run_ahead = clampi(b.run_ahead, 0, 4);
    m->ask_restore_defaults = false;
}
void qui_shortcuts_reset(QuiModel* m) {
    if (!m || !m->desc.shortcut_rows) return;
    memcpy(m->block.shortcut_keys, m->shortcut_default_keys, sizeof m->block.shortcut_keys);
    memcpy(m->block.shortcut_pads, m->shortcut_default_pads, sizeof m->block.shortcut_pads);
}
void qui_player_binds_from_snapshot(QuiModel* m, int player) {
    if (!m || !m->desc.shortcut_rows || !m->has_defaults) return;
    const int p = clampi(player, 0, 7);
    memcpy(m->block.key_codes[p], m->defaults.key_codes[p], sizeof m->block.key_codes[p]);
    memcpy(m->block.pad_codes[p], m->defaults.pad_codes[p], sizeof m->block.pad_codes[p]);
}

// [SECTION] First-run starters

void qui_generate_start(QuiModel* m) {
    if (!m || !generate_gate(m) || qui_generate_block_reason(m)) return;
    if (m->first_run_setup) m->wizard_open = true;
    qui_generate_job_start(m);
}

void qui_toolchain_keep(QuiModel* m) {
    if (!m || !m->desc.jobs.toolchain_required || !m->toolchain_present || !m->toolchain_update) return;
    m->toolchain_update_skipped = true;
    m->wizard_step++;
    m->error[0] = 0;
    plat_copy_text(m->status, sizeof m->status, "Keeping current toolchain — continue with BIOS and disc.");
}

void qui_toolchain_install_start(QuiModel* m) {
    if (!m || m->job_busy) return;
    const QuiHostJobs& j = m->desc.jobs;
    if (!j.toolchain_required) {
        m->toolchain_step_done = true;
        return;
    }
    if (!m->toolchain_present && j.toolchain_check && j.toolchain_check()) m->toolchain_present = true;
    const bool update = m->toolchain_update && !m->toolchain_update_skipped;
    if (m->toolchain_present && !update) {
        m->toolchain_step_done = true;
        plat_copy_text(m->status, sizeof m->status, "Using existing portable toolchain.");
        return;
    }
    if (!j.toolchain_ensure) {
        plat_copy_text(m->error, sizeof m->error, "Toolchain install is not available in this build.");
        return;
    }
    if (!m->toolchain_auto_download && !m->toolchain_zip[0]) {
        plat_copy_text(m->error, sizeof m->error, "Select a cmake-clang-v1 toolchain zip, or enable automatic download.");
        return;
    }
    QuiJobSlot* s = qui_job_slot_new(m, 2);
    s->option = !m->toolchain_auto_download ? 0 : update ? 2 : 1;
    if (s->option == 0) plat_copy_text(s->option_path, sizeof s->option_path, m->toolchain_zip);
    m->job_busy = true;
    m->job_spinner = 0;
    m->job_progress = -1;
    m->error[0] = 0;
    plat_copy_text(m->job_title, sizeof m->job_title, update ? "Updating build tools…" : "Installing build tools…");
    plat_copy_text(m->status, sizeof m->status,
                  s->option == 2 ? "Downloading toolchain update…"
                  : s->option == 1 ? "Downloading portable cmake/clang…"
                                   : "Installing toolchain from zip…");
    qui_job_start(m);
}

void qui_disc_prepare_start(QuiModel* m, const char* path) {
    if (!m || m->job_busy || !path || !*path) return;
    const QuiHostJobs& j = m->desc.jobs;
    if (!j.prepare && !j.prepare_progress) return;
    if (strcmp(path, m->game_path) != 0) qui_game_select(m, path);
    qui_media_cfg_save_all(m);
    QuiJobSlot* s = qui_job_slot_new(m, 0);
    plat_copy_text(s->in_path, sizeof s->in_path, path);
    m->job_busy = true;
    m->job_spinner = 0;
    m->job_progress = -1;
    m->error[0] = 0;
    m->job_title[0] = 0;
    plat_copy_text(m->status, sizeof m->status, j.text_preparing && *j.text_preparing ? j.text_preparing
                                                                                    : "Preparing disc image…");
    qui_job_start(m);
}
