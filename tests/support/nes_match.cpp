/*
 * Runs programs as child processes that log to a file, waits for them within a time limit, and
 * picks apart their report lines and state files. nes_match_spawn fills in pid and log;
 * nes_match_finish turns the pid into an exit code and sets it to -1, which marks the child as
 * reaped. The log is read from disk on each out() call, so it can be inspected while the child
 * still runs.
 */
#include "support/nes_match.h"
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

std::string NesMatchPeer::out() const {
    std::ifstream f(log);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

NesMatchPeer nes_match_spawn(const std::vector<std::string>& args, const NesMatchEnv& env, const std::string& log) {
    NesMatchEnv all;
    for (char** e = environ; *e; ++e) {
        std::string kv = *e;
        // Splits at the first '=', so a value may itself contain one.
        size_t eq = kv.find('=');
        if (eq != std::string::npos) all[kv.substr(0, eq)] = kv.substr(eq + 1);
    }
    for (auto& [k, v] : env) all[k] = v;
    std::vector<std::string> envs, a = args;
    for (auto& [k, v] : all) envs.push_back(k + "=" + v);
    // These pointers refer to the strings in envs and a, so both vectors must be complete before
    // the pointers are taken.
    std::vector<char*> envp, argv;
    for (auto& s : envs) envp.push_back(s.data());
    envp.push_back(nullptr);
    for (auto& s : a) argv.push_back(s.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Must follow the open: error output then shares the log's file offset, and the two streams do
    // not overwrite each other.
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    NesMatchPeer p;
    p.log = log;
    // There is no PATH search, so args[0] must be a path. A pid of -1 makes nes_match_finish
    // return at once.
    if (posix_spawn(&p.pid, argv[0], &fa, nullptr, argv.data(), envp.data()) != 0) p.pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    return p;
}

void nes_match_finish(NesMatchPeer* p, double seconds) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<int>(seconds * 1000));
    while (p->pid > 0) {
        int status = 0;
        if (waitpid(p->pid, &status, WNOHANG) == p->pid) {
            // Death by signal 11 gives 139.
            p->code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            p->pid = -1;
            return;
        }
        if (std::chrono::steady_clock::now() > end) {
            kill(p->pid, SIGKILL);
            // Collects the killed child, so no zombie is left holding the pid.
            waitpid(p->pid, &status, 0);
            p->code = -9;
            p->pid = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

std::string nes_match_line(const std::string& out, const char* prefix) {
    size_t at = out.rfind(prefix);
    if (at == std::string::npos) return "";
    // Without a newline the count is huge and substr stops at the end of the text.
    return out.substr(at, out.find('\n', at) - at);
}

std::string nes_match_field(const std::string& line, const char* name) {
    // The leading space keeps "rtt_ms" from matching inside "max_rtt_ms=".
    std::string key = std::string(" ") + name + "=";
    size_t at = line.find(key);
    if (at == std::string::npos) return "";
    at += key.size();
    return line.substr(at, line.find(' ', at) - at);
}

std::string nes_match_first_difference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    // 48 is the 32-byte header plus the 16-byte trailer.
    if (a.size() != b.size() || a.size() < 48) return "size";
    if (memcmp(a.data(), b.data(), 32) != 0) return "header";
    size_t end = a.size() - 16, pos = 32;
    while (end - pos >= 8) {
        uint32_t len = a[pos + 4] | a[pos + 5] << 8 | a[pos + 6] << 16 | static_cast<uint32_t>(a[pos + 7]) << 24;
        // Compared by subtraction so that a huge length cannot wrap; it also keeps pos from
        // passing end.
        if (len > end - pos - 8) return "walk";
        std::string tag(reinterpret_cast<const char*>(&a[pos]), 4);
        if (tag != "AOUT" && memcmp(&a[pos], &b[pos], 8 + len) != 0) return tag;
        pos += 8 + len;
    }
    return memcmp(&a[end], &b[end], 16) == 0 ? "" : "trailer";
}
