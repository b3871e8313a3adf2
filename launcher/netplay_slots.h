// The netplay provider table as the launcher reads it. The table belongs to
// the online subsystem: slot 0 is a user pointer and slots 1..115 are
// operations, each taking that user pointer first. The launcher reads only
// the few slots below, by number, so it does not depend on the table's
// declaration; a null slot counts as absent.
#pragma once

struct VintrelNetplayOps;

constexpr int QUI_NETPLAY_SLOT_COUNT = 116;
constexpr int QUI_NETPLAY_LOBBY_URL = 1;         // () -> text
constexpr int QUI_NETPLAY_PLAYER_NAME = 7;       // () -> text
constexpr int QUI_NETPLAY_IN_ROOM = 16;          // () -> 1/0
constexpr int QUI_NETPLAY_INPUT_DELAY = 32;      // () -> int
constexpr int QUI_NETPLAY_ROLLBACK_ENABLED = 39; // () -> 1/0

inline void* qui_netplay_slot(const VintrelNetplayOps* ops, int slot) {
    return ops ? ((void* const*)ops)[slot] : nullptr;
}
inline void* qui_netplay_user(const VintrelNetplayOps* ops) { return qui_netplay_slot(ops, 0); }

// Calls a text slot; null when the slot is absent.
inline const char* qui_netplay_text(const VintrelNetplayOps* ops, int slot) {
    auto fn = (const char* (*)(void*))qui_netplay_slot(ops, slot);
    return fn ? fn(qui_netplay_user(ops)) : nullptr;
}
// Calls an int slot; *present says whether the slot exists.
inline int qui_netplay_int(const VintrelNetplayOps* ops, int slot, bool* present) {
    auto fn = (int (*)(void*))qui_netplay_slot(ops, slot);
    if (present) *present = fn != nullptr;
    return fn ? fn(qui_netplay_user(ops)) : 0;
}
