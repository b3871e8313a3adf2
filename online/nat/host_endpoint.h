// nat/: making a hosted game port reachable and checking it: the
// host-endpoint context, UPnP over a small HTTP client, NAT-PMP, STUN, and
// the release of router mappings.
//
// The host-endpoint context: while hosting it holds the game port open,
// asks the router to forward it (UPnP, then NAT-PMP), falls back to STUN
// from the game port, answers reachability probes and publishes the
// endpoint to the lobby; on a guest it probes the host's endpoint and
// reports whether the direct path works.
#pragma once
#include <cstddef>
#include <cstdint>
#include "online/nat/http_request.h"
#include "platform/net.h"

constexpr uint16_t QNET_HOST_FIRST_PORT = 7777;
constexpr int QNET_HOST_PORT_TRIES = 32;
constexpr uint16_t QNET_NATPMP_PORT = 5351;

struct QnetHostEndpointRequest {
    int32_t active;
    int32_t is_host;
    uint16_t local_port;
    const char* probe_target;
    const char* stun_server; // null: the default
    int (*send)(const char* text, void* user);
    void* user;
};

struct QnetHostEndpointInfo {
    int32_t done;
    char endpoint[64];
    char method[12];
    char status[32];
    char message[200];
    uint16_t local_port;
    int32_t acks_sent;
};

enum QnetNatState { QNET_NAT_SSDP, QNET_NAT_DESCRIPTION, QNET_NAT_ADD_MAPPING, QNET_NAT_EXTERNAL_IP,
                    QNET_NAT_PMP_ADDRESS, QNET_NAT_PMP_MAPPING, QNET_NAT_STUN, QNET_NAT_DONE };

struct QnetNatTraversal {
    QnetSocket game_socket;
    QnetSocket ssdp_socket;
    QnetSocket natpmp_socket;
    QnetHttpRequest http;
    char description_url[512];
    char control_url[512];
    char service_type[96];
    char local_address[48];
    uint16_t upnp_mapped_port;
    int32_t state;
    uint64_t deadline_ms;
    int32_t router_allowed;
    char stun_server[128];
    QnetEndpoint stun_endpoint;
    int32_t stun_resolved; // stun_endpoint holds the server's address
    uint8_t stun_transaction[12];
    int32_t stun_sent;
    uint64_t stun_next_ms;
    char gateway[48];
    QnetEndpoint gateway_endpoint;
    char external_address[48];
    uint16_t mapped_port;
    int32_t natpmp_mapped;
    QnetHostEndpointInfo info;
};

struct QnetHostProbe {
    QnetSocket socket;
    QnetEndpoint target;
    char probe[48];
    size_t probe_length;
    char ack[52];
    size_t ack_length;
    int32_t sent;
    int32_t allowed;
    uint64_t next_send_ms;
};

struct QnetHostEndpoint {
    QnetNatTraversal* traversal;
    QnetHostProbe* probe;
    uint64_t retry_ms;
    uint64_t next_probe_ms;
    int32_t mode; // 0 off, 1 host, 2 probe
    QnetHostEndpointInfo info;
    char published[64];
    int32_t probe_active;
    char probe_target[64];
    char verdict[8];
    int32_t reports;
};

QnetHostEndpoint* qnet_host_endpoint_new();
void qnet_host_endpoint_free(QnetHostEndpoint* context);
void qnet_host_endpoint_update(QnetHostEndpoint* context, const QnetHostEndpointRequest* request);
void qnet_host_endpoint_stop(QnetHostEndpoint* context);
void qnet_host_endpoint_release(QnetHostEndpoint* context);
// 0; -1 no context or no memory; -2 no game port could be bound.
int qnet_host_endpoint_open(QnetHostEndpoint* context, uint16_t port, const char* stun_server, int router_allowed);
QnetSocket qnet_udp_open_port(uint16_t port, int* bound);

// Traversal steps (nat_traversal.cpp).
void qnet_nat_step(QnetNatTraversal* t);
void qnet_host_endpoint_poll_socket(QnetNatTraversal* t);
void qnet_nat_unmap(QnetHostEndpoint* context);
void qnet_nat_traversal_free(QnetNatTraversal* t);
