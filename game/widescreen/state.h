// Widescreen state shared by its files: the settings, the packet block
// saved as "bk1.widescreen.packets", the stage caches and the pending
// scroll background.
#pragma once
#include "game/widescreen/widescreen.h"
#include <cstddef>
#include <cstdio>

enum {
    BK1_WS_PACKETS = 512,
    BK1_WS_SPAWN_RECORDS = 256,
    BK1_WS_SECTION_SIZE = 8844,
    BK1_WS_SECTION_SHORT = 8460,
    BK1_WS_CACHE_SIZE = 0x4000,
};

struct WsPacket {
    int16_t x;     // world x
    uint16_t top;  // sprite y + 1
    uint8_t tile, attributes, object, zero;
};

struct WsPacketBlock {
    uint32_t count;
    WsPacket packets[BK1_WS_PACKETS];
    uint32_t last_count;
    WsPacket last[BK1_WS_PACKETS];
    uint8_t spawn_done[BK1_WS_SPAWN_RECORDS];
    int32_t spawn_key;
    int16_t oam_x[64];
    int16_t last_oam_x[64];
    uint8_t oam_kind[64];  // 0 plain, 1 object sprite placed by a packet, 2 status display
    uint8_t last_oam_kind[64];
};
static_assert(sizeof(WsPacket) == 8, "packet is 8 bytes");
static_assert(sizeof(WsPacketBlock) == BK1_WS_SECTION_SIZE, "packet block is 8844 bytes");
static_assert(offsetof(WsPacketBlock, spawn_done) == 8200, "spawn flags at 8200");
static_assert(offsetof(WsPacketBlock, oam_x) == BK1_WS_SECTION_SHORT, "OAM arrays at 8460");

struct WsState {
    int aspect;
    bool enabled;
    bool viewport_enemies;
    bool pipeline;  // last sprite-pipeline value given to the background layer
    bool pipeline_known;
    FILE* report;
    uint64_t report_frames;
    Bk1WsCounters counters;
    WsPacketBlock block;
    // Frame pipeline.
    bool packets_started;
    uint32_t capture_begin;
    int capture_camera;
    // Caches of $8000-$BFFF.
    bool enemy_cache_valid;
    int map_stage;  // -1: none
    uint8_t enemy_cache[BK1_WS_CACHE_SIZE];
    uint8_t map_cache[BK1_WS_CACHE_SIZE];
    // Last composition and the terrain check.
    int compose_camera;
    uint32_t wrapped_count, hud_count;
    int terrain_samples, terrain_errors;
    // Prepared scroll background, written at the next OAM transfer.
    bool scroll_pending;
    int scroll_stage;
    int scroll_camera;
    uint8_t scroll_nt[2048];
};
WsState& bk1_ws_state();

// Frame-end release of spawn flags (run by the report).
void bk1_ws_release_spawn_flags();
// The report's frame end; the test commands; the terrain check.
void bk1_ws_report_frame(void* ctx);
void bk1_ws_register_commands(void* ctx);
void bk1_ws_verify_terrain();
// The camera reconciled with a line's horizontal scroll (modulo 512).
int bk1_ws_reconciled_camera(int line);
// Enemy activation applies this frame.
bool bk1_ws_enemies_active();
// Width the game logic sees.
int bk1_ws_logic_width();
// Placement list of the stage in the enemy-table cache: the record count
// walked (at most 256) and a pointer to the first record, or null.
const uint8_t* bk1_ws_placements(int* count);
