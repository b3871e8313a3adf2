// Menu overlay host: the Dear ImGui context and its SDL2 and SDL_Renderer
// backends, the event feed, one overlay frame over the game picture with the
// renderer's logical size and viewport restored after it, and start-up and
// shutdown of the in-game menu and the states panel.
#include "ui/imgui_compat.h"
#include "window/menu_items.h"
#include "window/states.h"
#include "window/window.h"
#include <SDL.h>
#include <cstdio>

// State shared by the functions below. ready turns true only after the menu, both ImGui backends
// and the states panel are set up; events and rendering do nothing before that.
static struct {
    ImGuiContext* context;
    SDL_Renderer* renderer;
    bool ready;
} ui;

bool cyc_ui_init(SDL_Window* window, SDL_Renderer* renderer, const CycMenuHostConfig* config) {
    if (!cyc_menu_create(config)) {
        fprintf(stderr, "cyc ui: the runtime menu could not be created\n");
        return false;
    }
    IMGUI_CHECKVERSION();
    ui.context = ImGui::CreateContext();
    ImGui::SetCurrentContext(ui.context);
    ImGuiIO& io = ImGui::GetIO();
    // Null names stop ImGui from writing its layout and log files.
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    ImGui::StyleColorsDark();
    bool ok = ImGui_ImplSDL2_InitForSDLRenderer(window, renderer);
    if (!ok) {
        fprintf(stderr, "cyc ui: ImGui SDL2 platform initialization failed\n");
    } else if (!(renderer && ImGui_ImplSDLRenderer2_Init(renderer))) {
        fprintf(stderr, "cyc ui: ImGui SDL_Renderer2 initialization failed\n");
        // The platform backend is already running at this point and must be shut down before its
        // context is destroyed.
        ImGui_ImplSDL2_Shutdown();
        ok = false;
    }
    // The menu created above stays alive on this path; cyc_ui_shutdown destroys it even when ready
    // is false.
    if (!ok) {
        ImGui::DestroyContext(ui.context);
        ui.context = nullptr;
        return false;
    }
    ui.renderer = renderer;
    cyc_states_init(renderer, config);
    ui.ready = true;
    return true;
}

void cyc_ui_event(const SDL_Event* event) {
    if (!ui.ready || !event) return;
    ImGui::SetCurrentContext(ui.context);
    ImGui_ImplSDL2_ProcessEvent(event);
    cyc_states_event(event);
}

void cyc_ui_set_toast(const char* title, const char* body) { cyc_menu_set_hud(title, body); }

void cyc_ui_render() {
    QuiSettingsMenu* menu = cyc_menu_get();
    if (!ui.ready || !menu) return;
    // With nothing to show, the renderer state is left untouched.
    if (!qui_settings_menu_is_open(menu) && !qui_settings_menu_has_hud(menu) && !cyc_states_is_open()) return;
    cyc_menu_refresh_labels();
    // ImGui draws in output pixels, so the game's logical scaling and viewport are saved and
    // switched off for the overlay.
    int logical_w = 0, logical_h = 0;
    SDL_Rect viewport;
    SDL_RenderGetLogicalSize(ui.renderer, &logical_w, &logical_h);
    SDL_RenderGetViewport(ui.renderer, &viewport);
    SDL_RenderSetLogicalSize(ui.renderer, 0, 0);
    SDL_RenderSetViewport(ui.renderer, nullptr);

    ImGui::SetCurrentContext(ui.context);
    ImGui_ImplSDLRenderer2_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    ImGui::NewFrame();
    qui_runtime_ui_draw(menu);
    cyc_states_draw();
    ImGui::Render();
    ImGui_ImplSDLRenderer2_RenderDrawData(ImGui::GetDrawData(), ui.renderer);

    // The logical size goes back first, because setting it resets the viewport and the saved
    // rectangle is in logical units.
    SDL_RenderSetLogicalSize(ui.renderer, logical_w, logical_h);
    SDL_RenderSetViewport(ui.renderer, &viewport);
    SDL_SetRenderDrawBlendMode(ui.renderer, SDL_BLENDMODE_NONE);
}

void cyc_ui_shutdown() {
    if (ui.ready) {
        // The panel goes first, while the context and renderer backend still exist; the rest is
        // undone in reverse order of start-up.
        cyc_states_shutdown();
        ImGui::SetCurrentContext(ui.context);
        ImGui_ImplSDLRenderer2_Shutdown();
        ImGui_ImplSDL2_Shutdown();
        ImGui::DestroyContext(ui.context);
        ui.context = nullptr;
        ui.renderer = nullptr;
        ui.ready = false;
    }
    cyc_menu_destroy();
}
