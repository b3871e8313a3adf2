/*
 * Plays a whole match between two hosts over a simulated poor link and classifies how it ended.
 * The order is nes_poor_free_base for the ports, nes_poor_match_start, nes_poor_match_poll
 * repeatedly until it returns true, then nes_poor_match_outcome. NesPoorMatch carries the pids,
 * the start time and the freeze state between those calls. The verdict comes from the exit codes,
 * the log lines and the two final state files in the match's folder.
 */
#include "support/nes_poor_link.h"
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>
#include "support/fixtures.h"
#ifndef UDP_IMPAIR_PY
// Has to be defined before nes_match_relay.h is included, as the inline function there uses it.
#define UDP_IMPAIR_PY CYC_SOURCE_DIR "/tests/support/udp_impair.py"
#endif
#include "support/nes_match_relay.h"
#include "support/program_copy.h"

const NesPoorLink kNesLinkA = {"A: 150 ms +-20, 10 % loss, 2 % dup, 5 % held back", "150", "20", "10", "2", "5"};
const NesPoorLink kNesLinkB = {"B: 250 ms +-60, 20 % loss, 5 % dup, 5 % held back", "250", "60", "20", "5", "5"};

namespace {

// Tests by binding and closing again, so the port is not reserved for the caller.
bool udp_port_free(int port) {
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(fd);
    return ok;
}

// Both pads change on every tick: a fresh pad byte and extra bits.
void write_busy_script(const std::string& path, unsigned seed, unsigned ticks) {
    std::ofstream out(path);
    // last starts outside the 10-bit range of row, so the first draw is always accepted.
    uint32_t x = 2463534242u ^ (seed * 2654435761u), last = 0x1FFFF;
    // Writes 200 rows beyond the match length, up to 4096 in all: 600 ticks give rows 0 to 799.
    for (unsigned t = 0; t < ticks + 200 && t < 4096; ++t) {
        uint32_t row;
        do {
            x ^= x << 13, x ^= x >> 17, x ^= x << 5;
            // Eight bits for the pad byte and two extra bits. A draw equal to the previous row is
            // repeated, so neighbouring rows always differ.
            row = x & 0x3FF;
        } while (row == last);
        last = row;
        char line[32];
        // Row 0x2a5 at tick 7 is written as "7 a5 2".
        snprintf(line, sizeof line, "%u %x %x\n", t, row & 0xFF, row >> 8);
        out << line;
    }
}

unsigned count_of(const std::string& s, const char* what) {
    unsigned n = 0;
    for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
    return n;
}

// The fork bound a side used: its own figure when it prints one, else the
// engine's rule (five episode time-outs of 2 s, 20 ms per ms of round trip)
// over its reported round trip.
unsigned bound_of(const std::string& out) {
    // A reported round trip of 500 ms gives 10000 + 20 * 500 = 20000 ms. The result is 0 when the
    // log has neither figure, which the caller takes as unknown.
    std::string driver = nes_match_line(out, "NETPLAY_DRIVER");
    std::string own = nes_match_field(driver, "fork_bound_ms");
    if (!own.empty()) return static_cast<unsigned>(strtoul(own.c_str(), nullptr, 10));
    std::string rtt = nes_match_field(driver, "rtt_ms");
    return rtt.empty() ? 0 : 10000 + 20 * static_cast<unsigned>(strtoul(rtt.c_str(), nullptr, 10));
}

// Adds to the counts already in o, so calling it for both logs gives a total and the longest
// repair of either side. The number is parsed right after the key.
void read_repairs(const std::string& out, NesPoorOutcome* o) {
    const char* key = " repaired after ";
    for (size_t at = out.find(key); at != std::string::npos; at = out.find(key, at + 1)) {
        ++o->repairs;
        o->max_repair_ms = std::max(o->max_repair_ms, static_cast<unsigned>(strtoul(out.c_str() + at + strlen(key), nullptr, 10)));
    }
}

std::string tail(const std::string& s, size_t n) { return s.substr(s.size() > n ? s.size() - n : 0); }

} // namespace

int nes_poor_free_base(int from) {
    // A step of 20 keeps one candidate's ports, which reach base + 11, apart from the next one's.
    for (int base = from; base < 60000; base += 20)
        if (udp_port_free(base) && udp_port_free(base + 1) && udp_port_free(base + 10) && udp_port_free(base + 11))
            return base;
    return 0;
}

// Returns false before starting any process when the program cannot be placed in dir. A false from
// the last line means at least one of the three failed to start, and m still holds the pids of the
// others.
bool nes_poor_match_start(NesPoorMatch* m, const std::string& cycrun, const std::string& image, const std::string& dir,
                          const NesPoorLink& link, unsigned seed, unsigned ticks, int port_base, unsigned pause_ms) {
    m->dir = dir;
    m->ticks = ticks;
    m->pause_ms = pause_ms;
    m->pause_state = 0;
    std::string program = program_in(dir, cycrun);
    if (program.empty()) return false;
    NesMatchEnv env[2];
    for (int slot = 0; slot < 2; ++slot) {
        std::string script = dir + "/in" + std::to_string(slot) + ".txt";
        // Gives each slot of each seed its own input: seed 3 uses 6 and 7 here, and 7 and 8 for
        // the link simulators below.
        write_busy_script(script, seed * 2 + slot, ticks);
        env[slot] = {{"NES_NETPLAY", "1"},
                     {"NES_NET_SLOT", std::to_string(slot)},
                     {"NES_NET_MATCH_TICKS", std::to_string(ticks)},
                     {"NES_NET_TEST_INPUT", script},
                     {"NES_NET_FINAL_STATE", dir + "/final" + std::to_string(slot) + ".bin"},
                     {"NES_NET_CONNECT_TIMEOUT_MS", "20000"},
                     {"NES_NET_SESSION_ID", std::to_string(4242 + seed)},
                     {"NES_NET_BIND", "127.0.0.1:" + std::to_string(port_base + slot)},
                     {"QNET_SIM_LATENCY_MS", link.latency_ms},
                     {"QNET_SIM_JITTER_MS", link.jitter_ms},
                     {"QNET_SIM_LOSS_PCT", link.loss_pct},
                     {"QNET_SIM_DUP_PCT", link.dup_pct},
                     {"QNET_SIM_HOLD_PCT", link.hold_pct},
                     {"QNET_SIM_SEED", std::to_string(seed * 2 + slot + 1)}};
    }
    // The host's tick digest at half time tells when to freeze the guest.
    if (pause_ms) env[0]["NES_NET_SHOT_TICK"] = std::to_string(ticks / 2);
    // The relay's run time grows with the match: 600 ticks ask for 180 seconds.
    unsigned seconds = ticks / 10 + 120;
    // Must come before the guest is spawned, because it writes the relay's address into the
    // guest's environment. It also waits up to about two seconds for the relay to log "ready".
    m->relay = nes_match_relay(dir + "/relay.log", port_base, {"--duration", std::to_string(seconds)}, &env[1]);
    std::vector<std::string> args = {program, image, "--headless", "--frames", std::to_string(ticks)};
    m->host = nes_match_spawn(args, env[0], dir + "/host.log");
    m->guest = nes_match_spawn(args, env[1], dir + "/guest.log");
    // Set after the wait for the relay, so that wait does not count towards the deadline.
    m->started = std::chrono::steady_clock::now();
    return m->host.pid > 0 && m->guest.pid > 0 && m->relay.pid > 0;
}

// Does one round of checks without sleeping, so the caller sets the pace. The freeze moves
// pause_state from 0 to 1 to 2 and never back, so the guest is frozen at most once.
bool nes_poor_match_poll(NesPoorMatch* m, double deadline_s) {
    auto now = std::chrono::steady_clock::now();
    // The space after the tick number keeps tick 30 from matching a line for tick 300. The host's
    // log is read again on each poll until the freeze begins.
    if (m->pause_ms && m->pause_state == 0 && m->guest.pid > 0 &&
        m->host.out().find("NET_TICK_DIGEST tick=" + std::to_string(m->ticks / 2) + " ") != std::string::npos) {
        kill(m->guest.pid, SIGSTOP);
        m->resume_at = now + std::chrono::milliseconds(m->pause_ms);
        m->pause_state = 1;
    }
    if (m->pause_state == 1 && now >= m->resume_at) {
        if (m->guest.pid > 0) kill(m->guest.pid, SIGCONT);
        m->pause_state = 2;
    }
    bool late = std::chrono::duration<double>(now - m->started).count() > deadline_s;
    if (m->pause_state == 1 && late && m->guest.pid > 0) kill(m->guest.pid, SIGCONT);
    for (NesMatchPeer* p : {&m->host, &m->guest}) {
        int status = 0;
        // A frozen guest is not reported here, since waitpid tells of stopped children only when
        // asked to.
        if (p->pid > 0 && waitpid(p->pid, &status, WNOHANG) == p->pid) {
            p->code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            p->pid = -1;
        }
        // With a limit of 0, a side still running is killed and gets code -9. One already reaped
        // has pid -1 and keeps its code.
        if (late) nes_match_finish(p, 0);
    }
    return m->host.pid < 0 && m->guest.pid < 0;
}

// Expects both sides to have ended, since it reads their codes and files as they stand.
NesPoorOutcome nes_poor_match_outcome(NesPoorMatch* m) {
    // The relay is stopped here rather than left to run out its duration; its exit code plays no
    // part in the verdict.
    nes_match_finish(&m->relay, 0);
    NesPoorOutcome o;
    o.host_code = m->host.code;
    o.guest_code = m->guest.code;
    std::string ho = m->host.out(), go = m->guest.out();
    std::vector<uint8_t> f0, f1;
    bool have = read_file(m->dir + "/final0.bin", &f0) && read_file(m->dir + "/final1.bin", &f1);
    bool equal_states = have && nes_match_first_difference(f0, f1).empty();
    std::string n0 = nes_match_line(ho, "NET_FINAL"), n1 = nes_match_line(go, "NET_FINAL");
    bool desync = ho.find("NET_DESYNC") != std::string::npos || go.find("NET_DESYNC") != std::string::npos;
    // The order of the tests matters. A killed side is a hang whatever files exist, and differing
    // states are "apart" whatever the exit codes say. Only with equal states does a bad exit code,
    // a desync line or unequal NET_FINAL lines become a "false failure".
    if (o.host_code == -9 || o.guest_code == -9) o.kind = "hang";
    else if (!have) o.kind = "other";
    else if (!equal_states) o.kind = "apart";
    else if (o.host_code != 0 || o.guest_code != 0 || desync || n0 != n1) o.kind = "false failure";
    else o.kind = "equal";
    if (o.kind == "apart") {
        std::string d0 = nes_match_field(nes_match_line(ho, "NET_DESYNC"), "tick");
        std::string d1 = nes_match_field(nes_match_line(go, "NET_DESYNC"), "tick");
        // The check for an empty tick keeps two missing NET_DESYNC lines from counting as
        // agreement.
        o.one_verdict = !d0.empty() && d0 == d1;
    }
    for (const std::string* out : {&ho, &go}) {
        read_repairs(*out, &o);
        unsigned bound = bound_of(*out);
        // Keeps the smaller of the known bounds: 20000 and 18000 give 18000, while 0 is skipped.
        if (bound && (!o.bound_ms || bound < o.bound_ms)) o.bound_ms = bound;
        o.load_refusals += count_of(*out, "no snapshot at load tick");
        o.age_out_retries += count_of(*out, "its snapshot is about to age out");
        o.lost += count_of(*out, "RB correction LOST");
    }
    if (o.kind != "equal")
        o.detail = "host exit " + std::to_string(o.host_code) + ", guest exit " + std::to_string(o.guest_code) + "\n" +
                   n0 + "\n" + n1 + "\n--- host\n" + tail(ho, 2500) + "\n--- guest\n" + tail(go, 2500);
    return o;
}
