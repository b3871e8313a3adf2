// Two command-line hosts as online peers: spawning with an environment,
// bounded waits that end a peer by its pid, and reading their report lines
// and final state files.
#pragma once
#include <sys/types.h>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

using NesMatchEnv = std::map<std::string, std::string>;

struct NesMatchPeer {
    pid_t pid = -1;
    std::string log;
    int code = -1;  // exit code; 128 + signal; -9 when it had to be killed
    std::string out() const;
};

// Starts `args` with the current environment plus `env`; standard output and
// error both go to `log`.
NesMatchPeer nes_match_spawn(const std::vector<std::string>& args, const NesMatchEnv& env, const std::string& log);
// Waits at most `seconds`, then kills the peer (by pid).
void nes_match_finish(NesMatchPeer* p, double seconds);
// The last line that starts with `prefix`, without its newline ("" when none).
std::string nes_match_line(const std::string& out, const char* prefix);
// The value of " name=" in a report line.
std::string nes_match_field(const std::string& line, const char* name);
// The first section tag in which two state blobs differ, "AOUT" aside; ""
// when equal; "size", "header", "walk" or "trailer" otherwise.
std::string nes_match_first_difference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b);
