// Shared opening of enhancement report files.
#include "game/report.h"

bool bk1_report_open(FILE** slot, const char* path) {
    if (!slot || !path || !*path) return false;
    FILE* f = fopen(path, "w");
    if (!f) return false;
    if (*slot) fclose(*slot);
    *slot = f;
    return true;
}
