// The Game Boy profiles' keyboard bindings: sixteen "keyboard.<button>.<slot>"
// lines of the runtime's runtime_prefs.ini, which holds other preferences
// too; only these lines are rewritten. One key binds one slot at a time.
#pragma once
#include <cstdint>

struct GbPrefs {
    int32_t keys[8][2];  // up, down, left, right, a, b, start, select; primary, alternate
    int32_t loaded;
};
extern GbPrefs qui_gb_prefs;

void qui_gb_prefs_load(const char* path);
void qui_gb_prefs_read(const char* path);
// Replaces the sixteen lines in place, or appends the missing ones.
void qui_gb_prefs_write(const char* path);
int qui_gb_key_get(const char* path, int button, int slot);
void qui_gb_key_set(const char* path, int button, int slot, int code);
void qui_gb_prefs_reset(const char* path);
void qui_gb_key_unbind_elsewhere(int code, int button, int slot);
