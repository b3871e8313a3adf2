// Session configuration of online play: the record with its defaults and
// environment overrides, the launch record a lobby match leaves behind, the
// live session state and the start of a session with its refusal reasons.
#include <SDL.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include "engine/session.h"
#include "host/netplay_internal.h"
#include "host/netplay_state.h"
#include "netplay/identity.h"
#include "netplay/log_text.h"
#include "netplay/session.h"
#include "platform/net.h"

// The rollback binding and the session callbacks hold pointers into this record, so it is reset in
// place and never moved.
NesNetState nes_net;

namespace {

// Choices made before or outside a session. They live apart from nes_net because nes_netplay_start
// clears that record and would lose them.
struct Outside {
    NesNetSessionConfig launch;
    bool has_launch;
    bool guest;
    int input_override = -1;
    int profile_seats;
    int spectators_unqualified;
};

Outside g_out;

// Overrides a field only when the variable starts with a number; unset, empty or other text keeps
// the earlier value. Base 0 also takes prefixes, so "0x10" is 16 and "010" is 8.
void env_int(const char* name, int32_t* field) {
    const char* v = getenv(name);
    if (!v || !*v) return;
    char* end = nullptr;
    long n = strtol(v, &end, 0);
    if (end != v) *field = static_cast<int32_t>(n);
}

void env_uint(const char* name, uint32_t* field) {
    const char* v = getenv(name);
    if (!v || !*v) return;
    char* end = nullptr;
    unsigned long n = strtoul(v, &end, 0);
    if (end != v) *field = static_cast<uint32_t>(n);
}

void env_text(const char* name, char* field, size_t size) {
    const char* v = getenv(name);
    if (v && *v) snprintf(field, size, "%s", v);
}

int clampi(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// A session id a stranger cannot guess: from the random source, the clock
// only when that fails.
uint32_t draw_session_id() {
    uint32_t id = 0;
    if (qnet_random_bytes(&id, sizeof id) != 0)
        id = static_cast<uint32_t>(qnet_now_ms() * 0x9E3779B1u) ^ static_cast<uint32_t>(getpid());
    // Zero stands for "no id" in the configuration, so a drawn zero becomes 1.
    return id ? id : 1;
}

void empty_callback(void*) {}

void local_sample(uint32_t tick, QnetInputRow* out, void* user);

// A refused start also undoes what the session keys may have applied.
int refuse(const char* reason, int code) {
    cyc_session_notify_keys();
    nes_net_refuse(reason);
    return code;
}

// The bound tick hook: records the tick and keeps the rows for the gate.
int bound_tick_hook(uint32_t tick, const uint16_t* rows, int count, int replay);
void empty_resim_hook(int) {}
// Reached through op_return_to_lobby when the engine refuses the match; the reason becomes both
// the exit and the refusal reason.
const char* describe_refusal(const char* reason) {
    fprintf(stderr, "nes_netplay: match refused (%s) — returning to the lobby\n", reason ? reason : "?");
    nes_net_set_exit(reason ? reason : "refused");
    return reason;
}

// A peer's text must equal ours written now; a differing text is never adopted.
int modset_check(const char* host_text, char* reason, int size) {
    char own[512];
    int n = cyc_session_write(own, sizeof own);
    // The length test matters: a text that filled the buffer may be cut short, so it must not
    // count as equal. Returning 0 means agreement, 1 a refusal with its reason.
    if (n > 0 && n < static_cast<int>(sizeof own) && host_text && strcmp(own, host_text) == 0) return 0;
    snprintf(reason, static_cast<size_t>(size), "session configuration differs from the host's");
    return 1;
}

int modset_adopt(const char*, char* out, int size) {
    snprintf(out, static_cast<size_t>(size), "session configurations are applied at launch, not adopted");
    return 1;
}

} // namespace

void nes_net_refuse(const char* reason) { snprintf(nes_net.refusal, sizeof nes_net.refusal, "%s", reason ? reason : ""); }

void nes_net_clear_state() {
    char reason[96];
    // Set aside because the memset below wipes the whole record, and nes_netplay_refusal_reason
    // must still answer afterwards.
    memcpy(reason, nes_net.refusal, sizeof reason);
    // The record owns the boot blob, so it is freed before its pointer is wiped. The session
    // pointer is wiped without being closed, so nes_net_teardown has to come first.
    free(nes_net.boot_blob);
    memset(&nes_net, 0, sizeof nes_net);
    memcpy(nes_net.refusal, reason, sizeof reason);
    // Zero would mean that SRAM sync is off; -1 leaves the question undecided.
    nes_net.sram_sync = -1;
}

void nes_net_set_exit(const char* reason) {
    // The first reason wins, so errors that follow from the first one cannot hide the cause.
    if (nes_net.exit_flag) return;
    nes_net.exit_flag = true;
    snprintf(nes_net.exit_reason, sizeof nes_net.exit_reason, "%s", reason);
    nes_net_refuse(reason);
}

void nes_netplay_config_defaults(NesNetSessionConfig* cfg) {
    // Fields not set below stay zero, which makes slot 0, the host, and a non-spectator the
    // default.
    memset(cfg, 0, sizeof *cfg);
    cfg->slots = 2;
    cfg->delay = 2;
    cfg->rollback = 1;
    cfg->session_id = 0; // none: a host draws one, a guest must be given the host's
    snprintf(cfg->bind, sizeof cfg->bind, "0.0.0.0:7777");
}

void nes_netplay_config_from_env(NesNetSessionConfig* cfg) {
    env_int("NES_NETPLAY", &cfg->enabled);
    env_int("NES_NET_SLOT", &cfg->slot);
    env_int("NES_NET_SLOTS", &cfg->slots);
    env_uint("NES_NET_OCCUPIED", &cfg->occupied);
    env_int("NES_NET_SPECTATOR", &cfg->spectator);
    env_int("NES_NET_SPECTATOR_SLOT", &cfg->spectator_slot);
    env_int("NES_NET_INPUT_PLAYER", &cfg->input_player);
    env_int("NES_NET_DELAY", &cfg->delay);
    env_int("NES_NET_PREDICTION", &cfg->prediction);
    if (const char* m = getenv("NES_NET_MODE")) {
        // An unknown word leaves the mode as the defaults or the launch record set it; the
        // transport below is handled the same way.
        if (!strcmp(m, "rollback") || !strcmp(m, "rb")) cfg->rollback = 1;
        else if (!strcmp(m, "delay")) cfg->rollback = 0;
    }
    env_uint("NES_NET_SESSION_ID", &cfg->session_id);
    env_text("NES_NET_BIND", cfg->bind, sizeof cfg->bind);
    env_text("NES_NET_PEER", cfg->peer, sizeof cfg->peer);
    if (const char* t = getenv("NES_NET_TRANSPORT")) {
        if (!strcmp(t, "ice") || !strcmp(t, "ICE")) cfg->transport = 1;
        else if (!strcmp(t, "lan") || !strcmp(t, "LAN")) cfg->transport = 2;
    }
    env_int("NES_NET_RELAY", &cfg->relay);
    const char* text = getenv("NES_NET_SESSION_CONFIG");
    // The environment carries the session text in its one-line form; it is turned back into text
    // here.
    if (text && *text) cyc_session_line_to_text(text, cfg->session_config, sizeof cfg->session_config);
}

// Builds the configuration in layers: the launch record or the defaults first, then the
// environment on top, so a variable wins over a lobby's choice.
void nes_netplay_configure(NesNetSessionConfig* out) {
    if (g_out.has_launch) {
        *out = g_out.launch;
        // A launch record serves one match; the next call starts from the defaults unless a new
        // record is set.
        g_out.has_launch = false;
    } else {
        nes_netplay_config_defaults(out);
    }
    nes_netplay_config_from_env(out);
    // Decided after the environment was read, since it can change the slot and the spectator flag.
    g_out.guest = out->enabled && (out->spectator || out->slot != 0);
}

void nes_netplay_set_launch_config(const NesNetSessionConfig* cfg) {
    if (cfg) g_out.launch = *cfg;
    else memset(&g_out.launch, 0, sizeof g_out.launch);
    // Null withdraws a record that has not been used yet.
    g_out.has_launch = cfg != nullptr;
}

bool nes_netplay_has_launch_config() { return g_out.has_launch; }
bool nes_netplay_is_guest() { return g_out.guest; }
bool nes_netplay_active() { return nes_net.active && nes_net.session; }
int nes_netplay_local_slot() { return nes_netplay_active() ? static_cast<int>(nes_net.local_seat) : -1; }
int nes_netplay_input_player() { return nes_netplay_active() ? nes_net.input_player : 0; }

void nes_netplay_set_input_player(int port) {
    if (port >= 0) {
        // A player cannot be chosen once a tick above 0 has been published, because the match is
        // already running with the earlier choice.
        if (nes_net.active && nes_net.published_tick > 0) return;
        // Ports 0 to 3 are valid; 4 and above count as no choice, the same as a negative port.
        if (port > 3) port = -1;
    } else {
        port = -1;
    }
    g_out.input_override = port;
    // Withdrawing the override does not touch a running session, which keeps its current input
    // player.
    if (nes_net.active && port >= 0) nes_net.input_player = port;
}

void nes_netplay_set_spectators_unqualified(int flag) { g_out.spectators_unqualified = flag; }
void nes_netplay_set_profile_seats(int count) { g_out.profile_seats = count; }
int nes_net_profile_seats() { return g_out.profile_seats; }
int nes_net_spectators_unqualified() { return g_out.spectators_unqualified; }
int nes_net_input_override() { return g_out.input_override; }

const char* nes_netplay_refusal_reason() { return nes_net.refusal; }

// Prepares what nes_netplay_start relies on: the session keys must be registered before a session
// text can be applied, and the ROM must be hashed before its fingerprint is used as identity.
// Returns 0 when online play is off, a negative code on refusal.
int nes_netplay_begin(const NesNetSessionConfig* cfg, const char* rom_path) {
    nes_net.tick_published = false;
    nes_net_gate_reset();
    if (!cfg || !cfg->enabled) return 0;
    nes_netplay_register_session_hooks();
    if (!nes_rom_hash_file(rom_path)) return refuse("rom_hash", -1);
    nes_netplay_state_invalidate();
    return nes_netplay_start(cfg);
}

int nes_netplay_start(const NesNetSessionConfig* cfg) {
    // 1-3: config, scripted input, the old session.
    if (!cfg || !cfg->enabled) return -1;
    const char* script = getenv("NES_NET_TEST_INPUT");
    // Cleared even when no script is set, so input from an earlier start cannot carry over.
    nes_netplay_script_clear();
    if (script && *script && !nes_netplay_script_load(script)) return refuse("test_input_invalid", -1);
    // The old session must be torn down while nes_net still points to it; the clear that follows
    // forgets it.
    nes_net_teardown();
    nes_net_clear_state();
    // The clear keeps the refusal reason, so it is emptied here and a later reason belongs to this
    // start.
    nes_net_refuse("");

    // 4-5: seats and transport.
    int seats = cfg->slots < 2 ? 2 : cfg->slots;
    // Counts below 2 were raised to 2 above, so only 3 or more is refused.
    if (seats > 2) {
        fprintf(stderr, "nes_netplay: %d seats requested but this build routes %d — refusing to start\n", seats, 2);
        return refuse("seats_unsupported", -1);
    }
    if (cfg->transport == 1) {
        fprintf(stderr, "nes_netplay: ICE transport requested, but this build carries LAN / lobby-relay UDP only — "
                        "refusing rather than falling back\n");
        return refuse("ice_not_built", -4);
    }

    // 6: reference of the session text.
    char text[512];
    snprintf(text, sizeof text, "%s", cfg->session_config);
    if (strncmp(text, "sha256:", 7) == 0) {
        // A reference is the 7-character prefix plus 43 more characters. The text is emptied
        // afterwards, so a host falls back to its own effective configuration and must match the
        // reference with that.
        if (strlen(text) != 50) return refuse("session_reference_invalid", -6);
        snprintf(nes_net.reference, sizeof nes_net.reference, "%s", text);
        text[0] = 0;
    } else if (text[0]) {
        nes_session_reference(text, nes_net.reference);
    }

    // 7: the host applies its text and keeps the effective one.
    bool host = !cfg->spectator && cfg->slot == 0;
    if (host) {
        if (!text[0]) {
            // The buffer holds 512 bytes with the terminator, so 511 is the longest text that fits
            // whole.
            int n = cyc_session_write_effective(text, sizeof text);
            if (n < 1 || n > 511) return refuse("session_config_size", -6);
        }
        char message[160];
        if (!cyc_session_apply(text, message, sizeof message)) {
            char shown[sizeof message];
            qnet_log_text(shown, sizeof shown, message);
            fprintf(stderr, "nes_netplay: cannot apply session: %s\n", shown);
            return refuse("session_config_refused", -6);
        }
        // Written back after the apply, so the kept text describes what is in force and not merely
        // what was asked for.
        int n = cyc_session_write(nes_net.session_text, sizeof nes_net.session_text);
        if (n < 1 || n > 511) return refuse("session_config_size", -6);
        if (nes_net.reference[0]) {
            char ref[64];
            nes_session_reference(nes_net.session_text, ref);
            // The applied configuration must give the same reference as the requested one. A
            // difference means some value did not come through unchanged, and the start is
            // refused.
            if (strcmp(ref, nes_net.reference) != 0) return refuse("session_reference_changed", -6);
        }
    }

    // 8: the game profile's seat count.
    uint32_t all = (1u << seats) - 1;
    // A profile count of 0 sets no restriction, and an occupied mask of 0 passes as not given.
    if (g_out.profile_seats && (seats != g_out.profile_seats || (cfg->occupied && cfg->occupied != all)))
        return refuse("profile_player_count", -6);

    // 9: the peer session's configuration.
    QnetSessionConfig sc;
    memset(&sc, 0, sizeof sc);
    sc.seats = static_cast<uint8_t>(seats);
    if (cfg->spectator) {
        // The relay slot must lie behind the player seats and fit in eight bits: with two seats, 2
        // to 255.
        if (cfg->spectator_slot < seats || cfg->spectator_slot > 255) {
            fprintf(stderr, "nes_netplay: spectator without a usable relay slot (%d, seats=%d) — refusing to start\n",
                    cfg->spectator_slot, seats);
            return refuse("spectator_slot", -1);
        }
        if (!cfg->relay) {
            fprintf(stderr, "nes_netplay: spectating needs the lobby server's UDP input relay — refusing to start\n");
            return refuse("spectator_needs_relay", -5);
        }
        // A spectator gets the first number past the players, 2 with two seats, so it never holds
        // a player's seat.
        sc.local_seat = static_cast<uint8_t>(seats);
        sc.observer_seat = static_cast<uint8_t>(cfg->spectator_slot);
    } else {
        // An out-of-range slot is moved to the nearest seat: slot 5 of two seats becomes 1.
        sc.local_seat = static_cast<uint8_t>(clampi(cfg->slot, 0, seats - 1));
        sc.observer_seat = 0;
    }
    sc.input_delay = static_cast<uint8_t>(clampi(cfg->delay, 0, 20));
    sc.input_redundancy = 3;
    sc.session_id = cfg->session_id;
    // A guest must stop here, because an id drawn below would not be the host's.
    if (!sc.session_id && !host) {
        fprintf(stderr, "nes_netplay: a guest needs the host's session id (NES_NET_SESSION_ID) — refusing to start\n");
        return refuse("session_id_missing", -1);
    }
    if (!sc.session_id) sc.session_id = draw_session_id();
    sc.session_tag = 0x514E4554u;
    sc.occupied_mask = cfg->occupied;
    QnetSessionCallbacks cb;
    memset(&cb, 0, sizeof cb);
    cb.sample_local = local_sample;
    cb.reserved = empty_callback;
    cb.user = &nes_net;

    // 10: session and transport.
    QnetSession* s = qnet_session_create(&sc, &cb);
    if (!s) return refuse("session_create", -2);
    nes_net.relay = cfg->relay;
    if (qnet_session_connect(s, cfg->bind, cfg->peer) != 0) {
        // nes_net does not hold the session yet, so it has to be destroyed here or it would leak.
        qnet_session_destroy(s);
        return refuse("transport_start", -3);
    }

    // 11-13: live state, SRAM sync, lockstep knob.
    nes_net.session = s;
    // From here on nes_net refers to the session, so a later failure must also clear this pointer
    // and the active flag.
    nes_net.seats = seats;
    nes_net.active = true;
    nes_net.local_seat = sc.local_seat;
    nes_net.spectator = cfg->spectator ? 1 : 0;
    // A player chosen through nes_netplay_set_input_player wins over the configuration; -1 means
    // none was chosen.
    nes_net.input_player = g_out.input_override >= 0 ? g_out.input_override : cfg->input_player;
    nes_net.delay = sc.input_delay;
    // Zero is kept as it is; other values are brought into 2 to 32, so 1 becomes 2 and 40 becomes
    // 32.
    nes_net.prediction = cfg->prediction == 0 ? 0 : clampi(cfg->prediction, 2, 32);
    nes_net.rollback = cfg->rollback;
    nes_net.occupied = cfg->occupied;
    nes_net.session_id = sc.session_id;
    nes_net.start_ms = SDL_GetTicks();
    nes_net.sram_sync = -1;
    if (const char* v = getenv("NES_NET_SRAM_SYNC")) {
        char* end = nullptr;
        long n = strtol(v, &end, 0);
        // Any nonzero number turns the sync on, "0" turns it off, and text without a number leaves
        // it undecided.
        if (*v && end != v) nes_net.sram_sync = n ? 1 : 0;
    }
    // Set before the engine starts, under the same NES_RB prefix the engine is given. Rollback
    // writes an empty value so that a "1" from an earlier lockstep match does not stay behind.
    setenv("NES_RB_LOCKSTEP", cfg->rollback ? "" : "1", 1);

    // 14: binding, identity, session-text agreement, engine.
    NesRbBinding b;
    memset(&b, 0, sizeof b);
    // The binding points at the fields of nes_net, which must therefore be filled in before the
    // engine starts.
    b.session = &nes_net.session;
    b.local_seat = &nes_net.local_seat;
    b.seats = &nes_net.seats;
    b.delay = &nes_net.delay;
    b.prediction = &nes_net.prediction;
    b.occupied = cfg->occupied;
    b.force_turn = cfg->force_turn;
    b.tick_hook = bound_tick_hook;
    b.resim_hook = empty_resim_hook;
    b.describe = describe_refusal;
    // Binding, identity and session text all come before nes_netplay_rb_start, which refuses to
    // run without a binding.
    nes_netplay_rb_bind(&b);
    nes_netplay_set_identity(nes_build_fingerprint(), nes_rom_fingerprint());
    // A guest has no session text until the boot blob brings the host's; it
    // takes part in the agreement with its own text written now.
    char own_text[512] = "";
    const char* modset = nes_net.session_text;
    if (!modset[0]) {
        int n = cyc_session_write(own_text, sizeof own_text);
        // A text that failed or did not fit is replaced by an empty one, so a cut text is never
        // offered for the agreement.
        if (n < 1 || n >= static_cast<int>(sizeof own_text)) own_text[0] = 0;
        modset = own_text;
    }
    nes_netplay_set_modset(modset, modset_check, modset_adopt);
    if (!nes_netplay_rb_start()) {
        fprintf(stderr, "nes_netplay: rollback driver failed to start — refusing the session (there is no other "
                        "admit path)\n");
        // Undoes the steps above in reverse: the binding goes before the session it points to,
        // then nes_net forgets the session.
        nes_netplay_rb_bind(nullptr);
        qnet_session_destroy(s);
        nes_net.session = nullptr;
        nes_net.active = false;
        return refuse("driver_start", -7);
    }
    // The limit is applied to the engine, so this has to wait until the start has succeeded.
    nes_net_apply_match_limit();

    // 15: the started line.
    char line[512];
    cyc_session_text_to_line(nes_net.session_text, line, sizeof line);
    fprintf(stderr,
            "nes_netplay: started transport=%s slot=%d slots=%d spectator=%d session=%u delay=%u prediction=%d "
            "mode=%s bind=%s peer=%s identity=%s rom=%.16s session_config=\"%s\"\n",
            nes_net.relay ? "relay" : "lan", static_cast<int>(nes_net.local_seat), seats, nes_net.spectator,
            nes_net.session_id, static_cast<unsigned>(nes_net.delay), nes_net.prediction,
            nes_net.rollback ? "rollback" : "lockstep", cfg->bind, cfg->peer[0] ? cfg->peer : "(hub)",
            nes_build_version(), nes_rom_sha256_hex(), line);
    return 0;
}

namespace {

// Called from op_publish for each tick. It leaves the tick number and the flag that
// nes_netplay_after_frame uses to grade the frame, then passes the rows on to the gate.
int bound_tick_hook(uint32_t tick, const uint16_t* rows, int count, int replay) {
    nes_net.published_tick = tick;
    nes_net.tick_published = true;
    nes_netplay_tick_hook(rows, count, replay);
    return 1;
}

// Adapts the session callback to the gate's sampler; user is the address of nes_net given at
// session creation.
void local_sample(uint32_t tick, QnetInputRow* out, void* user) { nes_netplay_local_sample(tick, out, user); }

} // namespace
