// Path collision checks of a run: two names compared by where they lead,
// through the platform's lexical resolver, so a file that does not exist
// yet still compares.
#pragma once

// Two paths differ when both resolve and the results differ ignoring case,
// and they do not name one existing file (links); a path that does not
// resolve counts as equal.
bool cyc_paths_differ(const char* a, const char* b);
