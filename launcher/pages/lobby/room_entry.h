// The ways into a room without their drawing: the Host Lobby dialog's rules
// and Create Lobby, joining a lobby row or a LAN / Direct IP address, and
// the digits-only field the port boxes share.
#pragma once
#include <cstddef>

struct QuiModel;
struct QuiJoinWait;
struct QuiTheme;
struct VintrelNetplayRoom;

// A non-empty run of decimal digits whose value is 1..65535.
bool qui_port_text_valid(const char* text);

// A text field that takes decimal digits only (the stock decimal filter
// also lets ".+-*/" in); true when the text changed this frame.
bool qui_digits_input(const char* id, char* text, size_t size);

// The Host Lobby dialog's error line, shared by every visit of the process.
const char* qui_host_error();
void qui_host_error_clear();

// Max Players: the highest count the combo offers (2 when the host has
// fewer than 2 players, never above 8) and host_seats clamped to what
// a room of this host can seat.
int qui_host_seat_choices(const QuiModel* m);
int qui_host_seats_clamp(const QuiModel* m, int seats);

// Create Lobby is enabled: a valid port, a usable address, netplay allowed.
bool qui_host_can_create(const QuiModel* m);
// The not-ready text of the host, else fallback.
const char* qui_netplay_not_ready_text(const QuiModel* m, const char* fallback);

// Create Lobby pressed: true when the room was created and the dialog closed.
bool qui_host_create(QuiModel* m);

// After a join: the room's LAN address (from a "lan:" id) and its seats.
void qui_joined_room(QuiModel* m, const char* room_id, int row_seats);

// The Join Lobby dialog's Join and the Join Direct dialog's Join Direct:
// true when joined at once (the dialog then closes); a join that waits for
// its host closes the dialog when it is answered.
bool qui_join_password_submit(QuiModel* m);
bool qui_join_direct_submit(QuiModel* m);

// Where a join started: its answer is told there.
enum QuiJoinFrom { QUI_JOIN_NONE, QUI_JOIN_ROW, QUI_JOIN_PASSWORD, QUI_JOIN_DIRECT };

// Asks the provider to join. An answer at once goes to the origin's handler
// below; a LAN / Direct IP host that has not answered yet leaves the join
// waiting (the status says "Joining…") and qui_join_wait_step, run every
// frame, asks again until it answers.
void qui_join_begin(QuiModel* m, int from, const char* room_id, const char* password, const char* endpoint,
                    int seats);
void qui_join_wait_step(QuiModel* m);
bool qui_join_waiting(const QuiModel* m);
// Stops waiting: the provider drops the join.
void qui_join_wait_cancel(QuiModel* m);
// A join dialog's status line, wrapped at width: what the join waits for,
// or why it failed.
void qui_join_status_draw(const QuiModel* m, const QuiTheme* t, float width);

// The answers of joins from a lobby row, the Join Lobby password dialog and
// the Join Direct dialog (rc as join_room gives it).
void qui_join_row_answer(QuiModel* m, const QuiJoinWait& w, int rc);
void qui_join_password_answer(QuiModel* m, const QuiJoinWait& w, int rc);
void qui_join_direct_answer(QuiModel* m, const QuiJoinWait& w, int rc);
