// Online mod transfer: the TURN credentials the lobby names, the direct
// link to one peer negotiated through "signal" messages, the signals held
// until the link exists, the host's serving of a package and the guest's
// receiving and installing of it. The agent and the mod hooks are tables,
// so a build (or a test) can supply its own.
#pragma once
#include <cstddef>
#include <cstdint>
#include "online/lobby/direct_link.h"
#include "online/lobby/lobby_json.h"
#include "online/lobby/lobby_transfer_state.h"

struct QnetModTransferHooks {
    int (*export_mod)(const char* id, const char* version, uint8_t** package, uint64_t* length, char sha256_hex[65],
                      char reason[192], void* user);
    void (*free_package)(uint8_t* package);
    int (*install)(const uint8_t* package, uint64_t length, const char* sha256_hex, char id_out[96],
                   char version_out[32], char reason[192], void* user);
    void* user;
};

// The direct-link agent's operations (this build's agent by default).
struct QnetDirectLinkOps {
    int (*create)(QnetDirectLink** out, const QnetDirectLinkConfig* config, QnetLinkSignalOut signal_out, void* user);
    void (*destroy)(QnetDirectLink** link);
    void (*poll)(QnetDirectLink* link);
    int (*state)(QnetDirectLink* link);
    int (*failed)(QnetDirectLink* link, char* reason, size_t capacity);
    int (*progress)(QnetDirectLink* link);
    int (*receive)(QnetDirectLink* link, uint8_t** buffer, uint64_t* length);
    void (*path)(QnetDirectLink* link, char* text, size_t capacity);
    int (*send)(QnetDirectLink* link, uint8_t* buffer, uint64_t length);
    int (*all_sent)(QnetDirectLink* link);
    void (*deliver)(QnetDirectLink* link, const QnetLinkSignal* signal);
};

// Null restores this build's agent.
void qnet_lobby_set_link_ops(const QnetDirectLinkOps* ops);

// "turn_credentials" from the server.
void qnet_lobby_on_turn_credentials(const QnetJson& message);
const QnetTurnCredentials* qnet_lobby_turn_credentials();

int qnet_lobby_open_link(const char* peer_player_id, int controlling);
void qnet_lobby_link_signal_out(const QnetLinkSignal* signal, void* user);
// Signal types 110, 111 and 121..126 with their sender.
void qnet_lobby_transfer_on_signal(int type, int flag, const char* text, const char* from);

// 0 asked, -1 refused, -2 another transfer runs.
int qnet_lobby_request_mod(const char* id, const char* version);
void qnet_lobby_serve_mod_request(const char* requester, const char* text);
void qnet_lobby_mod_transfer_step();
void qnet_lobby_cancel_mod_transfer();
void qnet_lobby_transfer_reset();
// Connection close: drops the link and clears every transfer field.
void qnet_lobby_transfer_close();
int qnet_lobby_transfer_state();
int qnet_lobby_transfer_message(char* out, size_t capacity);
const char* qnet_lobby_transfer_mod();
void qnet_lobby_set_transfer_hooks(decltype(QnetModTransferHooks::export_mod) export_mod,
                                   decltype(QnetModTransferHooks::free_package) free_package,
                                   decltype(QnetModTransferHooks::install) install, void* user);
QnetModTransfer* qnet_lobby_transfer();
