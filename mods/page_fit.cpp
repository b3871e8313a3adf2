// The Mods page's row limits on the ids of installed packages.
#include "mods/page_fit.h"
#include "mods/manifest.h"
#include "mods/page.h"

namespace {

// The longest texts the row fields hold whole.
constexpr size_t kIdLimit = sizeof(ModPackageRow::id) - 1;
// One byte of each field goes to the terminator, so a version may have 31 bytes and an id 95.
constexpr size_t kVersionLimit = sizeof(ModPackageRow::version) - 1;
// One limit serves all these ids only while their fields are equal in size; resizing one stops the
// build here.
static_assert(sizeof(ModFeatureRow::feature_id) - 1 == kIdLimit && sizeof(ModOptionRow::id) - 1 == kIdLimit &&
                  sizeof(ModResourceRow::id) - 1 == kIdLimit && sizeof(ModVersionRow::version) - 1 == kVersionLimit,
              "every id field holds as much as the package id field");

std::string too_long(const char* what, size_t limit) {
    return std::string(what) + " is longer than " + std::to_string(limit) + " bytes, the most the Mods page can hold";
}

}  // namespace

// Returns the first misfit, starting with the package's own id and version. The check is stricter
// than mod_id_valid: an id of 96 bytes is valid there but one too long here. Names and labels are
// not checked, as they are only displayed.
std::string mod_page_misfit(const ModPackage& package) {
    if (package.id.size() > kIdLimit) return too_long("package id", kIdLimit);
    if (package.version.size() > kVersionLimit) return too_long("package version", kVersionLimit);
    for (const ModFeature& f : package.features)
        if (f.id.size() > kIdLimit) return too_long("feature id", kIdLimit);
    for (const ModOption& o : package.options)
        if (o.id.size() > kIdLimit) return too_long("option id", kIdLimit);
    for (const ModExternalRom& r : package.external_roms)
        if (r.id.size() > kIdLimit) return too_long("owner ROM id", kIdLimit);
    return "";
}
