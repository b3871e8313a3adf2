// NES lobby bridge: registers this game with the netplay provider, supplies
// the host callbacks and the two JSON hooks that carry the session reference
// in the match caps, turns a launch record into the session configuration,
// and brings the players back to the room after a match.
#include <SDL.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include "engine/session.h"
#include "host/lobby_bridge.h"
#include "host/netplay.h"
#include "netplay/identity.h"
#include "online/lobby/lobby.h"
#include "online/lobby/lobby_automatch.h"
#include "online/lobby/lobby_caps.h"
#include "online/lobby/lobby_json.h"
#include "online/netplay_provider.h"

// Connects the game to the netplay provider and carries the session settings from the room into a
// match. nes_lobby_identity must succeed first: it hashes the image, hands over the callbacks and
// sets this flag, which later calls, the return to the room and the shutdown all test. The session
// reference is written into the caps extension, travels as the JSON member "nes_session", and is
// read back into the extension on the receiving side. When a launch record arrives, the room's
// caps supply that reference and the record supplies the rest of the configuration.
static int registered;
static char game_name[96];

// Probes for tests: the last return reason and how often one came.
static char lobby_return_reason[96];
static int lobby_return_calls;

// Prefixes the name with the program's folder, or "./" when SDL has none. The base string belongs
// to the caller, so it is released only after the copy. A result that does not fit returns 0,
// though out then holds the cut text.
int nes_lobby_path_join(void*, const char* name, char* out, size_t capacity) {
    char* base = SDL_GetBasePath();
    int n = snprintf(out, capacity, "%s%s", base && base[0] ? base : "./", name ? name : "");
    SDL_free(base);
    return n >= 0 && static_cast<size_t>(n) < capacity ? 1 : 0;
}

// Both stay null until nes_lobby_set_name_store is called, so each use tests them first.
static bool (*name_get)(char* buffer, size_t size);
static void (*name_set)(const char* name);

void nes_lobby_set_name_store(bool (*get)(char* buffer, size_t size), void (*set)(const char* name)) {
    name_get = get;
    name_set = set;
}

int nes_lobby_player_name_get(void*, char* out, size_t capacity) {
    if (name_get) return name_get(out, capacity) ? 1 : 0;
    if (out && capacity) out[0] = 0;
    return 0;
}

void nes_lobby_player_name_set(void*, const char* name) {
    if (name_set) name_set(name ? name : "");
}

// Stores the reference to the effective session text, zero-filled so that a terminator always
// follows it.
void nes_lobby_fill_caps(void*, void*, QnetMatchCaps* caps) {
    char text[512];
    int n = cyc_session_write_effective(text, sizeof text);
    if (n >= 1 && n <= 511) {
        char ref[64] = {0};
        nes_session_reference(text, ref);
        memset(caps->extension, 0, sizeof caps->extension);
        memcpy(caps->extension, ref, strnlen(ref, sizeof caps->extension - 1));
    } else {
        // With no usable text the field is filled to its last byte. Lacking a terminator, it fails
        // extension_text, so nes_lobby_caps_write_session reports an error instead of sending a
        // wrong reference.
        memset(caps->extension, 'x', sizeof caps->extension);
    }
}

// Returns 0 and leaves the outputs alone when no fork is recorded. Each output may be null, and a
// fork without a name gives an empty partition.
int nes_lobby_fork_report(void*, uint32_t* tick, char* partition, size_t capacity, uint32_t* local, uint32_t* peer) {
    const char* name = nullptr;
    uint32_t t = 0;
    if (!nes_netplay_last_fork(&t, &name)) return 0;
    if (tick) *tick = t;
    if (partition && capacity) snprintf(partition, capacity, "%s", name ? name : "");
    uint32_t l = 0, p = 0;
    nes_netplay_last_fork_digests(&l, &p);
    if (local) *local = l;
    if (peer) *peer = p;
    return 1;
}

// The extension as a text: false when it has no terminator in its 64 bytes.
static bool extension_text(const QnetMatchCaps* caps, const char** out) {
    const char* e = reinterpret_cast<const char*>(caps->extension);
    if (!memchr(e, 0, sizeof caps->extension)) return false;
    *out = e;
    return true;
}

// Returns the length written, 0 when there is no reference to add, or -1 for an unterminated
// extension or a buffer that is too small. The text starts with a comma because it continues an
// object that already has members: "sha256:ab" becomes ,"nes_session":"sha256:ab", 26 characters.
int nes_lobby_caps_write_session(const QnetMatchCaps* caps, char* out, size_t capacity, void*) {
    const char* e = nullptr;
    if (!extension_text(caps, &e)) return -1;
    if (!e[0]) return 0;
    char escaped[160];
    qnet_lobby_json_escape(e, escaped, sizeof escaped);
    int n = snprintf(out, capacity, ",\"nes_session\":\"%s\"", escaped);
    return n >= 0 && static_cast<size_t>(n) < capacity ? n : -1;
}

void nes_lobby_caps_read_session(const char* caps_object, QnetMatchCaps* caps, void*) {
    // Caps without the member keep the extension they came with.
    if (!caps_object || !strstr(caps_object, "\"nes_session\"")) return;
    char value[64] = {0};
    qnet_lobby_json_string(caps_object, "nes_session", value, sizeof value);
    memset(caps->extension, 0, sizeof caps->extension);
    memcpy(caps->extension, value, strnlen(value, sizeof caps->extension - 1));
}

// Once registered, the lobby client announces the game and ROM the caller
// names now (the launcher's image may change between calls).
static void follow_identity(const char* title) {
    if (title && title[0] && strcmp(title, game_name) != 0) {
        snprintf(game_name, sizeof game_name, "%s", title);
        qnet_lobby_game_version(game_name, nes_build_version());
    }
    const char* digest = nes_rom_sha256_hex();
    if (digest && digest[0]) qnet_lobby_set_disc_fp(digest);
}

static const QnetLobbyJsonHooks json_hooks = {nes_lobby_caps_write_session, nes_lobby_caps_read_session, nullptr};

// The hash comes first so that the digest read below belongs to the image named now. A failed
// provider start leaves registered at 0, so the next call tries the whole registration again.
const VintrelNetplayOps* nes_lobby_identity(const char* title, const char* image_path) {
    if (image_path && image_path[0]) nes_rom_hash_file(image_path);
    nes_netplay_register_session_hooks();
    if (registered) {
        follow_identity(title);
        return vintrel_netplay_provider();
    }
    const char* digest = nes_rom_sha256_hex();
    // Without a title the name is made from the image's digest, as the
    // launcher names it, so a headless host and a launcher meet in one room.
    if (title && title[0]) snprintf(game_name, sizeof game_name, "%s", title);
    else if (digest && digest[0]) snprintf(game_name, sizeof game_name, "NES %.12s", digest);
    else snprintf(game_name, sizeof game_name, "NES Game");
    qnet_lobby_set_json_hooks(&json_hooks);
    VintrelNetplayConfig c{};
    c.game_name = game_name;
    c.version = nes_build_version();
    // Null, not an empty string, stands for an unknown digest.
    c.rom_sha256 = digest && digest[0] ? digest : nullptr;
    c.room_name = "NES Netplay";
    c.registry_file = "netplay_lan_lobby.txt";
    c.platform = "nes";
    c.env_prefix = "NES_NET_";
    c.max_seats = 2;
    c.slots_are_seats = 1;
    c.input_player = 0;
    c.path_join = nes_lobby_path_join;
    c.player_name_set = nes_lobby_player_name_set;
    c.player_name_get = nes_lobby_player_name_get;
    c.json_hooks = &json_hooks;
    c.fill_caps = nes_lobby_fill_caps;
    c.fork_report = nes_lobby_fork_report;
    if (vintrel_netplay_init(&c) != 0) return nullptr;
    registered = 1;
    fprintf(stderr, "nes_lobby: identity game=\"%s\" version=%s rom_sha256=%s max_players=%d\n", game_name,
            c.version, c.rom_sha256 ? c.rom_sha256 : "(unknown)", 2);
    return vintrel_netplay_provider();
}

// The defaults go in first, and any field not set here keeps them; r must not be null.
void nes_lobby_record_to_config(const QuiLobbyLaunchRecord* r, NesNetplayConfig* out) {
    nes_netplay_config_defaults(out);
    out->enabled = 1;
    out->slot = r->local_slot;
    // The first count of at least 1 wins, then 2: players 0 with seats 4 gives 4 slots, and both
    // at 0 give 2.
    out->slots = r->players >= 1 ? r->players : r->seats >= 1 ? r->seats : 2;
    out->occupied = static_cast<uint32_t>(r->occupied_mask);
    out->spectator = r->spectator;
    out->spectator_slot = r->spectator_relay_slot;
    out->input_player = r->input_player < 0 ? 0 : r->input_player;
    out->delay = r->input_delay;
    out->prediction = r->prediction;
    out->rollback = 1;
    out->session_id = static_cast<uint32_t>(r->session_id);
    snprintf(out->bind, sizeof out->bind, "%s", r->bind);
    snprintf(out->peer, sizeof out->peer, "%s", r->peer);
    out->transport = 2;
    out->force_turn = static_cast<uint32_t>(r->force_turn);
    out->relay = r->relayed;
    const QnetMatchCaps* caps = qnet_lobby_room_caps();
    const char* e = nullptr;
    // Without valid caps or a reference, session_config stays as the defaults left it.
    if (!caps || !caps->valid || !extension_text(caps, &e) || !e[0]) return;
    // A digest reference is passed on as it is. Any other text is the body of a session line,
    // which gets its "nes-session/1;" head back and is expanded to the full text. The head's 14
    // characters and at most 160 more fit the 180 bytes.
    if (strncmp(e, "sha256:", 7) == 0) {
        snprintf(out->session_config, sizeof out->session_config, "%s", e);
        return;
    }
    char line[180];
    snprintf(line, sizeof line, "nes-session/1;%.160s", e);
    cyc_session_line_to_text(line, out->session_config, sizeof out->session_config);
}

bool nes_lobby_session_config(const QuiLobbyLaunchRecord* record, NesNetplayConfig* out) {
    if (!record || !record->valid || !out) return false;
    nes_lobby_record_to_config(record, out);
    return true;
}

// The reason and the count are recorded even when nothing is registered, so the probes see every
// call. An empty reason leaves the provider's error as it was.
void nes_lobby_return_after_match(QuiHostDesc* desc, const char* reason) {
    snprintf(lobby_return_reason, sizeof lobby_return_reason, "%s", reason ? reason : "");
    lobby_return_calls++;
    if (!registered) return;
    if (reason && reason[0]) vintrel_netplay_set_error(reason);
    if (desc)
        vintrel_netplay_return_to_room(desc, 1);
    else
        vintrel_netplay_reopen_room();
}

void nes_lobby_shutdown() {
    if (!registered) return;
    vintrel_netplay_shutdown();
    // Lets a later nes_lobby_identity run the full registration again.
    registered = 0;
}

// The member's flag is reduced to 0 or 1 before the comparison, so spectator must be exactly 0 or
// 1; another value counts nobody.
int nes_lobby_count_members(int spectator) {
    int n = 0;
    QnetLobbyMember m;
    for (int i = 0; i < qnet_lobby_member_count(); ++i)
        if (qnet_lobby_member_at(i, &m) && (m.spectator ? 1 : 0) == spectator) ++n;
    return n;
}

const char* nes_lobby_last_return_reason() { return lobby_return_reason; }
int nes_lobby_return_count() { return lobby_return_calls; }
