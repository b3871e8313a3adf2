// Menu overlay host: start-up and shutdown of the in-game menu and the states
// panel over the window's renderer, the event feed, the toast line and one
// overlay frame per present.
#pragma once

union SDL_Event;
struct SDL_Window;
struct SDL_Renderer;
struct CycMenuHostConfig;

bool cyc_ui_init(SDL_Window* window, SDL_Renderer* renderer, const CycMenuHostConfig* config);
void cyc_ui_event(const SDL_Event* event);
void cyc_ui_set_toast(const char* title, const char* body);
void cyc_ui_render();
void cyc_ui_shutdown();
