// Diagnostics session of the process: the session log (header, the
// program's diagnostics lines, copies of standard output and standard error,
// heartbeats, stop and exit lines), the crash line and crash report beside
// it, and the switch by the mod catalog's diagnostics feature and trusted
// plugin. Every logging call is a no-op while no session is open.
#pragma once
#include <cstdint>

struct ModPageOps;

bool cyc_diag_start();
void cyc_diag_stop();
bool cyc_diag_active();
// "[diagnostics] " + text + a line feed, flushed.
void cyc_diag_log(const char* format, ...) __attribute__((format(printf, 1, 2)));
// To the log (unless standard error is already copied into it), then to
// standard error.
void cyc_diag_eprintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// After every frame; logs at frame 1 and every 300th frame.
void cyc_diag_heartbeat(uint64_t frame, uint64_t cycles, uint16_t pc);
void cyc_diag_exit_line(int code);
// Starts or stops the session by the developer diagnostics feature.
void cyc_diag_apply_feature();
// The Mods page table with its Play and feature-switch slots logged; null
// for null. The copy lives as long as the process.
const ModPageOps* cyc_diag_wrap_launcher_api(const ModPageOps* ops);
