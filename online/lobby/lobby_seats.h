// Seat numbers from the server: a member row's seat and a seat-swap asker's
// seat are read strictly and must name a seat of the room (a playing seat or
// one of the spectator seats); a row with no seat, or with a seat another
// row already holds, is refused and logged once per member, with the lines
// of a flood held to a few per window and their count printed when it ends.
#pragma once
#include "online/lobby/lobby_json.h"

// The seat of a member row ("slot", the row's index when absent), or -1
// when the row names no seat (a text, null, a fraction, a number that is no
// seat); the refusal is logged.
int qnet_lobby_row_seat(const QnetJson& row, int index);
// Logs the refusal of a member row whose seat an earlier row holds.
void qnet_lobby_seat_taken(const QnetJson& row, int index);
// Prints the count of held refusal lines once their window is over.
void qnet_lobby_seat_log_tick();
// The asker's seat of a "seat_swap_ask" ("from_slot"), -1 when absent or no seat.
int qnet_lobby_asker_seat(const QnetJson& msg);
// Forgets which members were logged (a room entered or left).
void qnet_lobby_seat_log_reset();
