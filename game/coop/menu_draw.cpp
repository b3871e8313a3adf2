// Co-op weapon menu drawing: a seat's rendered picture over a presented
// frame, with Ironrook's portrait from the character art for his seat.
#include "game/coop/menu.h"
#include "game/coop/coop.h"
#include "engine/present.h"
#include "game/character/art.h"
#include "game/character/rook.h"

// Copies a seat's stored picture into a frame, turning its palette indices into colours through
// the palette kept with it; in a 400-wide frame the 256-wide screen starts at column 72.
int bk1_coop_menu_draw(uint32_t* pixels, int width, int seat) {
    return bk1_coop_menu_draw_at(pixels, width, (width - 256) / 2, seat);
}

int bk1_coop_menu_draw_at(uint32_t* pixels, int width, int left, int seat) {
    const CoopMenuState& s = *bk1_coop_menu_state();
    if (!pixels || !bk1_coop_menu_open()) return 0;
    if (seat == -1) seat = s.owner;
    if (seat < 0 || seat > 1 || !s.valid[seat]) return 0;
    for (int r = 0; r < BK1_MENU_PICTURE_H; r++) {
        uint32_t* row = pixels + (32 + r) * width;
        for (int c = 0; c < BK1_MENU_PICTURE_W; c++) {
            int x = left + 128 + c;
            // Only columns are clipped, so the frame must have at least 192 rows: the picture
            // fills rows 32 to 191.
            if (x < 0 || x >= width) continue;
            row[x] = cyc_present_color_rgb(s.palette[seat][s.picture[seat][r * BK1_MENU_PICTURE_W + c] & 31]);
        }
    }
    const CharacterArt* art = s.rook[seat] ? bk1_rook_art() : nullptr;
    if (!art) return 1;
    for (int r = 0; r < 16; r++)
        for (int c = 0; c < 16; c++) {
            int x = left + 168 + c;
            uint32_t p = art->portrait[r][c];
            // A zero portrait pixel is transparent and leaves the menu picture showing.
            if (p && x >= 0 && x < width) pixels[(161 + r) * width + x] = p;
        }
    return 1;
}
