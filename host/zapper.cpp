// Zapper-script loader and stepper.
#include "platform/fs.h"
#include "host/zapper.h"
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Holds a script of aim and trigger steps in one growing array and hands them out by frame.
// Loading replaces the previous script and refuses frames that go back. next is a cursor that
// moves forward, so steps handed out or skipped do not come back until a script is loaded again.
static struct {
    CycZapperStep* steps;
    int count, next;
} zapper;

void cyc_zapper_script_free() {
    free(zapper.steps);
    memset(&zapper, 0, sizeof zapper);
}

// One line: false when it is neither empty nor a valid step.
static bool load_line(char* line) {
    char* hash = strchr(line, '#');
    if (hash) *hash = 0;
    const char* p = line;
    while (*p == ' ' || *p == '\t') p++;
    if (*p == 0 || *p == '\n' || *p == '\r') return true;
    long frame;
    int x, y, trigger, used = 0;
    if (sscanf(p, "%ld %d %d %d%n", &frame, &x, &y, &trigger, &used) != 4) return false;
    // The %n above marks the end of the fourth number, so a line with more text, such as "10 5 5 1
    // x", is refused.
    for (const char* q = p + used; *q; q++)
        if (*q != ' ' && *q != '\t' && *q != '\n' && *q != '\r') return false;
    if (frame < 0 || frame > INT32_MAX || trigger > 1) return false;
    // Equal frames are allowed, but the cursor relies on frames not going back.
    if (zapper.count > 0 && frame < zapper.steps[zapper.count - 1].frame) return false;
    void* grown = realloc(zapper.steps, (size_t)(zapper.count + 1) * sizeof(CycZapperStep));
    // On failure the old block is untouched and still owned by zapper.steps.
    if (!grown) return false;
    zapper.steps = (CycZapperStep*)grown;
    zapper.steps[zapper.count++] = {(int32_t)frame, x, y, trigger};
    return true;
}

bool cyc_zapper_script_load(const char* path) {
    cyc_zapper_script_free();
    FILE* f = plat_open_regular(path);
    if (!f) {
        fprintf(stderr, "cannot read Zapper input %s: %s\n", path, plat_error_text(errno));
        return false;
    }
    char line[256];
    bool ok = true;
    while (ok && fgets(line, sizeof line, f)) ok = load_line(line);
    fclose(f);
    if (!ok) fprintf(stderr, "%s: Zapper input is ordered lines of FRAME X Y TRIGGER(0|1)\n", path);
    return ok;
}

void cyc_zapper_script_skip_before(long frame) {
    while (zapper.next < zapper.count && zapper.steps[zapper.next].frame < frame) zapper.next++;
}

// Each call hands out one step, so a caller repeats it until it returns false to get all steps of
// a frame.
bool cyc_zapper_script_next(long frame, int* x, int* y, int* trigger) {
    if (zapper.next >= zapper.count || zapper.steps[zapper.next].frame > frame) return false;
    const CycZapperStep& s = zapper.steps[zapper.next++];
    *x = s.x;
    *y = s.y;
    *trigger = s.trigger;
    return true;
}

int cyc_zapper_step_count() { return zapper.count; }

// The pointer is valid until the script is loaded again or freed.
const CycZapperStep* cyc_zapper_step(int index) {
    return index >= 0 && index < zapper.count ? &zapper.steps[index] : nullptr;
}
