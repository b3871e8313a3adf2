// The switch of diagnostics by the mod catalog (the developer feature and
// the trusted plugin "corvane.diagnostics") and the logging copy of the Mods
// page table handed to the launcher.
#include <cstring>
#include "host/diag/diag.h"
#include "mods/api.h"
#include "platform/log_text.h"

// Switches the session by the mod catalog and puts logging wrappers around two operations of a
// provider's table. cyc_diag_wrap_launcher_api copies the table twice: provider_slots keeps the
// original operations, and wrapped_slots, with the play and feature-switch entries replaced, goes
// to the caller. The wrappers reach the originals through provider_slots. Both also apply the
// diagnostics switch again, play before its call and the toggle after it.
static const char kPackage[] = "corvane.developer.diagnostics";
static const char kFeature[] = "diagnostics";

void cyc_diag_apply_feature() {
    if (mod_feature_enabled(kPackage, kFeature))
        cyc_diag_start();
    else
        cyc_diag_stop();
}

static void cyc_diag_plugin_start() { cyc_diag_start(); }

static bool cyc_diag_register_plugin() { return mod_plugin_register("corvane.diagnostics", cyc_diag_plugin_start); }
// The variable exists for its initialiser, which registers the plugin during static
// initialisation.
static const bool plugin_registered = cyc_diag_register_plugin();

// --- Logging copy of the Mods page table ------------------------------------------

enum {
    // The table is treated as 31 pointer-sized slots, so this count and the indexes below must
    // follow the layout of ModPageOps.
    kSlotCount = 31,
    kSlotContext = 0,
    kSlotPlay = 12,
    kSlotLastError = 13,
    kSlotFeatureCount = 14,
    kSlotFeatureRow = 15,
    kSlotSetFeature = 18,
};
// The fields of the provider's feature row that are logged.
enum { kRowBytes = 4412, kRowFeature = 0, kRowPackage = 96, kRowVersion = 192, kRowEnabled = 4388 };

typedef int (*PlayOp)(void* context, const char* image_path);
typedef const char* (*ErrorOp)(void* context);
typedef int (*CountOp)(void* context);
typedef int (*RowOp)(void* context, int index, void* row);
typedef int (*SetFeatureOp)(void* context, const char* package, const char* feature, int enabled);

static void* wrapped_slots[kSlotCount];
static void* provider_slots[kSlotCount];

template <typename Op>
static Op slot_op(int slot) {
    Op op;
    static_assert(sizeof op == sizeof(void*), "operations are pointer-sized slots");
    // Copying the bytes turns the stored object pointer into a function pointer without a cast
    // between the two kinds. A null slot comes out as a null operation.
    memcpy(&op, &provider_slots[slot], sizeof op);
    return op;
}

template <typename Op>
static void set_wrapped(int slot, Op op) {
    memcpy(&wrapped_slots[slot], &op, sizeof op);
}

// Length of a text field, bounded by its width.
// A text field of the row as it may be logged: package texts are escaped.
static std::string logged_field(const unsigned char* row, int offset, int width) {
    // strnlen stops at the field's width, since a completely filled field has no terminator.
    return plat_log_string(std::string_view((const char*)row + offset, strnlen((const char*)row + offset, (size_t)width)));
}

static void cyc_diag_log_enabled_mods() {
    CountOp count = slot_op<CountOp>(kSlotFeatureCount);
    RowOp row_op = slot_op<RowOp>(kSlotFeatureRow);
    if (!cyc_diag_active() || !count || !row_op) return;
    void* context = provider_slots[kSlotContext];
    int n = count(context);
    // Static storage keeps the 4412 bytes off the stack, but makes the function unfit for
    // concurrent calls.
    static unsigned char row[kRowBytes];
    for (int i = 0; i < n; i++) {
        // Cleared for each row so that text of the previous mod cannot show in fields the provider
        // leaves unset.
        memset(row, 0, sizeof row);
        if (!row_op(context, i, row)) continue;
        int32_t enabled;
        // The flag is copied out because the byte buffer promises no alignment for an int32_t.
        memcpy(&enabled, row + kRowEnabled, sizeof enabled);
        if (!enabled) continue;
        cyc_diag_log("enabled mod package=%s version=%s feature=%s", logged_field(row, kRowPackage, 96).c_str(),
                     logged_field(row, kRowVersion, 32).c_str(), logged_field(row, kRowFeature, 96).c_str());
    }
}

static int cyc_diag_play_commit(void* context, const char* image_path) {
    // Applied before logging, so a session enabled by the current selection already receives the
    // PLAY lines.
    cyc_diag_apply_feature();
    cyc_diag_log("PLAY: committing selected mods and verifying ROM");
    cyc_diag_log_enabled_mods();
    int result = slot_op<PlayOp>(kSlotPlay)(context, image_path);
    ErrorOp last_error = slot_op<ErrorOp>(kSlotLastError);
    // Here 0 means failure, the one case in which the provider is asked for its error text.
    const char* error = result == 0 && last_error ? last_error(context) : nullptr;
    cyc_diag_log("PLAY commit result=%d%s%s", result, result == 0 ? " error=" : "",
                 plat_log_string(result == 0 && error ? error : "").c_str());
    return result;
}

static int cyc_diag_feature_toggle(void* context, const char* package, const char* feature, int enabled) {
    int result = slot_op<SetFeatureOp>(kSlotSetFeature)(context, package, feature, enabled);
    // Must follow the provider's call to see the new state. Switching diagnostics off closes the
    // log here, so the line below is then dropped; switching it on puts that line in the new
    // session.
    cyc_diag_apply_feature();
    cyc_diag_log("launcher feature package=%s feature=%s enabled=%d result=%d",
                 plat_log_string(package ? package : "").c_str(), plat_log_string(feature ? feature : "").c_str(),
                 enabled, result);
    return result;
}

const ModPageOps* cyc_diag_wrap_launcher_api(const ModPageOps* ops) {
    if (!ops) return nullptr;
    memcpy(provider_slots, ops, sizeof provider_slots);
    memcpy(wrapped_slots, provider_slots, sizeof wrapped_slots);
    cyc_diag_log_enabled_mods();
    // Only a slot the provider filled is replaced, so an absent operation still reads as null to
    // the caller.
    if (provider_slots[kSlotPlay]) set_wrapped<PlayOp>(kSlotPlay, cyc_diag_play_commit);
    if (provider_slots[kSlotSetFeature]) set_wrapped<SetFeatureOp>(kSlotSetFeature, cyc_diag_feature_toggle);
    return reinterpret_cast<const ModPageOps*>(wrapped_slots);
}
