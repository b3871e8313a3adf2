// What the HOTKEYS section shows: the hotkeys of the console profile with
// the host's extras, and the column count of its table.
#pragma once
#include <cstdint>

struct QuiModel;

constexpr int QUI_HOTKEY_COUNT = 18;

// Bit i set: hotkey i is shown. The profile's mask (0..10 without a
// profile), plus 11..13 with the solar sensor and 16 when the host can
// reopen the launcher from the game.
uint32_t qui_hotkeys_shown(const QuiModel* m);
// Table columns for a width: one per 280 px, at least 1, at most 3.
int qui_hotkey_columns(float width);
