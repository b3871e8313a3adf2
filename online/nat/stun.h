// STUN Binding (IPv4 only): the request, the strict parser of a success
// response, and a blocking binding from a fresh socket that learns this
// machine's public address and port.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr uint16_t QNET_STUN_DEFAULT_PORT = 19302;
constexpr uint32_t QNET_STUN_COOKIE = 0x2112A442;
constexpr size_t QNET_STUN_REQUEST_BYTES = 20;

struct QnetStunConfig {
    char host[128]; // empty: the default public server
    uint16_t port;  // 0: 19302
    int32_t timeout_ms; // below 1: 750; at most 1000
};

void qnet_stun_config_default(QnetStunConfig* out);
// The 20-byte Binding request for a transaction id.
void qnet_stun_build_request(const uint8_t transaction[12], uint8_t out[QNET_STUN_REQUEST_BYTES]);
// 0 with the address (host order) and port; 1 for a well-formed success
// response to another transaction; -1 for anything else.
int qnet_stun_parse_response(const uint8_t* datagram, size_t length, const uint8_t transaction[12], uint32_t* address,
                             uint16_t* port);
// Blocking for at most the timeout. 0 with the mapped address and port;
// -1 bad output or bind text, -2 no address, -3 socket failure, -4 no
// answer, -5 no answer but a malformed one came, -6 no random bytes,
// -7 the socket could not be bound.
int qnet_stun_binding(const QnetStunConfig* config, const char* bind, uint32_t* address, uint16_t* port);
// The public address as a dotted quad; -1 when out is missing or too small.
int qnet_stun_public_ip(const QnetStunConfig* config, char* out, size_t capacity);
// Host of the default public STUN server (a build setting).
const char* qnet_stun_default_host();
// Replaces the default server's host (null restores the build setting).
void qnet_stun_set_default_host(const char* host);
