// A display that goes away under a running window: Xlib's fatal IO error
// would end the process with code 1 and its own text. The handler
// installed here runs the leave hook (a room is left as Leave Lobby leaves
// it), says what happened and ends the process with code 2.
#pragma once

// What runs before the process ends (null: nothing). Set once by the host.
void qui_display_lost_hook_set(void (*leave)());
// Installs the handler on the X library SDL loaded; call after each start
// of SDL's video (nothing happens on other drivers).
void qui_display_lost_watch();
