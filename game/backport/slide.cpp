// Slide sub-module: switched off, empty record.
#include "game/backport/slide.h"

namespace {
bool slide_enabled;
const GameModule kRecord = {};
}  // namespace

const GameModule* bk1_slide_module() { return &kRecord; }
bool bk1_slide_enabled() { return slide_enabled; }
