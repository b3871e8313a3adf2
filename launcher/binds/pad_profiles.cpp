// PlayStation and N64 controller profiles and the controller assignment.
#include "launcher/binds/pad_profiles.h"
#include "launcher/binds/bind_model.h"
#include "launcher/binds/pad_binds.h"
#include "launcher/media_paths.h"
#include "launcher/model.h"
#include "launcher/setting_ops.h"
#include "platform/text_copy.h"
#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// Ties the gamepad players in the model's settings block to the controller store: a player whose
// input source is 2 is known by a GUID, and that GUID is the key for store reads and writes. Save,
// rename and forget are shared by both consoles through helpers that take the store functions as
// pointers. The assign pass finds GUIDs for gamepad players without one and keeps names in step
// with what is connected. The persist pass then writes those players' names and deadzones back to
// the store.
bool is_generic(const char* name) { return !name[0] || strcmp(name, "Gamepad") == 0; }

bool on_pad(const QuiModel* m, int p) { return m->block.input_source[p] == 2; }
const char* guid_of(const QuiModel* m, int p) { return m->block.pad_guid[p]; }
char* name_of(QuiModel* m, int p) { return m->block.pad_name[p]; }
void set_name(QuiModel* m, int p, const char* name) { plat_copy_text(m->block.pad_name[p], 64, name); }

// True when a gamepad player other than p (below limit) holds this GUID.
bool guid_taken(const QuiModel* m, const char* guid, int p, int limit = QUI_MAX_PLAYERS) {
    for (int q = 0; q < limit; q++)
        if (q != p && on_pad(m, q) && strcmp(m->block.pad_guid[q], guid) == 0) return true;
    return false;
}

// The first connected controller with a GUID free of the other gamepad
// players below limit; the first connected one when all are taken.
const QuiPadInfo* free_pad(const QuiModel* m, int p, const QuiPadInfo* pads, int count, int limit) {
    // Controllers without a GUID are passed over here because the store could not key a profile
    // for them.
    for (int i = 0; i < count; i++)
        if (pads[i].guid[0] && !guid_taken(m, pads[i].guid, p, limit)) return &pads[i];
    // With one controller and two gamepad players, both end up on the same one. The fallback may
    // also have an empty GUID, so callers check the player's GUID again after taking it.
    return count > 0 ? &pads[0] : nullptr;
}

// The pad is dereferenced, so callers make sure count is above 0 before passing on the result of
// free_pad.
void take(QuiModel* m, int p, const QuiPadInfo* pad) { qui_player_source_set(m, p, 2, pad->instance_id, pad->name, pad->guid); }

bool profile_is(const QuiModel* m, QuiBindKind kind) { return m && m->profile && qui_bind_kind(m) == kind; }

using SaveFn = void (*)(const char*, const char*, const char*, int, int);
using NameCustomFn = int (*)(const char*, const char*);

// "Save Profile" of a pad_binds profile.
bool profile_save(QuiModel* m, int player, const char* path, SaveFn save, NameCustomFn custom) {
    if (player < 1 || player > QUI_MAX_PLAYERS) return false;
    const int p = player - 1;
    // The store is keyed by GUID, so there is nothing to save for a keyboard player or an empty
    // GUID.
    if (!on_pad(m, p) || !guid_of(m, p)[0]) return false;
    char name[64];
    if (is_generic(name_of(m, p))) qui_pad_fallback_name(guid_of(m, p), name, sizeof name);
    else plat_copy_text(name, sizeof name, name_of(m, p));
    // The custom flag is read back from the store and passed on unchanged, so saving a profile
    // does not turn a device name into a user-chosen one or the reverse.
    save(path, guid_of(m, p), name, custom(path, guid_of(m, p)), std::clamp((int)m->block.deadzone[p], 0, 100));
    set_name(m, p, name);
    return true;
}

using RenameFn = void (*)(const char*, const char*, const char*);
using ForgetFn = void (*)(const char*, const char*);

void pad_rename(QuiModel* m, int player, const char* name, const char* path, RenameFn rename) {
    // The input source is not checked: a GUID is enough to rename the stored controller.
    if (player < 1 || player > QUI_MAX_PLAYERS || !name || !*name || !guid_of(m, player - 1)[0]) return;
    rename(path, guid_of(m, player - 1), name);
    set_name(m, player - 1, name);
}

// "Delete Gamepad": the stored controller goes and every player on it
// falls back to the keyboard.
void pad_forget(QuiModel* m, int player, const char* path, ForgetFn forget) {
    if (player < 1 || player > QUI_MAX_PLAYERS) return;
    // guid_of points into the block that the loop below changes through qui_player_source_set. The
    // copy keeps the comparison valid for the remaining players after the first match has been
    // switched.
    char guid[40];
    plat_copy_text(guid, sizeof guid, guid_of(m, player - 1));
    if (!guid[0]) return;
    forget(path, guid);
    for (int q = 0; q < QUI_MAX_PLAYERS; q++)
        if (on_pad(m, q) && strcmp(guid_of(m, q), guid) == 0) qui_player_source_set(m, q, 1, 0, nullptr, nullptr);
    // Several players can share one controller, so more than this player's labels may be out of
    // date.
    qui_bind_labels_refresh_all(m);
}

}  // namespace

const QuiPadInfo* qui_pad_connected(const QuiPadInfo* pads, int count, const char* guid) {
    // The GUID test sits in the loop condition, so a null or empty GUID gives null and does not
    // match a controller whose own GUID is empty.
    for (int i = 0; guid && *guid && i < count; i++)
        if (strcmp(pads[i].guid, guid) == 0) return &pads[i];
    return nullptr;
}

void qui_pad_fallback_name(const char* guid, char* out, size_t size) {
    // For a 32-character GUID the output is the UTF-8 ellipsis followed by the characters from
    // offset 24 on.
    size_t n = guid ? strlen(guid) : 0;
    if (!n) plat_copy_text(out, size, "Controller");
    else if (n < 8) snprintf(out, size, "Controller %s", guid);
    else snprintf(out, size, "Controller \xE2\x80\xA6%s", guid + n - 8);
}

// ---- PlayStation ----

void qui_psx_pad_profile_apply(QuiModel* m, int index) {
    if (!profile_is(m, QUI_BIND_PSX)) return;
    const int p = std::clamp(index, 0, QUI_MAX_PLAYERS - 1);
    if (!on_pad(m, p) || !guid_of(m, p)[0]) return;
    const char* path = qui_psx_pad_store_path();
    char stored[64];
    qui_psx_pads_name(path, guid_of(m, p), stored, sizeof stored);
    // A controller the store has no name for keeps the name already in the block, while the
    // deadzone is replaced either way.
    if (stored[0]) set_name(m, p, stored);
    m->block.deadzone[p] = qui_psx_pads_deadzone(path, guid_of(m, p));
    // The label refresh takes the 1-based player number, unlike the index used here.
    qui_bind_labels_refresh(m, p + 1);
}

void qui_psx_pad_profile_save(QuiModel* m, int player) {
    if (!profile_is(m, QUI_BIND_PSX)) return;
    if (profile_save(m, player, qui_psx_pad_store_path(), qui_psx_pads_save_profile, qui_psx_pads_name_custom))
        qui_bind_labels_refresh(m, player);
}

void qui_psx_pad_rename(QuiModel* m, int player, const char* name) {
    if (profile_is(m, QUI_BIND_PSX)) pad_rename(m, player, name, qui_psx_pad_store_path(), qui_psx_pads_rename);
}

void qui_psx_pad_forget(QuiModel* m, int player) {
    if (profile_is(m, QUI_BIND_PSX)) pad_forget(m, player, qui_psx_pad_store_path(), qui_psx_pads_forget);
}

void qui_psx_pad_names_load(QuiModel* m) {
    if (!m) return;
    const char* path = qui_psx_pad_store_path();
    for (int p = 0; p < QUI_MAX_PLAYERS; p++) {
        // Only an empty name or the plain "Gamepad" is replaced, so a name that already says
        // something survives the load.
        if (!on_pad(m, p) || !guid_of(m, p)[0] || !is_generic(name_of(m, p))) continue;
        char name[64];
        qui_psx_pads_name(path, guid_of(m, p), name, sizeof name);
        if (!name[0]) qui_pad_fallback_name(guid_of(m, p), name, sizeof name);
        set_name(m, p, name);
    }
}

int qui_psx_pad_entry(int i, char* guid, size_t guid_size, char* name, size_t name_size) {
    return qui_psx_pads_entry_at(qui_psx_pad_store_path(), i, guid, guid_size, name, name_size);
}
int qui_psx_pad_entry_count() { return qui_psx_pads_count(qui_psx_pad_store_path()); }
int qui_psx_pad_name_custom(const char* guid) {
    return guid && *guid ? qui_psx_pads_name_custom(qui_psx_pad_store_path(), guid) : 0;
}

void qui_psx_pads_assign(QuiModel* m, const QuiPadInfo* pads, int count) {
    if (!profile_is(m, QUI_BIND_PSX)) return;
    const char* path = qui_psx_pad_store_path();
    // A negative count becomes 0, and controllers past the eighth are ignored.
    count = std::clamp(count, 0, 8);
    const int seats = std::min(qui_seat_count(m), QUI_MAX_PLAYERS);
    for (int p = 0; p < seats; p++) {
        if (!on_pad(m, p)) continue;
        if (!guid_of(m, p)[0]) {
            if (count > 0) {
                // The full player limit makes the search respect GUIDs held by later players too,
                // so an empty first seat does not grab the controller that belongs to the second
                // while another is free.
                take(m, p, free_pad(m, p, pads, count, QUI_MAX_PLAYERS));
            } else {
                // With nothing connected, the first stored controller that no other gamepad player
                // holds stands in, with instance id 0.
                char guid[40], name[64];
                for (int i = 0; qui_psx_pads_entry_at(path, i, guid, sizeof guid, name, sizeof name); i++) {
                    // There is no shared fallback here: when all stored controllers are taken, the
                    // player stays without a GUID and is skipped below.
                    if (guid_taken(m, guid, p)) continue;
                    qui_player_source_set(m, p, 2, 0, name, guid);
                    break;
                }
            }
            if (!guid_of(m, p)[0]) continue;
        }
        const QuiPadInfo* pad = qui_pad_connected(pads, count, guid_of(m, p));
        char stored[64];
        qui_psx_pads_name(path, guid_of(m, p), stored, sizeof stored);
        // An absent controller shows its stored name. Without one, only a generic name is replaced
        // by the GUID-based fallback.
        if (!pad) {
            if (stored[0]) set_name(m, p, stored);
            else if (is_generic(name_of(m, p))) qui_pad_fallback_name(guid_of(m, p), name_of(m, p), 64);
            m->labels.instance_id[p] = 0;
            continue;
        }
        m->labels.instance_id[p] = pad->instance_id;
        // A name the user chose wins over the device's own name. Otherwise the device name is
        // taken over, and it is remembered only when it differs from the one shown, which spares a
        // store update on each frame.
        if (!qui_psx_pads_name_custom(path, guid_of(m, p))) {
            if (pad->name[0] && strcmp(pad->name, name_of(m, p)) != 0) {
                set_name(m, p, pad->name);
                qui_psx_pads_remember(path, guid_of(m, p), pad->name, -1);
            }
        } else if (stored[0]) {
            set_name(m, p, stored);
        }
    }
}

void qui_psx_pads_persist(QuiModel* m, const QuiPadInfo* pads, int count) {
    if (!profile_is(m, QUI_BIND_PSX)) return;
    const char* path = qui_psx_pad_store_path();
    count = std::clamp(count, 0, 8);
    for (int p = 0; p < QUI_MAX_PLAYERS; p++) {
        if (!on_pad(m, p)) continue;
        // The limit is p, so only lower-numbered players count as holding a controller. A later
        // player may already have the one picked here.
        if (!guid_of(m, p)[0] && count > 0) take(m, p, free_pad(m, p, pads, count, p));
        if (!guid_of(m, p)[0]) continue;
        const int custom = qui_psx_pads_name_custom(path, guid_of(m, p));
        char name[64];
        // A custom name is taken from the store and not from the block, so the stored choice is
        // what gets saved again.
        if (custom) {
            qui_psx_pads_name(path, guid_of(m, p), name, sizeof name);
            if (!name[0]) qui_pad_fallback_name(guid_of(m, p), name, sizeof name);
        } else {
            // For other names the order is the connected device's name, then the name in the
            // block, then the GUID-based fallback.
            if (name_of(m, p)[0]) plat_copy_text(name, sizeof name, name_of(m, p));
            else qui_pad_fallback_name(guid_of(m, p), name, sizeof name);
            const QuiPadInfo* pad = qui_pad_connected(pads, count, guid_of(m, p));
            if (pad && pad->name[0]) {
                plat_copy_text(name, sizeof name, pad->name);
                set_name(m, p, pad->name);
                m->labels.instance_id[p] = pad->instance_id;
            }
        }
        qui_psx_pads_save_profile(path, guid_of(m, p), name, custom, std::clamp((int)m->block.deadzone[p], 0, 100));
    }
}

// ---- N64 ----

void qui_n64_pad_profile_save(QuiModel* m, int player) {
    if (!profile_is(m, QUI_BIND_N64)) return;
    // All players' labels are refreshed here, where the PlayStation save refreshes only the saved
    // player.
    if (profile_save(m, player, qui_n64_pad_store_path(), qui_n64_pads_save_profile, qui_n64_pads_name_custom))
        qui_bind_labels_refresh_all(m);
}

void qui_n64_pad_rename(QuiModel* m, int player, const char* name) {
    if (profile_is(m, QUI_BIND_N64)) pad_rename(m, player, name, qui_n64_pad_store_path(), qui_n64_pads_rename);
}

void qui_n64_pad_forget(QuiModel* m, int player) {
    if (profile_is(m, QUI_BIND_N64)) pad_forget(m, player, qui_n64_pad_store_path(), qui_n64_pads_forget);
}
