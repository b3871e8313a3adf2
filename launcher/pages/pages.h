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

// Section bodies the section registry wraps (launcher/sections.h).
void qui_game_section(QuiModel* m, bool compact);
void qui_players_section(QuiModel* m, int seat, float width);
void qui_saves_section(QuiModel* m);
void qui_memcard_section(QuiModel* m, int slot);
void qui_tpak_section(QuiModel* m, int port, const char* kind_name);
void qui_display_page(QuiModel* m);
void qui_audio_page(QuiModel* m);
void qui_input_page(QuiModel* m);
void qui_system_page(QuiModel* m);
void qui_solar_section(QuiModel* m);
void qui_hotkeys_page(QuiModel* m);
void qui_controller_page(QuiModel* m);
void qui_section_header(const char* text);
// Page layout flags read by the section draw functions.
bool qui_home_compact();
bool qui_settings_wide();
