// The ways into a room without their drawing: the Host Lobby dialog's rules
// and Create Lobby, joining a lobby row or a LAN / Direct IP address, and
// the digits-only field the port boxes share.
#pragma once
#include <cstddef>

struct QuiModel;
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
// true when joined (the dialog then closes).
bool qui_join_password_submit(QuiModel* m);
bool qui_join_direct_submit(QuiModel* m);
