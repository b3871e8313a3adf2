// A second translation unit registering before main.
#include "mods/api.h"

static void start_b() {}
static const bool registered_b = mod_plugin_register("test.static-b", start_b);
