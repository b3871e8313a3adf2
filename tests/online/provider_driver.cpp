// Test driver: one netplay provider per process. Reads one slot call per
// line on stdin, pumps the provider between lines and prints every result
// as "<call> = <value>" (rows as "<call>[i] key=value ..."). Files the
// provider keeps go into the folder given by --dir.
//
// provider_driver --dir D [--name N] [--registry PATH] [--seats N] [--version V] [--auto-ready 1]
#include <poll.h>
#include <unistd.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>
#include "online/lobby/lobby.h"
#include "online/netplay_provider.h"
#include "online/provider/provider_state.h"

namespace {

// Turns text commands into calls through the provider's operation table and prints results that a
// parent process can match. main() fills the configuration and initialises the provider before it
// stores the table in g_ops, so no command may run earlier. Its loop waits briefly for input,
// splits complete lines into words, passes them to run() and pumps, which keeps the provider
// moving while stdin is silent. run() tries its own commands first, then the setters with one
// integer, and ends with the argumentless slots in int_slot(). g_dir is the root of the paths
// given to the provider.
std::string g_dir;
const VintrelNetplayOps* g_ops = nullptr;

int join_path(void*, const char* name, char* out, size_t capacity) {
    int n = snprintf(out, capacity, "%s/%s", g_dir.c_str(), name);
    // snprintf returns the length the full text needs, so a path that was cut is reported as 0.
    // For example "/tmp/a" and "x.txt" need 12 characters plus the terminator; with capacity 12
    // the result is 0, with 13 it is 1.
    return n > 0 && static_cast<size_t>(n) < capacity ? 1 : 0;
}

// Leaves the caps exactly as the provider passed them in.
void fill_caps(void*, void*, QnetMatchCaps*) {}

uint64_t now_ms() {
    // A steady clock, so a change of the system time cannot stretch or cut a wait. The values are
    // only useful as differences.
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

void pump_for(int ms) {
    uint64_t end = now_ms() + static_cast<uint64_t>(ms < 0 ? 0 : ms);
    // The body runs before the time is checked, so even 0 or a negative time pumps once. The
    // "until" command relies on that with pump_for(0).
    do {
        g_ops->pump(nullptr);
        usleep(2000);
    } while (now_ms() < end);
}

// "-" stands for an empty text.
const char* arg(const std::vector<std::string>& a, size_t i) {
    // A missing word and "-" both give empty text. Otherwise the pointer belongs to the word list
    // and is valid only as long as that list.
    if (i >= a.size() || a[i] == "-") return "";
    return a[i].c_str();
}
// A missing word gives 0, and so does one that does not start with a number.
int iarg(const std::vector<std::string>& a, size_t i) { return i < a.size() ? atoi(a[i].c_str()) : 0; }

// The integer slots without arguments, by name.
int int_slot(const std::string& name, bool* found) {
    // Built on each call because g_ops is filled in only at run time.
    struct Entry {
        const char* name;
        int (*fn)(void*);
    } table[] = {{"is_connected", g_ops->is_connected},
                 {"list_rooms", g_ops->list_rooms},
                 {"in_room", g_ops->in_room},
                 {"is_host", g_ops->is_host},
                 {"member_count", g_ops->member_count},
                 {"is_ready", g_ops->is_ready},
                 {"can_start", g_ops->can_start},
                 {"poll_launch", g_ops->poll_launch},
                 {"input_delay", g_ops->input_delay},
                 {"force_relay", g_ops->force_relay},
                 {"room_seats", g_ops->room_seats},
                 {"force_turn", g_ops->force_turn},
                 {"rollback_enabled", g_ops->rollback_enabled},
                 {"prediction", g_ops->prediction},
                 {"swap_result", g_ops->swap_result},
                 {"chat_count", g_ops->chat_count},
                 {"download_all_mods", g_ops->download_all_mods},
                 {"mod_plan_count", g_ops->mod_plan_count},
                 {"session_variant", g_ops->session_variant},
                 {"automatch_state", g_ops->automatch_state}};
    for (const Entry& e : table) {
        // A slot the provider leaves null counts as not found, so it is printed as unknown instead
        // of being called.
        if (name == e.name && e.fn) {
            *found = true;
            return e.fn(nullptr);
        }
    }
    *found = false;
    return 0;
}

void run(const std::vector<std::string>& a) {
    const std::string& c = a[0];
    bool found = false;
    if (c == "pump") {
        pump_for(iarg(a, 1));
        printf("pump = 0\n");
    } else if (c == "until") {
        // until <int slot> <value> <limit ms>: pumps until the slot gives the value.
        uint64_t end = now_ms() + static_cast<uint64_t>(iarg(a, 3));
        int v = int_slot(a[1], &found);
        // Ends on the value, on the deadline or at once for an unknown slot. A timeout has no mark
        // of its own: "until member_count 2 5000" that prints 1 means the count was still 1 after
        // five seconds.
        while (found && v != iarg(a, 2) && now_ms() < end) {
            pump_for(0);
            v = int_slot(a[1], &found);
        }
        printf("until %s = %d\n", a[1].c_str(), v);
    } else if (c == "set_lobby_url") {
        g_ops->set_lobby_url(nullptr, arg(a, 1));
        printf("set_lobby_url = 0\n");
    } else if (c == "connect") {
        printf("connect = %d\n", g_ops->connect(nullptr));
    } else if (c == "set_player_name") {
        g_ops->set_player_name(nullptr, arg(a, 1));
        printf("set_player_name = 0\n");
    } else if (c == "create_room") {
        // create_room <lan> <bind> <password> <seats> [name]
        char bind[64];
        // A writable copy, printed after the call, so the output shows what the array holds once
        // the slot is done with it.
        snprintf(bind, sizeof(bind), "%s", arg(a, 2));
        uint64_t t0 = now_ms();
        // The slot takes its arguments in another order than the command line: the name is word 5
        // but goes first. It is a single word, since lines are split at whitespace.
        int rc = g_ops->create_room(nullptr, arg(a, 5), bind, arg(a, 3), nullptr, iarg(a, 1), iarg(a, 4));
        printf("create_room = %d bind=%s ms=%llu\n", rc, bind, static_cast<unsigned long long>(now_ms() - t0));
    } else if (c == "join_room") {
        uint64_t t0 = now_ms();
        int rc = g_ops->join_room(nullptr, arg(a, 1), arg(a, 2), arg(a, 3));
        // A LAN join waiting for its host is asked again until it ends.
        for (int i = 0; i < 5000 && rc == VINTREL_JOIN_WAITING; ++i) {
            // 5000 rounds of 2 ms make at least ten seconds of asking, with the same arguments and
            // no pump in between. If the join is still waiting then, that code is what gets
            // printed.
            usleep(2000);
            rc = g_ops->join_room(nullptr, arg(a, 1), arg(a, 2), arg(a, 3));
        }
        printf("join_room = %d ms=%llu\n", rc, static_cast<unsigned long long>(now_ms() - t0));
    } else if (c == "leave_room") {
        g_ops->leave_room(nullptr);
        printf("leave_room = 0\n");
    } else if (c == "members") {
        int n = g_ops->member_count(nullptr);
        // Goes one past the count on purpose of coverage: with n = 2 it asks for 0, 1 and 2, so
        // the output also shows how the slot answers beyond the last member.
        for (int i = 0; i <= n; ++i) {
            VintrelNetplayMember m;
            if (!g_ops->member_at(nullptr, i, &m)) {
                printf("members[%d] none\n", i);
                continue;
            }
            printf("members[%d] seat=%d name=%s ready=%d host=%d me=%d\n", i, m.seat, m.display_name, m.ready, m.host,
                   m.is_me);
        }
        printf("members = %d\n", n);
    } else if (c == "rooms") {
        int n = g_ops->list_rooms(nullptr);
        for (int i = 0; i < n; ++i) {
            VintrelNetplayRoom r;
            // A row that cannot be read is left out, while the total printed below still counts
            // it.
            if (g_ops->room_at(nullptr, i, &r)) printf("rooms[%d] id=%s name=%s players=%d\n", i, r.id, r.name, r.players);
        }
        printf("rooms = %d\n", n);
    } else if (c == "chat") {
        int n = g_ops->chat_count(nullptr);
        for (int i = 0; i < n; ++i) {
            VintrelNetplayChatLine l;
            if (g_ops->chat_at(nullptr, i, &l))
                printf("chat[%d] from=%s me=%d serial=%d text=%s\n", i, l.display_name, l.is_me, l.serial, l.text);
        }
        printf("chat = %d\n", n);
    } else if (c == "send_chat") {
        std::string text;
        // Puts the words back together with single spaces, so a run of spaces in the input line
        // arrives as one.
        for (size_t i = 1; i < a.size(); ++i) text += (i > 1 ? " " : "") + a[i];
        printf("send_chat = %d\n", g_ops->send_chat(nullptr, text.c_str()));
    } else if (c == "swap_pending") {
        char name[64] = "";
        // Preset together with the empty name, so the printed line is well defined even when the
        // slot writes nothing.
        int seat = -1;
        int rc = g_ops->swap_request_pending(nullptr, name, sizeof(name), &seat);
        printf("swap_pending = %d name=%s seat=%d\n", rc, name, seat);
    } else if (c == "launch") {
        // Zeroed first, so that fields the slot does not fill print as zeros or empty text.
        VintrelNetplayLaunch l{};
        int rc = g_ops->check_launch(nullptr, &l);
        printf("launch = %d slot=%d players=%d seats=%d session=%u delay=%d bind=%s peer=%s mask=%d map=%d,%d,%d\n", rc,
               l.local_slot, l.players, l.seats, static_cast<unsigned>(l.session_id), l.input_delay, l.bind, l.peer,
               l.occupied_mask, l.seat_map[0], l.seat_map[1], l.seat_map[2]);
    } else if (c == "clear_launch") {
        g_ops->clear_launch(nullptr);
        printf("clear_launch = 0\n");
    } else if (c == "reopen_room") {
        vintrel_netplay_reopen_room();
        printf("reopen_room = 0\n");
    } else if (c == "error") {
        printf("error = %s\n", g_ops->last_error(nullptr));
    } else {
        struct IntArg {
            const char* name;
            int (*fn)(void*, int);
        } one[] = {{"move_self", g_ops->move_self},           {"kick", g_ops->kick},
                   {"request_swap", g_ops->request_swap},     {"answer_swap", g_ops->answer_swap},
                   {"set_ready", g_ops->set_ready},           {"set_input_delay", g_ops->set_input_delay},
                   {"set_prediction", g_ops->set_prediction}, {"set_rollback", g_ops->set_rollback},
                   {"set_session_variant", g_ops->set_session_variant}};
        for (const IntArg& e : one) {
            if (c == e.name) {
                // A missing argument is sent as 0, so "set_ready" alone means the same as
                // "set_ready 0".
                printf("%s = %d\n", e.name, e.fn(nullptr, iarg(a, 1)));
                return;
            }
        }
        if (c == "move_member") {
            printf("move_member = %d\n", g_ops->move_member(nullptr, iarg(a, 1), iarg(a, 2)));
        } else if (c == "start_match") {
            int rc = g_ops->start_match(nullptr, nullptr);
            // The table call returns only a status; the start id is read from the provider's own
            // state afterwards.
            printf("start_match = %d id=%u\n", rc, vintrel_netplay_state()->room.start_id);
        } else if (c == "automatch_queue") {
            printf("automatch_queue = %d\n", g_ops->automatch_queue(nullptr, arg(a, 1)));
        } else {
            // Last resort for names not handled above. The found flag separates a slot whose value
            // is 0 from a name nobody knows.
            int v = int_slot(c, &found);
            if (found)
                printf("%s = %d\n", c.c_str(), v);
            else
                printf("%s = unknown\n", c.c_str());
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    VintrelNetplayConfig config{};
    config.game_name = "Boltrunner";
    config.version = "0.2.0+abcdef012345";
    config.platform = "nes";
    config.env_prefix = "NES_NET_";
    config.path_join = join_path;
    config.fill_caps = fill_caps;
    config.rom_sha256 = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
    const char* name = "";
    // Options are read in pairs: an unknown option is skipped with its value, and a last option
    // without a value is ignored.
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string k = argv[i];
        if (k == "--dir") g_dir = argv[i + 1];
        else if (k == "--name") name = argv[i + 1];
        else if (k == "--registry") config.registry_file = argv[i + 1];
        else if (k == "--seats") config.max_seats = atoi(argv[i + 1]);
        else if (k == "--version") config.version = argv[i + 1];
        else if (k == "--auto-ready") config.auto_ready = atoi(argv[i + 1]);
    }
    // The folder is tested first, so the provider is not initialised without one; join_path needs
    // it to build paths.
    if (g_dir.empty() || vintrel_netplay_init(&config) != 0) {
        fprintf(stderr, "provider_driver: needs --dir and a valid configuration\n");
        return 2;
    }
    g_ops = vintrel_netplay_provider();
    if (*name) g_ops->set_player_name(nullptr, name);
    // Output to a pipe would otherwise be held back in blocks; with line buffering the reader sees
    // each result as it is printed, starting with "ready".
    setvbuf(stdout, nullptr, _IOLBF, 0);
    printf("ready = 0\n");
    std::string pending;
    // At most ten minutes, in 10 ms steps.
    for (int step = 0; step < 60000; ++step) {
        pollfd p{0, POLLIN, 0};
        if (poll(&p, 1, 10) > 0) {
            char buf[4096];
            ssize_t n = read(0, buf, sizeof(buf));
            // End of input and a read error both end the loop the way "quit" does, so the shutdown
            // below still runs.
            if (n <= 0) break;
            // A read can stop in the middle of a line. "conn" stays here until "ect" and its
            // newline arrive, and only then does a command run.
            pending.append(buf, static_cast<size_t>(n));
        }
        size_t nl;
        bool quit = false;
        while ((nl = pending.find('\n')) != std::string::npos) {
            std::string line = pending.substr(0, nl);
            pending.erase(0, nl + 1);
            std::istringstream in(line);
            std::vector<std::string> words;
            for (std::string w; in >> w;) words.push_back(w);
            if (words.empty()) continue;
            if (words[0] == "exit_now") exit(0); // ends without shutting the provider down
            if (words[0] == "quit") {
                // Stops both loops; commands already read behind "quit" are dropped.
                quit = true;
                break;
            }
            run(words);
            // Pumps after each command, so that several commands arriving in one read still give
            // the provider a turn in between.
            g_ops->pump(nullptr);
        }
        if (quit) break;
        g_ops->pump(nullptr);
    }
    vintrel_netplay_shutdown();
    // Printed after the shutdown, so a reader that sees it knows the shutdown has returned.
    printf("bye = 0\n");
    return 0;
}
