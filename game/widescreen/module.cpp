// Widescreen sub-module: settings at their initial values, empty record.
#include "game/widescreen/widescreen.h"

namespace {
struct WsSettings {
    int aspect;
    bool enabled;
    bool viewport_enemies;
} ws = {4, false, false};
const GameModule kRecord = {};
}  // namespace

const GameModule* bk1_ws_module() { return &kRecord; }
int bk1_ws_aspect() { return ws.aspect; }
bool bk1_ws_enabled() { return ws.enabled; }
bool bk1_ws_viewport_enemies() { return ws.viewport_enemies; }
