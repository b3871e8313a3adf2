// Test support: runs rb_toy_peer processes against each other and reads
// their RESULT lines and logs (forks, lost corrections, rewinds).
#pragma once
#include <map>
#include <string>
#include <vector>
#include "support/netplay/child_process.h"

struct ToyPeerResult {
    std::map<std::string, std::string> kv;
    // A RESULT value as a number ("final" is hex); all ones when absent.
    unsigned long num(const char* k) const;
};

ToyPeerResult parse_toy_result(const std::string& out);

// Starts `seats` toy peers, each bound to ports[s] and pointed at peers[s],
// with `extra` arguments; runs them to their end (at most limit_ms).
std::vector<ChildProcess> run_toy_peers(int seats, const std::vector<uint16_t>& ports,
                                        const std::vector<std::string>& peers, const std::vector<std::string>& extra,
                                        int limit_ms = 120000);

// Largest "(rewind N" of the "rbe: RESIM" lines.
unsigned largest_rewind(const std::string& out);

// Writes a toy peer input script whose pad changes every `every` ticks up to
// `ticks`; returns its path inside `dir`.
std::string write_changing_script(const std::string& dir, unsigned ticks, unsigned every);
