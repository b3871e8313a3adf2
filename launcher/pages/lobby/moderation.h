// The moderation list's record and limits. The list itself (moderation.ini
// beside the program, ignored and blocked accounts keyed by the lobby
// server's account id), the blocked-id upkeep, the player menu and the two
// moderation dialogs are declared in pages.h.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int QUI_MODERATION_MAX = 512;
// The blocked-id text sent to the server holds at most this many bytes with its NUL.
constexpr size_t QUI_BLOCKS_TEXT = 10496;

enum QuiModerationKind { QUI_MOD_NONE = 0, QUI_MOD_IGNORED = 1, QUI_MOD_BLOCKED = 2 };

struct QuiModerationEntry {
    char account_id[40];  // the key, 1..39 characters
    char name[64];        // a label only
    int32_t kind;         // QuiModerationKind
};

// True when the id is one the file reads back unchanged: 1..39 characters,
// no '=', ';', CR or LF, no leading '#', ';' or '[', no blanks at either end.
bool qui_moderation_id_storable(const char* account_id);
