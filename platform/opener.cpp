// Hands a web address or a folder to the desktop through xdg-open.
#include "platform/opener.h"
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

// Checks a web address or a folder and starts a desktop program on it. Both public calls validate
// their target first and then go through open_target, which picks the opener in g_opener or, while
// that is null, system_open. A result of 1 means that the program was started, not that it showed
// the target.
extern char** environ;

namespace {

QnetUrlOpener g_opener = nullptr;

int system_open(const char* target) {
    pid_t pid = 0;
    char* argv[] = {const_cast<char*>("xdg-open"), const_cast<char*>(target), nullptr};
    if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ) != 0) return 0;
    // Reaped without waiting on the program it starts: xdg-open hands over and exits.
    std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
    return 1;
}

int open_target(const char* target) { return (g_opener ? g_opener : system_open)(target); }

}  // namespace

void qnet_opener_set(QnetUrlOpener opener) { g_opener = opener; }

int qnet_open_url(const char* url) {
    bool http = url && (strncmp(url, "http://", 7) == 0 || strncmp(url, "https://", 8) == 0);
    // Bytes from 0x80 up pass, since the unsigned cast keeps them from comparing as negative
    // numbers.
    for (const char* p = url; http && *p; ++p)
        if (static_cast<unsigned char>(*p) <= 0x20 || *p == 0x7f) http = false;
    if (!http) {
        fprintf(stderr, "qnet_account: refusing to open a non-http(s) URL\n");
        return 0;
    }
    if (open_target(url)) return 1;
    fprintf(stderr, "qnet_account: could not launch a browser; visit:\n  %s\n", url);
    return 0;
}

int qnet_open_folder(const char* path) {
    struct stat st;
    if (!path || !path[0] || stat(path, &st) != 0 || !S_ISDIR(st.st_mode)) {
        fprintf(stderr, "opener: not an existing folder: %s\n", path ? path : "(none)");
        return 0;
    }
    // A leading '-' would be read as an option by the started program; "-x" is passed as "./-x".
    std::string target = path[0] == '-' ? std::string("./") + path : std::string(path);
    if (open_target(target.c_str())) return 1;
    fprintf(stderr, "opener: could not open the folder %s\n", path);
    return 0;
}
