// What the online pages share besides the chat panel: asking the provider to
// connect and list rooms, turning its error codes into status texts, handing
// a started match to the host, the "Your display" choice, and centring an
// item in a table row.
#include "launcher/model.h"
#include "launcher/page_ops.h"
#include "launcher/pages/pages.h"
#include "launcher/pages/probe.h"
#include "launcher/pages/lobby/room_entry.h"
#include "launcher/pages/widgets.h"
#include "mods/page.h"
#include "online/netplay_ops.h"
#include "platform/log_text.h"
#include "ui/imgui_compat.h"
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// These texts have names because the status line doubles as state: besides the error table,
// qui_room_lines_upkeep and qui_rejoin_offered compare the line with them. Each has to stay one
// shared constant, or those checks stop matching.
constexpr const char* kGuestGone = "The other player's game stopped answering, so their seat is free again.";
constexpr const char* kRoomClosed = "The host closed the room.";
constexpr const char* kHostGone = "The host's game stopped answering, so the room is gone.";
constexpr const char* kSelfSilent =
    "This computer stopped answering for a while, so the host freed its seat. Join the room again to play.";

struct ErrorText {
    const char* code;
    const char* text;
};
// Codes whose text goes into the status line as it is. "name_rejected",
// "lobby_name_rejected" and "cooldown" act on their own.
constexpr ErrorText kErrorTexts[] = {
    {"password_invalid", "That password can't be used. Use a shorter one without control characters."},
    {"need_players", "Need two players before starting."},
    {"missing_endpoints", "Peer connection info missing \xE2\x80\x94 have guests rejoin, then retry Play."},
    {"relay_unavailable",
     "Lobby UDP SFU is unavailable. Fix INPUT_RELAY_* on the lobby server (online matches require it)."},
    {"host_slot_fixed", "Host stays in seat 1. Rearrange guests among the other seats."},
    {"not_host", "Only the host can start the match."},
    {"not_all_ready", "Lobby server is outdated (ready gate). Retry Play, or redeploy vintrel-net-server main."},
    {"connect_timeout_ice", "Online connection timed out. Allow the game through your firewall, then rejoin and retry."},
    {"connect_timeout_lan",
     "LAN connection timed out. Check the address, firewall, and that both players are still in the lobby."},
    {"peer_disconnected", "The other player stopped responding, so the match ended."},
    {"peer_left", "The other player left the match."},
    {"left_before_boot", "The other player left before the match began."},
    {"connect_timeout", "The other player's game did not connect in time, so the match did not start."},
    {"lan_guest_gone", kGuestGone},
    {"lan_host_gone", kHostGone},
    {"lan_room_closed", kRoomClosed},
    {"lan_kicked", "The host removed you from the room."},
    {"lan_self_silent", kSelfSilent},
    {"room_closed", kRoomClosed},
    {"room_kicked", "The host removed you from the room."},
    {"lan_rejoin_timeout", "The host did not take you back into the room in time, so you left it."},
    {"lan_rejoin_refused", "The host did not let you back into the room; someone else may have your seat."},
    {"lan_rejoin_failed", "Could not get back into the room: this computer could not open a network connection."},
    {"lan_two_seats_only", "LAN rooms have two seats, so this room has two. Host online for more players."},
    {"unsupported_session_variant", "The host chose a connection type this version cannot run."},
    {"mods_unsupported", "The host's room uses mods, and this version cannot run mods online."},
    {"host_spectates_unsupported", "This game cannot run a match with the host watching."},
    {"not_in_seat_table", "You are not in a seat of this match. Take a seat and ask the host to start again."},
    {"rom_hash", "The game image could not be read, so the match did not start."},
    {"transport_unavailable", "Online transport could not start. This build must include ICE/NAT traversal."},
    {"netplay_start_failed", "Netplay could not start. Check the log and retry."},
    {"disc_mismatch", "Disc dump does not match the host (TOC / tracks). Mount the same supported .cue dump."},
    {"version_mismatch", "Game version does not match the lobby."},
    {"game_mismatch", "This lobby is for a different game."},
    {"peer_needs_mods",
     "Cannot start yet: a player is missing mods this lobby uses. Open Mods to see who, or turn the mod off."},
    {"need_mods", "This lobby needs mods you do not have. Open Mods to see which, install them, then join again."},
    {"mod_offer_too_large", "Too many mods installed to announce to the lobby. Remove some and try again."},
    {"lobby_not_connected", "Not connected to the lobby server. Press Refresh to connect, then try again."},
};

// The size comes from the array type, so the text is cut to the real field and a plain pointer
// does not compile. The fixed "%s" keeps percent signs in the text from being read as a format.
template <size_t N>
void set_text(char (&field)[N], const char* text) {
    snprintf(field, N, "%s", text);
}

// The status text of a code: the table's, the cooldown text, or a general
// sentence (the code goes to the log, never to the screen).
void error_status(QuiModel* m, const VintrelNetplayOps* ops, const char* code) {
    char* status = m->net.status;
    const size_t size = sizeof m->net.status;
    if (strcmp(code, "cooldown") == 0) {
        // The provider's own reason is preferred; the fixed text stands in when the operation is
        // missing or gives nothing.
        const char* why = ops->automatch_error ? ops->automatch_error(ops->user) : nullptr;
        snprintf(status, size, "Matchmaking: %s", why && why[0] ? why : qui_text("Cooldown For Declining"));
        return;
    }
    // A match that ended with the machines apart (the host's reason text).
    unsigned tick = 0;
    // sscanf returns 1 only once the number itself has been read. "desync: the machines differ
    // from tick 1200" gives tick 1200; a desync code worded otherwise falls through to the prefix
    // test below the table.
    if (sscanf(code, "desync: the machines differ from tick %u", &tick) == 1) {
        // The translated text is itself the format here, so every translation has to keep exactly
        // one %u.
        snprintf(status, size, qui_text("The two games differed from tick %u, so the match was stopped."), tick);
        return;
    }
    for (const ErrorText& e : kErrorTexts)
        if (strcmp(code, e.code) == 0) {
            snprintf(status, size, "%s", qui_text(e.text));
            return;
        }
    // Compares only the first six characters, so any reason that follows the word is accepted. It
    // has to come after the tick test, which gives the more exact message.
    if (strncmp(code, "desync", 6) == 0) {
        snprintf(status, size, "%s", qui_text("The two games went out of step, so the match ended."));
        return;
    }
    fprintf(stderr, "netplay: error code %s\n", plat_log_string(code).c_str());
    snprintf(status, size, "%s", qui_text("Netplay stopped because of an error. The log has the details."));
}

}  // namespace

namespace {

// The status upkeep recognises this text by its first word, so a new wording has to keep
// "Connecting" at the start or change begins_with_connecting with it.
constexpr const char* kConnectingText = "Connecting to lobby server\xE2\x80\xA6";
constexpr const char* kUnreachableText = "Could not reach lobby server.";

// Ten is the length of "Connecting". Any status that starts with that word counts as a connection
// text and may be cleared or replaced by the upkeep, so other messages should not begin with it.
bool begins_with_connecting(const char* status) { return strncmp(status, "Connecting", 10) == 0; }

}  // namespace

// Moves the connection text on by comparing the status line with the provider's state, and leaves
// every other message alone. A missing is_connected or is_connecting counts as "no".
void qui_lobby_status_upkeep(QuiModel* m, const VintrelNetplayOps* ops) {
    if (!m || !ops) return;
    QuiNetplayUi& n = m->net;
    const bool connected = ops->is_connected && ops->is_connected(ops->user);
    const bool connecting = ops->is_connecting && ops->is_connecting(ops->user);
    // LAN and Direct IP play never waits on the lobby server, so its state
    // is not that page's status.
    const bool lobby_text = begins_with_connecting(n.status) || strcmp(n.status, qui_text(kUnreachableText)) == 0;
    // Clears the line as soon as the connection is up, or in LAN mode whatever the connection
    // does. It returns so that the failure text is not written straight afterwards.
    if (lobby_text && (connected || n.mode == 1)) {
        n.status[0] = 0;
        return;
    }
    // Neither connected nor connecting after a request means the attempt has ended without
    // success. Only the connecting text is replaced, so a more exact error that already took its
    // place is kept.
    if (!connected && !connecting && n.lobby_connect_requested && begins_with_connecting(n.status))
        set_text(n.status, qui_text(kUnreachableText));
}

// Serves the first visit to the page and can be called again later: it opens a connection only
// when there is none, but asks for the room list each time.
void qui_lobby_connect(QuiModel* m) {
    const VintrelNetplayOps* ops = m ? m->desc.netplay : nullptr;
    if (!ops) return;
    void* u = ops->user;
    // The name is handed over before connect, so the provider already has it when the connection
    // starts. An empty name is not sent.
    if (m->block.player_name[0] && ops->set_player_name) ops->set_player_name(u, m->block.player_name);
    const bool connected = ops->is_connected && ops->is_connected(u);
    const bool connecting = ops->is_connecting && ops->is_connecting(u);
    // A connection that is open or still being made is left as it is, so repeated calls do not
    // start a second one.
    if (!connected && !connecting && ops->connect) ops->connect(u);
    if (ops->refresh_rooms) ops->refresh_rooms(u);
    // Set even if the provider has no connect operation; otherwise qui_netplay_lobbies would come
    // back here on every frame.
    m->net.lobby_connect_requested = 1;
    // Asks again instead of using the value from above, because connect may have finished at once.
    // LAN mode does not wait for the lobby server, so it gets no such text.
    if (m->net.mode != 1 && !(ops->is_connected && ops->is_connected(u)))
        set_text(m->net.status, qui_text(kConnectingText));
}

// Takes the provider's pending error, turns it into a dialog or a status text, and then clears it
// so the next frame does not handle it again. An empty or null code means there is nothing to
// report.
void qui_netplay_error_poll(QuiModel* m, const VintrelNetplayOps* ops) {
    if (!m || !ops || !ops->last_error) return;
    const char* code = ops->last_error(ops->user);
    if (!code || !code[0]) return;
    QuiNetplayUi& n = m->net;
    if (strcmp(code, "name_rejected") == 0) {
        // The refused name is dropped, so qui_lobby_connect cannot send it again. Marking the
        // dialog as already shown keeps the page's automatic prompt from opening it a second time.
        m->block.player_name[0] = 0;
        n.name_dialog_auto_shown = 1;
        qui_player_name_dialog_open(m);  // empties name_error, so the text goes in after
        set_text(n.name_error, qui_text("That name can't be used. Please pick another one."));
    } else if (strcmp(code, "lobby_name_rejected") == 0) {
        set_text(n.host_name_error, qui_text("That lobby name can't be used. Please rename the lobby."));
        qui_host_dialog_open(m);
    } else {
        error_status(m, ops, code);
    }
    // Comes last because code points at text the provider owns, and the branches above still read
    // it.
    if (ops->clear_error) ops->clear_error(ops->user);
}

// Copies the provider's launch into the block that goes back to the host program, but only after
// the room's mods are ready. A missing operation, a refusal or a launch not marked valid leaves
// everything unchanged.
void qui_room_launch(QuiModel* m) {
    const VintrelNetplayOps* ops = m ? m->desc.netplay : nullptr;
    if (!ops || !ops->check_launch) return;
    VintrelNetplayLaunch launch;
    memset(&launch, 0, sizeof launch);
    if (!ops->check_launch(ops->user, &launch) || !launch.valid) return;
    const ModPageOps* mods = m->desc.mods_ops;
    // A result of 0 is the failure. A host program without mod operations skips this step and goes
    // on to the launch.
    if (mods && mods->prepare_online && mods->prepare_online(mods->context, m->game_path) == 0) {
        qui_mods_fail_status(m);
        // The reason is cut to what the status line holds after "Cannot start: ".
        const int room = (int)sizeof m->net.status - 15;
        snprintf(m->net.status, sizeof m->net.status, "Cannot start: %.*s", room,
                 m->mods_status[0] ? m->mods_status
                                   : qui_text("this lobby's mods could not be applied on this machine."));
        return;
    }
    // The launch is copied out before the provider is told to forget it.
    memcpy(&m->block.lobby_launch, &launch, sizeof launch);
    if (ops->clear_launch) ops->clear_launch(ops->user);
    m->net.status[0] = 0;
    // Set last, when lobby_launch is complete, so the action is never raised over a half-filled
    // block or on the failure path above.
    m->action = 1;
}

// Writes the choice straight into the block through the index reference. With one entry or none
// there is nothing to choose, so the box is not drawn.
void qui_netplay_view_combo(QuiModel* m) {
    if (!m || !m->desc.online_list || m->desc.online_list_count <= 1) return;
    const char* const* names = static_cast<const char* const*>(m->desc.online_list);
    // At most 16 entries are offered: a list of 20 shows the first 16.
    const int count = m->desc.online_list_count < 16 ? m->desc.online_list_count : 16;
    int& index = m->block.online_list_index;
    // Has to run before names[index] is read below. A stored choice from a longer list, or a
    // negative one, falls back to the first entry.
    if (index < 0 || index >= count) index = 0;
    ImGui::SetNextItemWidth(200);
    if (qui_combo_begin(qui_text("Your display##netplay_view"), qui_text(names[index]))) {
        for (int i = 0; i < count; i++) {
            // Two entries may carry the same name, and the index keeps their ids apart.
            ImGui::PushID(i);
            if (ImGui::Selectable(qui_text(names[i]), i == index)) index = i;
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    qui_probe("Your display##netplay_view");
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", qui_text("Only changes your view. Other players can use a different size."));
}

void qui_cursor_center_y(float row_height, float item_height) {
    // Half of the spare height goes above the item: a row of 26 and a line of 16 give 5. An item
    // taller than the row gives a negative value, and the cursor then stays where it is.
    const float pad = (row_height - item_height) * 0.5f;
    if (pad > 0) ImGui::SetCursorPosY(ImGui::GetCursorPosY() + pad);
}

namespace {

// Compares with the translated text, because that is what was written to the line. The match is on
// the whole text, so a message cut short by the field's size would not be recognised.
bool status_is(const QuiModel* m, const char* text) { return strcmp(m->net.status, qui_text(text)) == 0; }

// The address part of "ip:port" (the whole text when it has no port).
std::string address_of(const char* endpoint) {
    // Splits at the last colon, so "host:7777" gives "host".
    const char* colon = strrchr(endpoint, ':');
    return colon ? std::string(endpoint, (size_t)(colon - endpoint)) : std::string(endpoint);
}

// A LAN room of the host at address is listed.
bool host_lists_a_room(const VintrelNetplayOps* ops, const std::string& address) {
    const int count = ops->list_rooms ? ops->list_rooms(ops->user) : 0;
    for (int i = 0; i < count && ops->room_at; i++) {
        VintrelNetplayRoom room;
        memset(&room, 0, sizeof room);
        room.id[sizeof room.id - 1] = 0;
        // LAN room ids start with "lan:" and the address follows from the fifth character, hence
        // the + 4. For "lan:host:7777" the part compared is "host".
        if (ops->room_at(ops->user, i, &room) && strncmp(room.id, "lan:", 4) == 0 &&
            address_of(room.id + 4) == address)
            return true;
    }
    return false;
}

// Someone besides the first member (the host) sits in the room under a name.
bool guest_seated(const VintrelNetplayOps* ops) {
    const int count = ops->member_count && ops->member_at ? ops->member_count(ops->user) : 0;
    // Starts at 1 to pass over the host. A member without a display name does not count as seated.
    for (int i = 1; i < count; i++) {
        VintrelNetplayMember member;
        memset(&member, 0, sizeof member);
        if (ops->member_at(ops->user, i, &member) && member.display_name[0]) return true;
    }
    return false;
}

}  // namespace

// Takes down messages that are no longer true. The status line is the only record of what was
// announced, so the check starts from its text and does nothing when the line is empty.
void qui_room_lines_upkeep(QuiModel* m, const VintrelNetplayOps* ops) {
    if (!m || !ops || !m->net.status[0]) return;
    if (status_is(m, kGuestGone)) {
        // The seat is taken again, so the notice that it is free has to go.
        if (guest_seated(ops)) m->net.status[0] = 0;
    } else if ((status_is(m, kRoomClosed) || status_is(m, kHostGone)) && m->net.lan_room_address[0]) {
        // The message says the room is gone; once the same host lists a LAN room again it no
        // longer holds.
        if (host_lists_a_room(ops, address_of(m->net.lan_room_address))) m->net.status[0] = 0;
    }
}

// The offer stands only while the exact text is on the status line. Whatever overwrites or clears
// the line withdraws it, and choosing another room does so through room_select.
bool qui_rejoin_offered(const QuiModel* m) {
    return m && m->net.mode == 1 && m->net.lan_room_address[0] && status_is(m, kSelfSilent);
}

// Fills in the Join Direct fields from the last LAN room's address and submits them, so a rejoin
// takes the same path as a join typed by hand. "host:7800" becomes host "host" and port "7800";
// without a port, 7777 is used.
void qui_rejoin(QuiModel* m) {
    if (!qui_rejoin_offered(m)) return;
    QuiNetplayUi& n = m->net;
    const std::string address = address_of(n.lan_room_address);
    const char* colon = strrchr(n.lan_room_address, ':');
    snprintf(n.direct_host_ip, sizeof n.direct_host_ip, "%s", address.c_str());
    snprintf(n.direct_port, sizeof n.direct_port, "%s", colon ? colon + 1 : "7777");
    // Cleared before the submit, so a message that the join writes is not lost.
    n.status[0] = 0;
    qui_join_direct_submit(m);
}
