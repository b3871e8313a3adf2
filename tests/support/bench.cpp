#include "support/bench.h"
#include "support/romrun.h"
#include "engine/modapi.h"
#include "engine/runner.h"
#include <cstdio>
#include <sys/wait.h>

std::string bench_image_path() { return std::string(CYC_ASM_DIR) + "/bench_game.nes"; }

bool bench_load(bool native, std::string* err) {
    native_enabled = native ? 1 : 0;
    return romrun_load(bench_image_path(), err);
}

void bench_frames(int n) { romrun_frames(n); }

void bench_poke(const std::vector<BenchPoke>& pokes) {
    for (const BenchPoke& p : pokes) cyc_mod_poke(p.address, p.value);
}

uint64_t bench_ram_hash() {
    uint64_t h = 1469598103934665603ull;
    for (uint32_t a = 0; a < 0x800; a++) {
        h ^= cyc_mod_peek((uint16_t)a);
        h *= 1099511628211ull;
    }
    return h;
}

static std::string shell_quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

BenchRun bench_subprocess(const std::vector<std::string>& args) {
    std::string cmd = shell_quote(BENCH_BOLTRUNNER) + " " + shell_quote(bench_image_path());
    for (const std::string& a : args) cmd += " " + shell_quote(a);
    cmd += " 2>&1";
    BenchRun r{-1, {}};
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return r;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.output.append(buf, n);
    int status = pclose(p);
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}
