// Seat numbers from the server, checked against the room's seats, and the
// once-per-member log of rows that name no seat.
#include "online/lobby/lobby_seats.h"
#include <cstdio>
#include <cstring>
#include <string>
#include "netplay/log_text.h"
#include "online/lobby/lobby.h"
#include "online/utf8_text.h"
#include "platform/net.h"

namespace {

// A server that keeps sending the same bad row sends it with every room
// update: each member is named once. Fresh names in a flood are held to a
// few lines per window, the rest counted into the next line.
constexpr int kRemembered = 32;
constexpr int kLinesPerWindow = 4;
constexpr uint64_t kWindowMs = 10000;

struct SeatLog {
    char ids[kRemembered][40];
    int count, next;
    uint64_t window_start_ms;
    int lines;
    unsigned held, held_taken;  // lines held back: rows with no seat, rows on a held seat
};

SeatLog g_log;

bool remembered(const char* id) {
    for (int i = 0; i < g_log.count; ++i)
        if (strcmp(g_log.ids[i], id) == 0) return true;
    return false;
}

void remember(const char* id) {
    qnet_utf8_copy(g_log.ids[g_log.next], sizeof(g_log.ids[0]), id);
    g_log.next = (g_log.next + 1) % kRemembered;
    if (g_log.count < kRemembered) ++g_log.count;
}

// The id as the server sent it (ids are compared as sent), cut to its field.
void row_id(const QnetJson& row, char (&id)[40]) { qnet_json_get_string(row, "player_id", id, sizeof(id)); }

// Starts a fresh window once the last one is over, first printing the count
// of the lines it held.
void roll_window(uint64_t now) {
    if (g_log.window_start_ms != 0 && now - g_log.window_start_ms < kWindowMs) return;
    if (g_log.held) fprintf(stderr, "qnet_lobby: %u more member row(s) with no seat were refused unlogged\n", g_log.held);
    if (g_log.held_taken)
        fprintf(stderr, "qnet_lobby: %u more member row(s) on a seat already held were refused unlogged\n",
                g_log.held_taken);
    g_log.held = g_log.held_taken = 0;
    g_log.window_start_ms = now ? now : 1;
    g_log.lines = 0;
}

// One refusal line per member and a few per window; `why` ends the line.
void log_refusal(const QnetJson& row, int index, bool taken) {
    char id[40];
    row_id(row, id);
    if (remembered(id)) return;
    remember(id);
    roll_window(qnet_now_ms());
    if (g_log.lines >= kLinesPerWindow) {
        ++(taken ? g_log.held_taken : g_log.held);
        return;
    }
    ++g_log.lines;
    auto it = row.find("slot");
    std::string value = it == row.end() ? "(none)" : it->dump(-1, ' ', false, QnetJson::error_handler_t::replace);
    char shown_id[sizeof(id)], shown_value[32];
    qnet_log_text(shown_id, sizeof(shown_id), id);
    qnet_log_text(shown_value, sizeof(shown_value), value.c_str());
    fprintf(stderr, "qnet_lobby: member row %d (player \"%s\") refused: seat %s %s\n", index, shown_id, shown_value,
            taken ? "is already held by another member" : "is no seat");
}

}  // namespace

int qnet_lobby_row_seat(const QnetJson& row, int index) {
    int seat = -1;
    if (qnet_json_get_whole(row, "slot", index, &seat) && qnet_lobby_valid_slot(seat)) return seat;
    log_refusal(row, index, false);
    return -1;
}

void qnet_lobby_seat_taken(const QnetJson& row, int index) { log_refusal(row, index, true); }

void qnet_lobby_seat_log_tick() {
    if (g_log.held || g_log.held_taken) roll_window(qnet_now_ms());
}

int qnet_lobby_asker_seat(const QnetJson& msg) {
    int seat = -1;
    if (!qnet_json_get_whole(msg, "from_slot", -1, &seat) || !qnet_lobby_valid_slot(seat)) return -1;
    return seat;
}

void qnet_lobby_seat_log_reset() {
    g_log.count = g_log.next = 0;
}
