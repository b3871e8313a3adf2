// This machine's IPv4 addresses as the provider lists them, from which the
// Host Lobby dialog advertises one.
#include "launcher/model.h"
#include "launcher/pages/pages.h"
#include "online/netplay_ops.h"
#include <cstdio>
#include <cstring>

namespace {

// Compares the address text alone, so an address reported by two adapters is kept once, under the
// first adapter's name.
bool listed(const QuiNetplayUi& n, const char* address) {
    for (int i = 0; i < n.local_address_count; ++i)
        if (!strcmp(n.local_addresses[i].address, address)) return true;
    return false;
}

// Does not check for space; the caller has to leave a free row. The refresh adds at most one row
// per pass of a loop bounded by the capacity, and its fallback runs only on an empty list.
void append(QuiNetplayUi& n, const char* address, const char* adapter) {
    VintrelNetplayAddressRow& row = n.local_addresses[n.local_address_count++];
    memset(&row, 0, sizeof(row));
    snprintf(row.address, sizeof(row.address), "%.63s", address);
    snprintf(row.adapter, sizeof(row.adapter), "%.63s", adapter);
}

}  // namespace

void qui_local_addresses_refresh(QuiModel* m) {
    if (!m) return;
    QuiNetplayUi& n = m->net;
    const VintrelNetplayOps* ops = m->desc.netplay;
    const int capacity = (int)(sizeof(n.local_addresses) / sizeof(n.local_addresses[0]));
    n.local_address_count = 0;
    if (ops && ops->local_address_at) {
        for (int i = 0; i < capacity; ++i) {
            VintrelNetplayAddressRow row;
            memset(&row, 0, sizeof(row));
            // The first refusal ends the list.
            if (!ops->local_address_at(ops->user, i, &row)) break;
            row.address[sizeof(row.address) - 1] = 0;
            row.adapter[sizeof(row.adapter) - 1] = 0;
            // Blank and repeated addresses are passed over without ending the loop.
            if (!row.address[0] || listed(n, row.address)) continue;
            append(n, row.address, row.adapter);
        }
    }
    // Asks for the single LAN address only if the list came out empty.
    if (n.local_address_count == 0 && ops && ops->lan_address) {
        char lan[64] = {};
        ops->lan_address(ops->user, lan, sizeof(lan));
        lan[sizeof(lan) - 1] = 0;
        if (lan[0]) append(n, lan, "Local network");
    }
    if (n.local_address_count == 0) {
        // preferred_ip is left alone, so the choice returns when a later refresh finds that
        // address again.
        snprintf(n.advertised_ip, sizeof(n.advertised_ip), "%s", "Unavailable");
        return;
    }
    // The chosen address wins, then the one advertised so far, and the first row if neither is
    // listed. want points into the fields written below, so the comparison has to finish first.
    const char* want = n.preferred_ip[0] ? n.preferred_ip : n.advertised_ip;
    const VintrelNetplayAddressRow* chosen = &n.local_addresses[0];
    for (int i = 0; i < n.local_address_count; ++i)
        if (!strcmp(n.local_addresses[i].address, want)) chosen = &n.local_addresses[i];
    char address[64];
    snprintf(address, sizeof(address), "%s", chosen->address);
    snprintf(n.advertised_ip, sizeof(n.advertised_ip), "%s", address);
    snprintf(n.preferred_ip, sizeof(n.preferred_ip), "%s", address);
}
