// Mods list filters.
#include "launcher/mods_filters.h"
#include "mods/page.h"
#include <cstring>
#include <memory>

namespace {

// Decides which mod features and packages the Mods page lists, by walking the provider's rows. The
// release_build slot is only tested for presence and never called; with it set, developer-only
// rows are hidden.
bool slot_present(const ModPageOps* ops) { return ops && ops->release_build; }
bool rows_available(const ModPageOps* ops) { return ops && ops->feature_count && ops->feature_row; }

}  // namespace

bool qui_mod_feature_restricted(const ModPageOps* ops, const ModFeatureRow* row) {
    return row && row->developer_only && slot_present(ops);
}

bool qui_mod_feature_shown(const ModPageOps* ops, const ModFeatureRow* row) {
    if (!row) return false;
    if (!row->developer_only) return true;
    return !slot_present(ops) && row->enabled;
}

int qui_mod_feature_shown_count(const ModPageOps* ops) {
    if (!rows_available(ops)) return 0;
    auto row = std::make_unique<ModFeatureRow>();
    int shown = 0, count = ops->feature_count(ops->context);
    for (int i = 0; i < count; i++) {
        // Clears the shared row so nothing from the previous index remains in it.
        memset(row.get(), 0, sizeof *row);
        if (ops->feature_row(ops->context, i, row.get()) && qui_mod_feature_shown(ops, row.get())) shown++;
    }
    return shown;
}

// If the provider cannot list features, the package stays visible.
bool qui_mod_package_shown(const ModPageOps* ops, const char* package_id) {
    if (!slot_present(ops) || !rows_available(ops) || !package_id) return true;
    auto row = std::make_unique<ModFeatureRow>();
    int count = ops->feature_count(ops->context), rows = 0;
    for (int i = 0; i < count; i++) {
        memset(row.get(), 0, sizeof *row);
        if (!ops->feature_row(ops->context, i, row.get()) || strcmp(row->package_id, package_id) != 0) continue;
        rows++;
        if (!row->developer_only) return true;
    }
    // Reached only when no ordinary feature matched: a package without rows is shown, one with
    // only developer-only rows is hidden.
    return rows == 0;
}
