// The host-endpoint context's steps: the host's traversal and the guest's probe of the host.
#include "online/nat/host_endpoint.h"
#include "online/name_lookup.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Drives one context through repeated update calls. As host it opens a traversal, steps it and
// sends the endpoint it finds to the lobby; as guest it sends UDP probes to the host's endpoint
// and reports direct or fail. Each role first drops the other's object, so an update leaves at
// most one of traversal and probe. Waiting is done with time stamps in the context, so nothing
// moves on unless update keeps being called.
constexpr uint64_t kRetryOpenMs = 5000;
constexpr int kProbes = 6;
constexpr uint64_t kProbeSpacingMs = 400;
constexpr uint64_t kAfterDirectMs = 45000;
constexpr uint64_t kAfterFailMs = 20000;
constexpr const char kProbePrefix[] = "PLUMO_HOSTPROBE1 ";
constexpr const char kAckPrefix[] = "PLUMO_HOSTPROBE1_ACK ";

void drop_probe(QnetHostEndpoint* c) {
    if (c->probe) {
        qnet_udp_close(&c->probe->socket);
        free(c->probe);
        c->probe = nullptr;
    }
}

void drop_traversal(QnetHostEndpoint* c) {
    qnet_nat_traversal_free(c->traversal);
    c->traversal = nullptr;
}

void host_step(QnetHostEndpoint* c, const QnetHostEndpointRequest* r) {
    c->mode = 1;
    drop_probe(c);
    c->probe_active = 0;
    if (!c->traversal) {
        if (qnet_now_ms() < c->retry_ms) return;
        if (qnet_host_endpoint_open(c, r->local_port, r->stun_server, 1) != 0) {
            // The next attempt comes 5 seconds later; until then updates return early and info
            // keeps the message set below.
            c->retry_ms = qnet_now_ms() + kRetryOpenMs;
            memset(&c->info, 0, sizeof(c->info));
            snprintf(c->info.message, sizeof(c->info.message), "UDP port %u is in use; retrying.", r->local_port);
            return;
        }
    }
    QnetNatTraversal* t = c->traversal;
    qnet_host_endpoint_poll_socket(t);
    qnet_nat_step(t);
    c->info = t->info;
    // The endpoint is noted as published only after a successful send, so a failed send is
    // repeated on the next step and an unchanged endpoint is not sent again.
    if (c->info.done && c->info.endpoint[0] && strcmp(c->info.endpoint, c->published) != 0 && r->send) {
        char text[128];
        snprintf(text, sizeof(text), "{\"op\":\"set_host_endpoint\",\"host_endpoint\":\"%s\"}", c->info.endpoint);
        if (r->send(text, r->user) == 0) snprintf(c->published, sizeof(c->published), "%s", c->info.endpoint);
    }
}

bool start_probe(QnetHostEndpoint* c) {
    char host[64];
    uint16_t port = 0;
    if (qnet_parse_hostport(c->probe_target, host, sizeof(host), &port) != 0 || port == 0) return false;
    QnetHostProbe* p = static_cast<QnetHostProbe*>(calloc(1, sizeof(QnetHostProbe)));
    if (!p) return false;
    // calloc leaves 0 here, which can be a real descriptor on POSIX, and a start that fails
    // further on ends with drop_probe closing this field.
    p->socket = QNET_INVALID_SOCKET;
    c->probe = p;
    uint32_t nonce = 0;
    // A name is looked up off this thread; the retry after a failed start finds it.
    if (qnet_resolve_ipv4_async(host, port, &p->target) != 0) return false;
    p->socket = qnet_udp_open_port(0, nullptr);
    if (!qnet_socket_valid(p->socket) || qnet_random_bytes(&nonce, sizeof(nonce)) != 0) return false;
    p->probe_length = static_cast<size_t>(snprintf(p->probe, sizeof(p->probe), "%s%u", kProbePrefix, nonce));
    p->ack_length = static_cast<size_t>(snprintf(p->ack, sizeof(p->ack), "%s%u", kAckPrefix, nonce));
    p->allowed = kProbes;
    p->next_send_ms = 0;
    c->probe_active = 1;
    return true;
}

void report(QnetHostEndpoint* c, const QnetHostEndpointRequest* r, bool direct, uint64_t now) {
    // This frees the probe, so a caller's pointer to it is dead once report returns.
    drop_probe(c);
    c->probe_active = 0;
    const char* word = direct ? "direct" : "fail";
    char text[64];
    snprintf(text, sizeof(text), "{\"op\":\"path_report\",\"path\":\"%s\"}", word);
    if (r->send && r->send(text, r->user) == 0) {
        snprintf(c->verdict, sizeof(c->verdict), "%s", word);
        ++c->reports;
    }
    c->next_probe_ms = now + (direct ? kAfterDirectMs : kAfterFailMs);
}

void probe_step(QnetHostEndpoint* c, const QnetHostEndpointRequest* r) {
    uint64_t now = qnet_now_ms();
    c->mode = 2;
    drop_traversal(c);
    // Forgetting the published endpoint makes a later turn as host announce it again, even if it
    // is unchanged.
    c->published[0] = 0;
    const char* target = r->probe_target ? r->probe_target : "";
    if (!*target) {
        drop_probe(c);
        c->probe_active = 0;
        c->probe_target[0] = c->verdict[0] = 0;
        c->next_probe_ms = 0;
        return;
    }
    // Compares only the 63 characters the stored copy can hold; otherwise a longer target would
    // look new on every step and restart the probe.
    if (strncmp(target, c->probe_target, sizeof(c->probe_target) - 1) != 0) {
        drop_probe(c);
        c->probe_active = 0;
        c->verdict[0] = 0;
        snprintf(c->probe_target, sizeof(c->probe_target), "%s", target);
        c->next_probe_ms = 0;
    }
    if (QnetHostProbe* p = c->probe) {
        // Answers are read before the time is checked, so an ack that arrived after the last probe
        // still counts as direct.
        for (;;) {
            char d[256];
            QnetEndpoint from{};
            int would_block = 0;
            int n = qnet_udp_recvfrom(p->socket, d, sizeof(d), &from, &would_block);
            if (n < 0) break;
            if (static_cast<size_t>(n) == p->ack_length && memcmp(d, p->ack, p->ack_length) == 0) {
                report(c, r, true, now);
                return;
            }
        }
        if (now < p->next_send_ms) return;
        // Six probes go out at least 400 ms apart, at the earliest from 0 to 2000 ms; a step at
        // 2400 ms or later that has found no ack reports fail.
        if (p->sent >= p->allowed) {
            report(c, r, false, now);
            return;
        }
        qnet_udp_sendto(p->socket, p->probe, p->probe_length, &p->target);
        ++p->sent;
        p->next_send_ms = now + kProbeSpacingMs;
        return;
    }
    if (now < c->next_probe_ms) return;
    // A failed start can leave a half-built probe behind, so it is dropped here. The next try
    // waits 20 seconds, also when the name lookup was merely still running.
    if (!start_probe(c)) {
        drop_probe(c);
        c->probe_active = 0;
        c->next_probe_ms = now + kAfterFailMs;
    }
}

} // namespace

QnetHostEndpoint* qnet_host_endpoint_new() { return static_cast<QnetHostEndpoint*>(calloc(1, sizeof(QnetHostEndpoint))); }

void qnet_host_endpoint_free(QnetHostEndpoint* c) {
    if (!c) return;
    drop_traversal(c);
    drop_probe(c);
    free(c);
}

void qnet_host_endpoint_update(QnetHostEndpoint* c, const QnetHostEndpointRequest* r) {
    if (!c || !r) return;
    if (r->active && r->is_host) {
        host_step(c, r);
    } else if (r->active) {
        probe_step(c, r);
    } else {
        drop_traversal(c);
        drop_probe(c);
        c->probe_active = 0;
        c->mode = 0;
    }
}

void qnet_host_endpoint_stop(QnetHostEndpoint* c) {
    if (!c) return;
    qnet_nat_unmap(c);
    drop_probe(c);
    c->retry_ms = 0;
    c->mode = 0;
    memset(&c->info, 0, sizeof(c->info));
    c->published[0] = 0;
    c->probe_active = 0;
    // With the target emptied, the next guest update sees a new one and starts probing at once,
    // whatever next_probe_ms still holds.
    c->probe_target[0] = c->verdict[0] = 0;
    c->reports = 0;
}

// Unlike stop, this keeps mode, info, the published endpoint, the probe target and the verdict.
void qnet_host_endpoint_release(QnetHostEndpoint* c) {
    if (!c) return;
    drop_traversal(c);
    drop_probe(c);
    c->probe_active = 0;
}
