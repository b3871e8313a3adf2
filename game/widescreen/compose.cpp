// Wide frame composer: the stock picture placed in the wide output, the
// level's background decoded beyond it and under sprites the NES showed
// wrapped, the objects' packets and the game's own sprites drawn where the
// wider screen shows them; or the stock-width path.
#include "game/widescreen/state.h"
#include "game/widescreen/views.h"
#include "engine/modapi.h"
#include "engine/present.h"
#include "game/character/video.h"
#include "game/coop/coop.h"
#include "game/coop/layers.h"
#include "game/coop/menu.h"
#include "game/coop/video_links.h"
#include "game/noflicker.h"
#include "machine/machine.h"
#include "machine/ppu.h"
#include <cstring>

// [SECTION] Pattern, palette and background helpers

namespace {

// Working buffers, allocated once.
struct Composer {
    uint8_t cover[256 * 240];                           // stock pixels of wrapped or status sprites
    // Rows lie the current output width apart, not the maximum width, so whoever fills this buffer
    // and whoever reads it must use the same width.
    uint8_t coverage[CYC_PRESENT_MAX_WIDTH * 240];      // opaque background pixels of the output
    uint32_t base[256 * 240];                           // the player picture's frame or the background alone
    uint32_t view[256 * 240];                           // one independent view
    // Index 0 is the cell holding output column 0. A band that starts inside a cell touches one
    // more than width / 8: 256 pixels from world x 5 reach cells 0 to 32.
    int cell_tile[CYC_PRESENT_MAX_WIDTH / 8 + 2];       // map decode per 8 x 8 cell of the band
    int cell_palette[CYC_PRESENT_MAX_WIDTH / 8 + 2];
    // True means that the decode was tried, not that it succeeded; a failure is kept as tile -1.
    bool cell_valid[CYC_PRESENT_MAX_WIDTH / 8 + 2];
} comp;

// 2-bit colour of pixel (row, bit) of a tile in a pattern table.
int pattern_colour(uint32_t address, int bit) {
    return ((cyc_present_chr_read(address) >> bit) & 1) | ((cyc_present_chr_read(address + 8) >> bit) & 1) << 1;
}

// Flags the stock pixels where a sprite is shown that belongs elsewhere in the wide picture.
// background() rebuilds those pixels without the sprite, and bk1_ws_draw_sprite may then draw
// there unforced.
void mark_cover(int camera) {
    WsState& ws = bk1_ws_state();
    memset(comp.cover, 0, sizeof comp.cover);
    ws.wrapped_count = ws.hud_count = 0;
    const uint8_t* oam = mach_oam();
    for (int i = 0; i < 64; i++) {
        int y = oam[4 * i], x = oam[4 * i + 3], kind = ws.block.last_oam_kind[i];
        if (y >= 239) continue;
        // OAM x has only 8 bits. An object at world x 400 with camera 100 belongs at 300, but OAM
        // holds 44, so the stock picture shows it on the wrong side.
        bool wrapped = kind == 1 && ws.block.last_oam_x[i] - camera != x;
        if (kind != 2 && !wrapped) continue;
        if (kind == 2) ws.hud_count++;
        else ws.wrapped_count++;
        // OAM y is one less than the first visible line, so the height is looked up at y + 1. The
        // whole box is flagged, transparent pixels too, and clipped to the stock picture.
        int height = cyc_present_line_tall_sprites(y + 1) ? 16 : 8;
        for (int r = 0; r < height && y + 1 + r < 240; r++)
            for (int c = 0; c < 8 && x + c < 256; c++) comp.cover[(y + 1 + r) * 256 + x + c] = 1;
    }
}

// Colours of the 32 palette entries for this composition.
void palette_colours(uint32_t* colours) {
    for (int i = 0; i < 32; i++) colours[i] = cyc_present_palette_rgb(i);
}

// Output pixels [from, to) of a line beyond the stock picture, from the
// level map: one decode per 8 x 8 cell, one pattern fetch per cell row.
void map_span(uint32_t* row, uint8_t* cov, int from, int to, int origin, int first_cell, int line, uint32_t table,
              bool shows, const uint32_t* colours) {
    int ox = from;
    while (ox < to) {
        // Shift and mask both round down, so cells stay aligned left of world 0: wx -3 is in cell
        // -1 at pixel 5, and the first run is 3 pixels long.
        int wx = origin + ox, k = (wx >> 3) - first_cell;
        int run = 8 - (wx & 7);
        if (ox + run > to) run = to - ox;
        int tile = -1;
        if (shows) {
            if (!comp.cell_valid[k]) {
                // Set before the decode so that a cell without a tile is not tried again for the
                // remaining lines of the band.
                comp.cell_valid[k] = true;
                if (!bk1_ws_map_tile(wx, line, &comp.cell_tile[k], &comp.cell_palette[k])) comp.cell_tile[k] = -1;
            }
            tile = comp.cell_tile[k];
        }
        if (tile < 0) {
            for (int i = 0; i < run; i++) {
                row[ox + i] = colours[0];
                cov[ox + i] = 0;
            }
        } else {
            // The pattern row is fetched anew on each line, though the tile is cached, because the
            // pattern table may change from line to line.
            uint32_t address = table + (uint32_t)tile * 16 + (uint32_t)(line & 7);
            uint8_t lo = cyc_present_chr_read(address), hi = cyc_present_chr_read(address + 8);
            int base = comp.cell_palette[k] * 4;
            for (int i = 0; i < run; i++) {
                int bit = 7 - ((wx + i) & 7);
                int colour = ((lo >> bit) & 1) | ((hi >> bit) & 1) << 1;
                row[ox + i] = colours[colour ? base + colour : 0];
                cov[ox + i] = colour != 0;
            }
        }
        ox += run;
    }
}

// Fills the output and the matching coverage in three parts. With width 400 and column 72, the map
// supplies columns 0 to 71 and 328 to 399, and the picture 72 to 327. mark_cover must have run
// before, since its flags select the stock pixels that are rebuilt afterwards.
void background(uint32_t* out, int width, int column, int camera, const uint32_t* picture) {
    const uint8_t* opaque = ppu_sprite_map();
    uint32_t colours[32];
    palette_colours(colours);
    int origin = camera - column;  // world x of output column 0
    int first_cell = origin >> 3;
    for (int line = 0; line < 240; line++) {
        // Cached cells hold for one row of tiles only, so they are dropped every 8 lines.
        if ((line & 7) == 0) memset(comp.cell_valid, 0, sizeof comp.cell_valid);
        uint32_t table = cyc_present_line_bg_table(line);
        bool shows = (cyc_present_line_mask(line) & 0x08) != 0;
        int scroll_x = cyc_present_line_scroll_x(line), fine_y = cyc_present_line_scroll_y(line) & 7;
        uint32_t* row = out + line * width;
        uint8_t* cov = comp.coverage + line * width;
        map_span(row, cov, 0, column, origin, first_cell, line, table, shows, colours);
        map_span(row, cov, column + 256, width, origin, first_cell, line, table, shows, colours);
        memcpy(row + column, picture + line * 256, 256 * sizeof(uint32_t));
        memcpy(cov + column, opaque + line * 256, 256);
        const uint8_t* cover = comp.cover + line * 256;
        for (int sx = 0; sx < 256; sx++) {
            if (!cover[sx]) continue;
            // Under a wrapped or status sprite: the nametables as the PPU has them.
            uint32_t pixel = colours[0];
            uint8_t solid = 0;
            if (shows) {
                int tile, palette;
                bk1_ws_nt_tile(sx, line, &tile, &palette);
                int colour = pattern_colour(table + (uint32_t)tile * 16 + (uint32_t)fine_y, 7 - ((scroll_x + sx) & 7));
                if (colour) {
                    pixel = colours[palette * 4 + colour];
                    solid = 1;
                }
            }
            row[column + sx] = pixel;
            cov[column + sx] = solid;
        }
    }
}

}  // namespace

// [SECTION] Sprites, parts and the private HUD

void bk1_ws_draw_sprite(uint32_t* out, int width, int column, int x, int top, int tile, int attributes, bool force) {
    if (top > 239 || top < 0 || x + 8 <= 0 || x >= width) return;
    bool tall = cyc_present_line_tall_sprites(top) != 0;
    int height = tall ? 16 : 8;
    for (int r = 0; r < height; r++) {
        int line = top + r;
        if (line > 239) break;
        if (!(cyc_present_line_mask(line) & 0x10)) continue;
        // The flip runs over the full height, so in a 16-line sprite the two tiles change places
        // as well.
        int row = (attributes & 0x80) ? height - 1 - r : r;
        // For tall sprites bit 0 of the tile picks the table and the even number is the upper
        // tile: tile 0x43, row 10 reads 0x1000 + 0x43 * 16 + 2 = 0x1432.
        uint32_t address = tall ? (uint32_t)((tile & 1) * 0x1000 + ((tile & 0xFE) + (row >> 3)) * 16 + (row & 7))
                                : cyc_present_line_sprite_table(line) + (uint32_t)tile * 16 + (uint32_t)row;
        for (int c = 0; c < 8; c++) {
            int ox = x + c;
            if (ox < 0 || ox >= width) continue;
            bool in_stock = ox >= column && ox < column + 256;
            // Without force, the stock picture is taken to show this sprite already, so only the
            // side areas and the flagged pixels are drawn.
            if (!force && in_stock && !comp.cover[line * 256 + ox - column]) continue;
            int colour = pattern_colour(address, (attributes & 0x40) ? c : 7 - c);
            // Attribute bit 0x20 puts the sprite behind the background, so it shows only where
            // coverage is 0. This is why coverage must be filled before any sprite is drawn.
            if (!colour || ((attributes & 0x20) && comp.coverage[line * width + ox])) continue;
            // Sprite palettes follow the four background ones: attributes 1 with colour 2 is entry
            // 22.
            out[line * width + ox] = cyc_present_palette_rgb(((attributes & 3) + 4) * 4 + colour);
        }
    }
}

// The record counts only while its stage matches the one in RAM, so parts kept from another stage
// are not shown. While this holds, bk1_ws_draw_oam leaves out the slots in hud_mask and
// bk1_ws_draw_peer_hud draws the kept parts instead.
bool bk1_ws_private_hud() {
    const Bk1ViewsRecord* r = bk1_views_active();
    return bk1_coop_enabled() && bk1_coop_view() == 0 && r->shared && r->stage == cyc_mod_peek(0x0031) &&
           r->stage < 10 && !bk1_coop_menu_open();
}

bool bk1_ws_is_private_hud_sprite(int slot) {
    // The range test comes first because shifting by a negative count or by 64 and more is
    // undefined.
    return slot >= 0 && slot < 64 && bk1_ws_private_hud() && ((bk1_views_active()->hud_mask >> slot) & 1);
}

uint32_t bk1_ws_tint(uint32_t colour) {
    uint32_t r = (colour >> 16) & 0xFF, g = (colour >> 8) & 0xFF, b = colour & 0xFF;
    // Takes three quarters of the colour and adds a quarter of a light red: black becomes (63, 16,
    // 16) and white (255, 207, 207).
    return 0xFF000000u | ((3 * r + 255) / 4) << 16 | (3 * g / 4 + 16) << 8 | (3 * b / 4 + 16);
}

// Draws from the pattern and colours stored in the part, not from the machine's current ones.
// Neither coverage nor the line masks are consulted, so the part lies over whatever is there.
void bk1_ws_draw_part(uint32_t* out, int width, int x, int top, const Bk1ViewsPart* part, bool tint) {
    if (!part) return;
    for (int r = 0; r < part->height; r++) {
        int line = top + r;
        if (line < 0 || line > 239) continue;
        int row = (part->attributes & 0x80) ? part->height - 1 - r : r;
        // A second tile follows the first after 16 bytes, so row 10 uses bytes 18 and 26.
        uint8_t lo = part->pattern[(row / 8) * 16 + row % 8], hi = part->pattern[(row / 8) * 16 + row % 8 + 8];
        for (int c = 0; c < 8; c++) {
            int ox = x + c;
            if (ox < 0 || ox >= width) continue;
            int bit = (part->attributes & 0x40) ? c : 7 - c;
            int colour = ((lo >> bit) & 1) | ((hi >> bit) & 1) << 1;
            if (!colour) continue;
            uint32_t rgb = cyc_present_color_rgb(part->colours[colour]);
            out[line * width + ox] = tint ? bk1_ws_tint(rgb) : rgb;
        }
    }
}

void bk1_ws_draw_peer_hud(uint32_t* out, int width, int column) {
    if (!bk1_ws_private_hud()) return;
    const Bk1ViewsRecord* r = bk1_views_active();
    for (int seat = 0; seat < 2; seat++) {
        // Going backwards leaves the part with the lowest index on top.
        for (int i = r->parts[seat] - 1; i >= 0; i--) {
            const Bk1ViewsPart& p = r->hud[seat][i];
            bool bar = p.y >= 24 && p.y <= 72;
            int shift = seat * 76 - 5;
            // The two bar columns swap sides, x 24 going to 8 and x 16 to 24, measured from the
            // output's left edge. Parts outside the bars are drawn for seat 0 alone, so they
            // appear once.
            if (bar && p.x == 24 && p.attributes == 1)
                bk1_ws_draw_part(out, width, p.x - 16, p.y + 1 + shift, &p, seat != (bk1_coop_p1_rook() ? 1 : 0));
            else if (bar && p.x == 16 && p.attributes == 0)
                bk1_ws_draw_part(out, width, p.x + 8, p.y + 1 + shift, &p, false);
            else if (seat == 0 && p.x == 40 && p.attributes == 2)
                bk1_ws_draw_part(out, width, width - 56 + p.x, p.y + 1 - 5, &p, false);
            else if (seat == 0)
                bk1_ws_draw_part(out, width, column + p.x, p.y + 1, &p, false);
        }
    }
}

void bk1_ws_draw_oam(uint32_t* out, int width, int column) {
    const WsState& ws = bk1_ws_state();
    // The difference is 0 unless bk1_ws_compose had to adjust the camera at a view edge. Sprites
    // without a known world position are moved by it to stay with the scenery.
    int camera = ws.compose_camera, change = bk1_ws_reconciled_camera(80) - camera;
    const uint8_t* oam = mach_oam();
    bool pictures = bk1_video_dust_valid();
    // A single replaced sprite, dust or a guest picture forces all slots to be redrawn, so that
    // the slot order also holds where they overlap inside the stock area.
    for (int slot = 0; slot < 64 && !pictures; slot++) pictures = bk1_video_sprite_replaced(slot);
    bool guest = bk1_coop_guest_picture_ready() != 0;
    pictures = pictures || guest;
    // Lower slots have priority on the NES, so they are drawn last.
    for (int slot = 63; slot >= 0; slot--) {
        // The guest is drawn once, just before the player's slot: with index 20 it lies over slots
        // 21 to 63 and under 20 to 0. A negative index never matches here, which is what the call
        // after the loop is for.
        if (guest && bk1_coop_player_sprite_index() >= slot) {
            guest = false;
            bk1_coop_draw_guest_sprites(out, width, column + change, comp.coverage);
        }
        int y = oam[4 * slot], x = oam[4 * slot + 3];
        if (y >= 239 || bk1_ws_is_private_hud_sprite(slot)) continue;
        if (bk1_video_sprite_replaced(slot)) {
            bk1_video_draw_at_sprite(out, width, column + change, comp.coverage, slot);
            continue;
        }
        int kind = ws.block.last_oam_kind[slot], at;
        bool force;
        // Kind 2 holds an output column, kind 1 a world x, and the rest have only their OAM x.
        // With column 72 and camera 100, world x 400 lands at 372 while OAM x 44 stands for 116,
        // so that sprite is forced.
        if (kind == 2) {
            at = ws.block.last_oam_x[slot];
            force = true;
        } else if (kind == 1) {
            at = column + ws.block.last_oam_x[slot] - camera;
            force = at != column + x;
        } else {
            at = column + x + change;
            force = change != 0;
        }
        force = force || pictures;
        bk1_ws_draw_sprite(out, width, column, at, y + 1, oam[4 * slot + 1], oam[4 * slot + 2], force);
    }
    if (guest) bk1_coop_draw_guest_sprites(out, width, column + change, comp.coverage);
}

// [SECTION] Composing the wide frame

int bk1_ws_compose(uint32_t* out, int width, int column, const uint32_t* stock) {
    WsState& ws = bk1_ws_state();
    uint8_t bank = cyc_mod_peek(0x0042);
    bool scene = bk1_ws_scene(), stage_kind = bank == 5 || bk1_coop_swap_active();
    // No-flicker draws every sprite over the background alone; the open
    // co-op menu goes over the background alone.
    bool menu = bk1_coop_menu_open() != 0;
    bool complete = bk1_noflicker_active() && scene && stage_kind && !menu;
    const uint32_t* base = nullptr;
    // The base is either the background without sprites or the picture from bk1_video_compose. If
    // neither can be made, the stock picture serves, and complete is cleared because drawing all
    // sprites over it would show them twice.
    bool made = complete || menu ? cyc_present_background_rgba(comp.base) : bk1_video_compose(comp.base);
    if (made) base = comp.base;
    else complete = false;
    int camera = -1;
    int left = bk1_ws_view_left(width, &camera);
    bool edge = camera >= 0;
    if ((!ws.enabled && !edge) || !scene || !stage_kind || !(cyc_present_line_mask(80) & 0x08)) {
        // Nothing has been written to the output yet, so returning 0 leaves the frame to the
        // caller.
        if (!base) return 0;
        for (int line = 0; line < 240; line++) memcpy(out + line * width + column, base + line * 256, 256 * 4);
        if (complete) {
            const uint8_t* opaque = ppu_sprite_map();
            for (int line = 0; line < 240; line++) {
                // The sides are cleared because the shared buffer may still hold coverage from an
                // earlier frame.
                memset(comp.coverage + line * width, 0, (size_t)width);
                memcpy(comp.coverage + line * width + column, opaque + line * 256, 256);
            }
            int seat = bk1_ws_private_hud() ? -2 : -1;
            bk1_noflicker_draw(out, width, column, bk1_ws_reconciled_camera(80), seat, ws.enabled ? -16 : column,
                               comp.coverage);
        }
        return 1;
    }
    if (edge) {
        // At an edge the stock picture moves within the output instead of the view. With left 0,
        // camera 200 and width 400, the column is held at 144, and the camera is then taken back
        // from it as 144 so that world and output positions still agree.
        column = camera - left;
        if (column < 0) column = 0;
        if (column > width - 256) column = width - 256;
        camera = left + column;
    } else {
        camera = bk1_ws_reconciled_camera(80);
    }
    // The order matters from here: the camera is stored for bk1_ws_draw_oam, the flags are set for
    // background(), and background() fills the coverage that the sprite drawing tests.
    ws.compose_camera = camera;
    cyc_present_set_stock_column(column);
    mark_cover(camera);
    background(out, width, column, camera, base ? base : stock);
    if (menu) return 1;
    if (complete) {
        bk1_noflicker_draw(out, width, column, camera, bk1_ws_private_hud() ? -2 : -1, -16, comp.coverage);
        return 1;
    }
    bk1_video_draw_dust(out, width, column, comp.coverage);
    bool group_drawn[5] = {};
    for (int i = (int)ws.block.last_count - 1; i >= 0; i--) {
        const WsPacket& p = ws.block.last[i];
        int slot = p.object;
        // The packets of a valid group in slots 2 to 4 are replaced by one picture, drawn at the
        // first packet met; the others are skipped.
        if (slot >= 2 && slot <= 4 && bk1_video_group_valid(slot) && !bk1_video_shot_masked(slot)) {
            if (!group_drawn[slot]) bk1_video_draw_group(out, width, column, comp.coverage, slot);
            group_drawn[slot] = true;
            continue;
        }
        bk1_ws_draw_sprite(out, width, column, p.x - camera + column, p.top, p.tile, p.attributes, false);
    }
    bk1_ws_draw_oam(out, width, column);
    return 1;
}

// [SECTION] Views and presentation

void bk1_views_render(uint32_t* out, int width, int column, int seat) {
    const Bk1ViewsRecord* r = bk1_views_active();
    // Keeps the seat at 0 or 1, since it indexes the record's arrays.
    seat &= 1;
    int camera = r->seat_camera[seat];
    uint8_t* coverage = comp.coverage;
    // While the record is busy its tiles are not used, and the machine's own background stands in
    // for either seat.
    if (r->busy) {
        cyc_present_background_rgba(comp.base);
        const uint8_t* opaque = ppu_sprite_map();
        for (int line = 0; line < 240; line++) {
            memcpy(out + line * width + column, comp.base + line * 256, 256 * 4);
            memcpy(coverage + line * width + column, opaque + line * 256, 256);
        }
    } else {
        uint32_t colours[32];
        palette_colours(colours);
        for (int line = 0; line < 240; line++) {
            uint32_t table = cyc_present_line_bg_table(line);
            uint8_t mask = cyc_present_line_mask(line);
            bool shows = (mask & 0x08) != 0;
            int from = (mask & 0x02) ? 0 : 8;  // the left 8 pixels as the PPU's mask has them
            int y = cyc_present_line_scroll_y(line) % 240;  // the nametable row the line shows
            for (int px = 0; px < 256; px++) {
                // A row holds 33 cells because a camera inside a cell shows part of one more:
                // offset 5 at pixel 255 gives cell 32. Line y 20 starts at index 66.
                int cell = ((camera & 7) + px) >> 3, k = (y >> 3) * 33 + cell;
                int colour = 0;
                if (shows && px >= from && cell < 33)
                    colour = pattern_colour(table + (uint32_t)r->tiles[seat][k] * 16 + (uint32_t)(y & 7),
                                            7 - ((camera + px) & 7));
                out[line * width + column + px] = colours[colour ? (r->palettes[seat][k] & 3) * 4 + colour : 0];
                coverage[line * width + column + px] = colour != 0;
            }
        }
    }
    if (bk1_coop_menu_open()) {
        bk1_coop_menu_draw_at(out, width, column, seat);
        return;
    }
    if (bk1_noflicker_active()) {
        bk1_noflicker_draw(out, width, column, camera, seat, column, coverage);
        return;
    }
    const WsState& ws = bk1_ws_state();
    // With the game's camera at 100 and the seat's at 60, the layers move 40 pixels to the right.
    int shift = column + r->camera - camera;  // split layers are kept against the game's camera
    auto hud = [&]() {
        for (int i = r->parts[seat] - 1; i >= 0; i--) {
            const Bk1ViewsPart& p = r->hud[seat][i];
            bk1_ws_draw_part(out, width, column + p.x, p.y + 1, &p, false);
        }
    };
    auto object = [&](int slot) {
        // These slots come from the split layers, while slot 1 and slots 16 to 31 come from the
        // packets. Those are forced, as this background holds no sprites yet.
        if (slot == 0 || (slot >= 2 && slot <= 15)) {
            bk1_coop_draw_split_sprites(out, width, shift, coverage, slot);
            return;
        }
        for (int i = (int)ws.block.last_count - 1; i >= 0; i--) {
            const WsPacket& p = ws.block.last[i];
            if (p.object == slot)
                bk1_ws_draw_sprite(out, width, column, p.x - camera + column, p.top, p.tile, p.attributes, true);
        }
    };
    // Later drawing lies on top. With order 0 the HUD is lowest and slot 31 highest; otherwise
    // slot 0 covers the other slots and the HUD covers everything.
    if (!r->order) hud();
    for (int k = 0; k < 32; k++) object(r->order ? 31 - k : k);
    if (r->order) hud();
}

// Independent views: the split picture (seat 0 left, seat 1 right) or one
// seat's view; 0 when the active record does not serve this frame.
int views_present(uint32_t* frame, int width, const uint32_t* stock) {
    const Bk1ViewsRecord* r = bk1_views_active();
    int view = bk1_coop_view();
    if (!bk1_coop_independent_views() || !r->valid || r->stage != cyc_mod_peek(0x0031)) return 0;
    if (width != (view == 1 ? 512 : 256)) return 0;
    if (r->no_split) {
        for (int half = 0; half < width / 256; half++)
            for (int line = 0; line < 240; line++)
                memcpy(frame + line * width + half * 256, stock + line * 256, 256 * 4);
    } else {
        // This mainly tests that a background can be had before anything is written;
        // bk1_views_render fills the buffer again when it needs it.
        if (!cyc_present_background_rgba(comp.base)) return 0;
        // Each view in its own buffer: sprites beyond its edges stay out of the other half.
        for (int half = 0; half < width / 256; half++) {
            // View 1 gives each half its own seat, view 3 shows seat 1, and any other view shows
            // seat 0.
            bk1_views_render(comp.view, 256, 0, view == 1 ? half : view == 3 ? 1 : 0);
            for (int line = 0; line < 240; line++)
                memcpy(frame + line * width + half * 256, comp.view + line * 256, 256 * 4);
        }
    }
    cyc_present_set_stock_column(0);
    return 1;
}

int bk1_ws_present(uint32_t* frame, uint32_t width, uint32_t height, uint32_t left, const uint32_t* stock, void*) {
    if (!frame || !stock || height != 240 || width < 256 || width > CYC_PRESENT_MAX_WIDTH) return 0;
    // The previous seat is kept and put back at the end, so no return may be added between these
    // two calls.
    int seat = bk1_coop_enter_presented_seat();
    int composed = views_present(frame, (int)width, stock);
    if (!composed) {
        composed = bk1_ws_compose(frame, (int)width, (int)left, stock);
        if (bk1_coop_menu_open()) {
            // The menu needs a picture beneath it, so when nothing was composed the stock picture
            // is placed on black and the frame counts as composed.
            if (!composed) {
                memset(frame, 0, sizeof(uint32_t) * width * height);
                for (uint32_t line = 0; line < 240; line++)
                    memcpy(frame + line * width + left, stock + line * 256, 256 * sizeof(uint32_t));
                cyc_present_set_stock_column((int)left);
            }
            bk1_coop_menu_draw(frame, (int)width, -1);
            composed = 1;
        } else if (composed) {
            bk1_ws_draw_peer_hud(frame, (int)width, (int)left);
        }
    }
    bk1_coop_set_seat_raw(seat);
    return composed;
}
