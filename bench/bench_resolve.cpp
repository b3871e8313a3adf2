// Resolver speed: a mods root of 50 enabled features over 10 packages with
// requirements, exclusive groups, options and verified owner ROMs, resolved
// repeatedly from the verification cache; prints the time per resolve.
#include <chrono>
#include <cstdio>
#include "mods/api.h"
#include "mods/catalog.h"
#include "support/mods/mods_root.h"
#include "mods/sha1.h"
#include "support/mods/zip_builder.h"

// Plugins need a start function to register; this one is empty because the bench times resolving,
// not starting.
static void start_noop() {}

int main() {
    ModsRoot r;
    Bytes donor = mixed_data(1 << 20, 3);
    write_bytes(r.root / "donor.bin", donor);
    std::string state;
    for (int p = 0; p < 10; p++) {
        std::string tables, pkg = "pkg" + std::to_string(p);
        for (int f = 0; f < 5; f++) {
            std::string id = "f" + std::to_string(f), plugin = "bench." + pkg + "." + id;
            // The same name goes into the feature's plugin table below, and it is registered
            // before the catalog opens.
            mod_plugin_register(plugin.c_str(), start_noop);
            // Group names differ per feature, such as g3-f2, so no two features compete for one
            // and all 50 can stay enabled.
            std::string extra = "default_enabled = true\nexclusive_groups = [\"g" + std::to_string(p) + "-" + id + "\"]\n";
            // Each feature requires its namesake one package down: pkg3/f2 needs pkg2/f2. That
            // makes five chains of ten, ending at pkg0.
            if (p > 0) extra += "requires = [\"pkg" + std::to_string(p - 1) + "/" + id + "\"]\n";
            tables += feature_table(id, extra) + plugin_table(id, plugin, "mode", "on") +
                      "[[option]]\nfeature = \"" + id + "\"\nid = \"mode\"\nlabel = \"Mode\"\ntype = \"choice\"\ndefault = \"on\"\n"
                      "[[option.choice]]\nvalue = \"on\"\nlabel = \"On\"\n[[option.choice]]\nvalue = \"off\"\nlabel = \"Off\"\n"
                      "[[external_rom]]\nfeature = \"" + id + "\"\nid = \"donor\"\nlabel = \"Donor\"\nformat = \"raw\"\n"
                      "identity = \"D\"\nshared = true\nsize = " + std::to_string(donor.size()) +
                      "\nnormalized_sha1 = \"" + mod_sha1_hex(donor) + "\"\n";
        }
        r.add(pkg, "1.0", tables);
        // One entry per package is enough, since its five features all name the same donor id.
        state += "[[resource]]\npackage_id = \"" + pkg + "\"\nid = \"donor\"\npath = \"" + (r.root / "donor.bin").string() + "\"\n";
    }
    r.state(state);
    ModCatalog c;
    // Opening happens before the clock starts. A plan with fewer than 10 x 5 = 50 plugins would
    // time less work than the printed line claims, so the run stops instead.
    if (r.open(c) != "ok" || !c.working_plan.ok || c.working_plan.plugins.size() != 50) {
        printf("bench set-up FAILED: %s, %zu plugins, %zu issues\n", c.last_error.c_str(), c.working_plan.plugins.size(),
               c.working_plan.issues.size());
        return 1;
    }
    const int rounds = 200;
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; i++) mod_catalog_reresolve(c);
    // Mean over all rounds: 400 ms for 200 resolves would print 2.000. The limit is for the
    // reader; the exit status does not depend on it.
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count() / rounds;
    printf("resolve of 50 features with cached owner-ROM checks: %.3f ms (limit 5 ms)\n", ms);
    return 0;
}
