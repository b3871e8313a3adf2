// The SNES profile's controller sections of the settings file: the two
// players' GamepadMap button lists ("Controls", "ControlsP2"), their labels
// and capture, and the per-controller "Controller.<guid>" profiles with
// the per-frame controller assignment.
#pragma once
#include <cstddef>

struct QuiModel;
struct QuiPadInfo;

constexpr int QUI_SNES_CONTROLS = 12;

// Twelve button names in the list order Up, Down, Left, Right, Select,
// Start, A, B, X, Y, L, R: defaults overlaid with the file's list.
void qui_snes_controls_read(int player, char names[QUI_SNES_CONTROLS][48]);
void qui_snes_controls_write(int player, const char names[QUI_SNES_CONTROLS][48]);
void qui_snes_controls_reset(int player);
// The names in launcher button order (Up, Down, Left, Right, A, B, X, Y,
// L, R, Start, Select).
void qui_snes_controls_labels(int player, char labels[][32]);
// Display text of a button name; "(unbound)" for an empty one.
void qui_snes_pad_button_label(const char* name, char* out, size_t size);
// A captured input for launcher button 0..11 of player 0..1; 1 when stored.
int qui_snes_controls_bind(QuiModel* m, int player, int button, int type, int number, int sign);

// Controller profiles, players 1..2.
void qui_snes_pad_profile_apply(QuiModel* m, int player);
void qui_snes_pad_profile_save(QuiModel* m, int player);
void qui_snes_pad_rename(QuiModel* m, int player, const char* name);
void qui_snes_pad_forget(QuiModel* m, int player);
// One key of the controller's section; true when the value is non-empty.
bool qui_snes_controller_key_read(const char* guid, const char* key, char* out, size_t size);
void qui_snes_pads_assign(QuiModel* m, const QuiPadInfo* pads, int count);
