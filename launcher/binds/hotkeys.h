// The eighteen launcher hotkeys: their labels, read from the settings
// file's KeyMap section over the built-in texts, and capture into KeyMap.
#pragma once
#include <cstdint>

struct QuiModel;

// Built-in labels, then KeyMap lines of the settings file (any console).
void qui_hotkey_labels_load(QuiModel* m);
// Hotkey 0..17 to a key code and modifier state: "Ctrl+", "Alt+", "Shift+"
// and SDL's key name, or "None" for key 0.
void qui_hotkey_bind_set(QuiModel* m, int hotkey, int32_t key, uint32_t modifiers);
// The KeyMap key name of hotkey i, or null outside 0..17.
const char* qui_hotkey_key_name(int i);
