// Direct IP and LAN rooms: the room record, chat entries and ring, and the
// "QNETDJ1" text datagrams (line splitting, builders and field parsers).
#pragma once
#include <cstddef>
#include <cstdint>

struct QnetLanRoom {
    char room_name[96];
    char game[64];
    char version[32];
    char endpoint[64];
    char host_name[64];
    char guest_name[64];
    char password[64];
    int32_t started;
    int32_t host_slot;
    int32_t input_delay;
    int32_t rollback;
    int32_t prediction;
    uint32_t start_id;
    int32_t session_variant;
    char mod_set[512];
};

struct QnetLanChat {
    char name[64];
    char seat_name[64];
    char text[256];
};

constexpr int QNET_LAN_CHAT_RING = 16;

struct QnetLanChatRing {
    QnetLanChat entries[QNET_LAN_CHAT_RING];
    int head;
    int count;
};

void qnet_lan_chat_push(QnetLanChatRing* ring, const char* name, const char* seat_name, const char* text);
int qnet_lan_chat_pop(QnetLanChatRing* ring, QnetLanChat* out);

constexpr size_t QNET_LAN_MESSAGE_MAX = 2047;
constexpr int QNET_LAN_MAX_LINES = 24;

// A received datagram split into lines; line 0 is the magic, 1 the kind.
struct QnetLanLines {
    char text[QNET_LAN_MESSAGE_MAX + 2];
    const char* line[QNET_LAN_MAX_LINES];
    int count;
};

// Splits bytes (cut to 2048) into lines without their "\r" / "\n" ends;
// true when line 1 is exactly "QNETDJ1".
bool qnet_lan_split(const void* bytes, size_t length, QnetLanLines* out);
// The kind, or "" when absent.
const char* qnet_lan_kind(const QnetLanLines* lines);
// Field i (0 = first line after the kind), or null when absent.
const char* qnet_lan_field(const QnetLanLines* lines, int i);
const char* qnet_lan_next_line(const QnetLanLines* lines, int* index);

// Builds "QNETDJ1\n<kind>\n" and the fields (newlines in them become
// spaces); the length, or -7 when it exceeds 2047 bytes.
int qnet_lan_build(char* out, size_t capacity, const char* kind, const char* const* fields, int count);
int qnet_lan_build_join_ok(const QnetLanRoom* room, char* out, size_t capacity);
int qnet_lan_build_room(const QnetLanRoom* room, char* out, size_t capacity);
int qnet_lan_build_caps(const QnetLanRoom* room, char* out, size_t capacity);
int qnet_lan_build_start(const QnetLanRoom* room, char* out, size_t capacity);

// Defaults for JOIN_OK fields the host left empty.
struct QnetLanJoinDefaults {
    const char* target;
    const char* name;
    const char* game;
    const char* version;
};
void qnet_lan_parse_join_ok(const QnetLanLines* lines, const QnetLanJoinDefaults* defaults, QnetLanRoom* room);
int qnet_lan_parse_delay(const char* line, int fallback);
int qnet_lan_parse_prediction(const char* line, int old);
// Whole number: the line is non-empty and parses to its end.
bool qnet_lan_whole_number(const char* line, long* out);

// A name or other text the peer sent, cleaned (qnet_text_clean) into dst;
// the fallback, when given, stands for a line that is absent or empty once
// cleaned.
void qnet_lan_take_text(char* dst, size_t capacity, const char* line, const char* fallback);
// Chat cleaning (qnet_text_clean) cut at 255 bytes; returns the cleaned length.
size_t qnet_lan_clean_chat(const char* text, char* out, size_t capacity);
