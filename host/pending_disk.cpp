// Disk host: the scheduled disk-command list, side names and the "HOST"
// save-state section. The disk system itself (drive, saves, HLE) is not part
// of this build yet, so no disk is ever loaded and the commands have nothing
// to act on.
#include "machine/disk/fds.h"
#include "host/services.h"
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <strings.h>

// Turns scheduled disk commands into a growing list and packs the disk host's few values into a
// fixed 40-byte section. Side text is parsed to a zero-based number before a command is stored, so
// a bad side rejects the command at once. Each frame, running the list marks due entries done;
// entries stay in the list. The autosave tick supplies the frame that a save writes, while a load
// puts its frame in a separate variable, which the state-frame query returns.
int cyc_disk_side_parse(const char* t) {
    if (!t || !*t) return -1;
    if ((t[0] == 'A' || t[0] == 'a') && !t[1]) return 0;
    if ((t[0] == 'B' || t[0] == 'b') && !t[1]) return 1;
    if (t[0] >= '1' && t[0] <= '9' && t[1] && !t[2]) {
        char s = (char)toupper((unsigned char)t[1]);
        // Two sides per disk, counted from zero: "1A" gives 0 and "2B" gives (2 - 1) * 2 + 1 = 3.
        if (s == 'A' || s == 'B') return (t[0] - '1') * 2 + (s == 'B');
    }
    int v = 0;
    for (const char* p = t; *p; p++) {
        if (!isdigit((unsigned char)*p)) return -1;
        v = v * 10 + (*p - '0');
        // Checked after each digit, so v never exceeds 2559 and a long digit string cannot
        // overflow it.
        if (v > 255) return -1;
    }
    return v;
}

namespace {
struct DiskCommand {
    long frame;
    char action;
    int side;  // -1: none given
    bool done;
};
DiskCommand* commands;
size_t command_count, command_capacity;
}  // namespace

bool cyc_disk_command_add(long frame, const char* action, const char* side_text) {
    char kind = 0;
    if (!strcmp(action, "eject") || !strcmp(action, "DISK_EJECT")) kind = 'E';
    else if (!strcmp(action, "insert") || !strcmp(action, "DISK_INSERT")) kind = 'I';
    else if (!strcmp(action, "select") || !strcmp(action, "DISK_SELECT")) kind = 'S';
    else if (!strcmp(action, "action") || !strcmp(action, "DISK_ACTION")) kind = 'A';
    if (!kind || frame < 0) return false;
    int side = -1;
    if (side_text && *side_text) {
        if (kind == 'A') return false;
        side = cyc_disk_side_parse(side_text);
        if (side < 0) return false;
    }
    // Select must name a side; eject and insert may leave it at -1.
    if (kind == 'S' && side < 0) return false;
    if (command_count == command_capacity) {
        size_t cap = command_capacity ? command_capacity * 2 : 8;
        // The result goes to a separate pointer, so a failed realloc leaves the old list and its
        // capacity intact.
        auto* grown = (DiskCommand*)realloc(commands, cap * sizeof(DiskCommand));
        if (!grown) return false;
        commands = grown;
        command_capacity = cap;
    }
    commands[command_count++] = {frame, kind, side, false};
    return true;
}

bool cyc_disk_commands_pending() { return command_count > 0; }

void cyc_disk_commands_run(long frame) {
    for (size_t i = 0; i < command_count; i++)
        if (!commands[i].done && commands[i].frame <= frame) commands[i].done = true;
}

// Strictly earlier frames only: after skipping to frame 100, a command for 100 is still left for
// the run of that frame.
void cyc_disk_commands_skip_before(long frame) {
    for (size_t i = 0; i < command_count; i++)
        if (commands[i].frame < frame) commands[i].done = true;
}

namespace {
int32_t last_side;
long current_frame;
long loaded_frame;
}  // namespace

bool cyc_disk_save(int) { return true; }
void cyc_disk_autosave_tick(long frame) { current_frame = frame; }
long cyc_disk_state_frame() { return loaded_frame; }

static void put_le(uint8_t* p, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; i++) p[i] = (uint8_t)(v >> (8 * i));
}
static uint64_t get_le(const uint8_t* p, int bytes) {
    uint64_t v = 0;
    for (int i = 0; i < bytes; i++) v |= (uint64_t)p[i] << (8 * i);
    return v;
}

// HOST section: version, last side, frame, then the swap controller's fields
// (no controller yet: nothing pending).
int cyc_disk_state_save(uint8_t* buffer, int capacity) {
    // A null or short buffer gets nothing written, but the needed size is still returned, so a
    // caller can ask for it first.
    if (!buffer || capacity < 40) return 40;
    memset(buffer, 0, 40);
    put_le(buffer + 0, 1, 4);
    put_le(buffer + 4, (uint32_t)last_side, 4);
    put_le(buffer + 8, (uint64_t)current_frame, 8);
    put_le(buffer + 16, (uint64_t)-1, 8);
    put_le(buffer + 24, (uint32_t)-1, 4);
    put_le(buffer + 28, (uint32_t)last_side, 4);
    return 40;
}

// Every check comes before the first assignment, so a refused section changes nothing. With apply
// zero it only validates. The bytes from offset 16 on are not read back.
bool cyc_disk_state_load(const uint8_t* bytes, int length, int apply) {
    if (!bytes || length != 40 || get_le(bytes, 4) != 1 || (int64_t)get_le(bytes + 8, 8) < 0) return false;
    if (apply) {
        last_side = (int32_t)get_le(bytes + 4, 4);
        loaded_frame = (long)get_le(bytes + 8, 8);
    }
    return true;
}

