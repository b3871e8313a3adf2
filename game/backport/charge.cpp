// Charged shot sub-module: switched off, empty record.
#include "game/backport/charge.h"

namespace {
bool charge_enabled;
const GameModule kRecord = {};
}  // namespace

const GameModule* bk1_charge_module() { return &kRecord; }
bool bk1_charge_enabled() { return charge_enabled; }
