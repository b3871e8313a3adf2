// The collision check of a run's outputs against its inputs.
#include "host/paths.h"
#include "platform/path.h"
#include <climits>
#include <strings.h>
#include <sys/stat.h>

bool cyc_paths_differ(const char* a, const char* b) {
    // Links and other names of one existing file.
    struct stat sa, sb;
    if (a && b && stat(a, &sa) == 0 && stat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino)
        return false;
    char ra[PATH_MAX * 2], rb[PATH_MAX * 2];
    if (!plat_path_resolve(a, ra, sizeof ra) || !plat_path_resolve(b, rb, sizeof rb)) return false;
    return strcasecmp(ra, rb) != 0;
}
