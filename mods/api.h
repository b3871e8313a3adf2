// The mod catalog's call interface: plain entry points that the hosts, the
// game enhancements and online play call. Texts are NUL-terminated; int
// results are 1 for yes or success and 0 for no or failure; returned texts
// are owned by the catalog.
#pragma once
#include <cstddef>

struct ModPageOps;

typedef void (*ModPluginStart)(void);
typedef void (*ModStarter)(void);

int mod_catalog_open(const char* root, const char* game_id, const char* target_crc);
const char* mod_catalog_last_error();
const ModPageOps* mod_catalog_page_ops();
int mod_catalog_commit(const char* image_path);
int mod_catalog_commit_empty(const char* image_path);
void mod_catalog_start_plugins();

// Callable from static initialisers before main, in any translation unit.
int mod_plugin_register(const char* id, ModPluginStart start);
int mod_plugin_add_starter(ModStarter starter);

int mod_feature_exists(const char* package, const char* feature);
int mod_feature_enabled(const char* package, const char* feature);
int mod_feature_needs_restart(const char* package, const char* feature);
int mod_option_copy(const char* package, const char* feature, const char* option, char* buffer, size_t size);
const char* mod_resource_committed_path(const char* package, const char* feature, const char* resource);
const char* mod_resource_selected_path(const char* package, const char* feature, const char* resource);

void mod_local_only_set(const char* label, int on);
const char* mod_local_only_first();
