// Slots that forward to the lobby client, the account module, the chat
// filter and the variant list, with their LAN-room answers.
#include <cstdio>
#include <cstring>
#include "online/account/account.h"
#include "online/chat_filter.h"
#include "online/lobby/lobby.h"
#include "online/lobby/lobby_automatch.h"
#include "online/lobby/lobby_caps.h"
#include "online/lobby/lobby_transfer.h"
#include "online/provider/provider_state.h"

// Most calls here pass straight to the lobby client or the account module and hand back its
// answer. Those about spectators and server chat test for a LAN room first and give a fixed reply,
// so the lobby's values do not show up in a room it does not run. Texts that need storage are
// written into buffers of the shared state record, and the caller gets a pointer that a later call
// may overwrite. The lobby address is read through one getter, so a stored address takes effect at
// the next connect and an empty one means the default.
const char* vintrel_netplay_lobby_url(void*) {
    const char* url = vintrel_netplay_state()->lobby_url;
    return url[0] ? url : qnet_lobby_default_url();
}

void vintrel_netplay_set_lobby_url(void*, const char* url) {
    char* dst = vintrel_netplay_state()->lobby_url;
    // The 256 is the size of lobby_url in the state record; dst is a plain pointer, so sizeof(dst)
    // would give the pointer's size. A null or empty address stores the default.
    snprintf(dst, 256, "%s", url && *url ? url : qnet_lobby_default_url());
}

int vintrel_netplay_connect(void*) {
    qnet_lobby_game_version(vintrel_netplay_game(), vintrel_netplay_version());
    int rc = qnet_lobby_connect_start(vintrel_netplay_lobby_url(nullptr));
    qnet_lobby_game_version(vintrel_netplay_game(), vintrel_netplay_version());
    return rc;
}

int vintrel_netplay_is_connected(void*) { return qnet_lobby_is_connected() ? 1 : 0; }
int vintrel_netplay_is_connecting(void*) {
    // A connection that is open but not yet welcomed still counts as connecting, so is_connected
    // and is_connecting can both return 1. Callers that need a finished login should check both.
    return qnet_lobby_is_dialing() || (qnet_lobby_is_connected() && !qnet_lobby_is_welcomed()) ? 1 : 0;
}

void vintrel_netplay_set_player_name(void*, const char* name) {
    bool given = name && *name;
    qnet_lobby_set_display_name(given ? name : "Player");
    const VintrelNetplayConfig* c = &vintrel_netplay_state()->config;
    // Only a name the caller really gave reaches the configuration; the "Player" fallback goes to
    // the lobby alone and does not replace a saved name.
    if (given && c->player_name_set) c->player_name_set(c->user, name);
}

const char* vintrel_netplay_player_name(void*) {
    const char* lobby = qnet_lobby_display_name();
    if (lobby && *lobby) return lobby;
    VintrelProviderState* p = vintrel_netplay_state();
    // The buffer is emptied first, so a callback that succeeds without writing a name does not
    // bring back an older one. The lobby's name wins over the configured one, and the result is an
    // empty string, not null, when neither exists.
    p->player_name[0] = 0;
    if (p->config.player_name_get && p->config.player_name_get(p->config.user, p->player_name, 64) &&
        p->player_name[0])
        return p->player_name;
    return lobby ? lobby : "";
}

const char* vintrel_netplay_last_error(void*) {
    const char* own = vintrel_netplay_state()->error;
    // The provider's own error hides the lobby's reason until it is cleared, which is why
    // clear_error calls the clear of both sides.
    if (own[0]) return own;
    return qnet_lobby_launch_record()->reason;
}

void vintrel_netplay_clear_error(void*) {
    vintrel_netplay_set_error(nullptr);
    qnet_lobby_clear_error();
}

int vintrel_netplay_missing_mod_count(void*) { return qnet_lobby_missing_mod_count(); }
int vintrel_netplay_reserved_48(void*) { return 0; }
void vintrel_netplay_cancel_mod_download(void*) { qnet_lobby_cancel_mod_transfer(); }
int vintrel_netplay_mod_download_state(void*) { return qnet_lobby_transfer_state(); }
int vintrel_netplay_mod_download_message(void*, char* out, size_t capacity) {
    return qnet_lobby_transfer_message(out, capacity);
}

int vintrel_netplay_spectate_pref(void*) { return qnet_lobby_spectate_pref(); }
int vintrel_netplay_set_spectate_pref(void*, int on) {
    // The preference cannot be changed in a LAN room, yet spectate_pref still reports the lobby's
    // stored value there.
    if (vintrel_netplay_lan_state()) return -1;
    qnet_lobby_set_spectate_pref(on);
    return 0;
}
int vintrel_netplay_room_allows_spectators(void*) {
    return vintrel_netplay_lan_state() ? 0 : qnet_lobby_room_allows_spectators();
}
int vintrel_netplay_max_spectators(void*) { return vintrel_netplay_lan_state() ? 0 : qnet_lobby_max_spectators(); }
int vintrel_netplay_spectator_count(void*) { return vintrel_netplay_lan_state() ? 0 : qnet_lobby_spectator_count(); }
int vintrel_netplay_is_spectator(void*) { return vintrel_netplay_lan_state() ? 0 : qnet_lobby_is_spectator(); }
int vintrel_netplay_spectator_slot(void*, int index) {
    // -1 is the LAN answer because 0 is a real seat number.
    return vintrel_netplay_lan_state() ? -1 : qnet_lobby_spectator_slot(index);
}

int vintrel_netplay_send_server_chat(void*, const char* text) {
    // Server chat needs a lobby connection but no room.
    if (vintrel_netplay_lan_state() || !qnet_lobby_is_connected()) return -1;
    return qnet_lobby_server_chat(text) == 0 ? 0 : -1;
}
int vintrel_netplay_server_chat_count(void*) {
    return vintrel_netplay_lan_state() ? 0 : qnet_lobby_server_chat_count();
}

int vintrel_netplay_chat_text_filtered(void*, const char* text) {
    char copy[256];
    // The filter is given a writable buffer, so it works on a copy and the caller's text stays
    // unchanged. The copy holds up to 255 bytes, and null is treated as empty text.
    snprintf(copy, sizeof(copy), "%s", text ? text : "");
    return qnet_chat_filter(copy, sizeof(copy)) > 0 ? 1 : 0;
}

int vintrel_netplay_signin_offered(void*) { return qnet_account_signin_offered(); }
int vintrel_netplay_signin_start(void*) { return qnet_account_signin_start(); }
int vintrel_netplay_account_status(void*) { return qnet_account_status(); }

const char* vintrel_netplay_account_handle(void*) {
    // Handle, linked name and message each have their own row of 192 bytes, so a caller can hold
    // all three pointers at once; calling the same getter again rewrites its row.
    char* out = vintrel_netplay_state()->account_text[0];
    qnet_account_handle(out, 192);
    return out;
}
const char* vintrel_netplay_account_linked_name(void*) {
    char* out = vintrel_netplay_state()->account_text[1];
    qnet_account_linked_name(out, 192);
    return out;
}
const char* vintrel_netplay_account_message(void*) {
    char* out = vintrel_netplay_state()->account_text[2];
    qnet_account_message(out, 192);
    return out;
}
int vintrel_netplay_signout(void*) { return qnet_account_signout(); }
int vintrel_netplay_set_handle(void*, const char* handle) { return qnet_account_change_handle(handle); }

int vintrel_netplay_report_chat(void*, const char* const* message_ids, int count, const char* reason,
                                const char* note) {
    return qnet_lobby_report_chat(message_ids, count, reason, note) == 0 ? 0 : -1;
}
int vintrel_netplay_set_blocks(void*, const char* accounts) { return qnet_lobby_set_blocks(accounts); }

int vintrel_netplay_automatch_available(void*) {
    // The rulesets are requested on demand, the first time someone asks while connected with none
    // loaded. The rulesets_requested test keeps a caller that polls each frame from asking again.
    // The return value is the lobby's present state, so it can change on a later call.
    if (qnet_lobby_is_connected() && qnet_lobby_ruleset_count() == 0 && !qnet_lobby_automatch()->rulesets_requested)
        qnet_lobby_request_rulesets();
    return qnet_lobby_rulesets_available();
}
int vintrel_netplay_ruleset_count(void*) { return qnet_lobby_ruleset_count(); }
int vintrel_netplay_automatch_cancel(void*) { return qnet_lobby_automatch_cancel(); }
int vintrel_netplay_automatch_state(void*) { return qnet_lobby_automatch_state(); }
int vintrel_netplay_automatch_queued_secs(void*) { return qnet_lobby_automatch_queued_secs(); }
int vintrel_netplay_automatch_pool(void*) { return qnet_lobby_automatch_pool(); }
int vintrel_netplay_automatch_accept(void*, int accept) { return qnet_lobby_automatch_accept(accept); }
const char* vintrel_netplay_automatch_error(void*) { return qnet_lobby_automatch_error(); }

int vintrel_netplay_variant_count(void*) {
    const VintrelNetplayConfig* c = &vintrel_netplay_state()->config;
    // A missing table or a count of zero or less becomes 0. variant_at checks its index against
    // this result, so it reaches the table only when one exists.
    return c->variants && c->variant_count > 0 ? c->variant_count : 0;
}

const char* vintrel_netplay_variant_at(void*, int index, int* id) {
    const VintrelNetplayConfig* c = &vintrel_netplay_state()->config;
    if (index < 0 || index >= vintrel_netplay_variant_count(nullptr)) return nullptr;
    // The id comes from the entry and need not equal the index. It is optional, and stays
    // untouched when the index is out of range and null is returned.
    if (id) *id = c->variants[index].id;
    return c->variants[index].name;
}
