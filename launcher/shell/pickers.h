// File pickers of the launcher pages: open, save and folder dialogs, the
// extension check of a chosen file, and the picker self-test.
#pragma once
#include <cstddef>

bool qui_desktop_picker_available();
// 1 chosen, 0 cancelled or refused, -1 without an output buffer or when no
// native dialog exists (the pages then open their built-in browser).
int qui_pick_open_file(const char* title, const char* const* patterns, int pattern_count, const char* filter_label,
                       char* out, size_t out_size);
int qui_pick_save_file(const char* title, const char* const* patterns, int pattern_count, const char* filter_label,
                       char* out, size_t out_size);
int qui_pick_folder(const char* title, char* out, size_t out_size);
// 0 when the path passes the patterns, 1 when refused (warning shown, path cleared).
int qui_pick_filter_check(const char* title, const char* const* patterns, int pattern_count, char* path);
// VINTREL_UI_PICKER_SELFTEST: runs the open dialog once and reports; true when it ran.
bool qui_picker_selftest();
