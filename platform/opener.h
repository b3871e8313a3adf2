// Hands a web address or a folder to the desktop: xdg-open started with
// posix_spawnp and the target as its one argument, never through a shell.
#pragma once

// Starts the desktop opener on one target: 1 when started, 0 otherwise.
// Tests put a recording opener in its place (null restores the system's).
typedef int (*QnetUrlOpener)(const char* target);
void qnet_opener_set(QnetUrlOpener opener);

// Opens an http or https URL in the browser: 1 when handed over, 0 for any
// other scheme, a control character or space in it, or an opener failure.
int qnet_open_url(const char* url);
// Opens an existing directory in the file manager: 1 when handed over, 0
// for a missing path, anything that is not a directory, or an opener
// failure. A path that begins with '-' is passed as "./path".
int qnet_open_folder(const char* path);
