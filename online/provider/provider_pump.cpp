// The provider's per-frame pump: sign-in secret and resume, the lobby
// client, mod republishing and matching, the fork report, LAN discovery
// and the LAN room duties, then auto-ready.
#include <cstdio>
#include <cstring>
#include "online/account/account.h"
#include "online/lobby/lobby.h"
#include "online/provider/provider_state.h"

// Each step called from the pump reads the shared state record and returns early when there is
// nothing to do, so the pump can run them each frame. Three fields stop repeats: secret_url names
// the lobby whose secret was loaded, fork_reported limits fork reports to one try per connection,
// and listener_tried limits the LAN listener to one bind attempt. The secret is loaded before the
// account resumes, and the account's handle becomes the display name before the lobby client is
// pumped. LAN messages, duties and the room refresh follow, and auto-ready comes last.
static void secret_step() {
    VintrelProviderState* p = vintrel_netplay_state();
    const char* url = vintrel_netplay_lobby_url(nullptr);
    if (url && *url && strcmp(url, p->secret_url) != 0) {
        char path[512];
        if (p->config.path_join && p->config.path_join(p->config.user, "netplay_secret", path, sizeof(path)))
            qnet_account_set_secret_path(path);
        snprintf(p->secret_url, sizeof(p->secret_url), "%s", url);
        qnet_account_load_secret(url);
    }
}

static void account_step() {
    qnet_account_auto_resume();
    if (qnet_account_status() != 2) return;
    char handle[64];
    qnet_account_handle(handle, sizeof(handle));
    const char* shown = qnet_lobby_display_name();
    // The name is set only when it differs, so a settled handle causes no call each frame; an
    // empty handle leaves the current name alone.
    if (handle[0] && strcmp(handle, shown ? shown : "") != 0) qnet_lobby_set_display_name(handle);
}

// The runtime's exemption text as one line: newlines become ';', no trailing ';'.
static void exemption_line(char* out, size_t capacity) {
    out[0] = 0;
    const VintrelNetplayModRuntimeOps* mods = vintrel_netplay_state()->mods;
    if (!mods || !mods->exemption_list) return;
    int n = mods->exemption_list(mods->user, out, capacity);
    // A negative or oversized return is no usable length, so the text is measured instead. With
    // capacity 512 and a return of 600, n is at most 511 and the terminator stays inside the
    // buffer.
    if (n < 0 || static_cast<size_t>(n) >= capacity) n = static_cast<int>(strnlen(out, capacity - 1));
    out[n] = 0;
    for (char* c = out; *c; ++c)
        if (*c == '\n') *c = ';';
    size_t len = strlen(out);
    if (len && out[len - 1] == ';') out[len - 1] = 0;
}

static void fork_report_step() {
    VintrelProviderState* p = vintrel_netplay_state();
    if (!qnet_lobby_is_connected()) {
        // Losing the connection re-arms the report for the next one.
        p->fork_reported = 0;
        return;
    }
    if (p->fork_reported || !p->config.fork_report) return;
    uint32_t tick = 0, mine = 0, theirs = 0;
    char partition[64] = "";
    if (!p->config.fork_report(p->config.user, &tick, partition, sizeof(partition), &mine, &theirs)) return;
    partition[sizeof(partition) - 1] = 0;
    char exempt[512];
    exemption_line(exempt, sizeof(exempt));
    const char* part = partition[0] ? partition : "?";
    QnetDesyncReport report{tick, part, mine, theirs, qnet_lobby_is_host(), exempt};
    // Set before sending, so a failed send is not repeated each frame.
    p->fork_reported = 1;
    if (qnet_lobby_report_desync(&report) == 0)
        fprintf(stderr,
                "netplay: reported a state fork at tick %u (%s), local %08x vs peer %08x -- this records that the two "
                "peers DIFFERED, not who was wrong\n",
                tick, part, mine, theirs);
}

void vintrel_netplay_beacon_step() {
    VintrelProviderState* p = vintrel_netplay_state();
    if (p->listener) {
        qnet_lan_beacon_poll(p->listener);
        return;
    }
    if (p->listener_tried) return;
    // Marked before the bind, so a failure prints its warning once and is not retried.
    p->listener_tried = 1;
    if (qnet_lan_beacon_listen(&p->listener, QNET_LAN_BEACON_PORT) == 0) {
        qnet_lan_beacon_poll(p->listener);
    } else {
        fprintf(stderr,
                "vintrel_netplay: LAN discovery listener could not bind UDP %d; rooms hosted on other machines will not "
                "be listed (Join Direct still works)\n",
                QNET_LAN_BEACON_PORT);
    }
}

static void auto_ready_step() {
    // LAN rooms are skipped because their seats have no ready switch.
    if (!vintrel_netplay_state()->config.auto_ready || vintrel_netplay_lan_state()) return;
    if (qnet_lobby_in_room() && !qnet_lobby_is_host() && !qnet_lobby_self_ready()) qnet_lobby_set_ready(1);
}

void vintrel_netplay_pump(void*) {
    vintrel_netplay_list_changed();
    secret_step();
    account_step();
    qnet_lobby_pump();
    vintrel_netplay_download_all_step();
    vintrel_netplay_republish_step();
    vintrel_netplay_match_host_mods();
    fork_report_step();
    vintrel_netplay_lan_messages();
    vintrel_netplay_beacon_step();
    vintrel_netplay_lan_host_duties();
    vintrel_netplay_lan_guest_duties();
    vintrel_netplay_room_refresh();
    auto_ready_step();
}
