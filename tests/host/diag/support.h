// Diagnostics test helpers: the stand-in catalog's switch and plugins, a
// forked child with its own diagnostics folder, and the files it leaves.
#pragma once
#include "support/fixtures.h"
#include <functional>
#include <map>
#include <string>
#include <vector>
#include "mods/api.h"

extern bool fake_diagnostics_feature_on;
std::map<std::string, ModPluginStart>& fake_registered_plugins();

// Runs body in a forked child with CORVANE_DIAGNOSTICS_DIR set to dir (unset
// for an empty dir); the child exits with body's result. Returns the wait
// status.
int run_child(const std::string& dir, const std::function<int()>& body);
bool exited_with(int status, int code);

// Paths of the files in dir whose names end in suffix, sorted.
std::vector<std::string> files_ending(const std::string& dir, const char* suffix);
// The log lines that contain needle.
std::vector<std::string> lines_with(const std::string& text, const std::string& needle);
