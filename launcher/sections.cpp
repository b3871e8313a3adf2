// Section registry, visibility tests, draw wrappers and the Transfer Pak card.
#include "launcher/sections.h"
#include "launcher/actions.h"
#include "launcher/media_paths.h"
#include "launcher/model.h"
#include "launcher/page_actions.h"
#include "launcher/pages/pages.h"
#include "launcher/pages/probe.h"
#include "launcher/pages/settings/settings_rows.h"
#include "launcher/pages/widgets.h"
#include "launcher/profiles.h"
#include "launcher/setting_ops.h"
#include "launcher/shell/theme.h"
#include "ui/imgui_compat.h"
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// The theme's gap wins only when it is positive; a missing theme or an unset metric gives the
// caller's fallback.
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
        // A size of 0, 0 takes the space left in the parent. NavFlattened lets keyboard and
        // gamepad focus cross the child's border as if its items belonged to the parent.
        ImGui::BeginChild(id, ImVec2(0, 0), true, ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NavFlattened);
        body(m, t);
        ImGui::EndChild();
    }
    qui_probe(id);
}

// Places card i of a grid: same line after the first of a row, a gap
// between rows (the item spacing after the row above counted in).
void card_place(int i, int per_row, float gap) {
    // With two per row, card 0 stays at the cursor, card 1 goes beside it and card 2 starts a new
    // row.
    if (i % per_row != 0) {
        ImGui::SameLine(0, gap);
    } else if (i > 0) {
        // ImGui has already added the item spacing below the row, and adds it again after the
        // Dummy. For a gap of 16 and a spacing of 8, the cursor goes up 8, the Dummy takes 8 and
        // the spacing adds 8, which makes 16. A gap smaller than the spacing ends up as the
        // spacing.
        const float spacing = ImGui::GetStyle().ItemSpacing.y;
        ImGui::SetCursorPosY(ImGui::GetCursorPosY() - spacing);
        ImGui::Dummy(ImVec2(0, std::max(0.0f, gap - spacing)));
    }
}

void draw_game(QuiModel* m, const QuiTheme* t) { qui_game_section(m, t, qui_home_compact()); }

void draw_controller(QuiModel* m, const QuiTheme* t) {
    // The registry entry has no visibility test, so the section still counts as visible here and
    // simply draws nothing.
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
    // Edits the settings block in place, bounded by the size of its array, so there is no separate
    // apply step. An empty name stands for the console default.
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
    // Only save kind 2 gets memory card slots; the other kinds, or a model without a profile,
    // share the single framed saves body.
    if (!m->profile || m->profile->save_kind != 2) {
        framed("save", true, saves_body, m, t);
        return;
    }
    // Exactly 1 gives one slot; every other value, 0 included, gives two.
    int slots = m->profile->save_slots == 1 ? 1 : 2, per_row = 1;
    float width = 0, gap = card_gap(t, 8);
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    qui_card_grid(avail.x, gap, slots, &per_row, &width);
    // Only per_row is kept from the grid; its stretched width is replaced. Cards are 300 wide, or
    // as wide as the page when a single column has less: 250 available gives 250, while 700 with a
    // gap of 8 gives two cards of 300.
    width = per_row == 1 && avail.x < 300 ? avail.x : 300;
    // Tall cards take the free height; the cards read the request while
    // they draw, so it stands only when there is room for it.
    const bool tall = qui_home_tall_cards() && avail.y > 180;
    qui_home_tall_cards_set(tall);
    for (int i = 0; i < slots; i++) {
        char outer[16], inner[16];
        snprintf(outer, sizeof outer, "mcc%d", i);
        snprintf(inner, sizeof inner, "mcp%d", i);
        card_place(i, per_row, gap);
        // In the tall case the outer child is fixed to the free height and the inner one fills it;
        // otherwise both follow the height of their content.
        if (tall) {
            ImGui::BeginChild(outer, ImVec2(width, avail.y), false, ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NavFlattened);
            ImGui::BeginChild(inner, ImVec2(0, 0), true,
                              ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NavFlattened);
            qui_memcard_section(m, t, i);
            ImGui::EndChild();
            ImGui::EndChild();
            continue;
        }
        ImGui::BeginChildFlags(outer, ImVec2(width, 0), ImGuiChildFlags_AutoResizeY);
        ImGui::BeginChildGrow(inner, width);
        qui_memcard_section(m, t, i);
        ImGui::EndChildGrow(inner);
        ImGui::EndChildFlags(ImGuiChildFlags_AutoResizeY);
    }
    // The flag lives outside this function, so it is dropped after the last card and can't affect
    // what is drawn later in the frame.
    qui_home_tall_cards_set(false);
}

void draw_tpak(QuiModel* m, const QuiTheme* t) {
    // The ports are collected first because the grid needs the number of cards. With paks in ports
    // 0 and 2, they take grid places 0 and 1 but are named pk0 and pk2, so a card keeps its ImGui
    // id when another port changes.
    int ports[4], cards = 0;
    for (int port = 0; port < qui_port_count(m) && port < 4; port++)
        if (qui_pak_kinds[qui_tpak_inserted(m, port) ? 1 : 0].draw) ports[cards++] = port;
    if (!cards) return;
    const float gap = card_gap(t, 16);
    int per_row = 1;
    float width = 0;
    qui_card_grid(ImGui::GetContentRegionAvail().x, gap, cards, &per_row, &width);
    for (int i = 0; i < cards; i++) {
        const int port = ports[i];
        const QuiPakKind& kind = qui_pak_kinds[qui_tpak_inserted(m, port) ? 1 : 0];
        char card[16], id[16];
        snprintf(card, sizeof card, "pk%d", port);
        snprintf(id, sizeof id, "pak%d", port);
        card_place(i, per_row, gap);
        ImGui::BeginChildFlags(card, ImVec2(width, 0), ImGuiChildFlags_AutoResizeY);
        ImGui::BeginChildGrow(id, width);
        qui_tpak_section(port, kind.name);
        kind.draw(m, port);
        ImGui::EndChildGrow(id);
        ImGui::EndChildFlags(ImGuiChildFlags_AutoResizeY);
        qui_probe(card);
    }
}

void draw_video(QuiModel* m, const QuiTheme* t) {
    // Grows to its content in the narrow layout or when optional rows are present; otherwise the
    // frame fills the height that is left. Audio follows the same rule.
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

// An entry is found by page and id together, and both must match what a profile lists. Keep
// QUI_SECTION_COUNT equal to the number of rows: too many won't compile, and too few leave zeroed
// entries whose null id could reach strcmp in qui_section_find.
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

// Indexed by whether a Transfer Pak is inserted. A null draw function means the port gets no card,
// which both draw_tpak and the visibility test check.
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

// An id must pass three steps: the profile lists it for the page, the registry has it under that
// same page, and its visibility test, if there is one, accepts the model. A listed id that the
// registry doesn't know gives null.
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
// Kind 2 shows without further conditions, kind 1 only when the host supplies a battery save path,
// and other kinds stay hidden.
bool qui_section_save_visible(const QuiModel* m) {
    if (!m || !m->profile) return false;
    return m->profile->save_kind == 2 || (m->profile->save_kind == 1 && m->desc.battery_save_path);
}
bool qui_section_tpak_visible(const QuiModel* m) {
    // The model is tested inside the loop condition, so a null model skips the loop and gives
    // false.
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
    // Finds how many 300-wide cards fit with gaps between them. A width of 960 and a gap of 16
    // give 976 / 316, so 3 cards of about 309; with only 2 cards the cap makes them 472 wide. A
    // card count of 0 leaves the number uncapped.
    int n = (int)std::floor((width + gap) / (gap + 300));
    if (n < 1) n = 1;
    if (cards >= 1 && n > cards) n = cards;
    float w = (width - (n - 1) * gap) / n;
    if (per_row) *per_row = n;
    if (card_width) *card_width = w < 1 ? width : w;
}

// Draws the picture on the left and the cartridge details and buttons on the right. Per port,
// pak_path holds the cartridge path at 0 and the save path at 1; an empty cartridge path means an
// empty slot and hides the save controls.
void qui_tpak_cart_draw(QuiModel* m, int port) {
    if (!m || port < 0 || port > 3) return;
    const QuiPortReport& r = m->port[port];
    const char* cart_path = m->block.pak_path[port][0];
    const char* save_path = m->block.pak_path[port][1];
    const bool cart = cart_path[0] != 0;
    qui_image_fit(m->tpak_picture, 88, 112);
    qui_probe("tpak_picture");
    ImGui::SameLine(0, 12);
    // The group keeps the following rows in one column beside the picture; without it the second
    // row would return to the left edge.
    ImGui::BeginGroup();
    // Icon 0 stands for an empty slot or a reported icon outside 1 to 4.
    const int icon = cart && r.cart_icon >= 1 && r.cart_icon <= 4 ? r.cart_icon : 0;
    qui_image_fit(m->cart_icons[icon], 28, 28);
    qui_probe("tpak_icon");

    // A cartridge without a reported title shows its file name. Only this line uses the text
    // fitted to the free width; the line below prints the full title.
    const char* title = !cart ? "Empty" : r.cart_title[0] ? r.cart_title : qui_path_file_name(cart_path);
    char fitted[256];
    qui_text_fit_left(title, ImGui::GetContentRegionAvail().x, fitted, sizeof fitted);
    if (!cart) ImGui::TextDisabled("%s", fitted);
    else ImGui::TextUnformatted(fitted);
    qui_probe("tpak_title");
    if (!cart) ImGui::TextDisabled("No cartridge");
    else if (!r.cart_present) ImGui::TextDisabled("No save data");
    else if (r.cart_id[0]) ImGui::TextDisabled("%s  \xC2\xB7  ID %s", title, r.cart_id);
    else ImGui::TextDisabled("%s", title);
    qui_probe("tpak_save_line");

    // The callback holds its own copies of the model pointer and port, so it doesn't depend on
    // this frame's locals. A null path leaves the cartridge as it was.
    if (ImGui::Button(cart ? "Change cartridge..." : "Insert cartridge..."))
        qui_picker_request(m, "Select Game Boy cartridge", {"*.gb", "*.gbc"}, "Game Boy cartridge (.gb .gbc)",
                           [m, port](const char* path) {
                               if (path) qui_tpak_cart_set(m, port, path);
                           });
    qui_probe("tpak_insert");
    if (cart) {
        if (ImGui::Button("Remove")) {
            // The toggle runs only if clearing the port also took the pak out, so that removing a
            // cartridge leaves an inserted, empty pak. cart was read before the click, so the save
            // rows below are still drawn in this frame.
            qui_port_clear(m, port);
            if (!qui_tpak_inserted(m, port)) qui_tpak_toggle(m, port);
        }
        qui_probe("tpak_remove");
        ImGui::TextUnformatted("Battery save");
        ImGui::TextDisabled("%s", save_path[0] ? qui_path_file_name(save_path) : "Default (runtime chooses)");
        if (ImGui::Button("Browse save..."))
            qui_picker_request(m, "Select battery save", {"*.srm"}, "Game Boy battery save (.srm)",
                               [m, port](const char* path) {
                                   if (path) qui_tpak_save_set(m, port, path);
                               });
        qui_probe("tpak_browse_save");
        // Beside Browse when the card has room for it, else below.
        const ImGuiStyle& style = ImGui::GetStyle();
        // A button is as wide as its label plus the frame padding on both sides. It has to be
        // worked out beforehand, because SameLine must be called before the button is drawn.
        const float use_default = ImGui::CalcTextSize("Use default").x + 2 * style.FramePadding.x;
        if (ImGui::GetItemRectMax().x + style.ItemSpacing.x + use_default <=
            ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x)
            ImGui::SameLine();
        // An empty save path is how the default is stored; the label above then says that the
        // runtime chooses.
        if (ImGui::Button("Use default")) qui_tpak_save_set(m, port, "");
    }
    ImGui::EndGroup();
}
