// Automatch: queue types ("rulesets"), queueing with the ROM fingerprint,
// the found-match answer, the server's automatch messages and errors, and
// the UDP latency probe. Its state outlives the connection.
#pragma once
#include <cstdint>
#include "online/lobby/lobby_json.h"
#include "online/lobby/lobby_state.h"
#include "platform/net.h"

struct QnetLobbyRuleset {
    char id[48];
    char label[64];
    char caps_summary[96];
    QnetMatchCaps caps;
    char game_version[32];
};

struct QnetAutomatchOffer {
    char opponent[64];
    char opponent_country[8];
    char ruleset_id[48];
    char label[64];
    int est_rtt_ms;
    int accept_secs;
};

struct QnetAutomatchState {
    int rulesets_received;
    int rulesets_requested;
    int ruleset_count;
    QnetLobbyRuleset rulesets[8];
    int state; // 0 idle, 1 queued, 2 found, 3 accepted, 4 failed
    char ticket[40];
    int queued_secs;
    int pool;
    char error[160];
    QnetAutomatchOffer offer;
    uint64_t accept_deadline_ms;
    char probe_host[128];
    int probe_port;
    uint32_t probe_magic;
    int probe_type;
    uint32_t probe_nonce;
    uint64_t probe_sent_ms;
    int32_t probe_resolving; // the probe host's name is being looked up
    QnetSocket probe_socket;
    QnetEndpoint probe_endpoint;
    int rtt_estimate;
    int rtt_reported;
    int outstanding;
    char disc_fp[65];
};

QnetAutomatchState* qnet_lobby_automatch();
int qnet_lobby_request_rulesets();
int qnet_lobby_rulesets_available();
int qnet_lobby_ruleset_count();
int qnet_lobby_ruleset_at(int i, QnetLobbyRuleset* out);
int qnet_lobby_automatch_queue(const char* ruleset_id, int mods_enabled, const char* exemptions);
int qnet_lobby_automatch_accept(int accept);
int qnet_lobby_automatch_cancel();
int qnet_lobby_automatch_state();
const char* qnet_lobby_automatch_error();
int qnet_lobby_automatch_pool();
int qnet_lobby_automatch_queued_secs();
int qnet_lobby_automatch_offer(QnetAutomatchOffer* out);
void qnet_lobby_automatch_fail(const char* text);
void qnet_lobby_set_disc_fp(const char* text);
void qnet_lobby_automatch_idle();
int qnet_lobby_probe_send();
// Pump step: reads the probe's answer or gives up after 2 s.
void qnet_lobby_probe_poll();
// Server messages of automatch; true when the op was one of them.
bool qnet_lobby_automatch_on_message(const char* op, const QnetJson& msg);
// A server "error": true when it ended the automatch.
bool qnet_lobby_automatch_on_error(const char* code, const QnetJson& msg);
