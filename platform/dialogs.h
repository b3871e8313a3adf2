// Native file dialogs and the warning box of this platform: zenity, else
// kdialog, run with an argument vector (never a shell), the answer read
// from a pipe.
#pragma once
#include <cstddef>

enum PlatDialogKind { PLAT_DIALOG_OPEN, PLAT_DIALOG_SAVE, PLAT_DIALOG_FOLDER };

// 1 chosen (out filled), 0 cancelled, -1 when no dialog program or no
// display is available, or when the answer does not fit out or has more
// than one line (out cleared).
int plat_dialog_run(PlatDialogKind kind, const char* title, const char* const* patterns, int pattern_count,
                    const char* filter_label, char* out, size_t out_size);
// Warning box; false when no dialog program could show it.
bool plat_dialog_warning(const char* title, const char* message);
