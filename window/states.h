// States panel: the twelve save slots with their checked thumbnails, the
// rewind history over a snapshot ring, the panel's keys, status line and TCP
// fragment, and the SHA-1 digest that binds a thumbnail to its slot file.
// One module-level instance, cyc_states.
#pragma once
#include "window/window.h"
#include <cstddef>
#include <cstdint>
#include <deque>

struct SDL_Renderer;
struct SDL_Texture;
struct ImFont;
struct QnetSnapRing;
union SDL_Event;

enum {
    CYC_THUMB_W = 192,
    CYC_THUMB_H = 108,
    CYC_THUMB_PIXELS = CYC_THUMB_W * CYC_THUMB_H,
    CYC_THUMB_FILE_SIZE = 20 + CYC_THUMB_PIXELS * 4,  // 82,964
    CYC_STATE_SLOTS = 12,
};
constexpr uint64_t CYC_STATE_FILE_LIMIT = 64ull << 20;
constexpr uint64_t CYC_REWIND_TOTAL_LIMIT = 128ull << 20;

struct CycThumbnail {
    uint32_t pixels[CYC_THUMB_PIXELS];  // 0xAARRGGBB, rows top to bottom
    SDL_Texture* texture;
    bool valid;
};

struct CycStateSlot {
    bool exists;
    char time_label[32];
    CycThumbnail thumb;
};

struct CycRewindEntry {
    uint32_t tick;
    int frame;
    uint64_t size;
    CycThumbnail thumb;
};

struct CycStatesPanel {
    SDL_Renderer* renderer = nullptr;
    CycMenuHostConfig host{};
    char quick_state_path[1024] = "";
    int mode = 0;  // 0 closed, 1 save-state browser, 2 rewind
    int selected_slot = 0;
    CycStateSlot slots[CYC_STATE_SLOTS]{};
    CycThumbnail live_thumb{};
    char status[256] = "";
    int columns = 4;
    bool scroll_to_selection = false;
    ImFont* font = nullptr;
    // Rewind.
    bool rewind_enabled = true;
    int rewind_depth = 100;
    int rewind_interval = 4;
    QnetSnapRing* rewind_ring = nullptr;
    std::deque<CycRewindEntry> rewind_history;
    int rewind_selection = 0;
    int last_capture_frame = -1;
};
extern CycStatesPanel cyc_states;

// Panel.
void cyc_states_init(SDL_Renderer* renderer, const CycMenuHostConfig* host);
void cyc_states_shutdown();
void cyc_states_set_thumbnail(const uint32_t* pixels, int width, int height);
bool cyc_states_open(int rewind);
// The panel in its slots or rewind mode (menu and shortcut entries).
void cyc_states_open_browser();
void cyc_rewind_open_panel();
void cyc_states_close();
bool cyc_states_is_open();
void cyc_states_event(const SDL_Event* event);
void cyc_states_draw();
void cyc_states_save_slot();
void cyc_states_load_slot();
void cyc_states_refresh_slot(int index);
void cyc_states_json(char* buffer, size_t size);
// Moves the selection of the open mode by step (clamped).
void cyc_states_move(int step);
// Sets the status line and logs it with the host frame counter.
void cyc_states_status(const char* text);
// Slot n (0..11) path beside the quick-state path; false when it does not fit.
bool cyc_states_slot_path(const char* quick_state_path, int index, char* out, size_t capacity);
// Reads a whole file of 1..limit bytes into a new malloc block.
bool cyc_states_read_file(const char* path, uint64_t limit, uint8_t** out, size_t* size);
// Creates the parent folders and replaces the file atomically.
bool cyc_states_write_file(const char* path, const void* bytes, size_t size);
void cyc_states_destroy_texture(CycThumbnail* thumb);
// Adds the panel font to the Dear ImGui atlas when its file exists.
void cyc_states_load_font();

// Rewind.
void cyc_rewind_configure(int enabled, int depth, int interval);
bool cyc_rewind_due(long frame);
void cyc_rewind_capture(long frame);
void cyc_rewind_resume();
void cyc_rewind_clear();
void cyc_rewind_invalidate();
size_t cyc_rewind_count();
void cyc_rewind_destroy_ring();
void cyc_rewind_create_ring();

// One-shot SHA-1 (FIPS 180-4) of a buffer.
void cyc_states_sha1(const void* data, uint64_t length, uint8_t out[20]);
