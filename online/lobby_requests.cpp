// Requests the lobby client sends: the JSON string escaper and the
// messages the connection itself needs (hello, signal).
#include <cstdio>
#include <cstring>
#include "online/lobby.h"
#include "online/lobby_state.h"
#include <cstdint>

// Turns texts into JSON string contents and sends the hello and signal messages built from them.
// The escaper writes quotes, backslashes, newlines, returns and tabs as backslash pairs, drops
// other characters below 0x20, and cuts a text that does not fit without leaving half a pair or
// half a UTF-8 character. A message that would overflow its own buffer is refused with -1 rather
// than sent cut.
size_t qnet_json_escape(const char* src, char* dst, size_t capacity) {
    if (!dst || capacity == 0) return 0;
    size_t limit = capacity >= 2 ? capacity - 2 : 0;
    size_t o = 0;
    size_t lead_at = SIZE_MAX; // output offset of the open multi-byte sequence
    const unsigned char* p = reinterpret_cast<const unsigned char*>(src ? src : "");
    for (; *p; ++p) {
        unsigned char c = *p;
        char pair = 0;
        if (c == '"' || c == '\\') pair = static_cast<char>(c);
        else if (c == '\n') pair = 'n';
        else if (c == '\r') pair = 'r';
        else if (c == '\t') pair = 't';
        else if (c < 0x20) continue;
        size_t need = pair ? 2 : 1;
        if (o + need > limit) break;
        if (pair) {
            lead_at = SIZE_MAX;
            dst[o++] = '\\';
            dst[o++] = pair;
        } else {
            // Remembers where a UTF-8 sequence began. If a 3-byte character starts at offset 9 and
            // only two of its bytes fit, the output ends at 9 again.
            if (c >= 0xC0) lead_at = o;
            else if (c < 0x80) lead_at = SIZE_MAX;
            dst[o++] = static_cast<char>(c);
        }
    }
    // A cut inside a multi-byte sequence drops its partial bytes.
    if (*p && (*p & 0xC0) == 0x80 && lead_at != SIZE_MAX) o = lead_at;
    dst[o] = 0;
    return o;
}

size_t qnet_lobby_json_escape(const char* src, char* dst, size_t capacity) {
    return qnet_json_escape(src, dst, capacity);
}

int qnet_lobby_hello() {
    QnetLobbyState* s = qnet_lobby_state();
    // A name field holds at most 63 characters, which escaping can double to 126, so 136 bytes
    // never cut it.
    char name[136], game[136], text[2432];
    qnet_json_escape(s->display_name, name, sizeof(name));
    qnet_json_escape(s->game_name, game, sizeof(game));
    int n = snprintf(text, sizeof(text), "{\"op\":\"hello\",\"display_name\":\"%s\",\"game_name\":\"%s\"}", name, game);
    if (n < 0 || static_cast<size_t>(n) >= sizeof(text)) return -1;
    qnet_lobby_send(text);
    qnet_lobby_flush_queue();
    return 0;
}

int qnet_lobby_signal(const char* to_player_id, int type, int flag, const char* text) {
    QnetLobbyState* s = qnet_lobby_state();
    if (!qnet_lobby_is_connected() || !s->in_room) return -1;
    char lobby[88], to[88], body[4096];
    qnet_json_escape(s->launch.lobby_id, lobby, sizeof(lobby));
    qnet_json_escape(to_player_id, to, sizeof(to));
    // A long text is cut here to at most 4094 escaped bytes and still sent; a null one becomes
    // empty.
    qnet_json_escape(text, body, sizeof(body));
    char msg[4608];
    int n = snprintf(msg, sizeof(msg),
                     "{\"op\":\"signal\",\"lobby_id\":\"%s\",\"to_player_id\":\"%s\",\"type\":%d,\"flag\":%d,"
                     "\"text\":\"%s\"}",
                     lobby, to, type, flag, body);
    if (n < 0 || static_cast<size_t>(n) >= sizeof(msg)) return -1;
    if (!s->handshake_done) return qnet_lobby_send(msg);
    return qnet_lobby_send_frame(msg);
}
