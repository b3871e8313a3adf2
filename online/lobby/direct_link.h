// The direct-link agent of this build: peer-to-peer links for mod
// transfer are not available, so creation fails and every other
// operation reports an idle, empty link.
#pragma once
#include <cstddef>
#include <cstdint>

struct QnetDirectLinkConfig {
    const char* stun_host;
    uint16_t stun_port;
    const char* turn_host;
    uint16_t turn_port;
    const char* turn_user;
    const char* turn_password;
    void* reserved_ptr;
    uint16_t reserved_port;
    uint8_t controlling;
    uint8_t reserved;
};

struct QnetLinkSignal {
    int kind;
    uint8_t flag;
    char text[2051];
};

struct QnetDirectLink;
typedef void (*QnetLinkSignalOut)(const QnetLinkSignal* signal, void* user);

int qnet_direct_link_create(QnetDirectLink** out, const QnetDirectLinkConfig* config, QnetLinkSignalOut signal_out,
                            void* user);
void qnet_direct_link_destroy(QnetDirectLink** link);
void qnet_direct_link_poll(QnetDirectLink* link);
int qnet_direct_link_state(QnetDirectLink* link);
const char* qnet_direct_link_state_name(int state);
int qnet_direct_link_failed(QnetDirectLink* link, char* reason, size_t capacity);
int qnet_direct_link_progress(QnetDirectLink* link);
int qnet_direct_link_receive(QnetDirectLink* link, uint8_t** buffer, uint64_t* length);
void qnet_direct_link_path(QnetDirectLink* link, char* text, size_t capacity);
// Takes ownership of buffer (malloc'd) in every case.
int qnet_direct_link_send(QnetDirectLink* link, uint8_t* buffer, uint64_t length);
int qnet_direct_link_all_sent(QnetDirectLink* link);
void qnet_direct_link_deliver(QnetDirectLink* link, const QnetLinkSignal* signal);
