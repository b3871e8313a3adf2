// Match settings per room kind, the match caps and the published mod
// plan, plan rows and downloads, host mod-set matching and the automatch
// front. Every mod path is inert without a mod runtime.
#include <cstdio>
#include <cstring>
#include "online/lan/lan_registry.h"
#include "online/lobby/lobby.h"
#include "online/lobby/lobby_automatch.h"
#include "online/lobby/lobby_caps.h"
#include "online/lobby/lobby_transfer.h"
#include "online/provider/provider_state.h"
#include "platform/text_copy.h"

// Network texts made safe for one log line (control characters become '?').
size_t qnet_log_text(char* dst, size_t capacity, const char* src);

// [SECTION] Match caps and the published mod plan

static VintrelProviderState* P() { return vintrel_netplay_state(); }

// Gives null for caps that are absent or not marked valid, so callers need a single test before
// falling back to the local preference.
static const QnetMatchCaps* room_caps() {
    const QnetMatchCaps* c = qnet_lobby_room_caps();
    return c && c->valid ? c : nullptr;
}

// A LAN state takes precedence: while it is set, the lobby's own room does not count as an online
// room.
static bool online_room() { return !vintrel_netplay_lan_state() && qnet_lobby_in_room(); }
static bool online_host() { return online_room() && qnet_lobby_is_host(); }

// Fills three parts of the caps: the cosmetic allow list, the package rows and the joined set text
// that guests later split again. They are emptied first, so an early return publishes no plan.
static void publish_mod_plan(QnetMatchCaps* caps) {
    caps->mod_plan_count = 0;
    caps->mod_set[0] = 0;
    caps->mod_cosmetic_allow[0] = 0;
    const VintrelNetplayModRuntimeOps* mods = P()->mods;
    if (!mods) {
        fprintf(stderr, "netplay: publishing mod plan (none) - this build has no mod support\n");
        return;
    }
    plat_copy_text(caps->mod_cosmetic_allow, sizeof(caps->mod_cosmetic_allow), P()->config.cosmetic_allow);
    // The local runtime receives the same allow list that is published, and receives it before it
    // is asked for its plan.
    if (mods->set_cosmetic_allow) mods->set_cosmetic_allow(mods->user, caps->mod_cosmetic_allow);
    if (mods->plan_list) {
        int n = mods->plan_list(mods->user, caps->mod_plan, QNET_LOBBY_MODS, nullptr);
        // The runtime's count is clamped to the array it was given; a negative result becomes an
        // empty plan.
        n = n < 0 ? 0 : n > QNET_LOBBY_MODS ? QNET_LOBBY_MODS : n;
        for (int i = 0; i < n; ++i) {
            // The entries were written by a callback, and the code below prints them as C strings,
            // so the last byte of each field is forced to zero.
            QnetModEntry* e = &caps->mod_plan[i];
            e->id[sizeof(e->id) - 1] = e->version[sizeof(e->version) - 1] = 0;
            e->name[sizeof(e->name) - 1] = e->features[sizeof(e->features) - 1] = 0;
        }
        caps->mod_plan_count = n;
    }
    char set[1024] = "";
    int len = mods->installed_set_text ? mods->installed_set_text(mods->user, set, sizeof(set), nullptr) : 0;
    // The text "(none)" with its newline stands for an empty set and is not published. The upper
    // limit of 1023 leaves room for the terminator written next.
    if (len >= 1 && len <= 1023 && strcmp(set, "(none)\n") != 0) {
        set[len] = 0;
        char joined[1024];
        size_t at = 0;
        // Turns lines into one list and drops blank lines: "a@1/x\r\nb@2/y\n" becomes
        // "a@1/x;b@2/y". The separator is written before each item but the first, so none trails.
        for (const char* line = set; *line;) {
            size_t n = strcspn(line, "\r\n");
            if (n > 0 && at + n + 1 < sizeof(joined)) {
                if (at) joined[at++] = ';';
                memcpy(joined + at, line, n);
                at += n;
            }
            line += n;
            while (*line == '\r' || *line == '\n') ++line;
        }
        joined[at] = 0;
        // Past 511 characters mod_set stays empty instead of being cut, since a shortened list
        // would describe a different set. vintrel_netplay_match_host_mods does nothing for an
        // empty set.
        if (at <= 511) {
            plat_copy_text(caps->mod_set, sizeof(caps->mod_set), joined);
        } else {
            fprintf(stderr,
                    "netplay: mod set too long to publish; guests will be asked to match it at launch instead\n");
        }
    }
    if (caps->mod_plan_count == 0) {
        fprintf(stderr, "netplay: publishing mod plan (none) - vanilla match\n");
        return;
    }
    fprintf(stderr,
            "netplay: publishing mod plan (%d package(s)) - peers may join without these, but the match will not start "
            "until they have them\n",
            caps->mod_plan_count);
    for (int i = 0; i < caps->mod_plan_count; ++i)
        fprintf(stderr, "netplay:   requires %s@%s [%s]\n", caps->mod_plan[i].id, caps->mod_plan[i].version,
                caps->mod_plan[i].features);
}

// The order decides who wins. Preferences go in first, the fill_caps hook may then change them,
// and the relay flags and mod plan are written last, so the hook cannot override those. The
// argument is just passed on to the hook.
void vintrel_netplay_build_caps(QnetMatchCaps* caps, void* argument) {
    VintrelProviderState* p = P();
    memset(caps, 0, sizeof(*caps));
    caps->valid = 1;
    caps->rollback = p->pref_rollback;
    caps->session_variant = p->pref_variant;
    caps->input_delay = vintrel_netplay_clamp_delay(p->pref_delay);
    caps->input_prediction = vintrel_netplay_clamp_prediction(p->pref_prediction);
    if (p->config.fill_caps) p->config.fill_caps(p->config.user, argument, caps);
    // Clamped a second time because the hook may have put in values outside the range.
    caps->input_delay = vintrel_netplay_clamp_delay(caps->input_delay);
    caps->input_prediction = vintrel_netplay_clamp_prediction(caps->input_prediction);
    caps->force_turn = p->pref_force_turn;
    caps->force_input_relay = p->pref_force_relay;
    publish_mod_plan(caps);
}

static int publish() {
    QnetMatchCaps caps;
    vintrel_netplay_build_caps(&caps, nullptr);
    return qnet_lobby_set_match_caps(&caps);
}

void vintrel_netplay_publish_match_caps(void*) {
    if (online_host()) publish();
}

// A polling step that republishes when the installed set's text differs from the last one
// published. Outside an online room of one's own the remembered text is cleared, so hosting again
// publishes again.
void vintrel_netplay_republish_step() {
    VintrelProviderState* p = P();
    if (!online_host()) {
        p->published_set[0] = 0;
        return;
    }
    if (!p->mods || !p->mods->installed_set_text) return;
    char set[1024] = "";
    int len = p->mods->installed_set_text(p->mods->user, set, sizeof(set), nullptr);
    // Without a text that fits the buffer there is nothing to compare, so the last published state
    // stands.
    if (len < 1 || len > 1023) return;
    set[len] = 0;
    if (strcmp(set, p->published_set) == 0) return;
    plat_copy_text(p->published_set, sizeof(p->published_set), set);
    fprintf(stderr, "netplay: mod configuration changed - republishing to the lobby\n");
    vintrel_netplay_publish_match_caps(nullptr);
}

// Copies at most max entries and keeps the first one for each id: a@1, a@2, b@1 gives a@1, b@1.
// Returns the number copied, which can be less than the runtime reported.
int vintrel_netplay_installed_mods(QnetModEntry* out, int max, void*) {
    const VintrelNetplayModRuntimeOps* mods = P()->mods;
    if (!mods || !mods->installed_list || !out) return 0;
    QnetModEntry all[QNET_LOBBY_MODS];
    int n = mods->installed_list(mods->user, all, QNET_LOBBY_MODS);
    n = n < 0 ? 0 : n > QNET_LOBBY_MODS ? QNET_LOBBY_MODS : n;
    int copied = 0;
    for (int i = 0; i < n && copied < max; ++i) {
        // Terminated before the strcmp below, which relies on it.
        all[i].id[sizeof(all[i].id) - 1] = all[i].version[sizeof(all[i].version) - 1] = 0;
        bool seen = false;
        for (int j = 0; j < copied && !seen; ++j) seen = strcmp(out[j].id, all[i].id) == 0;
        if (seen) continue;
        memset(&out[copied], 0, sizeof(out[copied]));
        plat_copy_text(out[copied].id, sizeof(out[copied].id), all[i].id);
        plat_copy_text(out[copied].version, sizeof(out[copied].version), all[i].version);
        ++copied;
    }
    return copied;
}

// [SECTION] Settings per room kind

// The LAN host writes the room change to the guest and the registry; -1 when the file failed.
static int lan_host_push(bool caps) {
    VintrelProviderState* p = P();
    if (p->host) {
        qnet_lan_host_send_room(p->host, &p->room);
        // The caps message goes out only when the caller asks: a new input delay does, a new
        // session variant does not.
        if (caps) qnet_lan_host_send_caps(p->host, &p->room);
    }
    return vintrel_netplay_lan_publish() ? 0 : -1;
}

// In a LAN room a delay of 0 or 1 counts as not set and gives the local preference, while 3 is
// returned as 3. Online the room's caps decide, with the preference as fallback.
int vintrel_netplay_input_delay(void*) {
    VintrelProviderState* p = P();
    if (vintrel_netplay_lan_state()) return p->room.input_delay > 1 ? p->room.input_delay : p->pref_delay;
    const QnetMatchCaps* c = room_caps();
    return vintrel_netplay_clamp_delay(c ? c->input_delay : p->pref_delay);
}

int vintrel_netplay_set_input_delay(void*, int frames) {
    VintrelProviderState* p = P();
    // Stored before the role is checked, so an online guest's choice is kept for later even though
    // the call returns -1.
    p->pref_delay = vintrel_netplay_clamp_delay(frames);
    if (vintrel_netplay_lan_state()) {
        if (p->lan_host) {
            p->room.input_delay = p->pref_delay;
            lan_host_push(true);
        }
        return 0;
    }
    if (!online_host()) return -1;
    return publish();
}

// Force relay and force turn share their rules.
static int set_online_flag(int* pref, int on) {
    if (vintrel_netplay_lan_state()) return 0;
    // Unlike the delay, the preference stays untouched unless this player hosts an online room.
    if (!online_host()) return -1;
    *pref = on ? 1 : 0;
    return publish();
}

int vintrel_netplay_force_relay(void*) {
    if (vintrel_netplay_lan_state()) return 0;
    const QnetMatchCaps* c = room_caps();
    return c ? c->force_input_relay : P()->pref_force_relay;
}
int vintrel_netplay_set_force_relay(void*, int on) { return set_online_flag(&P()->pref_force_relay, on); }

int vintrel_netplay_force_turn(void*) {
    if (vintrel_netplay_lan_state()) return 0;
    const QnetMatchCaps* c = room_caps();
    return c ? c->force_turn : P()->pref_force_turn;
}
int vintrel_netplay_set_force_turn(void*, int on) { return set_online_flag(&P()->pref_force_turn, on); }

// Reads the caps only while in a room, so outside one the local preference is shown. A LAN room
// reports 0, and the setter refuses there.
int vintrel_netplay_rollback_enabled(void*) {
    if (vintrel_netplay_lan_state()) return 0;
    const QnetMatchCaps* c = qnet_lobby_in_room() ? room_caps() : nullptr;
    return c ? c->rollback : P()->pref_rollback;
}

// Rollback and prediction: stored; outside a room 0; a guest -1; the host publishes.
static int online_setting_result() {
    if (!qnet_lobby_in_room()) return 0;
    if (!qnet_lobby_is_host()) return -1;
    return publish();
}

// The preference is saved before the role is looked at, so a guest gets -1 but the choice remains
// for a room of their own.
int vintrel_netplay_set_rollback(void*, int on) {
    if (vintrel_netplay_lan_state()) return -1;
    P()->pref_rollback = on ? 1 : 0;
    return online_setting_result();
}

int vintrel_netplay_prediction(void*) {
    if (vintrel_netplay_lan_state()) return 0;
    const QnetMatchCaps* c = qnet_lobby_in_room() ? room_caps() : nullptr;
    // Only the local preference is clamped here; the room's value is shown as published.
    return c ? c->input_prediction : vintrel_netplay_clamp_prediction(P()->pref_prediction);
}

int vintrel_netplay_set_prediction(void*, int frames) {
    if (vintrel_netplay_lan_state()) return -1;
    P()->pref_prediction = vintrel_netplay_clamp_prediction(frames);
    return online_setting_result();
}

int vintrel_netplay_session_variant(void*) {
    if (vintrel_netplay_lan_state()) return P()->room.session_variant;
    const QnetMatchCaps* c = qnet_lobby_in_room() ? room_caps() : nullptr;
    return c ? c->session_variant : P()->pref_variant;
}

// The refusals come before the first write, so a refused call changes nothing. Outside a room the
// id is stored for the next one; a LAN host also updates the room, and an online host publishes.
int vintrel_netplay_set_session_variant(void*, int id) {
    VintrelProviderState* p = P();
    if (!vintrel_netplay_variant_allowed(id)) return -1;
    // The variant is fixed for a LAN guest, once a launch is pending, and once the hosted LAN
    // match has started.
    if (p->lan_joined || p->launch_pending || (p->lan_host && p->room.started)) return -1;
    if (online_room() && !qnet_lobby_is_host()) return -1;
    p->pref_variant = id;
    if (p->lan_host) {
        p->room.session_variant = id;
        return lan_host_push(false);
    }
    if (!online_room()) return 0;
    return publish();
}

// [SECTION] Mod plan rows and downloads

int vintrel_netplay_mod_plan_count(void*) {
    const QnetMatchCaps* c = room_caps();
    return c ? c->mod_plan_count : 0;
}

// Collects the features of one package from the joined set, one per line. With "a@1/x;b@2/y;a@1/z"
// and id "a" the result is "x", a newline, then "z". Expects a capacity of at least 1.
static void plan_features(const QnetMatchCaps* c, const char* id, char* out, size_t capacity) {
    out[0] = 0;
    size_t at = 0, idlen = strlen(id);
    for (const char* item = c->mod_set; *item;) {
        size_t n = strcspn(item, ";");
        const char* slash = static_cast<const char*>(memchr(item, '/', n));
        // Requiring '@' right after the id keeps "map" from matching "mapper@1/x". The length test
        // comes first so that item[idlen] still lies inside this item. Items without a slash carry
        // no feature text.
        if (n > idlen && strncmp(item, id, idlen) == 0 && item[idlen] == '@' && slash) {
            // Counts what follows the slash: in "a@1/x" n is 5 and the slash is at 3, so 5 - 4 = 1
            // character is taken.
            size_t take = n - static_cast<size_t>(slash + 1 - item);
            if (at && at + 1 < capacity) out[at++] = '\n';
            // Shortens the last feature so that the terminator still fits.
            if (at + take >= capacity) take = capacity - 1 - at;
            memcpy(out + at, slash + 1, take);
            at += take;
            out[at] = 0;
        }
        item += n;
        if (*item == ';') ++item;
    }
}

// Returns 1 for a valid index even if the package is absent; installed and status tell the
// difference. Installed stays 0 without mod support or without the package, and is 1 when some
// version is present.
int vintrel_netplay_mod_plan_at(void*, int index, VintrelNetplayModPlanEntry* out) {
    const QnetMatchCaps* c = room_caps();
    if (!out || !c || index < 0 || index >= c->mod_plan_count) return 0;
    const QnetModEntry* e = &c->mod_plan[index];
    memset(out, 0, sizeof(*out));
    plat_copy_text(out->id, sizeof(out->id), e->id);
    plat_copy_text(out->version, sizeof(out->version), e->version);
    plat_copy_text(out->name, sizeof(out->name), e->name[0] ? e->name : e->id);
    plan_features(c, e->id, out->features, sizeof(out->features));
    const VintrelNetplayModRuntimeOps* mods = P()->mods;
    if (!mods) {
        plat_copy_text(out->status, sizeof(out->status), "this build has no mod support");
        return 1;
    }
    char name[64] = "";
    // Asked without a version first, to learn whether the package exists here at all and under
    // which name. That local name then replaces the host's.
    if (!mods->package_version || mods->package_version(mods->user, e->id, nullptr, name, sizeof(name)) <= 0) {
        plat_copy_text(out->status, sizeof(out->status), "not installed");
        return 1;
    }
    if (name[0]) plat_copy_text(out->name, sizeof(out->name), name);
    out->installed = 1;
    // The second question names the host's exact version. A mismatch only sets the status text;
    // the row still counts as installed.
    if (e->version[0] && mods->package_version(mods->user, e->id, e->version, nullptr, 0) <= 0)
        snprintf(out->status, sizeof(out->status), "host runs %s; you have another version", e->version);
    return 1;
}

// Follows the row's installed flag, so a package present in another version is not counted as
// missing.
int vintrel_netplay_mod_plan_missing(void*) {
    int missing = 0;
    for (int i = 0; i < vintrel_netplay_mod_plan_count(nullptr); ++i) {
        VintrelNetplayModPlanEntry row;
        if (vintrel_netplay_mod_plan_at(nullptr, i, &row) && !row.installed) ++missing;
    }
    return missing;
}

// Needs a runtime with an install hook, the guest role in an online room and a known host id. The
// download calls below repeat this test themselves.
int vintrel_netplay_can_download_mods(void*) {
    const VintrelNetplayModRuntimeOps* mods = P()->mods;
    return mods && mods->install_hook && online_room() && !qnet_lobby_is_host() && qnet_lobby_host_player_id()[0]
               ? 1
               : 0;
}

// The index is a row of the published plan, not a position among the missing mods.
int vintrel_netplay_download_mod(void*, int index) {
    const QnetMatchCaps* c = room_caps();
    if (!vintrel_netplay_can_download_mods(nullptr) || !c || index < 0 || index >= c->mod_plan_count) return -1;
    return qnet_lobby_request_mod(c->mod_plan[index].id, c->mod_plan[index].version);
}

// Gives the transfer state only for the row whose id is the one being transferred; other rows get
// -1. The version is not compared.
int vintrel_netplay_mod_plan_download_state(void*, int index) {
    const QnetMatchCaps* c = room_caps();
    const char* mod = qnet_lobby_transfer_mod();
    if (!c || index < 0 || index >= c->mod_plan_count || !mod || strcmp(mod, c->mod_plan[index].id) != 0) return -1;
    return qnet_lobby_transfer_state();
}

// Requests at most one queued mod per call and waits while a transfer has a state of 0 or more.
// Both counters at zero mean that no download-all is running.
void vintrel_netplay_download_all_step() {
    VintrelProviderState* p = P();
    if (p->download_next >= p->download_count || qnet_lobby_transfer_state() >= 0) return;
    const VintrelDownloadEntry* e = &p->downloads[p->download_next];
    int rc = qnet_lobby_request_mod(e->id, e->version);
    // With -2 the entry stays at the head of the queue, and the next step asks for it again.
    if (rc == -2) return;
    char id[96];
    qnet_log_text(id, sizeof(id), e->id);
    if (rc == 0) {
        ++p->download_next;
        fprintf(stderr, "netplay: download-all %d/%d: %s\n", p->download_next, p->download_count, id);
        // The queue is cleared once its last request has been accepted; that transfer may still be
        // running.
        if (p->download_next >= p->download_count) p->download_count = p->download_next = 0;
        return;
    }
    // Any other result ends the whole run, and the entries behind this one are dropped too.
    fprintf(stderr, "netplay: download-all stopped at %s\n", id);
    p->download_count = p->download_next = 0;
}

// Copies the missing ids and versions into a queue and starts the first request at once. The copy
// lets later steps go on without the plan's row numbers. Returns -1 when nothing is missing.
int vintrel_netplay_download_all_mods(void*) {
    VintrelProviderState* p = P();
    const QnetMatchCaps* c = room_caps();
    if (!vintrel_netplay_can_download_mods(nullptr) || !c) return -1;
    p->download_count = p->download_next = 0;
    // Missing mods beyond VINTREL_DOWNLOAD_LIST are left out of this run.
    for (int i = 0; i < c->mod_plan_count && p->download_count < VINTREL_DOWNLOAD_LIST; ++i) {
        VintrelNetplayModPlanEntry row;
        if (!vintrel_netplay_mod_plan_at(nullptr, i, &row) || row.installed) continue;
        plat_copy_text(p->downloads[p->download_count].id, 96, c->mod_plan[i].id);
        plat_copy_text(p->downloads[p->download_count].version, 32, c->mod_plan[i].version);
        ++p->download_count;
    }
    if (p->download_count == 0) return -1;
    fprintf(stderr, "netplay: downloading all %d missing mod(s) from the host\n", p->download_count);
    vintrel_netplay_download_all_step();
    return 0;
}

int vintrel_netplay_missing_mod_at(void*, int index, VintrelNetplayMissingMod* out) {
    QnetModEntry e;
    if (!out || !qnet_lobby_missing_mod_at(index, &e)) return 0;
    memset(out, 0, sizeof(*out));
    plat_copy_text(out->id, sizeof(out->id), e.id);
    plat_copy_text(out->version, sizeof(out->version), e.version);
    plat_copy_text(out->name, sizeof(out->name), e.name[0] ? e.name : e.id);
    return 1;
}

// [SECTION] Matching the host's mod set

void vintrel_netplay_match_host_mods() {
    VintrelProviderState* p = P();
    const VintrelNetplayModRuntimeOps* mods = p->mods;
    if (!mods) return;
    // Outside the guest role the remembered set is forgotten, so joining again matches again. The
    // allow list is withdrawn only when in no room at all, because an online host has its own list
    // set.
    if (!online_room() || qnet_lobby_is_host()) {
        p->host_set[0] = 0;
        if (!vintrel_netplay_lan_state() && !qnet_lobby_in_room() && mods->set_cosmetic_allow)
            mods->set_cosmetic_allow(mods->user, nullptr);
        return;
    }
    const QnetMatchCaps* c = room_caps();
    if (!c) return;
    if (mods->set_cosmetic_allow) mods->set_cosmetic_allow(mods->user, c->mod_cosmetic_allow);
    // Skips the work when the host names no set or the same set was already handled, since this
    // function may run repeatedly.
    if (!c->mod_set[0] || strcmp(c->mod_set, p->host_set) == 0) return;
    char lines[1024];
    size_t at = 0;
    // Undoes the host's joining: "a@1/x;b@2/y" becomes two lines, each ending in a newline.
    // Stopping at 1021 leaves space for the last newline and the terminator.
    for (const char* s = c->mod_set; *s && at < 1021; ++s) lines[at++] = *s == ';' ? '\n' : *s;
    lines[at++] = '\n';
    lines[at] = 0;
    char message[160] = "";
    // A refused check is not remembered, so the next call tries the same set again.
    if (mods->check_host_set && !mods->check_host_set(mods->user, lines, message, sizeof(message))) return;
    // Recorded before applying, so a set that fails to apply is not tried again until the host's
    // set changes or the player leaves the room.
    plat_copy_text(p->host_set, sizeof(p->host_set), c->mod_set);
    message[0] = 0;
    if (mods->apply_host_set && mods->apply_host_set(mods->user, lines, message, sizeof(message)) == 0) {
        char shown[1024];
        // A copy for the log in which control characters other than the newline become '?',
        // because the text came from the host.
        plat_copy_text(shown, sizeof(shown), lines);
        for (char* ch = shown; *ch; ++ch)
            if ((static_cast<unsigned char>(*ch) < 0x20 && *ch != '\n') || *ch == 0x7F) *ch = '?';
        fprintf(stderr, "netplay: matched the host's mod configuration:\n%s", shown);
        // Once the sets match, the guest is marked ready without a further action by the player.
        qnet_lobby_set_ready(1);
        return;
    }
    fprintf(stderr, "netplay: cannot match the host's mod set: %s\n", message[0] ? message : "(no reason given)");
}

// [SECTION] Automatch front

int vintrel_netplay_ruleset_at(void*, int index, VintrelNetplayRulesetRow* out) {
    QnetLobbyRuleset r;
    if (!out || !qnet_lobby_ruleset_at(index, &r)) return 0;
    memset(out, 0, sizeof(*out));
    plat_copy_text(out->id, sizeof(out->id), r.id);
    plat_copy_text(out->label, sizeof(out->label), r.label);
    plat_copy_text(out->caps_summary, sizeof(out->caps_summary), r.caps_summary);
    plat_copy_text(out->game_version, sizeof(out->game_version), r.game_version);
    out->seats = 2;
    return 1;
}

// Records the reason with the automatch state and returns -1, so that a check can fail in one
// statement.
static int queue_fail(const char* text) {
    qnet_lobby_automatch_fail(text);
    return -1;
}

// Runs the local checks in turn and joins the queue only if none objects: the approved list, the
// game's own mod check, then the exemption list. The first failure sets the message and ends the
// call.
int vintrel_netplay_automatch_queue(void*, const char* ruleset_id) {
    VintrelProviderState* p = P();
    const char* allow = "";
    for (int i = 0; i < qnet_lobby_ruleset_count(); ++i) {
        const QnetLobbyRuleset* r = &qnet_lobby_automatch()->rulesets[i];
        // Without a ruleset id the first ruleset supplies the allow list. If no id matches, the
        // list stays empty.
        if (!ruleset_id || !*ruleset_id || strcmp(r->id, ruleset_id) == 0) {
            allow = r->caps.mod_cosmetic_allow;
            break;
        }
    }
    const VintrelNetplayModRuntimeOps* mods = p->mods;
    char exempt[768] = "";
    if (mods) {
        // Set before approved_check, so the runtime already holds the chosen queue's allow list
        // when it is asked.
        if (mods->set_cosmetic_allow) mods->set_cosmetic_allow(mods->user, allow);
        char named[512] = "";
        if (mods->approved_check && mods->approved_check(mods->user, named, sizeof(named)) > 0) {
            // Keeps only the first line of the names, as the message has room for one.
            named[strcspn(named, "\r\n")] = 0;
            char text[600];
            snprintf(text, sizeof(text), "%s is not on this queue's approved list", named);
            return queue_fail(text);
        }
    }
    char message[160] = "";
    if (p->config.automatch_mod_check &&
        p->config.automatch_mod_check(p->config.user, ruleset_id ? ruleset_id : "", message, sizeof(message)))
        return queue_fail(message[0] ? message : "Turn off sim-affecting mods to queue");
    if (mods && mods->exemption_list) {
        char list[768] = "";
        int n = mods->exemption_list(mods->user, list, sizeof(list));
        list[sizeof(list) - 1] = 0;
        // The buffer holds 767 characters and a terminator. A longer list is refused outright,
        // because a cut one would leave exemptions undeclared.
        if (n > 767)
            return queue_fail("too many mod exemptions to declare to the server");
        plat_copy_text(exempt, sizeof(exempt), list);
    }
    return qnet_lobby_automatch_queue(ruleset_id, mods ? 1 : 0, exempt) == 0 ? 0 : -1;
}

int vintrel_netplay_automatch_match(void*, VintrelNetplayMatchRow* out) {
    QnetAutomatchOffer offer;
    if (!out || !qnet_lobby_automatch_offer(&offer)) return 0;
    memset(out, 0, sizeof(*out));
    plat_copy_text(out->opponent, sizeof(out->opponent), offer.opponent);
    plat_copy_text(out->opponent_country, sizeof(out->opponent_country), offer.opponent_country);
    plat_copy_text(out->label, sizeof(out->label), offer.label);
    // An estimate of zero or less is reported as -1 instead of as a real round trip.
    out->round_trip = offer.est_rtt_ms > 0 ? offer.est_rtt_ms : -1;
    out->seconds_left = offer.accept_secs;
    return 1;
}
