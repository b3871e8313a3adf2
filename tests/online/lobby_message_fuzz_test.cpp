// Random and mutated server messages through the lobby client's message
// handler (built with AddressSanitizer and UBSan): no report, every text
// stays terminated and every count stays in its bounds.
#include <gtest/gtest.h>
#include <cstdlib>
#include <cstring>
#include <random>
#include <sanitizer/common_interface_defs.h>
#include <unistd.h>
#include <string>
#include <vector>
#include "online/lobby/lobby.h"
#include "online/lobby/lobby_state.h"

namespace {

// Starting points for mutate(): each is a well-formed message, so an edited copy can still reach
// the handling of its op instead of failing as text that is not JSON.
const char* kSeeds[] = {
    R"({"op":"welcome","player_id":"p1"})",
    R"({"op":"lobby_list","players":[{"display_name":"A","game_name":"G"}],"lobbies":[{"lobby_id":"1","name":"n","game_name":"G","game_version":"dev","player_count":2}]})",
    R"({"op":"created","lobby_id":"L","slots":[{"slot":0,"player_id":"p1","mod_offer":{"pkgs":[{"id":"a","ver":"1"}]}}],"match_caps":{"input_delay":4,"mod_plan":[{"id":"a","ver":"1"}]}})",
    R"({"op":"joined","lobby_id":"L","host_player_id":"p0","slots":[{"slot":0,"player_id":"p0"},{"slot":1,"player_id":"p1"}],"spectators":[{"slot":64,"player_id":"s"}]})",
    R"({"op":"lobby_update","all_ready":true,"host_endpoint":"1.2.3.4:5"})",
    R"({"op":"launch","host_endpoint":"1.2.3.4:5","relay_endpoint":"9.9.9.9:9","transport":"relay"})",
    R"({"op":"chat","text":"hi","from_player_id":"p0","system":false})",
    R"({"op":"server_chat","text":"hi","from":"x"})",
    R"({"op":"signal","type":101,"text":"5","from_player_id":"p0"})",
    R"({"op":"signal","type":3,"flag":1,"text":"ice","from_player_id":"s"})",
    R"({"op":"need_mods","mods":[{"id":"a","ver":"1","n":"x"}],"can_transfer":true})",
    R"({"op":"seat_swap_ask","asker_player_id":"p0","asker_name":"H","from_slot":0})",
    R"({"op":"error","code":"x"})",
    R"({"op":"kicked"})",
};

// An array rather than a pointer, so sizeof gives its length; the uses subtract 1 to leave out the
// terminating NUL.
const char kAlphabet[] = "{}[]\":,\\ 0123456789-.eE+truefalsnl\xC3\xA9\xFF\x80\x01\n\top";

// Applies 1 to 8 random edits to its own copy of the seed, each at a fresh position, so later
// edits also land in text that earlier ones inserted.
std::string mutate(std::mt19937& rng, std::string s) {
    int edits = 1 + static_cast<int>(rng() % 8);
    for (int i = 0; i < edits; ++i) {
        // The position may equal the size: an insert then appends, while the erase and overwrite
        // cases do nothing.
        size_t at = s.empty() ? 0 : rng() % (s.size() + 1);
        switch (rng() % 5) {
        case 0: if (!s.empty() && at < s.size()) s.erase(at, 1 + rng() % 8); break;
        case 1: s.insert(at, 1, kAlphabet[rng() % (sizeof(kAlphabet) - 1)]); break;
        // The new byte may be 0, which ends the message there for the handler, since it receives a
        // C string.
        case 2: if (at < s.size()) s[at] = static_cast<char>(rng() & 0xFF); break;
        // Up to 599 copies of one letter, to press on the fixed-size text fields.
        case 3: s.insert(at, std::string(rng() % 600, static_cast<char>('a' + rng() % 26))); break;
        default: {
            // Up to 199 opening brackets that are never closed, to press on how deep the parser
            // nests.
            int depth = static_cast<int>(rng() % 200);
            s.insert(at, std::string(static_cast<size_t>(depth), rng() % 2 ? '[' : '{'));
        }
        }
    }
    return s;
}

// Takes the array by reference so that N is its real size and the search stops inside it; strlen
// would run past a field that lacks its terminator.
template <size_t N>
bool terminated(const char (&field)[N]) {
    return memchr(field, 0, N) != nullptr;
}

} // namespace

TEST(LobbyMessageFuzz, RandomAndMutatedMessages) {
    // Game and version match the lobby_list seed, so its room can pass the list filter.
    QnetLobbyIdentity id{"G", "dev", "linux", 2, 2, ""};
    qnet_lobby_configure(&id);
    // A fixed seed repeats the same messages on each run, so a failing iteration can be
    // reproduced.
    std::mt19937 rng(12345);
    int iterations = getenv("LOBBY_FUZZ_ITERATIONS") ? atoi(getenv("LOBBY_FUZZ_ITERATIONS")) : 100000;
    // The handler's log lines go to /dev/null; sanitizer reports keep the real stderr.
    fflush(stderr);
    // Duplicated before freopen, which takes descriptor 2 away from the original stderr.
    int saved = dup(2);
    __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<intptr_t>(saved)));
    FILE* quiet = freopen("/dev/null", "w", stderr);
    (void)quiet;
    // The client is not reset between messages, so each one acts on the state its predecessors
    // left.
    for (int i = 0; i < iterations; ++i) {
        std::string msg;
        if (rng() % 10 == 0) {
            size_t len = rng() % 256;
            for (size_t k = 0; k < len; ++k) msg.push_back(kAlphabet[rng() % (sizeof(kAlphabet) - 1)]);
        } else {
            msg = mutate(rng, kSeeds[rng() % (sizeof(kSeeds) / sizeof(kSeeds[0]))]);
        }
        qnet_lobby_on_message(msg.c_str());
        const QnetLobbyState* s = qnet_lobby_state();
        ASSERT_GE(s->room_count, 0);
        ASSERT_LE(s->room_count, QNET_LOBBY_ROOMS);
        ASSERT_LE(s->player_count, QNET_LOBBY_PLAYERS);
        ASSERT_LE(s->member_count, QNET_LOBBY_MEMBERS);
        ASSERT_LE(s->room_chat.count, QNET_LOBBY_CHAT_LINES);
        ASSERT_LE(s->inbox_count, QNET_LOBBY_INBOX);
        ASSERT_LE(s->need_mod_count, QNET_LOBBY_MODS);
        ASSERT_LE(s->room_caps.mod_plan_count, QNET_LOBBY_MODS);
        ASSERT_TRUE(terminated(s->player_id) && terminated(s->launch.reason) && terminated(s->launch.host_endpoint) &&
                    terminated(s->host_player_id));
        for (int m = 0; m < s->member_count; ++m) ASSERT_TRUE(terminated(s->members[m].display_name));
        // The test never connects or pumps, so it empties the queue itself when the count reaches
        // 8. The cast only undoes the const added above.
        s->queue_count == 8 ? (void)(const_cast<QnetLobbyState*>(s)->queue_count = 0) : (void)0;
    }
}
