// Hosting a room: the footer's Host Lobby action, the Max Players rules,
// when Create Lobby is enabled, and what Create Lobby does.
#include "launcher/actions.h"
#include "launcher/model.h"
#include "launcher/page_ops.h"
#include "launcher/pages/pages.h"
#include "launcher/pages/signin/player_name_rules.h"
#include "launcher/pages/lobby/room_entry.h"
#include "online/netplay_ops.h"
#include <cstdio>
#include <cstring>

namespace {

// Outlives the launcher window, like the dialog's other choices.
char g_host_error[160];

int clampi(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// Besides an empty text, this refuses the two placeholders that can stand in the address field.
// The comparison is exact, so a changed placeholder wording has to be changed here too.
bool address_usable(const char* ip) {
    return ip[0] && strcmp(ip, "Unavailable") != 0 && strcmp(ip, "Detecting...") != 0;
}

// The port did not bind: the LAN or online wording with the port text.
void port_error(const QuiModel* m, bool lan_only) {
    // Either wording is used as the snprintf format and must hold one %s. The port shown is the
    // typed one, because preferred_port is not rewritten until a room has been created.
    const char* format = lan_only ? qui_text("Port %s is already in use. Choose a different port for this LAN lobby.")
                                  : qui_text("No free UDP port near %s. Try again.");
    snprintf(g_host_error, sizeof g_host_error, format, m->net.preferred_port);
}

}  // namespace

// Points at the shared buffer: never null, empty when there is no error, and changed by the next
// error or clear.
const char* qui_host_error() { return g_host_error; }

// Also called by the dialog each frame it is closed.
void qui_host_error_clear() { g_host_error[0] = 0; }

// The model's own reason is returned as it is, while the fallback goes through qui_text first. m
// must not be null.
const char* qui_netplay_not_ready_text(const QuiModel* m, const char* fallback) {
    return m->netplay_not_ready && m->netplay_not_ready[0] ? m->netplay_not_ready : qui_text(fallback);
}

// The highest seat number on offer, held within 2 to 8: max_players 0 gives 2, 4 gives 4, and 12
// gives 8.
int qui_host_seat_choices(const QuiModel* m) {
    const int f = m->max_players;
    return f < 2 ? 2 : f > 8 ? 8 : f;
}

// With max_players 4, a request for 6 becomes 4 and a request for 0 becomes 2.
int qui_host_seats_clamp(const QuiModel* m, int seats) {
    const int f = m->max_players;
    return clampi(seats, 2, clampi(f < 2 ? 2 : f, 2, 8));
}

// qui_host_create does not repeat these checks, so its callers must ask here first. The port text
// matters most: qui_endpoint_port turns an unusable one into 7777 without a word.
bool qui_host_can_create(const QuiModel* m) {
    return qui_port_text_valid(m->net.preferred_port) && address_usable(m->net.advertised_ip) &&
           qui_netplay_allowed(m);
}

void qui_host_dialog_open(QuiModel* m) {
    if (!m) return;
    QuiNetplayUi& n = m->net;
    if (!qui_netplay_allowed(m)) {
        snprintf(n.status, sizeof n.status, "%s",
                 qui_netplay_not_ready_text(m, "Mount the supported .cue dump before hosting."));
        return;
    }
    const char* handle = qui_signed_in_handle(m);
    // Hosting needs a name for the player; without one the name dialog opens in place of this one.
    if (!handle && !m->block.player_name[0]) {
        qui_player_name_dialog_open(m);
        return;
    }
    // Fixed when the dialog opens; the spectators row and qui_host_create read this copy, not the
    // mode.
    n.host_lan_only = n.mode == 1;
    if (!n.host_lan_only) qui_lobby_connect(m);
    qui_local_addresses_refresh(m);
    // A name left from before is kept. Otherwise the handle comes before the player name: "Sam"
    // gives "Sam's Lobby".
    if (!n.host_room_name[0])
        snprintf(n.host_room_name, sizeof n.host_room_name, "%.95s's Lobby", handle ? handle : m->block.player_name);
    // Only the password starts empty each time; the port and seats keep their values.
    n.host_password[0] = 0;
    n.host_dialog_open = 1;
}

// Returns true once the room exists and the model describes it. On a false result the dialog stays
// open, with the reason in host_name_error or g_host_error, except when the provider has no
// create_room, which leaves no message.
bool qui_host_create(QuiModel* m) {
    QuiNetplayUi& n = m->net;
    const VintrelNetplayOps* ops = m->desc.netplay;
    void* u = ops ? ops->user : nullptr;
    if (n.host_room_name[0] && ops && ops->chat_text_filtered && ops->chat_text_filtered(u, n.host_room_name)) {
        snprintf(n.host_name_error, sizeof n.host_name_error, "%s",
                 qui_text("That lobby name can't be used. Please rename the lobby."));
        return false;
    }
    if (!ops || !ops->create_room) return false;
    const bool lan_only = n.host_lan_only != 0;
    if (!lan_only) qui_lobby_connect(m);
    char endpoint[96];
    snprintf(endpoint, sizeof endpoint, "%s:%s", n.advertised_ip, n.preferred_port);
    const int port = qui_endpoint_port(endpoint);
    if (!lan_only) {
        // Online, a busy port may be replaced: if 7777 is taken and the probe returns 7780, the
        // endpoint is rewritten to end in ":7780". A LAN lobby gets the typed port or fails.
        const int free_port = qui_port_probe(port, 32);
        if (free_port < 0 || (free_port != port && qui_endpoint_set_port(endpoint, sizeof endpoint, free_port) != 0)) {
            port_error(m, false);
            return false;
        }
    } else if (!qui_port_free(port)) {
        port_error(m, true);
        return false;
    }
    const int seats = qui_host_seats_clamp(m, n.host_seats);
    n.host_seats = seats;
    // These optional settings go to the provider before create_room, so they are in place when the
    // room is made.
    if (ops->set_rollback) ops->set_rollback(u, n.rollback);
    if (ops->set_prediction) ops->set_prediction(u, n.prediction);
    if (ops->set_input_delay) ops->set_input_delay(u, n.input_delay);
    const char* name = n.host_room_name[0] ? n.host_room_name : "Netplay Lobby";
    const int rc = ops->create_room(u, name, endpoint, n.host_password, &m->block, lan_only ? 1 : 0, seats);
    // The probe above does not hold the port, so it can still be taken before create_room binds
    // it.
    if (rc == -4) {
        port_error(m, lan_only);
        return false;
    }
    if (rc != 0) {
        snprintf(g_host_error, sizeof g_host_error, "%s", qui_text("Could not create lobby."));
        return false;
    }
    endpoint[sizeof endpoint - 1] = 0;
    // The port is taken from the endpoint, since an online lobby may have moved: typed 7777
    // becomes 7780 in the field and in the saved settings.
    const char* colon = strrchr(endpoint, ':');
    if (colon) snprintf(n.preferred_port, sizeof n.preferred_port, "%s", colon + 1);
    snprintf(n.lan_room_address, sizeof n.lan_room_address, "%s", endpoint);
    snprintf(n.preferred_ip, sizeof n.preferred_ip, "%s", n.advertised_ip);
    qui_netplay_settings_save(m);
    n.room_seats = seats;
    g_host_error[0] = 0;
    const bool connected = ops->is_connected && ops->is_connected(u);
    // True for a LAN-only lobby, and also for an online one when the provider does not report a
    // connection.
    n.in_lan_room = !(!lan_only && connected);
    n.host_dialog_open = 0;
    return true;
}
