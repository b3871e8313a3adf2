// The selection file state.toml in the mods root: its exact writer, written
// through state.toml.tmp and one replacing rename, and its lenient reader.
#pragma once
#include <string>

struct ModCatalog;

bool mod_state_read(ModCatalog& catalog, std::string* error);
bool mod_state_write(ModCatalog& catalog, std::string* error);
std::string mod_toml_quote(const std::string& text);
