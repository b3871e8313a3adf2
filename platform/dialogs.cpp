// zenity and kdialog behind the launcher's pickers.
#include "platform/dialogs.h"
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// The program's full path when it is an executable in PATH.
std::string find_program(const char* name) {
    const char* path = getenv("PATH");
    if (!path) return "";
    std::string all = path;
    size_t pos = 0;
    // For "/usr/bin:/bin" pos goes 0, 9, 14: the last step passes the size of 13 and ends the
    // loop.
    while (pos <= all.size()) {
        size_t end = all.find(':', pos);
        if (end == std::string::npos) end = all.size();
        std::string dir = all.substr(pos, end - pos);
        // An empty PATH entry, which a shell would read as the current folder, is skipped.
        if (!dir.empty()) {
            std::string full = dir + "/" + name;
            if (access(full.c_str(), X_OK) == 0) return full;
        }
        pos = end + 1;
    }
    return "";
}

bool have_display() {
    const char* x = getenv("DISPLAY");
    const char* w = getenv("WAYLAND_DISPLAY");
    return (x && x[0]) || (w && w[0]);
}

// Runs argv; its standard output goes to answer. Returns the exit status,
// or -1 when it could not run.
int run_capture(const std::vector<std::string>& args, std::string* answer) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return -1;
    }
    if (pid == 0) {
        dup2(fds[1], 1);
        close(fds[0]);
        close(fds[1]);
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        // _exit skips the stdio buffers copied by fork, which exit would flush a second time.
        // plat_dialog_run reads 127 as a program that could not be started.
        _exit(127);
    }
    // While the parent held this write end open, the read loop below would never see the end of
    // the output.
    close(fds[1]);
    std::string text;
    char buf[1024];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) text.append(buf, (size_t)n);
    close(fds[0]);
    // Waiting comes after the pipe is drained: a child with more output than the pipe holds would
    // block and never exit.
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    if (answer) *answer = text;
    // A child ended by a signal has no exit status and counts as -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string upper(const char* s) {
    std::string u = s;
    // toupper is undefined for negative values, which a plain char above 127 may be.
    for (char& c : u) c = (char)toupper((unsigned char)c);
    return u;
}

}  // namespace

int plat_dialog_run(PlatDialogKind kind, const char* title, const char* const* patterns, int pattern_count,
                    const char* filter_label, char* out, size_t out_size) {
    // Cleared first, so each early return leaves an empty path.
    if (out && out_size) out[0] = 0;
    if (!have_display()) return -1;
    std::string zenity = find_program("zenity"), kdialog = find_program("kdialog");
    if (zenity.empty() && kdialog.empty()) return -1;
    // GTK filters are case-sensitive: each pattern also goes in upper case.
    std::string filter;
    for (int i = 0; i < pattern_count && patterns; i++) {
        if (!patterns[i]) continue;
        filter += (filter.empty() ? "" : " ") + std::string(patterns[i]);
        std::string up = upper(patterns[i]);
        // "*.wav" becomes "*.wav *.WAV", while a pattern with no lower-case letters is not listed
        // twice.
        if (up != patterns[i]) filter += " " + up;
    }
    std::vector<std::string> args;
    if (!zenity.empty()) {
        args = {zenity, "--file-selection", "--title", title ? title : ""};
        if (kind == PLAT_DIALOG_SAVE) args.push_back("--save");
        if (kind == PLAT_DIALOG_FOLDER) args.push_back("--directory");
        if (!filter.empty()) {
            std::string label = filter_label && filter_label[0] ? filter_label : "Files";
            // zenity takes the name and the patterns in one argument, such as "Files | *.wav
            // *.WAV".
            args.push_back("--file-filter=" + label + " | " + filter);
        }
    } else {
        const char* mode = kind == PLAT_DIALOG_SAVE ? "--getsavefilename" : kind == PLAT_DIALOG_FOLDER ? "--getexistingdirectory" : "--getopenfilename";
        // kdialog expects a start folder before the filter, so "." keeps the filter in its place.
        args = {kdialog, "--title", title ? title : "", mode, "."};
        if (kind != PLAT_DIALOG_FOLDER && !filter.empty()) args.push_back(filter);
    }
    std::string answer;
    int rc = run_capture(args, &answer);
    if (rc < 0 || rc == 127) return -1;
    // Only the newline the program adds at the end goes; one that remains belongs to the answer
    // and is refused below.
    if (!answer.empty() && answer.back() == '\n') answer.pop_back();
    // A non-zero exit status or an empty answer counts as a cancelled dialog.
    if (rc != 0 || answer.empty()) return 0;
    // A cut or multi-line answer could name another file: refuse it whole.
    if (answer.find_first_of("\r\n") != std::string::npos || answer.find('\0') != std::string::npos) return -1;
    // The NUL needs a byte too: a path of 10 bytes requires an out_size of at least 11.
    if (!out || answer.size() >= out_size) return -1;
    memcpy(out, answer.c_str(), answer.size() + 1);
    return 1;
}

bool plat_dialog_warning(const char* title, const char* message) {
    if (!have_display()) return false;
    // kdialog is tried only when zenity is not in PATH.
    std::string zenity = find_program("zenity");
    if (!zenity.empty())
        return run_capture({zenity, "--warning", "--title", title ? title : "", "--text", message ? message : ""},
                           nullptr) >= 0;
    std::string kdialog = find_program("kdialog");
    if (!kdialog.empty())
        return run_capture({kdialog, "--title", title ? title : "", "--sorry", message ? message : ""}, nullptr) >= 0;
    return false;
}
