// Slowdown reduction: asks the machine for 262 extra scanlines of CPU time
// per frame; its sub-module record, trusted plugin, starter and report.
#pragma once
#include "game/module/module.h"

const GameModule* bk1_slowdown_module();
void bk1_slowdown_apply(int lines);
int bk1_slowdown_selected();
void bk1_slowdown_start(void* ctx);
// Trusted plugin "bk1.slowdown" and its starter.
void bk1_slowdown_register();
void bk1_slowdown_select();
void bk1_slowdown_deselect();
