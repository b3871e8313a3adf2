/*
 * Launches toy peers as child processes and reads what they printed. run_toy_peers returns the
 * finished children; their output text then goes through parse_toy_result for the key=value fields
 * or largest_rewind for the log, while write_changing_script makes an input file beforehand.
 */
#include "support/netplay/toy_peers.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

unsigned long ToyPeerResult::num(const char* k) const {
    auto it = kv.find(k);
    return it == kv.end() ? 0xFFFFFFFFul : strtoul(it->second.c_str(), nullptr, it->first == "final" ? 16 : 10);
}

// "RESULT final=1f n=2" gives final and n, and num("final") is then 31. The first RESULT line
// counts, words without '=' are skipped, and without such a line kv stays empty.
ToyPeerResult parse_toy_result(const std::string& out) {
    ToyPeerResult r;
    size_t p = out.find("RESULT ");
    if (p == std::string::npos) return r;
    size_t end = out.find('\n', p);
    std::string line = out.substr(p + 7, end == std::string::npos ? std::string::npos : end - p - 7);
    size_t i = 0;
    while (i < line.size()) {
        size_t sp = line.find(' ', i);
        std::string tok = line.substr(i, sp == std::string::npos ? std::string::npos : sp - i);
        size_t eq = tok.find('=');
        if (eq != std::string::npos) r.kv[tok.substr(0, eq)] = tok.substr(eq + 1);
        if (sp == std::string::npos) break;
        i = sp + 1;
    }
    return r;
}

std::vector<ChildProcess> run_toy_peers(int seats, const std::vector<uint16_t>& ports,
                                        const std::vector<std::string>& peers, const std::vector<std::string>& extra,
                                        int limit_ms) {
    std::vector<ChildProcess> procs(static_cast<size_t>(seats));
    for (int s = 0; s < seats; ++s) {
        // Peers get a timeout 30 s shorter than the outer limit (90 s of the default 120 s), so
        // they can report before finish_all ends them; limit_ms must be over 30000.
        std::vector<std::string> argv = {RB_TOY_PEER, "--seat", std::to_string(s), "--seats", std::to_string(seats),
                                         "--bind", "127.0.0.1:" + std::to_string(ports[s]), "--peer", peers[s],
                                         "--timeout-ms", std::to_string(limit_ms - 30000)};
        argv.insert(argv.end(), extra.begin(), extra.end());
        EXPECT_TRUE(procs[s].start(argv));
    }
    EXPECT_TRUE(finish_all(procs, limit_ms));
    for (auto& p : procs) EXPECT_EQ(0, p.exit_status) << p.output.substr(0, 4000);
    return procs;
}

unsigned largest_rewind(const std::string& out) {
    unsigned largest = 0;
    for (size_t at = out.find("(rewind "); at != std::string::npos; at = out.find("(rewind ", at + 1))
        largest = std::max<unsigned>(largest, static_cast<unsigned>(strtoul(out.c_str() + at + 8, nullptr, 10)));
    return largest;
}

std::string write_changing_script(const std::string& dir, unsigned ticks, unsigned every) {
    std::string path = dir + "/input.txt";
    FILE* f = fopen(path.c_str(), "w");
    if (!f) return path;
    fprintf(f, "# tick pad bits\n");
    // every must not be 0. With every = 10 the second entry is "10 72 1", as 370 & 0xFF is 0x72.
    // The script holds at most 4096 entries.
    for (unsigned t = 0; t < ticks && t / every < 4096; t += every)
        fprintf(f, "%u %x %x\n", t, (t * 37) & 0xFF, (t / every) & 3);
    fclose(f);
    return path;
}
