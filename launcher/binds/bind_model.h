// Binding model of the launcher: the process-wide binding paths, the
// dispatch from the console profile to its binding operations (bind_ops.h),
// the label tables in the model, and the load, refresh, reset and set
// operations the pages and the capture handler call.
#pragma once
#include <cstddef>

struct QuiModel;

// Which binding file a profile uses; the profiles are tested in this order.
enum QuiBindKind { QUI_BIND_PSX, QUI_BIND_N64, QUI_BIND_NES, QUI_BIND_GENESIS, QUI_BIND_GB, QUI_BIND_GENERIC };
QuiBindKind qui_bind_kind(const QuiModel* m);

// Records the settings and bindings file paths and loads the profile's
// bindings, then refreshes every label.
void qui_binds_load(QuiModel* m, const char* settings_path, const char* binds_path);
void qui_bind_labels_refresh(QuiModel* m, int player);
void qui_bind_labels_refresh_all(QuiModel* m);
void qui_binds_reset_player(QuiModel* m, int player);
void qui_key_bind_set_primary(QuiModel* m, int player, int button, int code);
void qui_key_bind_set(QuiModel* m, int player, int button, int slot, int code);
void qui_n64_bind_set(QuiModel* m, int player, int input, int slot, int kind, int value);
// type 0 unbinds, 1 a button number, 2 an axis number in the sign's direction.
void qui_pad_bind_set(QuiModel* m, int player, int button, int type, int number, int sign);

// "(unbound)" for 0 and unnamed codes, "Mouse1".."Mouse5" for 513..517,
// else SDL's scancode name.
const char* qui_key_label(int code);
// SDL's controller button name, or axis name with "+" / "-"; "(unbound)" otherwise.
void qui_pad_input_label(int type, int number, int sign, char* out, size_t size);

// The bindings file path, or "keybinds.ini" when none is set.
const char* qui_binds_path();
// The bindings file path, or fallback when none is set.
const char* qui_binds_path_or(const char* fallback);
// The settings file path, or "config.ini" when none is set.
const char* qui_settings_path();
// The path's folder (up to its last '/' or '\\') followed by name; name
// alone for a bare or null path; empty for an empty name.
void qui_path_sibling(const char* path, const char* name, char* out, size_t size);
void qui_input_ini_path(const char* path, char* out, size_t size);
const char* qui_psx_pad_store_path();
const char* qui_n64_pad_store_path();
bool qui_profile_is_gameboy(const QuiModel* m);
