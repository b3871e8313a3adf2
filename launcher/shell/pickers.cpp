// Picker wrappers over the platform's dialogs.
#include "launcher/shell/pickers.h"
#include "platform/dialogs.h"
#include <SDL2/SDL.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace {

// Returns 1 only with a non-empty path in out. Other platform codes pass through unchanged with
// out emptied, so a caller can tell a cancel from a missing dialog, and a success without a path
// counts as a cancel.
int pick(PlatDialogKind kind, const char* title, const char* fallback_title, const char* const* patterns,
         int pattern_count, const char* label, char* out, size_t out_size) {
    if (!out || out_size == 0) return -1;
    out[0] = 0;
    // With no patterns the dialog gets a null list and a count of 0, whatever pointer the caller
    // passed.
    int rc = plat_dialog_run(kind, title && title[0] ? title : fallback_title, pattern_count >= 1 ? patterns : nullptr,
                             pattern_count >= 1 ? pattern_count : 0, label, out, out_size);
    if (rc != 1) {
        out[0] = 0;
        return rc;
    }
    return out[0] ? 1 : 0;
}

}  // namespace

bool qui_desktop_picker_available() { return true; }

int qui_pick_filter_check(const char* title, const char* const* patterns, int pattern_count, char* path) {
    if (!patterns || pattern_count < 1) return 0;
    if (path && path[0]) {
        // The extension is looked for only after the last slash of either kind, so the dot in
        // "disc.v2/game" is not taken for one.
        const char* name = path;
        for (const char* p = path; *p; p++)
            if (*p == '/' || *p == '\\') name = p + 1;
        const char* ext = strrchr(name, '.');
        for (int i = 0; i < pattern_count; i++) {
            const char* pat = patterns[i];
            if (!pat) continue;
            if (strcmp(pat, "*") == 0 || strcmp(pat, "*.*") == 0) return 0;
            // Skipping the star compares ".cue" with the file's last extension, ignoring case, so
            // "GAME.CUE" passes "*.cue". Patterns of another shape match nothing, apart from the
            // two wildcards above.
            if (pat[0] == '*' && pat[1] == '.' && pat[2] && ext && strcasecmp(ext, pat + 1) == 0) return 0;
        }
    }
    const char* box_title = title && title[0] ? title : "Select file";
    const char* text = "That file type is not allowed for this picker.\nPlease choose a file matching the filter "
                       "(for PlayStation discs, select the .cue sheet).";
    // SDL's message box steps in when the platform could not show the warning.
    if (!plat_dialog_warning(box_title, text)) SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_WARNING, box_title, text, nullptr);
    if (path) path[0] = 0;
    return 1;
}

int qui_pick_open_file(const char* title, const char* const* patterns, int pattern_count, const char* label, char* out,
                       size_t out_size) {
    int rc = pick(PLAT_DIALOG_OPEN, title, "Select file", patterns, pattern_count, label, out, out_size);
    // A refused file looks like a cancel to the caller: the result is 0 and the check has already
    // emptied out.
    if (rc == 1 && qui_pick_filter_check(title, patterns, pattern_count, out)) return 0;
    return rc;
}

int qui_pick_save_file(const char* title, const char* const* patterns, int pattern_count, const char* label, char* out,
                       size_t out_size) {
    // The typed name is returned without an extension check, unlike in the open dialog.
    return pick(PLAT_DIALOG_SAVE, title, "Save file", patterns, pattern_count, label, out, out_size);
}

int qui_pick_folder(const char* title, char* out, size_t out_size) {
    return pick(PLAT_DIALOG_FOLDER, title, "Select folder", nullptr, 0, nullptr, out, out_size);
}

bool qui_picker_selftest() {
    const char* v = getenv("VINTREL_UI_PICKER_SELFTEST");
    // Unset, empty, "0" and lower-case "false" leave the test off; any other value runs it and
    // blocks until the dialog closes.
    if (!v || !v[0] || strcmp(v, "0") == 0 || strcmp(v, "false") == 0) return false;
    printf("[picker-selftest] native_available=%d\n", 1);
    char path[1024];
    int rc = qui_pick_open_file("Select game file", nullptr, 0, nullptr, path, sizeof path);
    bool chosen = rc == 1 && path[0];
    printf("[picker-selftest] result=%d path=[%s]\n", chosen ? 1 : 0, chosen ? path : "");
    printf("[picker-selftest] builtin_fallback=%s\n", "no");
    fflush(stdout);
    return true;
}
