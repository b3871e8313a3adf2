// The lobby client's host-endpoint context (created on the first pump).
#pragma once

struct QnetHostEndpoint;

// Pump step 1: the request of this frame handed to the context.
void qnet_lobby_host_endpoint_step();
// Removes the router mapping (leaving, disconnecting).
void qnet_lobby_host_endpoint_stop();
// Frees the game port for the match; the mapping stays.
void qnet_lobby_host_endpoint_release();
// Sends a text through the lobby and flushes, when connected and in a room.
int qnet_lobby_send_raw_in_room(const char* text, void* user);
QnetHostEndpoint* qnet_lobby_host_endpoint();
