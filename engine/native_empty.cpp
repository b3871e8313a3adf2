// Empty native-code tables: a build without translated code runs every
// instruction on the interpreter.
#include "engine/generated_api.h"

const NativeWindow native_windows[NATIVE_ENTRIES] = {};
const NativeEdge native_edges[NATIVE_EDGE_ROWS] = {};
const HookSite hook_sites[1] = {{nullptr, 0, 0, 0}};
const int hook_site_count = 0;
