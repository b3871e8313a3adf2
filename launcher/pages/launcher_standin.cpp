// Stand-in launcher pages until the page issues land: one screen with the
// title, the page number, the chosen game, Browse, PLAY and QUIT; and the
// small helpers the core calls of the pages.
#include "launcher/model.h"
#include "launcher/page_ops.h"
#include "launcher/pages/pages.h"
#include "launcher/pages/probe.h"
#include "launcher/actions.h"
#include "launcher/sections.h"
#include "launcher/setting_ops.h"
#include "launcher/settings_cycles.h"
#include "launcher/shell/emoji.h"
#include "launcher/shell/game_select.h"
#include "launcher/shell/pickers.h"
#include "launcher/shell/theme.h"
#include "ui/imgui_compat.h"
#include <SDL2/SDL.h>
#include <cctype>
#include <cstring>

// Provides path resolving and pad button names, along with short text bodies for the launcher's
// sections and pages. Those bodies read the model and print it; only the game section passes a
// user's choice back, by way of the file picker and qui_game_select. Some functions here do
// nothing or return a fixed answer, so their callers get the same result whatever the model holds.
bool qui_lobby_list_active = false;

namespace {

ImVec4 col(const QuiTheme* t, int i) { return ImVec4(t->colors[i][0], t->colors[i][1], t->colors[i][2], t->colors[i][3]); }

}  // namespace

// Turns a relative path into one under the program's folder: "saves/a.srm" with base "/opt/app"
// becomes "/opt/app/saves/a.srm". Null and empty input give the folder itself. Nothing checks that
// the result exists.
std::string qui_path_resolve(const char* path) {
    std::string p = path ? path : "";
    for (char& c : p)
        if (c == '\\') c = '/';
    // Slashes are already unified, so one test covers both styles. A drive letter counts only with
    // a slash after the colon: "C:/x" is absolute, "C:x" is not.
    bool absolute = !p.empty() && p[0] == '/';
    if (p.size() >= 3 && isalpha((unsigned char)p[0]) && p[1] == ':' && p[2] == '/') absolute = true;
    if (absolute) return p;
    std::string base;
    // SDL hands over ownership of this string, hence the SDL_free after copying. On null the base
    // stays empty and the path comes back relative.
    if (char* b = SDL_GetBasePath()) {
        base = b;
        SDL_free(b);
    }
    for (char& c : base)
        if (c == '\\') c = '/';
    // The empty check matters: adding a slash to an empty base would turn a relative path into one
    // from the root.
    if (!base.empty() && base.back() != '/') base += '/';
    return base + p;
}

int qui_auto_map_index() { return -1; }

// These five buttons get their own names; the rest use SDL's, such as "a" or "dpup". A button SDL
// has no name for comes back as "button", so the result is never null.
const char* qui_pad_button_name(int button) {
    switch (button) {
    case SDL_CONTROLLER_BUTTON_BACK: return "select";
    case SDL_CONTROLLER_BUTTON_LEFTSTICK: return "l3";
    case SDL_CONTROLLER_BUTTON_RIGHTSTICK: return "r3";
    case SDL_CONTROLLER_BUTTON_LEFTSHOULDER: return "l1";
    case SDL_CONTROLLER_BUTTON_RIGHTSHOULDER: return "r1";
    default: break;
    }
    const char* name = SDL_GameControllerGetStringForButton((SDL_GameControllerButton)button);
    return name ? name : "button";
}

void qui_moderation_load(const char*) {}

// No Mods page provider operations exist in this build yet: nothing to commit.
bool qui_mods_commit_for_play(QuiModel*) { return true; }

// Section bodies: plain stand-ins until the page issues land.
void qui_game_section(QuiModel* m, bool) {
    ImGui::Text("%s", qui_text(m->has_game ? m->game_file_name : "(none)"));
    ImGui::Text("%s  %s", qui_text(m->game_size), qui_text(qui_game_verified(m) ? "Verified" : "Not verified"));
    if (ImGui::Button(qui_text("Browse\xE2\x80\xA6"))) {
        char path[QUI_PATH];
        // Only a result of 1 means that path was filled in; anything else leaves the current game
        // alone.
        if (qui_pick_open_file("Select game file", m->desc.image_patterns, m->desc.image_pattern_count,
                               m->desc.image_label, path, sizeof path) == 1)
            qui_game_select(m, path);
    }
}
void qui_players_section(QuiModel* m, int seat, float) {
    ImGui::Text("%s %d: %s", qui_text("Player"), seat + 1, qui_player_source_label(m, seat));
}
void qui_saves_section(QuiModel*) {}
void qui_memcard_section(QuiModel*, int slot) { ImGui::Text("%s %d", qui_text("Memory card"), slot + 1); }
void qui_tpak_section(QuiModel*, int port, const char* kind) { ImGui::Text("%d: %s", port + 1, qui_text(kind)); }
void qui_display_page(QuiModel* m) {
    qui_section_header("VIDEO");
    ImGui::Text("%s  %dx", qui_text("Window scale"), m->block.window_scale);
    ImGui::Text("%s  %s", qui_text("VSync"), qui_vsync_label(m));
}
void qui_audio_page(QuiModel* m) {
    qui_section_header("AUDIO");
    ImGui::Text("%s  %d", qui_text("Volume"), m->block.volume);
}
void qui_input_page(QuiModel*) { qui_section_header("INPUT"); }
void qui_system_page(QuiModel* m) {
    qui_section_header("SYSTEM");
    // Passed as an argument and not as the format, so a percent sign in the status prints as it
    // is.
    ImGui::TextWrapped("%s", m->bios_status);
}
void qui_solar_section(QuiModel*) { qui_section_header("SOLAR SENSOR"); }
void qui_hotkeys_page(QuiModel*) { qui_section_header("HOTKEYS"); }
void qui_controller_page(QuiModel*) {}
void qui_section_header(const char* text) { ImGui::TextDisabled("%s", qui_text(text)); }
bool qui_home_compact() { return false; }
bool qui_settings_wide() { return false; }
