// Mod catalog services. The mod package manager is not part of this build:
// there is no catalog, so opening one fails and no feature is enabled.
#include "host/services.h"

static const char* const kNoCatalog = "the mod catalog is not available in this build";
static const char* last_error = "";

int mod_catalog_open(const char*, const char*, const char*) {
    last_error = kNoCatalog;
    return 0;
}
const char* mod_catalog_last_error() { return last_error; }
const ModPageOps* mod_catalog_page_ops() { return nullptr; }
int mod_catalog_commit(const char*) {
    last_error = kNoCatalog;
    return 0;
}
int mod_catalog_commit_empty(const char*) {
    last_error = kNoCatalog;
    return 0;
}
void mod_catalog_start_plugins() {}
bool mod_feature_enabled(const char*, const char*) { return false; }
bool mod_feature_exists(const char*, const char*) { return false; }
int mod_feature_needs_restart(const char*, const char*) { return 0; }
