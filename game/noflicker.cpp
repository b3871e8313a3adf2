// No-flicker sub-module: switch, options, trusted plugin and starter, the
// drawing of the active sprites record, the report and "bk1.sprites".
#include "game/noflicker.h"
#include "engine/modapi.h"
#include "engine/present.h"
#include "engine/runner.h"
#include "engine/state.h"
#include "game/online.h"
#include "game/report.h"
#include "game/widescreen/widescreen.h"
#include "mods/api.h"
#include <cstring>

// Turns the captured sprites record into pixels, and handles the switch, the report and the saved
// form of the records. Each draw reads the active record, puts the status display down first and
// then the objects by slot, and sends every pixel through put(), where the first one at a place
// wins. Nothing is drawn unless the switch is on and the record is ready and of the current stage.
// Loading a state replaces both records together, after their counts and indices pass the check.
Bk1NfRecord* bk1_noflicker_records();

namespace {

struct NoFlicker {
    bool on;
    FILE* report;
    uint8_t drawn[CYC_PRESENT_MAX_WIDTH * 240];
} nfl;

const GameModuleOption kOptions[] = {
    {"--no-flicker", 1, "on|off: draw complete native sprites"},
    {"--flicker-report", 1, "FILE: sprite packet observations"},
};

GameModule make_record() {
    GameModule m = {};
    m.start = bk1_noflicker_start;
    m.frame_end = bk1_noflicker_report_frame;
    m.options = kOptions;
    m.option_count = sizeof kOptions / sizeof kOptions[0];
    m.parse_option = bk1_noflicker_parse_option;
    return m;
}

const GameModule kRecord = make_record();

void set_on(bool on) {
    // An active online session ignores the change without an error, which is why the option parser
    // compares nfl.on with the wanted value afterwards.
    if (bk1_net_session_active()) return;
    nfl.on = on;
    bk1_ws_refresh_hooks();
}

struct Surface {
    uint32_t* out;
    int width;
    const uint8_t* coverage;
};

// First drawn wins; the line's sprite switches and the left-column clip at
// width 256; behind-background pixels stay under opaque background.
void put(const Surface& s, int x, int line, uint32_t rgb, bool behind) {
    if (x < 0 || x >= s.width || line < 0 || line > 239) return;
    uint8_t mask = cyc_present_line_mask(line);
    if (!(mask & 0x10)) return;
    if (s.width == 256 && x < 8 && !(mask & 0x04)) return;
    size_t at = (size_t)line * (size_t)s.width + (size_t)x;
    if (nfl.drawn[at]) return;
    // Tested before the drawn mark is set, so a pixel hidden by the background does not claim its
    // place and a later object can still show there.
    if (behind && s.coverage && s.coverage[at]) return;
    nfl.drawn[at] = 1;
    s.out[at] = rgb;
}

void draw_part(const Surface& s, const Bk1NfPart& p, int x) {
    uint32_t colours[4];
    for (int k = 0; k < 4; k++) colours[k] = cyc_present_color_rgb(p.colours[k] & 0x3F);
    bool behind = (p.attributes & 0x20) != 0;
    for (int r = 0; r < p.height; r++) {
        // The vertical flip spans the whole height, so the first line of a flipped 16-line part
        // comes from row 15, in its second tile.
        int row = (p.attributes & 0x80) ? p.height - 1 - r : r;
        // Each tile takes 16 bytes, eight of the low plane and then eight of the high one: row 10
        // reads bytes 18 and 26.
        int at = (row / 8) * 16 + row % 8;
        uint8_t lo = p.pattern[at], hi = p.pattern[at + 8];
        for (int c = 0; c < 8; c++) {
            int bit = (p.attributes & 0x40) ? c : 7 - c;
            int value = ((lo >> bit) & 1) | ((hi >> bit) & 1) << 1;
            if (value) put(s, x + c, p.y + 1 + r, colours[value], behind);
        }
    }
}

void draw_overlay(const Surface& s, const Bk1NfOverlay& o, int x) {
    for (int r = 0; r < o.height; r++)
        for (int c = 0; c < o.width; c++) {
            // Rows are BK1_NF_OVERLAY_SIDE apart whatever the width; a pixel whose top byte is
            // zero is left out.
            uint32_t pixel = o.pixels[r * BK1_NF_OVERLAY_SIDE + c];
            if (pixel >> 24) put(s, x + c, o.top + r, pixel, o.flag != 0);
        }
}

void draw_object(const Surface& s, const Bk1NfRecord& r, int slot, int seat, int shift) {
    for (int i = 0; i < r.overlay_count && i < BK1_NF_OVERLAYS; i++)
        if (r.overlays[i].slot == slot && r.overlays[i].seat == seat) draw_overlay(s, r.overlays[i], r.overlays[i].x + shift);
    for (int i = 0; i < r.part_count && i < BK1_NF_PARTS; i++)
        if (r.parts[i].slot == slot && r.parts[i].seat == seat) draw_part(s, r.parts[i], r.parts[i].x + shift);
}

bool part_ok(const Bk1NfPart& p, bool status) {
    if (p.y > 238 || (p.height != 8 && p.height != 16) || p.seat > 1 || p.status_bar > 1) return false;
    if (status ? p.slot != BK1_NF_STATUS_SLOT : p.slot > 31) return false;
    for (uint8_t c : p.colours)
        if (c > 63) return false;
    return true;
}

bool record_ok(const Bk1NfRecord& r) {
    if (memcmp(r.magic, "B1S1", 4) != 0 || r.part_count > BK1_NF_PARTS || r.overlay_count > BK1_NF_OVERLAYS ||
        r.ready > 1 || r.pending > 1 || r.anchor > 1 || r.seats > 2)
        return false;
    // Only a ready record needs a valid stage and at least one seat; a failed or empty capture has
    // no seats and still passes.
    if (r.ready && (r.stage >= 10 || r.seats == 0)) return false;
    for (int seat = 0; seat < 2; seat++) {
        if (r.hud_count[seat] > BK1_NF_HUD_PARTS) return false;
        for (int i = 0; i < r.hud_count[seat]; i++)
            if (!part_ok(r.hud[seat][i], true)) return false;
    }
    for (int i = 0; i < r.part_count; i++)
        if (!part_ok(r.parts[i], false)) return false;
    for (int i = 0; i < r.overlay_count; i++) {
        const Bk1NfOverlay& o = r.overlays[i];
        // Slots 0 and 2 to 4 are the ones the capture makes overlays for, and the size limit keeps
        // draw_overlay() inside the pixel array.
        if (o.width < 1 || o.width > 64 || o.height < 1 || o.height > 64 || o.seat > 1 ||
            !(o.slot == 0 || (o.slot >= 2 && o.slot <= 4)) || (o.flag & ~0x20))
            return false;
    }
    return true;
}

}  // namespace

const GameModule* bk1_noflicker_module() { return &kRecord; }
bool bk1_noflicker_enabled() { return nfl.on; }

bool bk1_noflicker_active() {
    const Bk1NfRecord* r = bk1_noflicker_active_record();
    // The stage test hides a record captured before a stage change until one from the new stage is
    // published.
    return nfl.on && r->ready && r->stage == cyc_mod_peek(0x0031);
}

bool bk1_is_status_sprite(int x, int y, int tile, int attributes) {
    if (y < 24 || y > 72) return false;
    // Position, tile and attributes must all agree: tile 252 at x 40 needs attributes 2, while at
    // x 24 it needs 1.
    if (tile >= 250 && tile <= 254) return (x == 24 && attributes == 1) || (x == 40 && attributes == 2);
    return tile >= 219 && tile <= 223 && x == 16 && attributes == 0;
}

bool bk1_noflicker_parse_option(void*, const char* name, const char* value) {
    if (!name || !value) return false;
    if (strcmp(name, "--no-flicker") == 0) {
        bool on = strcmp(value, "on") == 0;
        if (!on && strcmp(value, "off") != 0) return false;
        set_on(on);
        return nfl.on == on;
    }
    if (strcmp(name, "--flicker-report") == 0) return bk1_report_open(&nfl.report, value);
    return false;
}

void bk1_noflicker_start(void*) { memset(bk1_noflicker_records(), 0, 2 * sizeof(Bk1NfRecord)); }
void bk1_noflicker_select() { set_on(true); }
void bk1_noflicker_deselect() { set_on(false); }

void bk1_noflicker_draw(uint32_t* out, int width, int column, int camera, int seat, int hud_offset,
                        const uint8_t* coverage) {
    if (!out || !bk1_noflicker_active() || width < 1 || width > CYC_PRESENT_MAX_WIDTH) return;
    const Bk1NfRecord& r = *bk1_noflicker_active_record();
    Surface s{out, width, coverage};
    memset(nfl.drawn, 0, (size_t)width * 240);
    if (seat != -2) {
        // With -1 the status display follows the seat that was current at the capture.
        int hud_seat = seat == -1 ? r.anchor : seat & 1;
        for (int i = 0; i < r.hud_count[hud_seat] && i < BK1_NF_HUD_PARTS; i++) {
            const Bk1NfPart& p = r.hud[hud_seat][i];
            draw_part(s, p, p.x + (p.status_bar ? hud_offset : column));
        }
    }
    // Moves world x to output x: with camera 512 and column 72 the shift is -440, so world x 600
    // lands on 160.
    int shift = column - camera;
    for (int slot = 0; slot < 32; slot++) {
        // These slots are captured once, for the anchor seat only. In the others the anchor seat
        // is drawn first, so its pixels win over those of the second seat.
        bool anchor_only = slot == 1 || slot >= 16;
        for (int i = 0; i < r.seats; i++) {
            int captured = i ^ r.anchor;
            if (anchor_only && captured != r.anchor) continue;
            draw_object(s, r, slot, captured, shift);
        }
    }
}

void bk1_noflicker_report_frame(void*) {
    if (!nfl.report) return;
    const Bk1NfRecord& r = *bk1_noflicker_active_record();
    fprintf(nfl.report,
            "{\"frame\":%llu,\"on\":%d,\"ready\":%d,\"parts\":%u,\"overlays\":%u,\"native_parts\":[%u,%u],"
            "\"hud\":[%u,%u],\"anchor\":%u}\n",
            (unsigned long long)frame_counter, nfl.on ? 1 : 0, bk1_noflicker_active() ? 1 : 0, r.part_count,
            r.overlay_count, r.native[0], r.native[1], r.hud_count[0], r.hud_count[1], r.anchor);
    fflush(nfl.report);
}

int bk1_noflicker_save(uint8_t* buffer, int capacity) {
    if (!buffer || capacity < BK1_NF_SECTION_SIZE) return -1;
    Bk1NfRecord* records = bk1_noflicker_records();
    // Clearing a record wipes its magic and record_ok() demands it, so both get it just before the
    // copy.
    for (int i = 0; i < 2; i++) memcpy(records[i].magic, "B1S1", 4);
    memcpy(buffer, records, BK1_NF_SECTION_SIZE);
    return BK1_NF_SECTION_SIZE;
}

bool bk1_noflicker_check(const uint8_t* data, int length) {
    // A missing section is accepted only with the feature off; loading then clears both records.
    if (!data || length == 0) return !nfl.on;
    if (length != BK1_NF_SECTION_SIZE) return false;
    // The copy gives the records their proper alignment, which data need not have; static keeps
    // 363752 bytes off the stack.
    static Bk1NfRecord records[2];
    memcpy(records, data, BK1_NF_SECTION_SIZE);
    return record_ok(records[0]) && record_ok(records[1]);
}

bool bk1_noflicker_load(const uint8_t* data, int length) {
    if (!bk1_noflicker_check(data, length)) return false;
    if (data && length)
        memcpy(bk1_noflicker_records(), data, BK1_NF_SECTION_SIZE);
    else
        bk1_noflicker_start(nullptr);
    return true;
}

void bk1_noflicker_register() {
    mod_plugin_add_starter(bk1_noflicker_deselect);
    mod_plugin_register("bk1.no-flicker", bk1_noflicker_select);
    cyc_state_register_section("bk1.sprites", bk1_noflicker_save, bk1_noflicker_load);
    cyc_state_section_set_check("bk1.sprites", bk1_noflicker_check);
}
