// The local room registry: one hosted room in a small text file that a
// second instance on the same machine lists and joins without datagrams.
// Every write replaces the file whole (temporary file, then rename).
#pragma once
#include "online/lan/lan_message.h"
#include "platform/net.h"

int qnet_lan_registry_read(const char* path, const char* game, const char* version, QnetLanRoom* out);
int qnet_lan_registry_write(const char* path, const QnetLanRoom* room);
int qnet_lan_registry_publish(const char* path, const QnetLanRoom* room);
int qnet_lan_registry_join(const char* path, const char* game, const char* version, const char* password,
                           const char* name, QnetLanRoom* out);
int qnet_lan_registry_clear(const char* path, int remove);
void qnet_lan_registry_set_started(const char* path, int started);
// The file is shared on one machine only, so its room's host holds the
// endpoint's UDP port here; a port anyone may bind means the host is gone
// (its program ended without removing the file) and the room is not real.
bool qnet_lan_registry_host_present(const QnetLanRoom* room);
