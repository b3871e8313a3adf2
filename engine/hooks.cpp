// Hook plugins and hook sites: registry, binding, content check, dispatch
// and statistics.
#include "engine/hooks.h"
#include "machine/ppu.h"
#include "engine/generated_api.h"
#include "engine/ring.h"
#include "machine/bus.h"
#include "machine/cart.h"
#include "machine/cpu.h"
#include "machine/machine.h"
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Plugins are registered by name and address, bound to the declared sites, and called when
// execution arrives at a site. cyc_hooks_bind builds each site's plugin list, the address order
// and a bitmap of site addresses; cyc_hook_site_at tests the bitmap, and cyc_hook_site_run checks
// the code bytes before it calls the enabled plugins. hooks_active combines the bound, suspended
// and enabled state and is recomputed by cyc_hooks_refresh. Installing another site table drops
// the binding, so a new bind must follow.
uint8_t hooks_active;
uint8_t hook_exit;
int32_t last_hook_pc = -1;

struct HookPlugin {
    const char* name;
    uint16_t pc;
    uint32_t enabled;
    HookPluginFn callback;
};

struct HookSiteState {
    int32_t plugins[CYC_HOOK_SITE_PLUGINS];
    int32_t count;
    uint32_t calls_frame;
    uint32_t taken_frame;
    uint64_t calls;
    uint64_t taken;
    uint64_t check_failures;
    uint8_t passed[16];  // the bytes of the last check that passed
    uint8_t passed_known;
};

static HookPlugin hook_plugins[CYC_HOOK_PLUGIN_MAX];
static int hook_plugin_count;
static int32_t hook_plugins_enabled;
static void (*hook_plugin_changed)();

// Installed test table, or null for the build's (read at run time, so
// static initialisers may run in any order).
static const HookSite* installed_sites;
static int installed_count;
static inline const HookSite* sites() { return installed_sites ? installed_sites : hook_sites; }
static inline int nsites() { return installed_sites ? installed_count : hook_site_count; }
static HookSiteState* site_states;  // nsites() records after a bind
static int* site_order;             // site indices by address, table order within one
static HookSiteStats site_totals;
// One bit per CPU address: $8003 is bit 3 of byte 0x1000.
static uint8_t hook_site_pcs[65536 / 8];
static uint8_t hooks_bound;
static uint8_t hooks_suspended;

// ------------------------------------------------------------------ registry

static int find_plugin(const char* name) {
    if (!name) return -1;
    for (int i = 0; i < hook_plugin_count; i++)
        if (hook_plugins[i].name && strcmp(hook_plugins[i].name, name) == 0) return i;
    return -1;
}

int cyc_hook_plugin_register(const char* name, uint16_t pc, HookPluginFn callback) {
    if (!name || !*name || !callback) return 0;
    int i = find_plugin(name);
    // Registering the same name, address and callback again succeeds without a second entry; a
    // known name with a different address or callback is refused.
    if (i >= 0) return hook_plugins[i].pc == pc && hook_plugins[i].callback == callback ? 1 : 0;
    if (hook_plugin_count >= CYC_HOOK_PLUGIN_MAX) return 0;
    hook_plugins[hook_plugin_count] = {name, pc, 0, callback};
    // The count is raised after the entry is filled, so a reader that gets it from
    // cyc_hook_plugin_count finds complete entries below it.
    __atomic_store_n(&hook_plugin_count, hook_plugin_count + 1, __ATOMIC_RELEASE);
    return 1;
}

int cyc_hook_plugin_enable(const char* name, int on) {
    int i = find_plugin(name);
    if (i < 0) return 0;
    uint32_t want = on ? 1 : 0;
    // Leaving early when nothing changes keeps hook_plugins_enabled a true count: enabling a
    // plugin twice adds 1 once.
    if (hook_plugins[i].enabled == want) return 1;
    __atomic_store_n(&hook_plugins[i].enabled, want, __ATOMIC_RELEASE);
    hook_plugins_enabled += want ? 1 : -1;
    if (hook_plugin_changed) hook_plugin_changed();
    return 1;
}

int cyc_hook_plugin_info(int index, const char** name, uint16_t* pc, uint32_t* enabled, HookPluginFn* callback) {
    if (index < 0 || index >= hook_plugin_count) return 0;
    const HookPlugin& p = hook_plugins[index];
    if (name) *name = p.name;
    if (pc) *pc = p.pc;
    if (enabled) *enabled = p.enabled;
    if (callback) *callback = p.callback;
    return 1;
}

int cyc_hook_plugin_count() { return __atomic_load_n(&hook_plugin_count, __ATOMIC_ACQUIRE); }
int cyc_hook_plugins_enabled() { return hook_plugins_enabled; }
void cyc_hook_plugin_set_changed(void (*changed)()) { hook_plugin_changed = changed; }

// --------------------------------------------------------------------- sites

int cyc_hook_site_count() { return nsites(); }

void cyc_hook_sites_install(const HookSite* table, int count) {
    installed_sites = table;
    installed_count = table && count > 0 ? count : 0;
    free(site_states);
    site_states = nullptr;
    free(site_order);
    site_order = nullptr;
    memset(hook_site_pcs, 0, sizeof hook_site_pcs);
    hooks_bound = 0;
    cyc_hooks_refresh();
}

void cyc_hooks_refresh() {
    hooks_active = (hooks_bound && !hooks_suspended && hook_plugins_enabled >= 1) ? 1 : 0;
    // Forgetting the last site lets cyc_hook_site_at report that address again once hooks come
    // back on.
    if (!hooks_active) last_hook_pc = -1;
}

void cyc_hooks_suspend(bool flag) {
    hooks_suspended = flag ? 1 : 0;
    cyc_hooks_refresh();
}

bool cyc_hooks_bind() {
    free(site_states);
    free(site_order);
    // At least one record is requested, so that null means out of memory even when no sites are
    // declared.
    site_states = (HookSiteState*)calloc(nsites() > 0 ? nsites() : 1, sizeof(HookSiteState));
    site_order = (int*)malloc((nsites() > 0 ? nsites() : 1) * sizeof(int));
    // Without the order the records are dropped too, so a null site_states stands for either
    // failure and is the one test dispatch needs.
    if (!site_order) {
        free(site_states);
        site_states = nullptr;
    }
    memset(hook_site_pcs, 0, sizeof hook_site_pcs);
    site_totals = HookSiteStats{};
    bool result = site_states != nullptr;
    if (!site_states) fprintf(stderr, "[cyc hooks] out of memory for the hook-site records\n");
    for (int s = 0; site_order && s < nsites(); s++) site_order[s] = s;
    // The sort is stable, so sites that share an address stay in table order, which is the order
    // cyc_hook_site_run visits them in.
    if (site_order)
        std::stable_sort(site_order, site_order + nsites(),
                         [](int a, int b) { return sites()[a].address < sites()[b].address; });
    for (int s = 0; s < nsites(); s++) {
        uint16_t a = sites()[s].address;
        hook_site_pcs[a >> 3] |= (uint8_t)(1u << (a & 7));
    }
    for (int p = 0; site_states && p < hook_plugin_count; p++) {
        const HookPlugin& plugin = hook_plugins[p];
        int bound = 0;
        for (int s = 0; s < nsites(); s++) {
            const HookSite& site = sites()[s];
            // A named site takes the plugin of the same name, whose address must agree; an unnamed
            // site takes plugins by address alone, whatever their name.
            if (site.name) {
                if (!plugin.name || strcmp(site.name, plugin.name) != 0) continue;
                if (plugin.pc != site.address) {
                    fprintf(stderr, "[cyc hooks] plugin %s registered at $%04X, but game.toml declares that site at $%04X\n",
                            plugin.name, plugin.pc, site.address);
                    result = false;
                    continue;
                }
            } else if (plugin.pc != site.address) {
                continue;
            }
            HookSiteState& st = site_states[s];
            if (st.count >= CYC_HOOK_SITE_PLUGINS) {
                fprintf(stderr, "[cyc hooks] more than %d plugins at site %s $%04X\n", CYC_HOOK_SITE_PLUGINS,
                        site.name ? site.name : "", site.address);
                result = false;
                continue;
            }
            st.plugins[st.count++] = p;
            bound++;
        }
        // A plugin left without a site fails the bind, but the loop goes on so that one run
        // reports the other mismatches as well.
        if (bound == 0) {
            fprintf(stderr,
                    "[cyc hooks] plugin %s registered at $%04X: this program declares no such "
                    "[[mod_function_hook]] site (game.toml)\n",
                    plugin.name ? plugin.name : "?", plugin.pc);
            result = false;
        }
    }
    // One failure leaves all hooks unbound, even where plugin lists were already filled.
    __atomic_store_n(&hooks_bound, (uint8_t)(result ? 1 : 0), __ATOMIC_RELEASE);
    // From now on, enabling or disabling a plugin updates hooks_active at once. This replaces a
    // callback set earlier with cyc_hook_plugin_set_changed.
    hook_plugin_changed = cyc_hooks_refresh;
    cyc_hooks_refresh();
    return result;
}

bool cyc_hook_site_at(uint16_t pc) {
    return ((hook_site_pcs[pc >> 3] >> (pc & 7)) & 1) && (int32_t)pc != last_hook_pc && !cpu.reset_sequence &&
           !cpu.irq_pending && !cpu.nmi_pending;
}

// CRC-32 one bit at a time, low bit first. The term 0u - (crc & 1) is all ones when the low bit is
// set and 0 otherwise, which applies the polynomial without a branch.
static uint32_t crc32_bytes(const uint8_t* bytes, int length) {
    uint32_t crc = 0xFFFFFFFFu;
    for (int i = 0; i < length; i++) {
        crc ^= bytes[i];
        for (int k = 0; k < 8; k++) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

bool cyc_hook_site_check(int site) {
    if (site < 0 || site >= nsites()) return false;
    const HookSite& s = sites()[site];
    // The local copy and the passed array both hold 16 bytes, so a longer site fails; a site of
    // length 0 declares no bytes to compare and passes.
    if (s.length > 16) return false;
    if (s.length == 0) return true;
    uint8_t copy[16];
    const uint8_t* bytes = mach_peek_span(s.address, s.length);
    // With no direct span the bytes are peeked one at a time, and a single unreadable one fails
    // the check.
    if (!bytes) {
        for (int i = 0; i < s.length; i++)
            if (!mach_peek((uint16_t)(s.address + i), &copy[i])) return false;
        bytes = copy;
    }
    // A site is checked at every arrival: the bytes that passed last time
    // pass again without the CRC.
    HookSiteState* st = site_states ? &site_states[site] : nullptr;
    if (st && st->passed_known && memcmp(bytes, st->passed, s.length) == 0) return true;
    if (crc32_bytes(bytes, s.length) != s.crc) return false;
    if (st) {
        memcpy(st->passed, bytes, s.length);
        st->passed_known = 1;
    }
    return true;
}

// The return of RTS, without bus cycles.
static void hook_return() {
    // The uint8_t casts keep the stack index within page 1 when S wraps. With S = $FB, the low
    // byte comes from $01FC and the high byte from $01FD, S becomes $FD, and the stored bytes $22
    // and $C1 give pc $C123.
    uint8_t s0 = cpu.s;
    cpu.s = (uint8_t)(s0 + 2);
    uint8_t low = hw.ram[0x100 + (uint8_t)(s0 + 1)];
    uint8_t high = hw.ram[0x100 + (uint8_t)(s0 + 2)];
    cpu.pc = (uint16_t)((high << 8 | low) + 1);
    if (mach_extras.jump_callback) mach_extras.jump_callback();
}

void cyc_hook_site_run(uint16_t pc) {
    ppu_sync();  // the handler may look at the PPU
    cart_sync();
    if (!site_states) return;
    const HookSite* table = sites();
    const int n = nsites();
    // Finds the first site at this address in the sorted order; the loop then walks the run of
    // sites that share it.
    const int* first = std::lower_bound(site_order, site_order + n, pc,
                                        [table](int s, uint16_t a) { return table[s].address < a; });
    for (const int* at = first; at != site_order + n && table[*at].address == pc; at++) {
        const int s = *at;
        HookSiteState& st = site_states[s];
        if (st.count == 0) continue;
        // A mismatch skips this site alone: another site at the same address may describe the code
        // of a different bank.
        if (!cyc_hook_site_check(s)) {
            st.check_failures++;
            site_totals.check_failures++;
            continue;
        }
        for (int k = 0; k < st.count; k++) {
            const HookPlugin& p = hook_plugins[st.plugins[k]];
            if (!p.enabled || !p.callback) continue;
            st.calls++;
            site_totals.calls++;
            st.calls_frame++;
            // A plugin that takes the routine ends the dispatch, and the game continues at the
            // routine's caller as if it had returned.
            if (p.callback(pc)) {
                st.taken++;
                site_totals.taken++;
                st.taken_frame++;
                hook_return();
                return;
            }
            // A plugin may decline and still move the pc; the remaining plugins are then skipped,
            // since execution is no longer at this site.
            if (cpu.pc != pc) return;
        }
    }
}

void cyc_hook_site_frame_flush() {
    if (!site_states) return;
    for (int s = 0; s < nsites(); s++) {
        HookSiteState& st = site_states[s];
        if (!st.calls_frame) continue;
        // The taken count shares a 32-bit word with the site index and is capped to fit the upper
        // half: site 3 with 2 taken gives 0x00020003.
        uint32_t taken = st.taken_frame < 0xFFFF ? st.taken_frame : 0xFFFF;
        cyc_event_value(EV_MOD_HOOK, sites()[s].address, (uint32_t)s | taken << 16, st.calls_frame);
        st.calls_frame = 0;
        st.taken_frame = 0;
    }
}

void cyc_hook_site_stats(int index, HookSiteStats* out) {
    if (!out) return;
    *out = HookSiteStats{};
    if (!site_states) return;
    // A negative index asks for the totals over all sites; an index past the last site leaves the
    // zeros set above.
    if (index < 0) {
        *out = site_totals;
    } else if (index < nsites()) {
        const HookSiteState& st = site_states[index];
        out->calls = st.calls;
        out->taken = st.taken;
        out->check_failures = st.check_failures;
    }
}
