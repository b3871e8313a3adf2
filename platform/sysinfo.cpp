// Linux answers for the system facts: uname, sysconf, /proc/cpuinfo,
// /sys/class/drm, dladdr and the XDG data folder.
#include "platform/sysinfo.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <dlfcn.h>
#include <sys/utsname.h>
#include <unistd.h>

// Collects facts about the machine from system calls and from the text files Linux offers under
// /proc and /sys. The functions are independent and keep no state, apart from
// plat_display_adapters, which asks card_connected about each card it lists. Text goes into
// buffers of the caller through snprintf, which cuts what does not fit.
bool plat_os_version(PlatOsVersion* out) {
    memset(out, 0, sizeof *out);
    struct utsname u;
    if (uname(&u) != 0) return false;
    snprintf(out->name, sizeof out->name, "%s", u.sysname);
    // "6.1.0-18-amd64": major, minor, and the patch level as the build.
    sscanf(u.release, "%lu.%lu.%lu", &out->major, &out->minor, &out->build);
    return true;
}

unsigned long plat_processor_count() {
    long n = sysconf(_SC_NPROCESSORS_ONLN);
    // sysconf gives -1 on failure; callers get at least 1.
    return n > 0 ? (unsigned long)n : 1;
}

// Reads "name : value" lines until both the model name and the flags have been seen, so normally
// only the first processor's entry is read. *sse2 may be set even when the result is false, as the
// result speaks for the name alone.
bool plat_cpu_identity(char* out, size_t capacity, bool* sse2) {
    *sse2 = false;
    if (capacity) out[0] = 0;
    FILE* f = fopen("/proc/cpuinfo", "re");
    if (!f) return false;
    char line[4096];
    bool named = false, flags_seen = false;
    while ((!named || !flags_seen) && fgets(line, sizeof line, f)) {
        char* colon = strchr(line, ':');
        if (!colon) continue;
        char* value = colon + 1;
        while (*value == ' ' || *value == '\t') value++;
        value[strcspn(value, "\n")] = 0;
        if (!named && strncmp(line, "model name", 10) == 0) {
            snprintf(out, capacity, "%s", value);
            // An empty name does not count, and the search goes on with later lines.
            named = *value != 0;
        } else if (!flags_seen && strncmp(line, "flags", 5) == 0) {
            flags_seen = true;
            // Compares whole words, so "sse" or "sse4_2" is not taken for "sse2".
            for (char* word = strtok(value, " "); word; word = strtok(nullptr, " "))
                if (strcmp(word, "sse2") == 0) *sse2 = true;
        }
    }
    fclose(f);
    return named;
}

// Whether any connector "cardN-*" of the card reports "connected".
static bool card_connected(const char* card) {
    DIR* d = opendir("/sys/class/drm");
    if (!d) return false;
    size_t n = strlen(card);
    bool connected = false;
    while (struct dirent* e = readdir(d)) {
        // The '-' must follow directly, or "card1" would also match the connectors of "card10".
        if (strncmp(e->d_name, card, n) != 0 || e->d_name[n] != '-') continue;
        char path[512], status[32] = "";
        snprintf(path, sizeof path, "/sys/class/drm/%s/status", e->d_name);
        if (FILE* f = fopen(path, "re")) {
            // "disconnected" differs at its first letter, so comparing the start is enough; the
            // line still ends in a newline.
            if (fgets(status, sizeof status, f) && strncmp(status, "connected", 9) == 0) connected = true;
            fclose(f);
        }
    }
    closedir(d);
    return connected;
}

int plat_display_adapters(PlatDisplayAdapter* out, int max) {
    DIR* d = opendir("/sys/class/drm");
    if (!d) return 0;
    int count = 0;
    while (count < max) {
        struct dirent* e = readdir(d);
        if (!e) break;
        // Names with '-' are connectors such as "card0-DP-1", not cards.
        if (strncmp(e->d_name, "card", 4) != 0 || strchr(e->d_name, '-')) continue;
        char link[512], target[512];
        snprintf(link, sizeof link, "/sys/class/drm/%s/device/driver", e->d_name);
        // readlink adds no terminator, so one byte is kept free for it.
        ssize_t len = readlink(link, target, sizeof target - 1);
        const char* driver = "unknown";
        if (len > 0) {
            target[len] = 0;
            // The driver is the last part of the link: "../drivers/abc" gives "abc".
            const char* slash = strrchr(target, '/');
            driver = slash ? slash + 1 : target;
        }
        // The limits keep the text within the field: 48 + 2 + 64 + 1 and the null make 116 of 128
        // bytes.
        snprintf(out[count].name, sizeof out[count].name, "%.48s (%.64s)", e->d_name, driver);
        out[count].flags = card_connected(e->d_name) ? 1 : 0;
        count++;
    }
    closedir(d);
    return count;
}

void* plat_module_base(const void* address) {
    Dl_info info;
    if (!dladdr(address, &info)) return nullptr;
    return info.dli_fbase;
}

bool plat_user_data_dir(char* out, size_t capacity) {
    const char* xdg = getenv("XDG_DATA_HOME");
    int n;
    // Relative values are invalid by the XDG rules and are ignored.
    if (xdg && xdg[0] == '/') {
        n = snprintf(out, capacity, "%s", xdg);
    } else {
        const char* home = getenv("HOME");
        if (!home || home[0] != '/') return false;
        n = snprintf(out, capacity, "%s/.local/share", home);
    }
    // snprintf returns the length it wanted, so n >= capacity means the path was cut and out must
    // not be used.
    return n > 0 && (size_t)n < capacity;
}
