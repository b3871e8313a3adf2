// A fake zenity for picker tests: a script in a temporary folder that logs
// its arguments (one a line, "--" after each run) and prints an answer, put
// first on PATH with DISPLAY set for as long as the object lives.
#pragma once
#include "support/temp_folder.h"
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>

struct FakeZenity {
    std::string dir, bin, log;
    std::string old_path, old_display;
    // answer is printed with printf's %s and a newline (nothing when empty).
    explicit FakeZenity(const std::string& answer, int status = 0) {
        dir = fresh_temp_dir("picker");
        bin = dir + "/bin";
        log = dir + "/args.txt";
        mkdir(bin.c_str(), 0755);
        std::ofstream(dir + "/answer.txt") << answer;
        std::ofstream s(bin + "/zenity");
        s << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" << log << "'; done\necho '--' >> '" << log
          << "'\ncase \"$1\" in --warning) exit 0;; esac\n";
        if (!answer.empty()) s << "cat '" << dir << "/answer.txt'; echo\n";
        s << "exit " << status << "\n";
        s.close();
        chmod((bin + "/zenity").c_str(), 0755);
        const char* p = getenv("PATH");
        const char* d = getenv("DISPLAY");
        old_path = p ? p : "";
        old_display = d ? d : "";
        setenv("PATH", (bin + ":/usr/bin:/bin").c_str(), 1);
        setenv("DISPLAY", ":99", 1);
    }
    ~FakeZenity() {
        setenv("PATH", old_path.c_str(), 1);
        if (old_display.empty()) unsetenv("DISPLAY");
        else setenv("DISPLAY", old_display.c_str(), 1);
    }
    FakeZenity(const FakeZenity&) = delete;
    FakeZenity& operator=(const FakeZenity&) = delete;
    std::string args() const {
        std::ifstream f(log);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
};
