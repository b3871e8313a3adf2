// The build's RAM-view table: this build compiles no views.
#include "engine/ramview.h"

const RamView* ram_views = nullptr;
uint32_t ram_view_count = 0;
