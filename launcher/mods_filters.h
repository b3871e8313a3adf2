// Mods list filters of the Mods page over the provider's table: features
// marked developer-only are hidden when the provider fills its optional
// release-build slot (30); without it they show while enabled.
#pragma once

struct ModPageOps;
struct ModFeatureRow;

bool qui_mod_feature_restricted(const ModPageOps* ops, const ModFeatureRow* row);
bool qui_mod_feature_shown(const ModPageOps* ops, const ModFeatureRow* row);
int qui_mod_feature_shown_count(const ModPageOps* ops);
bool qui_mod_package_shown(const ModPageOps* ops, const char* package_id);
