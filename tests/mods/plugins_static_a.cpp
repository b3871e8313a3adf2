// Registers a trusted plugin and a starter from a static initialiser.
#include "mods/api.h"

int plugins_static_calls = 0;
static void start_a() {}
static void starter_a() { plugins_static_calls++; }
static const bool registered_a =
    mod_plugin_register("test.static-a", start_a) && mod_plugin_add_starter(starter_a) && mod_plugin_add_starter(starter_a);
