// Online-session flags, session width, the command-line option bitmask, the
// effective settings, feature qualification and the session snapshot.
#include "game/online.h"
#include "engine/present.h"
#include "game/coop/coop.h"
#include "game/online_state.h"
#include "game/settings.h"
#include "host/game_mods.h"
#include "mods/api.h"
#include "mods/page.h"
#include <cstdio>
#include <cstring>

namespace {

// Holds the session flags and the options given on the command line, and works out the settings in
// force from them. Noted options set group bits; the effective settings keep the live values of
// those groups and take the others from the mod options. While online, the session's width
// replaces the caller's and further options are not noted. Before a session, features can be
// checked against a fixed list and the current state kept in a snapshot.
Bk1NetState net = {false, false, 0, 256, {}};

struct OptionGroup {
    const char* name;
    uint32_t bit;
};

// Options that share a bit stand or fall together: giving only --coop-view also keeps the co-op
// switch, player one and wait-both from being read out of the mod options.
const OptionGroup kGroups[] = {
    {"--coop", 0x1},        {"--coop-view", 0x1},  {"--coop-p1", 0x1},          {"--coop-wait-both", 0x1},
    {"--ironrook", 0x2},    {"--weapon-cycle", 0x4}, {"--widescreen", 0x8},     {"--widescreen-enemies", 0x8},
    {"--no-flicker", 0x10}, {"--slowdown", 0x20},  {"--coop-test-poke", 0x40}, {"--charge", 0x80},
    {"--slide", 0x100},
};

// These values must match the bits in kGroups, or an option would protect the wrong settings.
enum : uint32_t {
    GROUP_COOP = 0x1,
    GROUP_CHARACTER = 0x2,
    GROUP_WEAPONS = 0x4,
    GROUP_WIDESCREEN = 0x8,
    GROUP_NO_FLICKER = 0x10,
    GROUP_SLOWDOWN = 0x20,
    GROUP_CHARGE = 0x80,
    GROUP_SLIDE = 0x100,
};

const char* const kCoop = "bolt-runner-usa.coop";
const char* const kRook = "bolt-runner-usa.character.ironrook";
const char* const kBackport = "bolt-runner-usa.backport.bk4";

struct QualifiedFeature {
    const char* package;
    const char* feature;
};

const QualifiedFeature kQualified[] = {
    {kCoop, "coop"},
    {kRook, "ironrook"},
    {"bolt-runner-usa.enhancement.quick-weapons", "quick-weapons"},
    {"bolt-runner-usa.enhancement.widescreen", "widescreen"},
    {"bolt-runner-usa.enhancement.no-flicker", "no-flicker"},
    {"bolt-runner-usa.enhancement.slowdown", "slowdown"},
    {kBackport, "charge"},
    {kBackport, "slide"},
    {"corvane.developer.replay", "replay-capture"},
};

// The selected option equals want; an option that cannot be read counts as
// its default.
bool option_is(const char* package, const char* feature, const char* option, const char* fallback,
               const char* want) {
    char value[64];
    const char* v = mod_option_copy(package, feature, option, value, sizeof value) ? value : fallback;
    return strcmp(v, want) == 0;
}

bool qualified(const char* package, const char* feature) {
    // Both names must match, since one package can hold several features and a new one in it is
    // not qualified by the package alone.
    for (const QualifiedFeature& q : kQualified)
        if (strcmp(q.package, package) == 0 && strcmp(q.feature, feature) == 0) return true;
    return false;
}

}  // namespace

Bk1NetState& bk1_net_state() { return net; }

// False while applying is set, so the session's own settings can pass switches that refuse changes
// during a session, such as the no-flicker one.
bool bk1_net_session_active() { return net.online && !net.applying; }

int bk1_net_width(int width) { return net.online ? net.width : width; }

void bk1_cli_note_option(const char* name) {
    // Options applied for a session must not enter the mask, or they would later override the mod
    // options as if given on the command line.
    if (!name || net.applying || net.online) return;
    for (const OptionGroup& g : kGroups)
        if (strcmp(g.name, name) == 0) net.cli_mask |= g.bit;
}

uint32_t bk1_cli_option_mask() { return net.cli_mask; }

Bk1Settings* bk1_net_effective_settings(Bk1Settings* out) {
    Bk1Settings& s = *bk1_settings_capture(out);
    // Until the mods are ready the captured settings stand as they are, apart from the co-op rule
    // at the end.
    if (game_module_mods_ready()) {
        uint32_t given = net.cli_mask;
        if (!(given & GROUP_COOP)) {
            s.coop = mod_feature_enabled(kCoop, "coop");
            // Any readable value other than "shared" means independent views; an unreadable one
            // falls back to "shared" and gives false.
            s.independent_views = !option_is(kCoop, "coop", "coop-view", "shared", "shared");
            s.coop_p1_rook = option_is(kCoop, "coop", "player-one", "boltrunner", "ironrook");
            s.coop_wait_both = option_is(kCoop, "coop", "wait-both", "off", "on");
        }
        if (!(given & GROUP_CHARACTER)) {
            s.rook_requested = mod_feature_enabled(kRook, "ironrook");
            s.rook_full = option_is(kRook, "ironrook", "mode", "ironrook", "ironrook");
            s.rook_start_as = option_is(kRook, "ironrook", "start", "ironrook", "ironrook");
        }
        if (!(given & GROUP_WEAPONS))
            s.weapon_cycle = mod_feature_enabled("bolt-runner-usa.enhancement.quick-weapons", "quick-weapons");
        if (!(given & GROUP_WIDESCREEN)) {
            const char* ws = "bolt-runner-usa.enhancement.widescreen";
            s.widescreen = mod_feature_enabled(ws, "widescreen");
            s.widescreen_viewport_enemies = option_is(ws, "widescreen", "enemy_activation", "viewport", "viewport");
        }
        if (!(given & GROUP_NO_FLICKER))
            s.no_flicker = mod_feature_enabled("bolt-runner-usa.enhancement.no-flicker", "no-flicker");
        if (!(given & GROUP_SLOWDOWN))
            s.slowdown_lines = mod_feature_enabled("bolt-runner-usa.enhancement.slowdown", "slowdown") ? 262 : 0;
        if (!(given & GROUP_CHARGE)) s.charge = mod_feature_enabled(kBackport, "charge");
        if (!(given & GROUP_SLIDE)) s.slide = mod_feature_enabled(kBackport, "slide");
    }
    if (s.coop) s.rook_requested = 1;  // co-op always plays both characters
    return out;
}

bool bk1_net_qualify_features() {
    if (!game_module_mods_ready()) return true;
    const ModPageOps* ops = mod_catalog_page_ops();
    // A catalog that cannot be listed refuses the session, as does a row that cannot be read,
    // since an enabled feature could go unnoticed.
    if (!ops || !ops->feature_count || !ops->feature_row) return false;
    ModFeatureRow row;
    for (int i = 0; i < ops->feature_count(ops->context); i++) {
        if (!ops->feature_row(ops->context, i, &row)) return false;
        if (!row.enabled) continue;
        if (!qualified(row.package_id, row.feature_id)) {
            fprintf(stderr, "[netplay] unqualified feature: %s/%s\n", row.package_id, row.feature_id);
            return false;
        }
    }
    return true;
}

void bk1_net_snapshot() {
    Bk1NetSnapshot& s = net.snapshot;
    // The first call wins; a repeat would replace the kept values with whatever is in force by
    // then.
    if (s.taken) return;
    bk1_settings_capture(&s.settings);
    s.view = bk1_coop_view();
    s.mode = cyc_present_mode();
    s.width = cyc_present_width();
    bk1_net_profile_current(s.offer, sizeof s.offer);
    s.taken = true;
}

void bk1_net_set_session_for_test(bool online, bool applying, int width) {
    net.online = online;
    net.applying = applying;
    net.width = width;
}

// Clears the option mask and the snapshot as well, so the next snapshot call records again.
void bk1_net_reset_for_test() { net = Bk1NetState{false, false, 0, 256, {}}; }
