// Provider lifecycle: init in its fixed order, the table handed out while
// ready, shutdown, the error text, variants, the registry path and the
// registry entry of a hosted LAN room dropped when the program ends.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include "online/lan/lan_registry.h"
#include "online/lobby/lobby.h"
#include "online/lobby/lobby_automatch.h"
#include "online/lobby/lobby_caps.h"
#include "online/lobby/lobby_transfer.h"
#include "online/nat/mapping_release.h"
#include "online/provider/provider_state.h"

// Holds the provider's single state and its operations table, and runs their lifecycle. A
// successful init copies the configuration, resets the state, sets up the lobby, fills the table
// and raises ready last; vintrel_netplay_provider hands the table out only while ready is set.
// Shutdown leaves the room and closes the connections before it lowers ready. The small range and
// variant helpers read the same stored configuration, so their answers depend on the last init. An
// exit hook removes a hosted LAN room's registry entry.
static VintrelProviderState g_provider;
static VintrelNetplayOps g_ops;

VintrelProviderState* vintrel_netplay_state() { return &g_provider; }

// Init refuses an empty game name, so the fallback serves calls made before a successful init.
const char* vintrel_netplay_game() {
    const char* g = g_provider.config.game_name;
    return g && *g ? g : "Game";
}

const char* vintrel_netplay_version() {
    const char* v = g_provider.config.version;
    return v && *v ? v : "0.0.0";
}

// A program that ends while hosting a LAN room (its window closed after a
// match, say) takes the room's registry entry with it, unless another host
// has written the file since.
static void drop_registry_at_exit() {
    VintrelProviderState* p = &g_provider;
    // A player who only joined, or a host with no endpoint yet, has no entry of its own to remove.
    if (!p->lan_host || !p->room.endpoint[0]) return;
    QnetLanRoom on_file;
    const char* path = vintrel_netplay_registry_path();
    if (qnet_lan_registry_read(path, nullptr, nullptr, &on_file) == 0 && strcmp(on_file.endpoint, p->room.endpoint) == 0)
        qnet_lan_registry_clear(path, 1);
}

static int clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

static int max_seats() {
    int m = g_provider.config.max_seats;
    // Below 1 counts as not set and gives 2; 1 also becomes 2, and 12 becomes 8. The result is at
    // least 2, which keeps the range in vintrel_netplay_seat_limit valid.
    return clamp(m < 1 ? 2 : m, 2, 8);
}

int vintrel_netplay_seat_limit(int seats) { return clamp(seats, 2, max_seats()); }
int vintrel_netplay_clamp_delay(int frames) { return clamp(frames, 2, 20); }
// Zero or less turns prediction off, while 1 is raised to 2 and 30 lowered to 16.
int vintrel_netplay_clamp_prediction(int frames) { return frames <= 0 ? 0 : clamp(frames, 2, 16); }
bool vintrel_netplay_lan_state() { return g_provider.lan_host || g_provider.lan_joined; }

static int variant_allowed_in(const VintrelNetplayConfig* c, int id) {
    // Without a variant list, 0 is the one id accepted.
    if (!c->variants || c->variant_count <= 0) return id == 0 ? 1 : 0;
    for (int i = 0; i < c->variant_count; ++i)
        if (c->variants[i].id == id) return 1;
    return 0;
}

int vintrel_netplay_variant_allowed(int id) { return variant_allowed_in(&g_provider.config, id); }

void vintrel_netplay_set_error(const char* text) {
    snprintf(g_provider.error, sizeof(g_provider.error), "%s", text ? text : "");
}

static void install_transfer_hooks(const VintrelNetplayModRuntimeOps* mods) {
    if (mods && mods->export_hook && mods->install_hook) {
        // The hooks arrive as void pointers, so the compiler cannot check them: the host must
        // supply functions of exactly these types.
        qnet_lobby_set_transfer_hooks(reinterpret_cast<decltype(QnetModTransferHooks::export_mod)>(mods->export_hook),
                                      reinterpret_cast<decltype(QnetModTransferHooks::free_package)>(mods->free_hook),
                                      reinterpret_cast<decltype(QnetModTransferHooks::install)>(mods->install_hook),
                                      mods->user);
        fprintf(stderr, "netplay: mod transfer hooks installed (this build can send and receive mods)\n");
        return;
    }
    // Also clears hooks left by an earlier init.
    qnet_lobby_set_transfer_hooks(nullptr, nullptr, nullptr, nullptr);
    fprintf(stderr, "netplay: %s; this build cannot send or receive mods\n",
            mods ? "the mod runtime supplied no transfer hooks" : "built without mod support");
}

int vintrel_netplay_init(const VintrelNetplayConfig* config) {
    // Checked before the state is touched, so a refused configuration leaves a running provider as
    // it was.
    if (!config || !config->game_name || !config->game_name[0] || !variant_allowed_in(config, config->default_variant))
        return -1;
    VintrelProviderState* p = &g_provider;
    // A static initializer runs once, so repeated inits register the exit hook a single time.
    static const bool exit_hook = atexit(drop_registry_at_exit) == 0;
    (void)exit_hook;
    // Withholds the table until the reset below is complete.
    p->ready = 0;
    // Copies pointers, not the texts, variants or callbacks behind them. These must outlive the
    // provider, and the exit hook may still need registry_file and path_join.
    p->config = *config;
    p->pref_variant = config->default_variant;
    p->mods = config->mod_runtime;
    // Called before the LAN flags and room are cleared, so it still finds the old ones.
    vintrel_netplay_lan_destroy();
    p->lan_host = p->lan_joined = p->lan_linked = 0;
    memset(&p->room, 0, sizeof(p->room));
    p->launch_pending = 0;
    memset(&p->launch, 0, sizeof(p->launch));
    p->saw_start = p->refused_once = p->last_refused_id = 0;
    p->rejoin_target[0] = p->lan_password[0] = p->lan_bind[0] = 0;
    p->rejoining = p->relisten_pending = 0;
    p->last_start_id = 0;
    p->lobby_url[0] = p->room_address[0] = p->error[0] = 0;
    p->public_address[0] = 0;
    p->address_count = 0;
    p->pref_rollback = 1;
    p->pref_prediction = 0;
    // Delay and seat count get a default only when zero, so earlier choices survive another init,
    // unlike rollback and prediction above.
    if (p->pref_delay == 0) p->pref_delay = 6;
    if (p->last_seats == 0) p->last_seats = 2;
    // Makes the next lookup build the path from the new configuration.
    p->registry_resolved = 0;
    p->list_debug_read = p->list_debug_printed = 0;
    p->listener_tried = 0;
    vintrel_netplay_list_changed();

    int limit = max_seats();
    // The name, version and seat limit are read from the stored configuration, so this must follow
    // its copy.
    QnetLobbyIdentity id{vintrel_netplay_game(), vintrel_netplay_version(), config->platform, limit, 0,
                         config->env_prefix};
    qnet_lobby_configure(&id);
    qnet_lobby_set_json_hooks(config->json_hooks);
    if (config->rom_sha256 && config->rom_sha256[0]) qnet_lobby_set_disc_fp(config->rom_sha256);
    qnet_lobby_set_mod_offer_hook(vintrel_netplay_installed_mods, nullptr);
    install_transfer_hooks(p->mods);
    if (limit >= 3)
        fprintf(stderr, "netplay: %d-player rooms online; LAN / Direct IP rooms are two seats in this build\n", limit);
    vintrel_netplay_fill_ops(&g_ops);
    p->ready = 1;
    return 0;
}

// Ask again after a shutdown or a new init instead of keeping the pointer; a kept one does not
// show that ready has dropped.
const VintrelNetplayOps* vintrel_netplay_provider() { return g_provider.ready ? &g_ops : nullptr; }

void vintrel_netplay_shutdown() {
    vintrel_netplay_leave();
    qnet_lobby_close();
    // A router mapping's delete is given its time before the program ends.
    qnet_mapping_release_wait(1000);
    qnet_lan_close(&g_provider.listener);
    g_provider.ready = 0;
}

const char* vintrel_netplay_registry_path() {
    VintrelProviderState* p = &g_provider;
    const char* name = p->config.registry_file && p->config.registry_file[0] ? p->config.registry_file
                                                                             : "netplay_lan_lobby.txt";
    // Paths starting with a slash or backslash, or with a drive such as "C:", bypass path_join.
    if (name[0] == '/' || name[0] == '\\' || (name[0] && name[1] == ':')) return name;
    if (!p->registry_resolved) {
        // Set before the attempt, so a failed path_join is not retried until the next init; the
        // bare name is used meanwhile.
        p->registry_resolved = 1;
        p->registry_path[0] = 0;
        if (!p->config.path_join ||
            !p->config.path_join(p->config.user, name, p->registry_path, sizeof(p->registry_path)))
            p->registry_path[0] = 0;
    }
    return p->registry_path[0] ? p->registry_path : name;
}
