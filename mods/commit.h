// The Play commit: the selection resolved once more and frozen into the
// committed plan with its owner-ROM paths and HD pack, the empty commit of
// online play, and the image check both share.
#pragma once
#include <string>

struct ModCatalog;
struct ModPlan;

bool mod_play_commit(const char* image_path, std::string* error);
// Writes the Mods page's selection to state.toml before a game starts, as
// every PLAY does; a selection that cannot be written is reported and plays.
void mod_selection_record(ModCatalog& catalog);
bool mod_commit_plugins(ModCatalog& catalog, const ModPlan& plan, std::string* error);
// Whether the image (when one is named) is the catalog's target; the reason
// goes into last_error otherwise.
bool mod_image_matches_target(ModCatalog& catalog, const char* image_path);
// Empties the committed plan, paths and commit flag; the HD pack fields too
// when asked.
void mod_commit_clear(ModCatalog& catalog, bool hd_pack);
