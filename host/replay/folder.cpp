// Folder of a recording: the first writable of the replay folder variable,
// the diagnostics folder variable, "diagnostics" beside the executable and
// the user's preference folder.
#include "host/replay/replay.h"
#include "platform/fs.h"
#include <SDL.h>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

bool cyc_replay_folder_writable(const char* folder) {
    if (!plat_make_dir(folder)) return false;
    char probe[1200];
    snprintf(probe, sizeof probe, "%s/.cyc-replay-%ld", folder, (long)plat_process_id());
    // Created exclusively: a file or link left at that name is never followed.
    bool exists = false;
    FILE* f = plat_create_new(probe, &exists);
    if (!f && exists && remove(probe) == 0) f = plat_create_new(probe, &exists);
    if (!f) return false;
    fclose(f);
    remove(probe);
    return true;
}

static void trim_separators(char* path) {
    size_t n = strlen(path);
    while (n > 1 && (path[n - 1] == '/' || path[n - 1] == '\\')) path[--n] = 0;
}

// Candidate i (0..3) into out; false when it does not exist.
static bool candidate(int i, char* out, size_t capacity) {
    out[0] = 0;
    if (i < 2) {
        const char* value = getenv(i == 0 ? "CORVANE_REPLAY_DIR" : "CORVANE_DIAGNOSTICS_DIR");
        size_t n = value ? strlen(value) : 0;
        if (n < 1 || n > 1299) return false;
        snprintf(out, capacity, "%s", value);
        return true;
    }
    if (i == 2) {
        // Beside the program, as its settings and saves.
        char exe[1300];
        if (!plat_exe_path(exe, sizeof exe)) return false;
        char* slash = strrchr(exe, '/');
        if (!slash) return false;
        *slash = 0;
        snprintf(out, capacity, "%s/diagnostics", exe);
        return true;
    }
    char* path = SDL_GetPrefPath("Corvane", "diagnostics");
    if (!path) return false;
    trim_separators(path);
    snprintf(out, capacity, "%s", path);
    SDL_free(path);
    return true;
}

bool cyc_replay_choose_folder(char* out, size_t capacity) {
    char folder[1400];
    for (int i = 0; i < 4; i++) {
        if (!candidate(i, folder, sizeof folder) || strlen(folder) > 1100 || !cyc_replay_folder_writable(folder))
            continue;
        char absolute[PATH_MAX];
        if (!realpath(folder, absolute) || strlen(absolute) > 1299 || strlen(absolute) >= capacity) continue;
        for (char* p = absolute; *p; p++)
            if (*p == '\\') *p = '/';
        snprintf(out, capacity, "%s", absolute);
        return true;
    }
    return false;
}
