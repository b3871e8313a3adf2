// Server messages: the "op" of each text frame decides what changes.
#include <cstdio>
#include <cstring>
#include "online/lobby.h"
#include "online/lobby_state.h"

void qnet_lobby_on_message(const char* text) {
    (void)text;
}
