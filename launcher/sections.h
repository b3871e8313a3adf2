// The launcher's section registry: which sections a page shows is data.
// Each console profile lists section identifiers per page; the registry
// maps an identifier to its page, column, visibility test and draw
// function, which wraps a section body of the launcher pages.
#pragma once
#include "launcher/page_ids.h"

struct QuiModel;
struct QuiTheme;

struct QuiSection {
    const char* id;
    QuiPage page;  // home, settings or controller configuration
    int column;  // 0 left, 1 right, 2 full width or third column
    bool (*visible)(const QuiModel* m);  // null: always
    void (*draw)(QuiModel* m, const QuiTheme* layout);
};

constexpr int QUI_SECTION_COUNT = 12;
extern const QuiSection qui_sections[QUI_SECTION_COUNT];

// The section when the id is in the profile's list for the page (a QuiPage) and its
// visibility test passes; null otherwise.
const QuiSection* qui_section_find(const QuiModel* m, int page, const char* id);
// The profile's identifiers for a page (null-terminated), or null.
const char* const* qui_section_list(const QuiModel* m, int page);

bool qui_section_identity_visible(const QuiModel* m);
bool qui_section_save_visible(const QuiModel* m);
bool qui_section_tpak_visible(const QuiModel* m);
bool qui_section_input_visible(const QuiModel* m);
bool qui_section_system_visible(const QuiModel* m);
bool qui_section_solar_visible(const QuiModel* m);

// Card grid: cards per row max(1, floor((W + g) / (g + 300))), capped at
// the card count; width (W - (per row - 1) g) / per row, or W below 1.
void qui_card_grid(float width, float gap, int cards, int* per_row, float* card_width);

// Controller-port pak kinds: 0 none, 1 Transfer Pak.
struct QuiPakKind {
    int kind;
    const char* name;
    void (*draw)(QuiModel* m, int port);
};
extern const QuiPakKind qui_pak_kinds[2];
void qui_tpak_cart_draw(QuiModel* m, int port);
