// Trusted plugins compiled into the executable: the registry of identifiers
// and start callbacks, the starters that switch every enhancement off before
// a start, and the local-only set of active enhancements online play refuses.
#pragma once
#include <map>
#include <set>
#include <string>
#include <vector>
#include "mods/api.h"

// Created on first use (also from static initialisers), never shrunk.
std::map<std::string, ModPluginStart>& mod_trusted_plugins();
std::vector<ModStarter>& mod_starters();
std::set<std::string>& mod_local_only();

// The registered callback of an identifier, or null.
ModPluginStart mod_plugin_lookup(const std::string& id);
// Empties the local-only set and runs every starter in registration order.
void mod_run_starters();
