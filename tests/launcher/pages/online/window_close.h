// Test support: a window manager's close button for a test's own X server
// (which runs none): WM_DELETE_WINDOW to the windows a title matches.
#pragma once
#include <string>
#include <sys/types.h>

// Sends the close request to every top-level window on `display` whose
// title ends with `title_end`, from the network namespace of netns_pid (0:
// this one); the number of windows asked, -1 when the display did not open.
int ask_windows_to_close(const std::string& display, const std::string& title_end, pid_t netns_pid = 0);
