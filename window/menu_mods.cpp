// Mod rows of the in-game menu: one toggle per mod feature and one row per
// option, read and written through the Mods page provider's slots, with the
// selection committed after each change.
#include "mods/api.h"
#include "mods/page.h"
#include "window/menu_items.h"
#include "window/window.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using FeatureRow = ModFeatureRow;
using OptionRow = ModOptionRow;
using ChoiceRow = ModChoiceRow;

// Identity and text storage behind one menu row. The menu item made from it holds raw pointers to
// key, label, help and the choice label array, so an entry must keep its address for as long as
// the menu shows its items. The table is therefore allocated once at full size and not grown. The
// package, feature and option ids serve to find the row again in the provider, so a stored row
// does not depend on the provider's indexes.
struct ModItem {
    char key[24];
    char label[160];
    char help[512];
    char package[96];
    char feature[96];
    char option[96];
    int mod_kind;  // -1 whole feature, 0 boolean, 1 choice, 2 integer
    char choice_values[16][128];
    char choice_labels[16][128];
    // These point into choice_labels of the same entry, so a plain copy of a ModItem would still
    // point at the source's labels.
    const char* choice_label_ptrs[16];
    int choice_count;
};

// A count above zero implies that ops and rows are set, so checking an index against count is
// enough before using either.
struct {
    const ModPageOps* ops;
    ModItem* rows;
    int count;
} mods;

const ModPageOps* table() { return mods.ops; }

void* context() { return mods.ops ? mods.ops->context : nullptr; }

// The feature's current row; false when it is no longer listed.
bool find_feature(const ModItem& m, FeatureRow* out) {
    if (!table() || !table()->feature_count || !table()->feature_row) return false;
    auto count = table()->feature_count;
    auto row = table()->feature_row;
    int n = count(context());
    for (int i = 0; i < n; i++) {
        // Cleared before each call so that fields the provider does not fill read as zero or empty
        // text.
        memset(out, 0, sizeof *out);
        if (row(context(), i, out) && strcmp(out->package_id, m.package) == 0 && strcmp(out->feature_id, m.feature) == 0)
            return true;
    }
    return false;
}

// Walks the feature's options until the id matches or the provider refuses an index; 256 bounds
// the walk for a provider that does not refuse. After a false return, out may hold another
// option's data.
bool find_option(const ModItem& m, OptionRow* out) {
    if (!table() || !table()->option_row) return false;
    auto row = table()->option_row;
    for (int i = 0; i < 256; i++) {
        memset(out, 0, sizeof *out);
        if (!row(context(), m.package, m.feature, i, out)) return false;
        if (strcmp(out->id, m.option) == 0) return true;
    }
    return false;
}

// Takes the next entry in the row table and in the caller's item array together, or returns null
// without touching either when one is full. The caller finds the matching item at out[used - 1].
// The key carries the table index, so the third row gets "cyc.mod.2", which cyc_menu_mod_index
// turns back into 2.
ModItem* add_row(QuiSettingsMenuItem* out, size_t room, size_t* used) {
    if (mods.count >= CYC_MENU_MAX_MOD_ROWS || *used >= room) return nullptr;
    ModItem& m = mods.rows[mods.count];
    memset(&m, 0, sizeof m);
    snprintf(m.key, sizeof m.key, "cyc.mod.%d", mods.count);
    QuiSettingsMenuItem& it = out[(*used)++];
    memset(&it, 0, sizeof it);
    it.key = m.key;
    it.category = "Mods";
    it.label = m.label;
    it.help = m.help;
    mods.count++;
    return &m;
}

// The provider's last error into the caller's text.
void copy_last_error(const ModPageOps* ops, char* error, size_t capacity) {
    // A missing table, slot or message becomes an empty string, which callers test to choose their
    // own wording.
    const char* text = ops && ops->last_error ? ops->last_error(ops->context) : nullptr;
    snprintf(error, capacity, "%s", text ? text : "");
}

bool commit_for_play(const ModPageOps* ops, const char* image, char* error, size_t capacity) {
    // An empty image path is passed on as null, the same as having no path.
    if (ops && ops->play && ops->play(ops->context, image && image[0] ? image : nullptr)) return true;
    copy_last_error(ops, error, capacity);
    return false;
}

}  // namespace

int cyc_mod_page_switch_feature(const void* page_ops, const char* package, const char* feature, int on,
                                const char* image, char* error, size_t capacity) {
    const ModPageOps* ops = (const ModPageOps*)page_ops;
    // Both slots are checked before anything changes, so -1 means that nothing was switched. A
    // result of 0 covers a refused switch as well as a failed commit.
    if (!ops || !ops->set_feature_enabled || !ops->play) return -1;
    if (capacity) error[0] = 0;
    if (!ops->set_feature_enabled(ops->context, package, feature, on ? 1 : 0)) {
        copy_last_error(ops, error, capacity);
        return 0;
    }
    return commit_for_play(ops, image, error, capacity) ? 1 : 0;
}

// Frees the text that built menu items point to, so those items must no longer be used after this
// call.
void cyc_menu_mods_clear() {
    free(mods.rows);
    mods = {};
}

// Lists each feature row followed by its option rows, so a feature with two usable options takes
// three rows. The rows of an earlier build are released first.
size_t cyc_menu_mods_build(const void* page_ops, QuiSettingsMenuItem* out, size_t room) {
    cyc_menu_mods_clear();
    mods.ops = (const ModPageOps*)page_ops;
    auto count = table() ? table()->feature_count : nullptr;
    auto feature_row = table() ? table()->feature_row : nullptr;
    auto option_row = table() ? table()->option_row : nullptr;
    // These three slots are required. The option_choice slot is not: without it choice options are
    // left out and the other rows still appear.
    if (!count || !feature_row || !option_row) {
        mods.ops = nullptr;
        return 0;
    }
    mods.rows = (ModItem*)calloc(CYC_MENU_MAX_MOD_ROWS, sizeof(ModItem));
    if (!mods.rows) return 0;
    auto choice_row = table()->option_choice;
    size_t used = 0;
    int features = count(context());
    FeatureRow* f = (FeatureRow*)calloc(1, sizeof(FeatureRow));
    OptionRow* o = (OptionRow*)calloc(1, sizeof(OptionRow));
    // A failed allocation of f or o skips the loop and gives an empty list; the frees below accept
    // null.
    for (int i = 0; f && o && i < features && mods.count < CYC_MENU_MAX_MOD_ROWS; i++) {
        memset(f, 0, sizeof *f);
        if (!feature_row(context(), i, f)) continue;
        ModItem* m = add_row(out, room, &used);
        if (!m) break;
        QuiSettingsMenuItem& it = out[used - 1];
        snprintf(m->label, sizeof m->label, "%s", f->feature_name);
        snprintf(m->package, sizeof m->package, "%s", f->package_id);
        snprintf(m->feature, sizeof m->feature, "%s", f->feature_id);
        // The row stays visible but its help changes, and cyc_menu_mod_enabled reports it as
        // disabled.
        bool restart = mod_feature_needs_restart(f->package_id, f->feature_id) != 0;
        snprintf(m->help, sizeof m->help, "%s",
                 restart ? "Change this mod in the launcher, then restart the game." : f->description);
        m->mod_kind = -1;
        it.kind = QUI_ITEM_TOGGLE;
        it.max = 1;
        it.step = 1;
        for (int j = 0; mods.count < CYC_MENU_MAX_MOD_ROWS; j++) {
            memset(o, 0, sizeof *o);
            if (!option_row(context(), f->package_id, f->feature_id, j, o)) break;
            // Choices are collected here before a row is taken, so an option with no choices does
            // not use up a slot.
            ModItem scratch;
            memset(&scratch, 0, sizeof scratch);
            // The provider's type codes match mod_kind: 0 boolean, 1 choice, 2 integer. Options of
            // other types get no row.
            if (o->type == 1) {
                for (int c = 0; choice_row && c < 16; c++) {
                    ChoiceRow choice;
                    memset(&choice, 0, sizeof choice);
                    if (!choice_row(context(), f->package_id, f->feature_id, o->id, c, &choice)) break;
                    snprintf(scratch.choice_values[c], 128, "%s", choice.value);
                    // A choice without a label shows its value instead.
                    snprintf(scratch.choice_labels[c], 128, "%s", choice.label[0] ? choice.label : choice.value);
                    scratch.choice_count++;
                }
                if (scratch.choice_count == 0) continue;
            } else if (o->type != 0 && o->type != 2) {
                continue;
            }
            ModItem* r = add_row(out, room, &used);
            if (!r) break;
            QuiSettingsMenuItem& row = out[used - 1];
            memcpy(r->choice_values, scratch.choice_values, sizeof r->choice_values);
            memcpy(r->choice_labels, scratch.choice_labels, sizeof r->choice_labels);
            r->choice_count = scratch.choice_count;
            snprintf(r->label, sizeof r->label, "%s", o->label);
            // The precisions keep the joined text inside help: 127 + 2 + 380 characters and the
            // terminator make 510 of 512 bytes.
            if (o->description[0])
                snprintf(r->help, sizeof r->help, "%.127s: %.380s", f->feature_name, o->description);
            else snprintf(r->help, sizeof r->help, "%s", f->feature_name);
            snprintf(r->package, sizeof r->package, "%s", f->package_id);
            snprintf(r->feature, sizeof r->feature, "%s", f->feature_id);
            snprintf(r->option, sizeof r->option, "%s", o->id);
            r->mod_kind = o->type;
            if (o->type == 0) {
                row.kind = QUI_ITEM_TOGGLE;
                row.max = 1;
                row.step = 1;
            } else if (o->type == 2) {
                row.kind = QUI_ITEM_RANGE;
                row.min = (int32_t)o->min;
                row.max = (int32_t)o->max;
                // A step below 1 becomes 1, so the value can still be moved.
                row.step = o->step >= 1 ? (int32_t)o->step : 1;
            } else {
                row.kind = QUI_ITEM_CHOICE;
                // The pointers are taken from the stored row after the copy, because scratch ends
                // with this pass of the loop.
                for (int c = 0; c < r->choice_count; c++) r->choice_label_ptrs[c] = r->choice_labels[c];
                row.min = 0;
                // The menu value is the choice's index: three choices give a range of 0 to 2.
                row.max = r->choice_count - 1;
                row.step = 1;
                row.option_labels = r->choice_label_ptrs;
                row.option_count = (uint64_t)r->choice_count;
            }
        }
    }
    free(f);
    free(o);
    return used;
}

int cyc_menu_mod_index(const char* key) {
    if (!key || strncmp(key, "cyc.mod.", 8) != 0) return -1;
    char* end = nullptr;
    long i = strtol(key + 8, &end, 10);
    // Accepts only a full decimal number inside the table: "cyc.mod.", "cyc.mod.3x" and an index
    // at or past count all give -1.
    if (!end || *end || end == key + 8 || i < 0 || i >= mods.count) return -1;
    return (int)i;
}

// Reads the value from the provider on each call instead of caching it, so changes made elsewhere
// show up. False means that the feature or option is no longer listed.
bool cyc_menu_mod_get(int index, int* out) {
    if (index < 0 || index >= mods.count) return false;
    const ModItem& m = mods.rows[index];
    FeatureRow f;
    if (!find_feature(m, &f)) return false;
    if (m.mod_kind < 0) {
        *out = f.enabled ? 1 : 0;
        return true;
    }
    OptionRow o;
    if (!find_option(m, &o)) return false;
    if (m.mod_kind == 0) *out = strcmp(o.value, "true") == 0 || strcmp(o.value, "1") == 0 ? 1 : 0;
    else if (m.mod_kind == 2) *out = (int)strtol(o.value, nullptr, 10);
    else {
        *out = 0;
        // A value that matches none of the stored choices leaves the result at 0, the first
        // choice.
        for (int c = 0; c < m.choice_count; c++)
            if (strcmp(m.choice_values[c], o.value) == 0) *out = c;
    }
    return true;
}

bool cyc_menu_mod_set(int index, int value, const CycMenuHostConfig* host, QuiSettingsMenu* menu) {
    if (index < 0 || index >= mods.count) return false;
    const ModItem& m = mods.rows[index];
    const char* image = host ? host->image_path : nullptr;
    char error[256] = "";
    bool ok;
    if (m.mod_kind < 0) {
        // Both 0 and -1 count as failure here.
        ok = cyc_mod_page_switch_feature(mods.ops, m.package, m.feature, value, image, error, sizeof error) == 1;
    } else {
        // Options travel as text in the forms cyc_menu_mod_get reads back: "true" or "false", a
        // decimal number, or the stored choice value. A choice index out of range returns before
        // the provider is called, with no toast.
        char text[128];
        if (m.mod_kind == 0) snprintf(text, sizeof text, "%s", value ? "true" : "false");
        else if (m.mod_kind == 2) snprintf(text, sizeof text, "%d", value);
        else if (value >= 0 && value < m.choice_count) snprintf(text, sizeof text, "%s", m.choice_values[value]);
        else return false;
        ok = table()->set_option && table()->set_option(context(), m.package, m.feature, m.option, text) &&
             commit_for_play(table(), image, error, sizeof error);
        // A refused set_option skips the commit, which would have filled the error, so the
        // provider's text is fetched here.
        if (!ok && !error[0]) copy_last_error(table(), error, sizeof error);
    }
    if (ok) {
        if (host && host->after_mod_change) host->after_mod_change();
        qui_settings_menu_toast(menu, "Mod setting applied");
        return true;
    }
    qui_settings_menu_toast(menu, error[0] ? error : "The mod setting was not applied");
    return false;
}

// A feature's own row stays enabled while the feature is off, so that it can be switched on again.
// Option rows need the feature to be on and the option still listed.
bool cyc_menu_mod_enabled(int index) {
    if (index < 0 || index >= mods.count) return false;
    const ModItem& m = mods.rows[index];
    if (mod_feature_needs_restart(m.package, m.feature)) return false;
    if (m.mod_kind < 0) return true;
    FeatureRow f;
    OptionRow o;
    return find_feature(m, &f) && f.enabled && find_option(m, &o);
}
