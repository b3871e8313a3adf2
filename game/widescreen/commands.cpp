// Widescreen test commands over the TCP command server ("ws_state",
// "ws_poke", "ws_step", "ws_pixel", "ws_background", "ws_oam"), the terrain
// check and the periodic report.
#include "game/widescreen/state.h"
#include "engine/modapi.h"
#include "engine/present.h"
#include "engine/runner.h"
#include "game/coop/coop.h"
#include "game/module/module.h"
#include "game/online.h"
#include "machine/machine.h"
#include "machine/ppu.h"
#include "window/tcp_server.h"
#include <cstdlib>
#include <string>

namespace {

const char* yes(bool b) { return b ? "true" : "false"; }

// 2-bit colour of a background tile's pixel (row 0..7, column 0..7) from
// the line's pattern table.
int tile_colour(int line, int tile, int row, int column) {
    // A tile takes 16 bytes: eight rows of low bits, then eight of high bits, so tile 5, row 3
    // reads bytes 83 and 91 of the line's table. Bit 7 is the leftmost pixel, hence 7 - column.
    uint32_t at = cyc_present_line_bg_table(line) + (uint32_t)tile * 16 + (uint32_t)row;
    int bit = 7 - column;
    return ((cyc_present_chr_read(at) >> bit) & 1) | ((cyc_present_chr_read(at + 8) >> bit) & 1) << 1;
}

// Builds the JSON members that ws_state and the periodic report share. It returns a bare fragment
// without braces or a trailing comma, which both callers place last in their own object. The OAM
// counts are those of the latest mark_cover run, so they stand still while no wide frame is
// composed.
std::string fields() {
    WsState& ws = bk1_ws_state();
    int camera = bk1_ws_camera(), actors = 0, wing = 0;
    for (int slot = 1; slot < 32; slot++) {
        // Slot 0 is left out of both counts, and a value of 248 or more marks the slot as not in
        // use.
        if (cyc_mod_peek((uint16_t)(0x0600 + slot)) >= 248) continue;
        actors++;
        // The unsigned cast tests both sides at once: an object 8 pixels left of the camera
        // becomes 65528 and one at 300 stays 300, and both exceed 255.
        if ((uint16_t)(bk1_ws_object_x(slot) - camera) > 255) wing++;
    }
    char text[320];
    snprintf(text, sizeof text,
             "\"stage\":%d,\"strip\":[%d,%d],\"bank\":%d,\"scroll_y\":%d,\"objects\":%d,\"actors\":%d,"
             "\"wing_actors\":%d,\"wrapped_oam\":%u,\"hud_oam\":%u",
             cyc_mod_peek(0x0031), cyc_mod_peek(0x0027), cyc_mod_peek(0x0028), cyc_mod_peek(0x0042),
             cyc_mod_peek(0x001E), cyc_mod_peek(0x0054), actors, wing, ws.wrapped_count, ws.hud_count);
    return text;
}

void cmd_state(int id, const char* line) {
    WsState& ws = bk1_ws_state();
    bool verify = false;
    // The check has to run before the reply is formatted, so that the terrain counts belong to
    // this request. Without verify:true they are left over from the last check.
    if (cyc_tcp_arg_bool(line, "verify", &verify) && verify) bk1_ws_verify_terrain();
    const Bk1WsCounters& c = ws.counters;
    char text[768];
    snprintf(text, sizeof text,
             "\"enabled\":%s,\"extended\":%s,\"width\":%d,\"scene\":%s,\"camera\":%d,\"sprites\":%d,\"spawns\":%llu,"
             "\"retains\":%llu,\"overflow\":%llu,\"failures\":%llu,\"terrain_samples\":%d,\"terrain_errors\":%d,%s",
             yes(ws.enabled), yes(ws.viewport_enemies), cyc_present_width(), yes(bk1_ws_scene_active()),
             bk1_ws_camera(), (int)ws.block.last_count, (unsigned long long)c.spawns, (unsigned long long)c.retains,
             (unsigned long long)c.overflow, (unsigned long long)c.failures, ws.terrain_samples, ws.terrain_errors,
             fields().c_str());
    cyc_tcp_reply_ok(id, text);
}

void cmd_poke(int id, const char* line) {
    if (bk1_net_session_active()) {
        cyc_tcp_reply_error(id, "Online gameplay cannot be changed through test commands");
        return;
    }
    long addr, value;
    // The range tests stand before the poke because its casts would wrap: address 65537 would
    // write to address 1. A write that cyc_mod_poke refuses gets the same error reply.
    if (!cyc_tcp_arg_int(line, "addr", &addr) || !cyc_tcp_arg_int(line, "value", &value) || addr < 0 ||
        addr > 0xFFFF || value < 0 || value > 255 || !cyc_mod_poke((uint16_t)addr, (uint8_t)value)) {
        cyc_tcp_reply_error(id, "ws_poke: writable RAM addr and byte value");
        return;
    }
    cyc_present_invalidate();
    cyc_tcp_reply_ok(id, "");
}

// An integer argument with a default; false when present but unreadable.
bool arg(const char* line, const char* key, long fallback, long* out) {
    *out = fallback;
    return !cyc_tcp_find_arg(line, key) || cyc_tcp_arg_int(line, key, out);
}

void cmd_step(int id, const char* line) {
    if (bk1_net_session_active()) {
        cyc_tcp_reply_error(id, "Online gameplay cannot be advanced through test commands");
        return;
    }
    long frames, pad;
    // Each arg call stores its value before the range tests read it, and the first failure skips
    // the rest of the chain, so no unset value is compared.
    if (!arg(line, "frames", 1, &frames) || !arg(line, "pad", 0, &pad) || frames < 1 || frames > 600 || pad < 0 ||
        pad > 255) {
        cyc_tcp_reply_error(id, "ws_step: frames 1..600, pad 0..255");
        return;
    }
    // The pad is set once and stays held for every frame of the step. It is cleared after the
    // loop, otherwise the buttons would remain pressed once the command has answered.
    mach_set_pad(0, (uint8_t)pad);
    for (long i = 0; i < frames; i++) {
        // Each machine frame is bracketed by the module's begin and end calls, so per-frame module
        // work runs once per stepped frame. The reply is sent after the last one.
        game_module_frame_begin();
        cyc_run_frame();
        game_module_frame_end();
    }
    mach_set_pad(0, 0);
    cyc_tcp_reply_ok(id, "");
}

void cmd_pixel(int id, const char* line) {
    long x, y;
    if (!arg(line, "x", 16, &x) || !arg(line, "y", 16, &y) || x < 0 || x > 255 || y < 0 || y > 239) {
        cyc_tcp_reply_error(id, "ws_pixel: native x,y");
        return;
    }
    // World x is the camera for this very line plus the native column: camera 100 and x 16 give
    // 116. World y equals the screen line.
    int wx = bk1_ws_reconciled_camera((int)y) + (int)x, wy = (int)y;
    int tile = 0, palette = 0;
    // Tile and palette start at 0, so the reply still holds defined values when the map has no
    // tile here; "valid" is then 0 and the pattern bytes are those of tile 0.
    bool valid = bk1_ws_map_tile(wx, wy, &tile, &palette);
    uint32_t table = cyc_present_line_bg_table(wy);
    uint32_t at = table + (uint32_t)tile * 16 + (uint32_t)(wy & 7);
    char text[512];
    snprintf(text, sizeof text,
             "\"wx\":%d,\"wy\":%d,\"tile\":%d,\"pal\":%d,\"valid\":%d,\"captured_y\":%d,\"bg_table\":%u,\"mask\":%u,"
             "\"opaque\":%u,\"native\":%u,\"palette\":%u,\"lo\":%u,\"hi\":%u",
             wx, wy, tile, palette, valid ? 1 : 0, cyc_present_line_scroll_y(wy), table, cyc_present_line_mask(wy),
             ppu_sprite_map()[y * 256 + x], mach_frame_rgba()[y * 256 + x], cyc_present_palette_rgb(palette * 4 + 1),
             cyc_present_chr_read(at), cyc_present_chr_read(at + 8));
    cyc_tcp_reply_ok(id, text);
}

void cmd_background(int id, const char* line) {
    long x, y, w, h;
    // The limit of 2048 pixels bounds the reply: at up to ten digits and a comma each, the list
    // stays near 22 KB. A full-width strip may thus be 8 lines high.
    if (!arg(line, "x", 0, &x) || !arg(line, "y", 0, &y) || !arg(line, "w", 8, &w) || !arg(line, "h", 8, &h) ||
        x < 0 || y < 0 || w <= 0 || h <= 0 || x + w > 256 || y + h > 240 || w * h > 2048) {
        cyc_tcp_reply_error(id, "ws_background: native rectangle, at most 2048 pixels");
        return;
    }
    // This writes shared state, as bk1_ws_compose does; ws_oam reports the value as its camera
    // until another one is stored.
    bk1_ws_state().compose_camera = bk1_ws_reconciled_camera(80);
    std::string text = "\"argb\":[";
    for (long row = y; row < y + h; row++)
        for (long col = x; col < x + w; col++) {
            int tile = 0, palette = 0;
            bk1_ws_nt_tile((int)col, (int)row, &tile, &palette);
            // The column is added to the horizontal scroll, so scroll 13 and column 6 give fine
            // column 3. The vertical value is already the row that this line shows, so the line
            // number must not be added.
            int fine = (cyc_present_line_scroll_x((int)row) + (int)col) & 7;
            int fine_y = (cyc_present_line_scroll_y((int)row)) & 7;
            int colour = tile_colour((int)row, tile, fine_y, fine);
            // Colour 0 of every palette shows the shared backdrop, entry 0. Otherwise palette 2
            // with colour 3 reads entry 11.
            uint32_t argb = cyc_present_palette_rgb(colour ? palette * 4 + colour : 0);
            if (row != y || col != x) text += ",";
            text += std::to_string(argb);
        }
    text += "]";
    cyc_tcp_reply_ok(id, text.c_str());
}

void cmd_oam(int id, const char*) {
    const WsState& ws = bk1_ws_state();
    const uint8_t* oam = mach_oam();
    std::string text = "\"camera\":" + std::to_string(ws.compose_camera) + ",\"oam\":[";
    char item[96];
    for (int i = 0; i < 64; i++) {
        // The first four numbers are the raw OAM bytes y, tile, attributes and x, followed by the
        // latched kind and signed x. The sprite's first visible line is y + 1.
        snprintf(item, sizeof item, "%s[%u,%u,%u,%u,%u,%d]", i ? "," : "", oam[4 * i], oam[4 * i + 1],
                 oam[4 * i + 2], oam[4 * i + 3], ws.block.last_oam_kind[i], ws.block.last_oam_x[i]);
        text += item;
    }
    text += "],\"packets\":[";
    // The second bound keeps the loop inside the packet array even if the latched count is larger.
    for (uint32_t i = 0; i < ws.block.last_count && i < BK1_WS_PACKETS; i++) {
        const WsPacket& p = ws.block.last[i];
        snprintf(item, sizeof item, "%s[%d,%d,%u,%u]", i ? "," : "", p.x, p.top, p.tile, p.attributes);
        text += item;
    }
    text += "]";
    cyc_tcp_reply_ok(id, text.c_str());
}

}  // namespace

void bk1_ws_register_commands(void*) {
    cyc_tcp_register("ws_state", "adaptive renderer, actors and optional verify:true terrain check", cmd_state);
    cyc_tcp_register("ws_poke", "test fixture: write a RAM byte", cmd_poke);
    cyc_tcp_register("ws_step", "test fixture: advance frames while runtime menu is paused", cmd_step);
    cyc_tcp_register("ws_pixel", "test fixture: decode a native background coordinate", cmd_pixel);
    cyc_tcp_register("ws_background", "test fixture: background colors in a native rectangle", cmd_background);
    cyc_tcp_register("ws_oam", "test fixture: latched OAM and its signed placement", cmd_oam);
}

void bk1_ws_verify_terrain() {
    WsState& ws = bk1_ws_state();
    // Both counts are cleared before the scene test, so zero samples means that nothing was
    // compared rather than that all matched.
    ws.terrain_samples = ws.terrain_errors = 0;
    if (!bk1_ws_scene_active()) return;
    int camera = bk1_ws_reconciled_camera(80);
    const uint8_t* opaque = ppu_sprite_map();
    // A margin of 16 lines and 16 columns is left out on every side, which leaves at most 208 x
    // 224 = 46592 samples.
    for (int line = 16; line <= 223; line++) {
        bool shows = (cyc_present_line_mask(line) & 0x08) != 0;
        for (int column = 16; column <= 239; column++) {
            int wx = camera + column, tile, palette;
            if (!bk1_ws_map_tile(wx, line, &tile, &palette)) continue;
            ws.terrain_samples++;
            // Only opaque against transparent is compared, so a wrong palette or a mix-up among
            // colours 1 to 3 goes unnoticed. A line with its background switched off counts as
            // transparent.
            bool decoded = tile_colour(line, tile, line & 7, wx & 7) != 0 && shows;
            if (decoded != (opaque[line * 256 + column] != 0)) ws.terrain_errors++;
        }
    }
}

void bk1_ws_report_frame(void*) {
    WsState& ws = bk1_ws_state();
    ws.report_frames++;
    // This must stay above the report test, because the spawn flags have to be released on every
    // frame, with or without a report file.
    if (ws.enabled || bk1_coop_independent_views()) bk1_ws_release_spawn_flags();
    // The frame counter runs even without a report; with one, a line is written at frames 120, 240
    // and so on.
    if (!ws.report || ws.report_frames % 120 != 0) return;
    bk1_ws_verify_terrain();
    const Bk1WsCounters& c = ws.counters;
    fprintf(ws.report,
            "{\"frame\":%llu,\"scene\":%d,\"camera\":%d,\"sprites\":%d,\"spawns\":%llu,\"retains\":%llu,"
            "\"failures\":%llu,\"overflow\":%llu,\"terrain_samples\":%d,\"terrain_errors\":%d,%s}\n",
            (unsigned long long)ws.report_frames, bk1_ws_scene_active() ? 1 : 0, bk1_ws_camera(),
            (int)ws.block.last_count, (unsigned long long)c.spawns, (unsigned long long)c.retains,
            (unsigned long long)c.failures, (unsigned long long)c.overflow, ws.terrain_samples, ws.terrain_errors,
            fields().c_str());
    // Flushing after each line keeps finished reports if the process ends abruptly.
    fflush(ws.report);
}
