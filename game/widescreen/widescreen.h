// Widescreen enhancement: its sub-module record, settings (aspect mode 1
// "16:9", 2 "21:9", 3 "32:9", 4 "fit"; viewport or classic enemies), the
// switch and hook refresh, the level-map services it offers co-op, and the
// frame composer.
#pragma once
#include "game/module/module.h"

const GameModule* bk1_ws_module();
int bk1_ws_aspect();
bool bk1_ws_enabled();
bool bk1_ws_viewport_enemies();
int bk1_ws_effective_aspect();

// At most 15 characters, case and separators ("-", "_", "x") normalised;
// false (mode unchanged) for an unknown text.
bool bk1_ws_parse_aspect(const char* text, int* mode);
bool bk1_ws_parse_option(void* ctx, const char* name, const char* value);
void bk1_ws_set_enabled(bool on);
void bk1_ws_refresh_hooks();
void bk1_ws_start(void* ctx);
void bk1_ws_configure();
void bk1_ws_deselect();
void bk1_ws_register();
int bk1_ws_hook(uint16_t pc);

// Counters (never reset).
struct Bk1WsCounters {
    uint64_t spawns, retains, failures, overflow;
};
const Bk1WsCounters* bk1_ws_counters();

// The state section "bk1.widescreen.packets".
int bk1_ws_packets_save(uint8_t* buffer, int capacity);
bool bk1_ws_packets_check(const uint8_t* data, int length);
bool bk1_ws_packets_load(const uint8_t* data, int length);

// Scene and level map.
bool bk1_ws_scene();
bool bk1_ws_scene_active();
int bk1_ws_camera();
int bk1_ws_object_x(int slot);
bool bk1_ws_stage_ready();
bool bk1_ws_map_ready();
bool bk1_ws_map_tile(int x, int y, int* tile, int* palette);
void bk1_ws_nt_tile(int screen_x, int line, int* tile, int* palette);
int bk1_ws_block_class(int x, int y);
bool bk1_ws_room_link_open(int direction, int x, uint8_t flags);
bool bk1_ws_prepare_scroll(int camera);
// Drops a prepared scroll background that was not applied yet.
void bk1_ws_clear_scroll();
void bk1_ws_viewport(int* left, int* right);
int bk1_ws_view_left(int width, int* camera);
bool bk1_ws_in_split_views(int x, int margin);

// Frame composer (installed by the hook refresh) and its drawing steps.
int bk1_ws_present(uint32_t* frame, uint32_t width, uint32_t height, uint32_t left, const uint32_t* stock,
                   void* data);
int bk1_ws_compose(uint32_t* out, int width, int column, const uint32_t* stock);
// One sprite at output column x, top line top; drawn where forced, outside
// the stock picture, or over a stock pixel the cover grid marks.
void bk1_ws_draw_sprite(uint32_t* out, int width, int column, int x, int top, int tile, int attributes, bool force);
void bk1_ws_draw_oam(uint32_t* out, int width, int column);
// Shared co-op view: both seats' status displays drawn by the composer, the
// game's own left out.
bool bk1_ws_private_hud();
bool bk1_ws_is_private_hud_sprite(int slot);
uint32_t bk1_ws_tint(uint32_t colour);
void bk1_ws_draw_peer_hud(uint32_t* out, int width, int column);
