// This machine's IPv4 addresses ranked for showing and announcing (default
// route first, then private, shared, public, link-local, loopback), and the
// search for a free UDP port.
#pragma once
#include <cstddef>
#include <cstdint>

struct QnetLocalAddress {
    char address[16];
    char name[128];
};

struct QnetAdapterAddress {
    uint32_t address; // host order
    char name[128];
};

struct QnetAdapterList {
    QnetAdapterAddress* rows = nullptr;
    int count = 0;
    int capacity = 0;
};

void qnet_adapter_list_free(QnetAdapterList* list);
// 0 with the rows, -1 on failure (rows gathered so far stay the caller's).
int qnet_list_adapters(QnetAdapterList* list);
// 0 private, 1 shared 100.64/10, 2 public, 3 link-local, 4 loopback.
int qnet_address_class(uint32_t address);
// Sorts and de-duplicates rows in place; has_route says default_route is known.
// Writes at most capacity rows and returns the number of distinct addresses.
int qnet_local_address_rank(QnetAdapterAddress* rows, int count, int has_route, uint32_t default_route,
                            QnetLocalAddress* out, int capacity);
int qnet_local_address(QnetLocalAddress* out, int capacity);
