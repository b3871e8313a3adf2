// Player picture overlay drawing: the pixel rules, tiles, Ironrook's pose
// with its recolouring, the slide sprite, charged shots, dust and the menu
// portrait, drawn in the sprite order in place of the recorded sprites.
#include "game/character/video.h"
#include "game/character/rook.h"
#include "engine/present.h"
#include "game/backport/charge.h"
#include "game/backport/slide.h"
#include "game/coop/coop.h"
#include "game/coop/video_links.h"
#include "game/widescreen/widescreen.h"
#include "machine/machine.h"
#include "machine/ppu.h"

namespace {

// Paints the replacement pictures into a 32-bit buffer while the sprite list is walked, so that a
// picture takes the place in the overlap order of the sprites it stands for. The walk asks a
// filter about an OAM entry; draw_at then draws the picture that starts at that entry and reports
// whether the original sprite is replaced. Player, shot, dust and portrait pictures end in put,
// which applies clipping, the sprite mask and background priority. The latched data belongs to the
// current co-op seat, and the captured-mode switch decides whether player colours come from
// palette RAM or from that data.
struct Target {
    uint32_t* pixels;
    int width, offset;
    const uint8_t* map;
};

// Looks up the current seat on each call, so the seat must stay the same between a validity test
// and the drawing that relies on it.
const Bk1VideoSeat& seat() { return *bk1_video_seat(bk1_coop_current_seat()); }

void put(const Target& t, int x, int y, uint32_t rgb, bool behind) {
    int sx = x + t.offset;
    if (sx < 0 || sx >= t.width || y < 0 || y > 239) return;
    // The mask is read for the pixel's own line, so where sprites are switched off for part of the
    // screen these pictures vanish too.
    uint8_t mask = cyc_present_line_mask(y);
    if (!(mask & 0x10)) return;
    // The left eight columns are clipped just in the 256-wide picture; a wider target ignores this
    // mask bit.
    if (t.width == 256 && x < 8 && !(mask & 0x04)) return;
    size_t at = (size_t)y * (size_t)t.width + (size_t)sx;
    // Without a map a picture marked as behind is drawn in full.
    if (behind && t.map && t.map[at]) return;
    t.pixels[at] = rgb;
}

// Decodes an 8x8 two-plane pattern: bytes 0 to 7 give the low bit of a pixel and bytes 8 to 15 the
// high bit. Attribute 0x80 flips vertically, 0x40 horizontally, and 0x20 puts the tile behind the
// background. With 0x80 in both planes of a row, the leftmost pixel has value 3; with 0x40 set it
// lands in column 7.
void tile(const Target& t, const uint8_t pattern[16], int x, int y, int attributes, const uint32_t colours[4]) {
    for (int r = 0; r < 8; r++) {
        int row = (attributes & 0x80) ? 7 - r : r;
        uint8_t lo = pattern[row], hi = pattern[row + 8];
        for (int c = 0; c < 8; c++) {
            int bit = (attributes & 0x40) ? c : 7 - c;
            int value = ((lo >> bit) & 1) | ((hi >> bit) & 1) << 1;
            // Value 0 is transparent, so colours[0] is not used.
            if (value) put(t, x + c, y + r, colours[value], (attributes & 0x20) != 0);
        }
    }
}

// Player colours 1 and 2: palette RAM 17 and 18, or the latched bytes.
void player_colours(const Bk1VideoPose& p, uint32_t* c1, uint32_t* c2) {
    if (bk1_video_captured_mode()) {
        *c1 = cyc_present_color_rgb(p.colour1 & 0x3F);
        *c2 = cyc_present_color_rgb(p.colour2 & 0x3F);
    } else {
        *c1 = cyc_present_palette_rgb(17);
        *c2 = cyc_present_palette_rgb(18);
    }
}

void draw_slide(const Target& t, const Bk1VideoPose& p) {
    const DonorSlideFrame* frame = bk1_slide_frame_art(p.slide_frame);
    if (!frame) return;
    int set = p.facing & 1;
    uint32_t c1, c2;
    player_colours(p, &c1, &c2);
    // Drawn from last to first, because later pixels overwrite earlier ones and sprite 0 must end
    // up on top, as with OAM order.
    for (int j = frame->count - 1; j >= 0; j--) {
        const DonorSlideSprite& s = frame->sprites[j];
        const uint8_t* palette = bk1_slide_palette(s.attr & 1);
        if (!palette) return;
        uint32_t colours[4];
        for (int k = 0; k < 4; k++) colours[k] = cyc_present_color_rgb(palette[k] & 0x3F);
        // Sprites on palette 0 wear the player's two current colours, while those on palette 1
        // keep the art's own.
        if (!(s.attr & 1)) {
            colours[1] = c1;
            colours[2] = c2;
        }
        // XOR turns back a sprite that the art already flips: 0x40 in the art and facing right
        // give no flip.
        int attributes = (s.attr ^ (p.facing ? 0x40 : 0)) | (p.behind ? 0x20 : 0);
        tile(t, s.pattern, p.x + s.x[set], p.y + s.y[set] + 2, attributes, colours);
    }
}

void draw_character(const Target& t, const Bk1VideoPose& p) {
    const CharacterArt* art = bk1_rook_art();
    if (!art || p.pose >= CHARACTER_POSE_COUNT) return;
    const CharacterPose& pose = art->poses[p.pose];
    // The art's own colours survive only with weapon 0, no flash, the character played and no
    // teleport.
    bool recolour = p.weapon != 0 || p.flash || !(p.played && !p.teleport);
    uint32_t c1 = 0, c2 = 0;
    if (recolour) player_colours(p, &c1, &c2);
    int ay = (int8_t)pose.anchor_y;
    for (int i = 0; i < pose.height && i < 32; i++)
        for (int j = 0; j < pose.width && j < 32; j++) {
            // Pixel values are 1-based colour numbers, with 0 transparent, hence the n - 1 below.
            int n = pose.pixels[i][j];
            if (!n || n > CHARACTER_COLOURS) continue;
            uint32_t rgb = art->colours[n - 1];
            if (recolour) rgb = bk1_video_recolour(rgb, c1, c2);
            // Mirrors around the edge between columns p.x - 1 and p.x. With anchor_x 10, art
            // column 0 lands at p.x - 10 facing left and at p.x + 9 facing right.
            int x = p.x + (p.facing ? pose.anchor_x - j - 1 : j - pose.anchor_x);
            put(t, x, p.y + ay + i, rgb, p.behind != 0);
        }
}

void draw_player(const Target& t) {
    const Bk1VideoPose& p = seat().player_latched.pose;
    if (p.slide_art) draw_slide(t, p);
    else draw_character(t, p);
}

void draw_portrait(const Target& t) {
    const CharacterArt* art = bk1_rook_art();
    if (!art) return;
    const Bk1VideoSeat& s = seat();
    // Portrait pixels hold colours directly, so a value of 0 means transparent.
    for (int row = 0; row < 16; row++)
        for (int col = 0; col < 16; col++)
            if (art->portrait[row][col]) put(t, s.portrait_x + col, s.portrait_y + row, art->portrait[row][col], false);
}

// Place of a tile in the donor's list of six, or -1.
int donor_tile(uint8_t number) {
    static const uint8_t kTiles[6] = {0x65, 0x64, 0x63, 0x66, 0x39, 0x49};
    for (int i = 0; i < 6; i++)
        if (kTiles[i] == number) return i;
    return -1;
}

// Object slots 2 to 4 use latched records 0 to 2, and frames above 6 are refused because they
// index the art.
void draw_shot(const Target& t, int slot) {
    const DonorChargeArt* art = bk1_charge_art();
    if (!art || slot < 2 || slot > 4) return;
    const Bk1VideoShot& shot = seat().shots_latched[slot - 2].shot;
    if (shot.frame > 6) return;
    const DonorChargeFrame& f = art->frames[shot.frame];
    int set = shot.facing & 1;
    for (int j = (f.count > 8 ? 8 : f.count) - 1; j >= 0; j--) {
        int k = donor_tile(f.tile[j]);
        // A tile outside the donor list has no pattern here and is left out, while the rest of the
        // shot is still drawn.
        if (k < 0) continue;
        uint32_t colours[4];
        // Attribute bit 0 picks palette bytes 0 to 3 or 4 to 7.
        for (int c = 0; c < 4; c++) colours[c] = cyc_present_color_rgb(art->palettes[(f.attr[j] & 1) * 4 + c] & 0x3F);
        int attributes = f.attr[j] ^ (shot.facing ? 0x40 : 0);
        tile(t, art->patterns[k], shot.x + f.x[set][j], shot.y + f.y[set][j], attributes, colours);
    }
}

void draw_dust(const Target& t) {
    const Bk1VideoDust& d = seat().dust_latched;
    const uint8_t* pattern = bk1_slide_dust_pattern(d.timer);
    const uint8_t* palette = bk1_slide_palette(1);
    if (!pattern || !palette) return;
    uint32_t colours[4];
    for (int c = 0; c < 4; c++) colours[c] = cyc_present_color_rgb(palette[c] & 0x3F);
    // The two places mirror each other: the tile covers d.x - 12 to d.x - 5 on one side and d.x +
    // 4 to d.x + 11 on the other.
    if (d.direction) tile(t, pattern, d.x - 12, d.y + 5, 0x40, colours);
    else tile(t, pattern, d.x + 4, d.y + 5, 0, colours);
}

// An empty mask gives -1, which matches no OAM entry, so such a group is not drawn during the
// walk.
int lowest(uint64_t mask) {
    for (int n = 0; n < 64; n++)
        if ((mask >> n) & 1) return n;
    return -1;
}

// True means the original sprite must be left out, even when nothing was drawn for this entry. A
// group is drawn once, at its lowest entry: with mask 0x30 the picture appears at entry 4, and
// entry 5 is merely suppressed.
bool draw_at(const Target& t, int entry) {
    if (!bk1_video_sprite_replaced(entry)) return false;
    const Bk1VideoSeat& s = seat();
    if (entry == 58 && bk1_video_portrait_valid()) draw_portrait(t);
    if (bk1_video_player_valid() && lowest(s.player_latched.mask) == entry) draw_player(t);
    for (int slot = 2; slot <= 4; slot++)
        if (bk1_video_group_valid(slot) && lowest(s.shots_latched[slot - 2].mask) == entry) draw_shot(t, slot);
    return true;
}

// Valid shots with an empty mask have no entry to trigger them in the walk, so they are drawn
// separately.
void draw_loose_shots(const Target& t) {
    for (int slot = 2; slot <= 4; slot++)
        if (bk1_video_group_valid(slot) && !bk1_video_shot_masked(slot)) draw_shot(t, slot);
}

struct FilterContext {
    Target target;
    bool guest_pending;
};

// Runs body with captured mode on, restoring the previous mode.
template <typename Body>
auto captured(Body body) {
    bool before = bk1_video_captured_mode();
    bk1_video_set_captured_mode(true);
    // The result is stored so the mode can be put back before returning; a body therefore has to
    // return a value, which is why some return a dummy 0.
    auto result = body();
    bk1_video_set_captured_mode(before);
    return result;
}

}  // namespace

// For example 0x808080 becomes colour 1, 0xC02010 becomes colour 2 because 32 + 16 is below 192,
// and 0xF0F0F0 stays as it is.
uint32_t bk1_video_recolour(uint32_t rgb, uint32_t colour1, uint32_t colour2) {
    int r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
    if (r == g && g == b && r >= 33 && r <= 239) return colour1;
    if (r > 64 && g + b < r) return colour2;
    return rgb;
}

void bk1_video_draw_tile(uint32_t* pixels, int width, int offset, const uint8_t* map, const uint8_t pattern[16],
                         int x, int y, int attributes, const uint32_t colours[4]) {
    tile(Target{pixels, width, offset, map}, pattern, x, y, attributes, colours);
}

bool bk1_video_draw_at_sprite(uint32_t* pixels, int width, int offset, const uint8_t* map, int entry) {
    if (!pixels) return false;
    return draw_at(Target{pixels, width, offset, map}, entry);
}

void bk1_video_draw_group(uint32_t* pixels, int width, int offset, const uint8_t* map, int slot) {
    if (!pixels || !bk1_video_group_valid(slot)) return;
    Target t{pixels, width, offset, map};
    if (slot == 0) draw_player(t);
    else draw_shot(t, slot);
}

void bk1_video_draw_dust(uint32_t* pixels, int width, int offset, const uint8_t* map) {
    if (pixels && bk1_video_dust_valid()) draw_dust(Target{pixels, width, offset, map});
}

int bk1_rook_sprite_filter(int index, int, int, int*, void* data) {
    FilterContext* ctx = (FilterContext*)data;
    if (!ctx) return 1;
    const Target& t = ctx->target;
    // The guest is drawn once, when the walk first reaches an index at or below the player's
    // sprite index, which puts it at the player's depth.
    if (ctx->guest_pending && bk1_coop_player_sprite_index() >= index) {
        ctx->guest_pending = false;
        bk1_coop_draw_guest_sprites(t.pixels, t.width, t.offset, t.map);
    }
    // Tested before draw_at, so a private HUD entry neither shows nor triggers a picture.
    if (bk1_ws_is_private_hud_sprite(index)) return 0;
    return draw_at(t, index) ? 0 : 1;
}

bool bk1_video_compose(uint32_t* pixels) {
    if (!pixels) return false;
    bool any = bk1_video_player_valid() || bk1_video_dust_valid() || bk1_video_portrait_valid() ||
               bk1_coop_guest_picture_ready();
    for (int slot = 2; slot <= 4 && !any; slot++) any = bk1_video_group_valid(slot);
    // False means no picture was composed, either because there is nothing to replace or because
    // the background was not available.
    if (!any || !cyc_present_background_rgba(pixels)) return false;
    FilterContext ctx{Target{pixels, 256, 0, ppu_sprite_map()}, bk1_coop_guest_picture_ready() != 0};
    // Dust goes in before the sprites so that they cover it.
    bk1_video_draw_dust(pixels, 256, 0, ctx.target.map);
    cyc_present_draw_sprites(pixels, 256, 240, 0, ctx.target.map, bk1_rook_sprite_filter, &ctx);
    // Catches a guest whose index the walk did not reach.
    if (ctx.guest_pending) bk1_coop_draw_guest_sprites(pixels, 256, 0, ctx.target.map);
    draw_loose_shots(ctx.target);
    return true;
}

void bk1_video_draw_loose_shots_captured(uint32_t* pixels, int width, int offset, const uint8_t* map) {
    if (!pixels) return;
    captured([&] {
        draw_loose_shots(Target{pixels, width, offset, map});
        return 0;
    });
}

void bk1_video_draw_dust_captured(uint32_t* pixels, int width, int offset, const uint8_t* map) {
    captured([&] {
        bk1_video_draw_dust(pixels, width, offset, map);
        return 0;
    });
}

bool bk1_video_draw_at_sprite_captured(uint32_t* pixels, int width, int offset, const uint8_t* map, int entry) {
    return captured([&] { return bk1_video_draw_at_sprite(pixels, width, offset, map, entry); });
}
