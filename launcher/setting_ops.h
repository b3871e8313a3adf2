// Setting operations of the launcher pages: labels and queries, setters
// with their capability gates and clamps, toggles, the modals and the
// defaults restore, and the first-run starters of the background jobs.
#pragma once

struct QuiModel;

// Labels and queries.
int qui_renderer_count(const QuiModel* m);
const char* qui_renderer_label(const QuiModel* m);
const char* qui_renderer_name(const QuiModel* m, int i);
const char* qui_renderer_note(const QuiModel* m);
bool qui_renderer_choosable(const QuiModel* m);
const char* qui_rewind_buffer_label(const QuiModel* m);
const char* qui_rewind_interval_label(const QuiModel* m);
const char* qui_scaling_filter_label(const QuiModel* m);
int qui_scanline_strength(const QuiModel* m);
const char* qui_screen_model_label(const QuiModel* m);
const char* qui_supersampling_label(const QuiModel* m);
const char* qui_texture_filter_label(const QuiModel* m);
const char* qui_vsync_label(const QuiModel* m);
const char* qui_window_size_label(const QuiModel* m);
int qui_seat_count(const QuiModel* m);
bool qui_tpak_inserted(const QuiModel* m, int port);
bool qui_stylus_available(const QuiModel* m);
bool qui_stylus_on(const QuiModel* m);
bool qui_generate_available(const QuiModel* m);
bool qui_bios_needs_rebuild(const QuiModel* m);
const char* qui_generate_block_reason(const QuiModel* m);

// Setters.
void qui_window_scale_set(QuiModel* m, int n);
void qui_fullscreen_set(QuiModel* m, int mode);
void qui_vsync_set(QuiModel* m, int mode);
void qui_renderer_set(QuiModel* m, int i);
void qui_shader_set(QuiModel* m, const char* path);
void qui_scanline_strength_set(QuiModel* m, int n);
void qui_run_ahead_set(QuiModel* m, int n);
void qui_gyro_sensitivity_set(QuiModel* m, float x);
float qui_mouse_sensitivity_set(QuiModel* m, float x);
void qui_mouse_button_bind_set(QuiModel* m, int button, int value);
void qui_player_deadzone_set(QuiModel* m, int player, int value);
void qui_audio_device_set(QuiModel* m, const char* name);
void qui_volume_step(QuiModel* m, int delta);
void qui_hd_pack_dir_set(QuiModel* m, const char* path);
void qui_msu1_dir_set(QuiModel* m, const char* path);
void qui_memcard_select_done(QuiModel* m, int slot, const char* path);
void qui_tpak_cart_set(QuiModel* m, int port, const char* path);
void qui_tpak_save_set(QuiModel* m, int port, const char* path);
void qui_pad_kind_set(QuiModel* m, int player, int kind);
void qui_player_source_set(QuiModel* m, int player, int source, int pad, const char* name, const char* guid);
void qui_p1_keyboard_select(QuiModel* m, int mouse);
void qui_solar_fixed_set(QuiModel* m, int fixed);
void qui_solar_level_set(QuiModel* m, int n);
void qui_solar_full_sun_set(QuiModel* m, int n);
void qui_solar_postcode_set(QuiModel* m, const char* text);
void qui_solar_country_set(QuiModel* m, const char* text);

// Toggles.
void qui_vsync_toggle(QuiModel* m);
void qui_linear_filter_toggle(QuiModel* m);
void qui_texture_filter_toggle(QuiModel* m);
void qui_integer_scale_toggle(QuiModel* m);
void qui_hd_textures_toggle(QuiModel* m);
void qui_affine_smoothing_toggle(QuiModel* m);
void qui_frame_blend_toggle(QuiModel* m);
void qui_frame_interp_toggle(QuiModel* m);
void qui_perspective_toggle(QuiModel* m);
void qui_scanlines_toggle(QuiModel* m);
void qui_skip_fmv_toggle(QuiModel* m);
void qui_spu_hq_toggle(QuiModel* m);
void qui_rewind_toggle(QuiModel* m);
void qui_msu1_toggle(QuiModel* m);
void qui_mouse_invert_x_toggle(QuiModel* m);
void qui_mouse_invert_y_toggle(QuiModel* m);
void qui_memcard_enabled_toggle(QuiModel* m, int slot);
void qui_multitap_toggle(QuiModel* m);
void qui_multitap_analog_toggle(QuiModel* m);
void qui_tpak_toggle(QuiModel* m, int port);
void qui_stylus_toggle(QuiModel* m);
// The Zapper pair: keybinds.ini without host rows; the block's tri-states
// (1 on, -1 off) with them.
void qui_zapper_mouse_toggle(QuiModel* m);
void qui_zapper_crosshair_toggle(QuiModel* m);

// Modals and defaults.
void qui_fmv_optimize_ask(QuiModel* m);
void qui_restore_defaults_ask(QuiModel* m);
void qui_skip_launcher_toggle(QuiModel* m);
void qui_skip_launcher_confirm(QuiModel* m);
void qui_skip_launcher_cancel(QuiModel* m);
void qui_restore_defaults(QuiModel* m);
void qui_shortcuts_reset(QuiModel* m);
void qui_player_binds_from_snapshot(QuiModel* m, int player);

// First-run starters.
void qui_generate_start(QuiModel* m);
void qui_toolchain_keep(QuiModel* m);
void qui_toolchain_install_start(QuiModel* m);
void qui_disc_prepare_start(QuiModel* m, const char* path);
