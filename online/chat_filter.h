// Chat word filter: listed words masked with '*' after folding look-alike
// characters, skipping separators and stretched letters; the JSON escaper
// with \u escapes and the "chat_report" message.
#pragma once
#include <cstddef>
#include <cstdint>

int32_t qnet_chat_fold_char(int32_t cp);
// Masks listed words in place; the number of masked matches.
int qnet_chat_filter(char* text, size_t capacity);
int qnet_chat_filter_copy(const char* src, char* dst, size_t capacity);
// Tests and benchmarks: rebuilds the filter from another list (one entry
// per line, '~' for anywhere) and reads QNET_CHAT_FILTER again.
void qnet_chat_filter_use_list(const char* list);
size_t qnet_json_escape_text(const char* text, char* out, size_t capacity);

struct QnetChatReportContext {
    const char* game;
    const char* game_version;
    const char* platform;
    const char* server;
    const char* lobby;
    const char* scope;
};
size_t qnet_chat_report_json(char* out, size_t capacity, const char* const* mids, int count, const char* reason,
                             const char* note, const QnetChatReportContext* context);
