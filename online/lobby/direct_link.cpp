// This build's direct-link agent: creation fails and every other call reports an idle, empty link.
#include "online/lobby/direct_link.h"
#include <cstdio>
#include <cstdlib>

// Lets a caller run the same link handling when no link exists: no function here looks inside a
// link, so the null pointer left by a failed creation can be passed to all of them.
int qnet_direct_link_create(QnetDirectLink** out, const QnetDirectLinkConfig*, QnetLinkSignalOut, void*) {
    if (out) *out = nullptr;
    return -1;
}

void qnet_direct_link_destroy(QnetDirectLink** link) {
    if (link) *link = nullptr;
}

void qnet_direct_link_poll(QnetDirectLink*) {}
int qnet_direct_link_state(QnetDirectLink*) { return 0; }

const char* qnet_direct_link_state_name(int state) {
    static const char* names[] = {"idle", "gathering", "connecting", "connected", "completed", "failed"};
    return state >= 0 && state <= 5 ? names[state] : "unknown";
}

int qnet_direct_link_failed(QnetDirectLink*, char*, size_t) { return 0; }
int qnet_direct_link_progress(QnetDirectLink*) { return -1; }
// Returns 0 without writing buffer or length, so the caller must not read either after this
// result.
int qnet_direct_link_receive(QnetDirectLink*, uint8_t**, uint64_t*) { return 0; }

void qnet_direct_link_path(QnetDirectLink*, char* text, size_t capacity) {
    if (text && capacity) snprintf(text, capacity, "none");
}

// Frees the buffer even though the send fails, so a caller that frees or retries it after -1 would
// touch released memory.
int qnet_direct_link_send(QnetDirectLink*, uint8_t* buffer, uint64_t) {
    free(buffer);
    return -1;
}

int qnet_direct_link_all_sent(QnetDirectLink*) { return 1; }
void qnet_direct_link_deliver(QnetDirectLink*, const QnetLinkSignal*) {}
