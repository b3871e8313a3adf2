// Section registry, visibility tests, draw wrappers and the Transfer Pak card.
#include "launcher/sections.h"
#include "launcher/actions.h"
#include "launcher/media_paths.h"
#include "launcher/model.h"
#include "launcher/page_actions.h"
#include "launcher/pages/pages.h"
#include "launcher/pages/probe.h"
#include "launcher/pages/settings_rows.h"
#include "launcher/pages/widgets.h"
#include "launcher/profiles.h"
#include "launcher/setting_ops.h"
#include "launcher/shell/pickers.h"
#include "launcher/shell/theme.h"
#include "ui/imgui_compat.h"
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

float card_gap(const QuiTheme* t, float fallback) {
    float g = t ? t->metrics[QUI_MET_GAP_X] : 0;
    return g > 0 ? g : fallback;
}

// A bordered child around a section body; grown to its content or at the
// page's default height.
void framed(const char* id, bool grow, void (*body)(QuiModel*, const QuiTheme*), QuiModel* m, const QuiTheme* t) {
    if (grow) {
        ImGui::BeginChildGrow(id);
        body(m, t);
        ImGui::EndChildGrow(id);
    } else {
        ImGui::BeginChild(id, ImVec2(0, 0), true, ImGuiWindowFlags_NoScrollbar);
        body(m, t);
        ImGui::EndChild();
    }
    qui_probe(id);
}

// Places card i of a grid: same line after the first of a row, a gap
// between rows.
void card_place(int i, int per_row, float gap) {
    if (i % per_row != 0) ImGui::SameLine(0, gap);
    else if (i > 0) ImGui::Dummy(ImVec2(0, gap - ImGui::GetStyle().ItemSpacing.y));
}

void draw_game(QuiModel* m, const QuiTheme* t) { qui_game_section(m, t, qui_home_compact()); }

void draw_controller(QuiModel* m, const QuiTheme* t) {
    if (m->desc.no_controller_section) return;
    int seats = qui_seat_count(m), per_row = 1;
    float width = 0, gap = card_gap(t, 16);
    qui_card_grid(ImGui::GetContentRegionAvail().x, gap, seats, &per_row, &width);
    for (int i = 0; i < seats; i++) {
        char id[16];
        snprintf(id, sizeof id, "pc%d", i);
        card_place(i, per_row, gap);
        ImGui::BeginChildFlags(id, ImVec2(width, 0), ImGuiChildFlags_AutoResizeY);
        qui_players_section(m, t, i, width);
        ImGui::EndChildFlags(ImGuiChildFlags_AutoResizeY);
    }
}

void identity_body(QuiModel* m, const QuiTheme*) {
    qui_section_header("ONLINE");
    ImGui::TextUnformatted("Player name");
    ImGui::InputTextWithHint("##identity_name", "console default", m->block.player_name, sizeof m->block.player_name);
    ImGui::SetItemTooltip("%s", "The name other players see online (the console nickname). Leave empty for the default.");
    if (m->desc.console_nickname) {
        ImGui::Dummy(ImVec2(0, 4));
        ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
        ImGui::TextWrapped("%s", m->desc.console_nickname);
        ImGui::PopStyleColor();
    }
}
void draw_identity(QuiModel* m, const QuiTheme* t) { framed("identity", true, identity_body, m, t); }

void saves_body(QuiModel* m, const QuiTheme* t) {
    qui_section_header("SAVES");
    qui_saves_section(m, t);
}
void draw_save(QuiModel* m, const QuiTheme* t) {
    if (!m->profile || m->profile->save_kind != 2) {
        framed("save", true, saves_body, m, t);
        return;
    }
    int slots = m->profile->save_slots == 1 ? 1 : 2, per_row = 1;
    float width = 0, gap = card_gap(t, 8);
    const float avail = ImGui::GetContentRegionAvail().x;
    qui_card_grid(avail, gap, slots, &per_row, &width);
    width = per_row == 1 && avail < 300 ? avail : 300;
    for (int i = 0; i < slots; i++) {
        char id[16];
        snprintf(id, sizeof id, "mcp%d", i);
        card_place(i, per_row, gap);
        ImGui::BeginChildGrow(id, width);
        qui_memcard_section(m, t, i);
        ImGui::EndChildGrow(id);
    }
}

void draw_tpak(QuiModel* m, const QuiTheme*) {
    for (int port = 0; port < qui_port_count(m) && port < 4; port++) {
        const QuiPakKind& kind = qui_pak_kinds[qui_tpak_inserted(m, port) ? 1 : 0];
        if (!kind.draw) continue;
        char id[16];
        snprintf(id, sizeof id, "pak%d", port);
        ImGui::BeginChildGrow(id);
        qui_tpak_section(port, kind.name);
        kind.draw(m, port);
        ImGui::EndChildGrow(id);
    }
}

void draw_video(QuiModel* m, const QuiTheme* t) {
    framed("disp", !qui_settings_wide() || qui_display_has_optional_rows(m), qui_display_page, m, t);
}
void draw_audio(QuiModel* m, const QuiTheme* t) {
    framed("audio", !qui_settings_wide() || qui_audio_has_optional_rows(m), qui_audio_page, m, t);
}
void draw_input(QuiModel* m, const QuiTheme* t) { framed("input", true, qui_input_page, m, t); }
void draw_system(QuiModel* m, const QuiTheme* t) { framed("system", true, qui_system_page, m, t); }
void draw_solar(QuiModel* m, const QuiTheme* t) { framed("solar", true, qui_solar_section, m, t); }
void draw_hotkeys(QuiModel* m, const QuiTheme* t) { framed("hotkeys", true, qui_hotkeys_page, m, t); }
void draw_controller_config(QuiModel* m, const QuiTheme* t) { qui_controller_page(m, t); }

}  // namespace

const QuiSection qui_sections[QUI_SECTION_COUNT] = {
    {"game", QUI_PAGE_HOME, 0, nullptr, draw_game},
    {"controller", QUI_PAGE_HOME, 1, nullptr, draw_controller},
    {"identity", QUI_PAGE_HOME, 1, qui_section_identity_visible, draw_identity},
    {"save", QUI_PAGE_HOME, 2, qui_section_save_visible, draw_save},
    {"tpak", QUI_PAGE_HOME, 1, qui_section_tpak_visible, draw_tpak},
    {"video", QUI_PAGE_SETTINGS, 0, nullptr, draw_video},
    {"audio", QUI_PAGE_SETTINGS, 1, nullptr, draw_audio},
    {"input", QUI_PAGE_SETTINGS, 1, qui_section_input_visible, draw_input},
    {"system", QUI_PAGE_SETTINGS, 1, qui_section_system_visible, draw_system},
    {"solar", QUI_PAGE_SETTINGS, 1, qui_section_solar_visible, draw_solar},
    {"hotkeys", QUI_PAGE_SETTINGS, 2, nullptr, draw_hotkeys},
    {"controller_config", QUI_PAGE_CONTROLLER, 2, nullptr, draw_controller_config},
};

const QuiPakKind qui_pak_kinds[2] = {{0, nullptr, nullptr}, {1, "Transfer Pak", qui_tpak_cart_draw}};

const char* const* qui_section_list(const QuiModel* m, int page) {
    if (!m || !m->profile) return nullptr;
    switch (page) {
    case QUI_PAGE_HOME: return m->profile->home_sections;
    case QUI_PAGE_SETTINGS: return m->profile->settings_sections;
    case QUI_PAGE_CONTROLLER: return m->profile->config_sections;
    default: return nullptr;
    }
}

const QuiSection* qui_section_find(const QuiModel* m, int page, const char* id) {
    const char* const* list = qui_section_list(m, page);
    if (!list || !id) return nullptr;
    bool listed = false;
    for (; *list && !listed; list++) listed = strcmp(*list, id) == 0;
    if (!listed) return nullptr;
    for (const QuiSection& s : qui_sections)
        if (s.page == page && strcmp(s.id, id) == 0) return !s.visible || s.visible(m) ? &s : nullptr;
    return nullptr;
}

bool qui_section_identity_visible(const QuiModel* m) { return m && m->desc.identity_section; }
bool qui_section_save_visible(const QuiModel* m) {
    if (!m || !m->profile) return false;
    return m->profile->save_kind == 2 || (m->profile->save_kind == 1 && m->desc.battery_save_path);
}
bool qui_section_tpak_visible(const QuiModel* m) {
    for (int port = 0; m && port < qui_port_count(m); port++)
        if (qui_pak_kinds[qui_tpak_inserted(m, port) ? 1 : 0].draw) return true;
    return false;
}
bool qui_section_input_visible(const QuiModel* m) {
    return qui_multitap_available(m) || qui_multitap_analog_available(m) || qui_stylus_available(m);
}
bool qui_section_system_visible(const QuiModel* m) { return qui_bios_needed(m); }
bool qui_section_solar_visible(const QuiModel* m) { return m && m->desc.solar_sensor; }

void qui_card_grid(float width, float gap, int cards, int* per_row, float* card_width) {
    int n = (int)std::floor((width + gap) / (gap + 300));
    if (n < 1) n = 1;
    if (cards >= 1 && n > cards) n = cards;
    float w = (width - (n - 1) * gap) / n;
    if (per_row) *per_row = n;
    if (card_width) *card_width = w < 1 ? width : w;
}

void qui_tpak_cart_draw(QuiModel* m, int port) {
    if (!m || port < 0 || port > 3) return;
    const QuiPortReport& r = m->port[port];
    const bool cart = m->block.pak_path[port][0][0] != 0;
    ImGui::Dummy(ImVec2(88, 112));  // cartridge picture box
    ImGui::SameLine(0, 12);
    ImGui::BeginGroup();
    const char* title = !cart ? "Empty" : r.cart_title[0] ? r.cart_title : qui_path_file_name(m->block.pak_path[port][0]);
    if (!cart) ImGui::TextDisabled("%s", title);
    else ImGui::TextUnformatted(title);
    if (!cart) ImGui::TextDisabled("No cartridge");
    else if (r.cart_present) ImGui::TextDisabled("%s", r.note[0] ? r.note : title);
    else ImGui::TextDisabled("No save data");
    char path[QUI_PATH];
    static const char* const kCart[] = {"*.gb", "*.gbc"};
    static const char* const kSave[] = {"*.srm"};
    if (ImGui::Button(cart ? "Change cartridge..." : "Insert cartridge...") &&
        qui_pick_open_file("Select Game Boy cartridge", kCart, 2, "Game Boy cartridge (.gb .gbc)", path, sizeof path) == 1)
        qui_tpak_cart_set(m, port, path);
    if (cart) {
        if (ImGui::Button("Remove")) {
            qui_port_clear(m, port);
            if (!qui_tpak_inserted(m, port)) qui_tpak_toggle(m, port);
        }
        ImGui::TextUnformatted("Battery save");
        ImGui::TextDisabled("%s", m->block.pak_path[port][1][0] ? qui_path_file_name(m->block.pak_path[port][1])
                                                                : "Default (runtime chooses)");
        if (ImGui::Button("Browse save...") &&
            qui_pick_open_file("Select battery save", kSave, 1, "Game Boy battery save (.srm)", path, sizeof path) == 1)
            qui_tpak_save_set(m, port, path);
        ImGui::SameLine();
        if (ImGui::Button("Use default")) qui_tpak_save_set(m, port, "");
    }
    ImGui::EndGroup();
}
