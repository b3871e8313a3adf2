// provider/: the netplay provider behind the launcher's table
// (online/netplay_ops.h): lifecycle, rooms of every kind, the room list,
// members and seats, match settings, launch records and the per-frame pump.
//
// The netplay provider's single state record (module-level, main thread
// only): the configuration copy, room-kind flags, the LAN room and its
// objects, preferences, the room list's caches and the once-only warnings,
// plus the internal steps the provider's files share.
#pragma once
#include <cstddef>
#include <cstdint>
#include "online/lan/lan_beacon.h"
#include "online/lan/lan_message.h"
#include "online/lan/lan_room.h"
#include "online/lobby/lobby_state.h"
#include "online/local_address.h"
#include "online/netplay_provider.h"
#include "online/provider/provider_slots.h"

constexpr int VINTREL_LAN_CHAT_LINES = 64;
constexpr int VINTREL_LOCAL_ADDRESSES = 16;
constexpr int VINTREL_DOWNLOAD_LIST = 16;
// A LAN room's host and guest ping each other this often; a side heard
// from for VINTREL_PEER_SILENT_MS is gone (its program closed or killed),
// and the host's PLAY refuses a guest already silent for
// VINTREL_START_SILENT_MS.
constexpr uint64_t VINTREL_PING_MS = 1000;
constexpr uint64_t VINTREL_PEER_SILENT_MS = 4000;
constexpr uint64_t VINTREL_START_SILENT_MS = 2500;
constexpr int VINTREL_JOIN_WAIT_MS = 2500;
// join_room's answer while a LAN / Direct IP host has not answered yet.
constexpr int VINTREL_JOIN_WAITING = 1;

struct VintrelDownloadEntry {
    char id[96];
    char version[32];
};

struct VintrelProviderState {
    VintrelNetplayConfig config;
    const VintrelNetplayModRuntimeOps* mods;
    int ready;
    char lobby_url[256];
    char secret_url[256];
    char error[64];

    // Room kinds and the LAN room.
    int lan_host;
    int lan_joined;
    int lan_linked;
    QnetLanRoom room;
    QnetLanHost* host;
    QnetLanGuest* guest;
    QnetLanDiscovery* sender;
    QnetLanBeacon last_beacon;
    char rejoin_target[64];
    // A LAN / Direct IP join waiting for the host's answer: its target (empty
    // when none), the guest once its request went out, and when it did.
    char join_target[64];
    QnetLanGuest* joining;
    uint64_t join_started_ms;
    char lan_password[64];
    char lan_bind[64];
    char room_address[64];
    // The room this host closed (or, as a guest, saw its host close): its
    // beacons, still heard for a while, are not listed until then.
    char closed_endpoint[64];
    uint64_t closed_until_ms;
    int round_trip;
    int swap_pending;
    int swap_result;
    uint32_t last_start_id;
    int launch_pending; // launch.valid mirrors it
    VintrelNetplayLaunch launch;
    int saw_start;
    int last_refused_id;
    int refused_once;
    uint64_t relisten_retry_ms;
    uint64_t rejoin_deadline_ms;
    int rejoining;
    int relisten_pending;
    QnetLobbyChat chat[VINTREL_LAN_CHAT_LINES];
    int chat_head;
    int chat_count;
    int chat_serial;

    // Room list and presence.
    int scope;
    QnetLanDiscovery* listener;
    int listener_tried;
    int list_debug_read;
    int list_debug;
    int list_debug_printed;
    int list_last[4];
    int list_stale;
    int list_scope_built;
    QnetLocalAddress addresses[VINTREL_LOCAL_ADDRESSES];
    int address_count;
    char public_address[16];

    // Match preferences.
    int pref_delay;
    int pref_prediction;
    int pref_rollback;
    int pref_force_relay;
    int pref_force_turn;
    int pref_variant;
    int last_seats;
    char published_set[1024];
    char host_set[512];
    VintrelDownloadEntry downloads[VINTREL_DOWNLOAD_LIST];
    int download_count;
    int download_next;

    // Pump bookkeeping.
    int fork_reported;
    uint64_t host_ping_due_ms;
    uint64_t guest_ping_due_ms;
    // When this process last tended its seat as a linked LAN guest (0: not
    // since the guest was made): a longer gap than the host waits means
    // this computer was the silent one.
    uint64_t guest_tended_ms;
    int warned_listener;
    int warned_sender;
    int warned_private;
    int beacon_failing;  // the last beacon due reached no network
    char registry_path[1024];
    int registry_resolved;

    // Texts handed out until the next pump.
    char player_name[64];
    char account_text[3][192];
};

VintrelProviderState* vintrel_netplay_state();
const char* vintrel_netplay_game();
const char* vintrel_netplay_version();
int vintrel_netplay_seat_limit(int seats);
int vintrel_netplay_clamp_delay(int frames);
int vintrel_netplay_clamp_prediction(int frames);
bool vintrel_netplay_lan_state();
void vintrel_netplay_fill_ops(VintrelNetplayOps* ops);

// Internal steps of the room list file.
int vintrel_netplay_registry_row(VintrelNetplayRoom* out);
// The LAN rows are built again on the next list call.
void vintrel_netplay_list_changed();
void vintrel_netplay_beacon_step();

// Pump steps of the rooms, seats, chat and match-settings files.
void vintrel_netplay_download_all_step();
void vintrel_netplay_republish_step();
void vintrel_netplay_match_host_mods();
void vintrel_netplay_lan_messages();
void vintrel_netplay_lan_host_duties();
void vintrel_netplay_lan_guest_duties();
// The LAN host frees the seat of a guest silent for limit_ms ("lan_guest_gone"); 1 when it did.
int vintrel_netplay_drop_silent_guest(uint64_t limit_ms);
void vintrel_netplay_room_refresh();
void vintrel_netplay_lan_destroy();
void vintrel_netplay_lan_end();
// Drains a linked guest's datagrams (until none waits or the read budget,
// QNET_LAN_READ_BUDGET, is spent): a start launches, an end leaves the room;
// 1 when either happened.
int vintrel_netplay_guest_reads();
// Writes the LAN room to the registry file; 1 when it was written.
int vintrel_netplay_lan_publish();
// Launch records: the LAN record (START sent, objects handed to the session)
// and the LAN rematch steps run by every refresh.
void vintrel_netplay_lan_launch(const QnetLanRoom* room);
void vintrel_netplay_relisten_step();
void vintrel_netplay_rejoin_start();
void vintrel_netplay_rejoin_poll();
int vintrel_netplay_installed_mods(QnetModEntry* out, int max, void* user);
void vintrel_netplay_build_caps(QnetMatchCaps* caps, void* argument);
