// The catalog's entry points while no catalog can be opened: every query
// answers 0 or null.
#include "mods/api.h"
#include <string>

static const char* const kNoCatalog = "the mod catalog is not available in this build";
static std::string last_error;

int mod_catalog_open(const char*, const char*, const char*) {
    last_error = kNoCatalog;
    return 0;
}
const char* mod_catalog_last_error() { return last_error.c_str(); }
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

int mod_feature_exists(const char*, const char*) { return 0; }
int mod_feature_enabled(const char*, const char*) { return 0; }
int mod_feature_needs_restart(const char*, const char*) { return 0; }

int mod_option_copy(const char*, const char*, const char*, char* buffer, size_t size) {
    if (buffer && size) buffer[0] = 0;
    return 0;
}

const char* mod_resource_committed_path(const char*, const char*, const char*) { return nullptr; }
const char* mod_resource_selected_path(const char*, const char*, const char*) { return nullptr; }
