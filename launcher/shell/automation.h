// Launcher automation: the ZEP_SCRIPT command script run one command per
// frame, synthetic keys, and screenshots of the back buffer. A script that
// runs out quits the visit; "idle" ends it and leaves the window running.
#pragma once

struct QuiPlatform;
struct QuiModel;

void qui_script_load();
bool qui_script_active();
int qui_script_command_count();
void qui_script_step(QuiPlatform* p, QuiModel* m);
// Pushes a key press and its release (SDL key code).
void qui_key_tap(int keycode);
bool qui_debug_shot(QuiPlatform* p, const char* path, int width, int height);
