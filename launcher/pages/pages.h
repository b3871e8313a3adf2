// What the launcher core calls of the launcher pages, and the page flags
// it reads.
#pragma once
#include <string>

struct QuiModel;
struct QuiTheme;

// Draws the whole launcher window for the model's page.
void qui_launcher_draw(QuiModel* m, const QuiTheme* theme, float width, float height);
void qui_moderation_load(const char* base_folder);
// Commits the mod selection for the game PLAY would start.
bool qui_mods_commit_for_play(QuiModel* m);
// Backslashes become slashes; a relative path is taken from the program's folder.
std::string qui_path_resolve(const char* path);
// -1 unless the controller page's "Auto Map All" runs.
int qui_auto_map_index();
// Short name of an SDL controller button.
const char* qui_pad_button_name(int button);
// The lobby list is active (cleared when the page is left).
extern bool qui_lobby_list_active;
