// This machine's adapters and IPv4 addresses, classed and ranked for showing and announcing.
#include "online/local_address.h"
#include <algorithm>
#include <tuple>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include "platform/net.h"
#include "platform/net_local.h"

#ifndef QNET_ROUTE_PROBE_ADDRESS
// Gathers the machine's adapter addresses into a growing list, ranks them and writes the distinct
// ones out as text. The platform's adapter listing fills the list through a callback, the ranking
// then reorders it in place, and the list is freed on success and failure alike. The address the
// platform gives for the route to this probe address goes first; without one, the class and then
// the number decide the order.
#define QNET_ROUTE_PROBE_ADDRESS "192.0.2.1"
#endif

void qnet_adapter_list_free(QnetAdapterList* list) {
    if (!list) return;
    free(list->rows);
    list->rows = nullptr;
    list->count = list->capacity = 0;
}

static int adapter_list_push(QnetAdapterList* list, uint32_t address, const char* name) {
    if (list->count == list->capacity) {
        int cap = list->capacity ? list->capacity * 2 : 16;
        void* grown = realloc(list->rows, sizeof(QnetAdapterAddress) * static_cast<size_t>(cap));
        if (!grown) return -1;
        list->rows = static_cast<QnetAdapterAddress*>(grown);
        list->capacity = cap;
    }
    QnetAdapterAddress* row = &list->rows[list->count++];
    row->address = address;
    snprintf(row->name, sizeof(row->name), "%s", name ? name : "");
    return 0;
}

struct AdapterCollect {
    QnetAdapterList* list;
    int failed;
};

static void collect_adapter(uint32_t address, const char* name, void* user) {
    auto* c = static_cast<AdapterCollect*>(user);
    // The callback returns nothing and so cannot stop the listing; after one failed push it
    // ignores the remaining adapters and the flag turns the whole call into -1.
    if (!c->failed && adapter_list_push(c->list, address, name && *name ? name : "Unnamed interface") != 0)
        c->failed = 1;
}

int qnet_list_adapters(QnetAdapterList* list) {
    if (!list) return -1;
    AdapterCollect c{list, 0};
    if (qnet_platform_ipv4_adapters(collect_adapter, &c) != 0) return -1;
    return c.failed ? -1 : 0;
}

int qnet_address_class(uint32_t a) {
    // The shifts leave just the network bits. For 172 with a second octet of 16 to 31, a >> 20 is
    // 2753; an octet of 32 gives 2754 and ends up as public.
    if ((a >> 24) == 10 || (a >> 20) == ((172u << 4) | 1) || (a >> 16) == ((192u << 8) | 168)) return 0;
    if ((a >> 22) == ((100u << 2) | 1)) return 1;
    if ((a >> 16) == ((169u << 8) | 254)) return 3;
    if ((a >> 24) == 127) return 4;
    return 2;
}

int qnet_local_address_rank(QnetAdapterAddress* rows, int count, int has_route, uint32_t default_route,
                            QnetLocalAddress* out, int capacity) {
    if (!rows || count <= 0) return 0;
    // A first octet of 0, or of 224 and above (multicast and reserved), is no usable host address.
    // Rows from end onward hold leftovers after this and must not be read.
    QnetAdapterAddress* end = std::remove_if(rows, rows + count, [](const QnetAdapterAddress& r) {
        uint32_t first = r.address >> 24;
        return first == 0 || first >= 224;
    });
    auto key = [&](const QnetAdapterAddress& r) {
        int not_route = has_route && r.address == default_route ? 0 : 1;
        return std::make_tuple(not_route, qnet_address_class(r.address), r.address);
    };
    std::sort(rows, end, [&](const QnetAdapterAddress& a, const QnetAdapterAddress& b) {
        auto ka = key(a), kb = key(b);
        if (ka != kb) return ka < kb;
        return strcmp(a.name, b.name) < 0;
    });
    int distinct = 0;
    for (QnetAdapterAddress* r = rows; r != end; ++r) {
        // Equal addresses are neighbours after the sort, so a look at the row before is enough.
        // The name that sorts first is the one kept.
        if (r != rows && r->address == (r - 1)->address) continue;
        if (out && distinct < capacity) {
            QnetLocalAddress* o = &out[distinct];
            snprintf(o->address, sizeof(o->address), "%u.%u.%u.%u", r->address >> 24, (r->address >> 16) & 255,
                     (r->address >> 8) & 255, r->address & 255);
            snprintf(o->name, sizeof(o->name), "%s", r->name[0] ? r->name : "Unnamed interface");
        }
        // Counting goes on past capacity, so the caller can tell that its array was too small.
        ++distinct;
    }
    return distinct;
}

int qnet_local_address(QnetLocalAddress* out, int capacity) {
    if (!out && capacity != 0) return -1;
    QnetAdapterList list;
    if (qnet_list_adapters(&list) != 0) {
        qnet_adapter_list_free(&list);
        return -1;
    }
    uint32_t route = 0;
    int has_route = qnet_platform_route_address(QNET_ROUTE_PROBE_ADDRESS, &route) == 0;
    int n = qnet_local_address_rank(list.rows, list.count, has_route, route, out, capacity);
    qnet_adapter_list_free(&list);
    return n;
}
