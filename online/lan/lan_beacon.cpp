// LAN room beacons: the private-endpoint rule, the announcement text, sending and the heard rooms.
#include "online/lan/lan_beacon.h"
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include "online/text_clean.h"

// Turns a room description into a line-based text datagram and back, and carries it over a UDP
// socket opened either to listen or to send. A sender is given its room with qnet_lan_beacon_set,
// after which qnet_lan_beacon_send is called repeatedly and paces itself. A listener is polled;
// each datagram that parses goes into the slot table that qnet_lan_beacon_count and
// qnet_lan_beacon_at read. Setting, formatting and parsing all put the endpoint through this
// check, which wants a dotted IPv4 address in a private range, with a port.
bool qnet_lan_private_endpoint_ok(const char* endpoint) {
    if (!endpoint) return false;
    const char* colon = strchr(endpoint, ':');
    size_t len = strlen(endpoint);
    if (!colon || colon == endpoint || colon == endpoint + len - 1) return false;
    unsigned a, b, c, d;
    int port;
    char extra;
    if (sscanf(endpoint, "%u.%u.%u.%u:%d%c", &a, &b, &c, &d, &port, &extra) != 5) return false;
    if (a > 255 || b > 255 || c > 255 || d > 255 || port < 1 || port > 65535) return false;
    return a == 10 || (a == 172 && b >= 16 && b <= 31) || (a == 192 && b == 168);
}

// A text field cut to its width and cleaned (line breaks become spaces,
// other control characters go), as written and as read.
static void put_field(char* dst, size_t size, const char* src) { qnet_text_clean(dst, size, src); }

// Returns the text length without its terminator, or -1. The fields are cleaned first because the
// parser knows them by line position, and a line break inside a room name would shift what
// follows.
int qnet_lan_beacon_format(const QnetLanBeacon* b, char* out, int capacity) {
    if (!out || capacity < 32 || !b || !b->room_id[0] || !qnet_lan_private_endpoint_ok(b->endpoint)) return -1;
    char id[40], game[64], version[32], name[64];
    put_field(id, sizeof(id), b->room_id);
    put_field(game, sizeof(game), b->game);
    put_field(version, sizeof(version), b->version);
    put_field(name, sizeof(name), b->room_name);
    // An id made only of control characters passes the first check but cleans to nothing, and the
    // parser refuses an empty id.
    if (!id[0]) return -1;
    int n = snprintf(out, static_cast<size_t>(capacity),
                     "QNETBC1\nANNOUNCE\n%s\n%s\n%s\n%s\n%s\npw=%d players=%d max=%d started=%d\n", id, b->endpoint,
                     game, version, name, b->has_password ? 1 : 0, b->players, b->max_players, b->started ? 1 : 0);
    // snprintf returns the length it wanted, so n equal to capacity already means the last
    // character was cut. A cut beacon is emptied, not sent short.
    if (n < 0 || n >= capacity) {
        out[0] = 0;
        return -1;
    }
    return n;
}

// Returns 1 for a usable beacon, else 0. out is left alone until the header, id and endpoint lines
// pass.
int qnet_lan_beacon_parse(const char* text, QnetLanBeacon* out) {
    if (!text || !out) return 0;
    char buf[512];
    snprintf(buf, sizeof(buf), "%s", text);
    const char* line[8] = {};
    int count = 0;
    char* p = buf;
    // Empty lines are kept, since a blank game or version must still hold its place. Reading stops
    // after eight lines.
    while (*p && count < 8) {
        char* nl = strchr(p, '\n');
        char* next = nl ? nl + 1 : p + strlen(p);
        if (nl) *nl = 0;
        size_t n = strlen(p);
        while (n && (p[n - 1] == '\r' || p[n - 1] == '\n')) p[--n] = 0;
        line[count++] = p;
        p = next;
    }
    if (count < 4 || strcmp(line[0], "QNETBC1") != 0 || strcmp(line[1], "ANNOUNCE") != 0 || !line[2][0] ||
        !qnet_lan_private_endpoint_ok(line[3]))
        return 0;
    memset(out, 0, sizeof(*out));
    put_field(out->room_id, sizeof(out->room_id), line[2]);
    if (!out->room_id[0]) return 0;
    snprintf(out->endpoint, sizeof(out->endpoint), "%s", line[3]);
    put_field(out->game, sizeof(out->game), line[4]);
    put_field(out->version, sizeof(out->version), line[5]);
    put_field(out->room_name, sizeof(out->room_name), line[6]);
    int pw, players, max, started;
    // Unless all four numbers are read, the flags and counts keep the zeros from the memset.
    if (line[7] && sscanf(line[7], "pw=%d players=%d max=%d started=%d", &pw, &players, &max, &started) == 4) {
        out->has_password = pw ? 1 : 0;
        out->players = players;
        out->max_players = max;
        out->started = started ? 1 : 0;
    }
    return 1;
}

// Opens either kind of discovery; *out is written only on success. A listener binds the beacon
// port, while a sender binds port 0 and keeps the beacon port in d->port as its destination.
static int open_discovery(QnetLanDiscovery** out, uint16_t port, int mode) {
    if (!out) return -1;
    qnet_net_startup();
    QnetSocket s = qnet_udp_socket();
    if (!qnet_socket_valid(s)) return -1;
    QnetEndpoint ep{};
    ep.sin_family = AF_INET;
    ep.sin_port = htons(mode == 0 ? (port ? port : QNET_LAN_BEACON_PORT) : 0);
    // Address reuse is requested for listeners only, and before the bind, where it has to be set
    // to take effect.
    bool ok = (mode == 1 || qnet_udp_set_reuseaddr(s, 1) == 0) && qnet_udp_set_broadcast(s, 1) == 0 &&
              qnet_udp_set_nonblocking(s) == 0 && qnet_udp_bind(s, &ep) == 0;
    // A failed socket step and a failed allocation both leave d null, so one branch closes the
    // socket for either.
    auto* d = ok ? new (std::nothrow) QnetLanDiscovery{} : nullptr;
    if (!d) {
        qnet_udp_close(&s);
        return -1;
    }
    d->socket = s;
    d->port = port ? port : QNET_LAN_BEACON_PORT;
    d->mode = mode;
    *out = d;
    return 0;
}

int qnet_lan_beacon_listen(QnetLanDiscovery** out, uint16_t port) { return open_discovery(out, port, 0); }
int qnet_lan_beacon_open_sender(QnetLanDiscovery** out, uint16_t port) { return open_discovery(out, port, 1); }

int qnet_lan_beacon_set(QnetLanDiscovery* s, const QnetLanBeacon* beacon) {
    if (!s || s->mode != 1) return -1;
    // An unusable beacon also clears the current announcement, so the sender goes quiet instead of
    // advertising the previous room.
    if (!beacon || !beacon->room_id[0] || !qnet_lan_private_endpoint_ok(beacon->endpoint)) {
        memset(&s->announced, 0, sizeof(s->announced));
        return -1;
    }
    s->announced = *beacon;
    // Zero makes the new announcement due at the next send call.
    s->next_send_ms = 0;
    return 0;
}

uint32_t qnet_lan_link_broadcast(uint32_t address, uint32_t netmask, uint32_t reported) {
    if (reported != 0 && reported != address) return reported == INADDR_BROADCAST ? 0 : reported;
    // An address added without a broadcast address reports itself in its
    // place; sent there, a beacon stays on this machine and reaches one of
    // its listeners. The subnet's last address is the link's broadcast.
    if (~netmask < 2) return 0;  // a /31 or /32 has no broadcast address
    uint32_t subnet = address | ~netmask;
    return subnet == INADDR_BROADCAST ? 0 : subnet;
}

// A missing address reads as 0, which qnet_lan_link_broadcast takes as none reported.
static uint32_t host_order(const sockaddr* a) {
    return a ? ntohl(reinterpret_cast<const sockaddr_in*>(a)->sin_addr.s_addr) : 0;
}

// To the limited broadcast address (which needs a default route) and to the
// broadcast address of every IPv4 interface that is up (which does not: two
// machines on a cable, a LAN of fixed addresses). 0 when any send went out.
static int send_everywhere(QnetLanDiscovery* s, const char* text, int n) {
    int sent = 0, error = 0;
    auto send_to = [&](uint32_t address) {
        QnetEndpoint to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(s->port);
        to.sin_addr.s_addr = htonl(address);
        if (qnet_udp_sendto(s->socket, text, static_cast<size_t>(n), &to) == n) ++sent;
        else error = errno;
    };
    send_to(INADDR_BROADCAST);
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) == 0) {
        for (ifaddrs* i = list; i; i = i->ifa_next) {
            if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET || !(i->ifa_flags & IFF_UP) ||
                (i->ifa_flags & IFF_LOOPBACK) || !(i->ifa_flags & IFF_BROADCAST))
                continue;
            uint32_t address = qnet_lan_link_broadcast(host_order(i->ifa_addr), host_order(i->ifa_netmask),
                                                       host_order(i->ifa_broadaddr));
            if (address != 0) send_to(address);
        }
        freeifaddrs(list);
    }
    s->last_error = sent ? 0 : error;
    return sent ? 0 : -1;
}

// Can be called as often as the caller likes: 0 covers nothing announced, not yet due and sent.
int qnet_lan_beacon_send(QnetLanDiscovery* s) {
    if (!s || s->mode != 1 || !qnet_socket_valid(s->socket)) return -1;
    if (!s->announced.room_id[0] || !s->announced.endpoint[0]) return 0;
    uint64_t now = qnet_now_ms();
    if (s->next_send_ms != 0 && now < s->next_send_ms) return 0;
    char text[512];
    int n = qnet_lan_beacon_format(&s->announced, text, sizeof(text));
    if (n < 0) return -1;
    // Once a second whether or not it reached anyone.
    s->next_send_ms = now + 1000;
    return send_everywhere(s, text, n);
}

void qnet_lan_beacon_store(QnetLanDiscovery* d, const QnetLanBeacon* b, uint64_t now) {
    int empty = -1, oldest = -1;
    for (int i = 0; i < QNET_LAN_BEACON_SLOTS; ++i) {
        // The scan continues past an empty slot, so a room already listed is matched first and
        // never takes a second slot.
        if (!d->slots[i].room_id[0]) {
            if (empty < 0) empty = i;
            continue;
        }
        if (strcmp(d->slots[i].room_id, b->room_id) == 0) {
            d->slots[i] = *b;
            d->heard_ms[i] = now;
            return;
        }
        if (oldest < 0 || d->heard_ms[i] < d->heard_ms[oldest]) oldest = i;
    }
    // With no empty slot every slot was compared, so oldest is a valid index. If it was heard at
    // 10000, a new room is dropped at 11999 and takes the slot at 12000.
    if (empty < 0 && now - d->heard_ms[oldest] < QNET_LAN_BEACON_KEEP_MS) {
        ++d->dropped;
        return;
    }
    int slot = empty >= 0 ? empty : oldest;
    d->slots[slot] = *b;
    d->heard_ms[slot] = now;
    if (d->inserts < QNET_LAN_BEACON_SLOTS) d->inserts++;
}

// Reads what is waiting, up to 1024 datagrams so that steady traffic cannot hold the caller here.
// The result counts beacons that parsed, including ones the full table dropped.
int qnet_lan_beacon_poll(QnetLanDiscovery* d) {
    if (!d || d->mode != 0 || !qnet_socket_valid(d->socket)) return 0;
    int accepted = 0;
    for (int i = 0; i < 1024; ++i) {
        char buf[512];
        int would_block = 0;
        // One byte is held back for the terminator written below.
        int n = qnet_udp_recvfrom(d->socket, buf, sizeof(buf) - 1, nullptr, &would_block);
        if (n < 0) break;
        buf[n] = 0;
        QnetLanBeacon b;
        if (!qnet_lan_beacon_parse(buf, &b)) continue;
        qnet_lan_beacon_store(d, &b, qnet_now_ms());
        ++accepted;
    }
    return accepted;
}

// Expired rooms are not erased; they are just passed over until heard again or replaced.
static bool live(const QnetLanDiscovery* d, int i, uint64_t now) {
    return d->slots[i].room_id[0] && now - d->heard_ms[i] <= QNET_LAN_BEACON_LIVE_MS;
}

int qnet_lan_beacon_count(const QnetLanDiscovery* d) {
    if (!d) return 0;
    uint64_t now = qnet_now_ms();
    int n = 0;
    for (int i = 0; i < QNET_LAN_BEACON_SLOTS; ++i) n += live(d, i, now) ? 1 : 0;
    return n;
}

// index counts live rooms, not slots: with slots 0 and 2 live, index 1 gives slot 2. The time is
// read afresh on each call, so a room included in an earlier count may have expired, and 0 must be
// handled.
int qnet_lan_beacon_at(const QnetLanDiscovery* d, int index, QnetLanBeacon* out) {
    if (!d || index < 0) return 0;
    uint64_t now = qnet_now_ms();
    for (int i = 0; i < QNET_LAN_BEACON_SLOTS; ++i) {
        if (!live(d, i, now)) continue;
        if (index-- == 0) {
            if (out) *out = d->slots[i];
            return 1;
        }
    }
    return 0;
}

// Serves both modes. The caller's pointer is cleared, so a second call does nothing.
void qnet_lan_close(QnetLanDiscovery** d) {
    if (!d || !*d) return;
    qnet_udp_close(&(*d)->socket);
    delete *d;
    *d = nullptr;
}
