// The launcher's records: the platform descriptor a host fills
// (QuiHostDesc, from launcher/host_desc.h), the settings block copied in
// from and back to the host (QuiSettingsBlock), the model that lives for one
// launcher visit (QuiModel), and the small records they carry. Everything here is plain
// data; the operations live in their own modules.
//
// Sections: records shared with the host and the online pages; the settings
// block; the model. The platform descriptor and its callbacks are in
// launcher/host_desc.h.
#pragma once
#include <cstdint>
#include "launcher/host_desc.h"  // the descriptor and the records a host fills
#include "launcher/page_ids.h"
#include "online/netplay_records.h"  // the launch record and the address row

struct ModPageOps;         // Mods page provider (mods/)
struct VintrelNetplayOps;  // netplay provider table (online/netplay_ops.h)
struct QuiConsoleProfile;  // launcher/profiles.h
struct QuiSettingsBlock;
struct QuiModel;

// ---- Records shared with the host and the online pages ----

// State of the online pages and dialogs; flags are one byte, 0 or 1.
// A join the provider has not answered yet (a LAN / Direct IP host that has
// not replied), asked again every frame: where it started (QuiJoinFrom, 0
// none) and what it was asked with.
struct QuiJoinWait {
    int32_t from;
    char room_id[96];
    char password[64];
    char endpoint[64];
    int32_t seats;
};

struct QuiNetplayUi {
    uint8_t name_dialog_open;
    uint8_t name_dialog_auto_shown;
    uint8_t name_saving;  // the account's handle change runs; Save is asked again each frame
    char name_error[128];
    char host_name_error[128];
    uint8_t host_dialog_open;
    uint8_t network_dialog_open;
    uint8_t join_password_open;
    uint8_t moderation_dialog_open;
    uint8_t report_dialog_open;
    char report_message_id[40];
    char report_sender[64];
    int32_t report_reason;  // 0..6
    char report_note[512];
    char report_error[160];
    uint8_t in_lan_room;
    int32_t mode;           // 0 not chosen, 1 LAN / Direct IP, 2 online
    int32_t selected_room;  // -1 none
    char name_edit[64];
    char lobby_url[256];
    char saved_lobby_url[256];  // what the player entered or the file held; the only URL saved
    char host_room_name[96];
    char host_password[64];
    char preferred_port[16];
    char advertised_ip[64];
    char preferred_ip[64];
    int32_t local_address_count;  // 0..8
    VintrelNetplayAddressRow local_addresses[8];
    char lan_room_address[96];
    uint8_t host_lan_only;
    uint8_t lobby_connect_requested;
    uint8_t join_direct_open;
    uint8_t match_found_shown;
    uint8_t automatch_dialog_open;
    char direct_host_ip[64];
    char direct_port[16];
    char join_password[64];
    char status[160];
    uint8_t lobby_settings_open;
    uint8_t lobby_mods_open;
    int32_t input_delay;  // 2..20
    uint8_t manual_input_delay;
    int32_t prediction;   // 2..16
    uint8_t manual_prediction;
    char public_address[64];
    uint8_t public_address_fetched;
    uint8_t rollback;
    int32_t host_seats;
    int32_t room_seats;
    char room_chat_edit[256];
    int32_t room_chat_seen;
    uint8_t room_chat_refocus;
    char server_chat_edit[256];
    int32_t server_chat_seen;
    uint8_t server_chat_refocus;
    QuiJoinWait join_wait;
};

// A host-shortcut row: label with one key code and one pad code. The codes
// live in the settings block, labels and defaults in the descriptor.
struct QuiShortcutRow {
    const char* label;
    int32_t key;
    int32_t pad;
};

// A picture loaded into a renderer texture; null = not loaded.
struct SDL_Texture;
struct QuiTexture {
    SDL_Texture* id;
    int32_t width;
    int32_t height;
};

// The disc verdict icons, by index into QuiModel::verdict_icons.
enum QuiVerdictIcon { QUI_VERDICT_OK = 0, QUI_VERDICT_WARN, QUI_VERDICT_BAD, QUI_VERDICT_NONE, QUI_VERDICT_COUNT };

// One connected gamepad as the pages and the binding model see it.
struct QuiPadInfo {
    int32_t instance_id;
    char name[64];
    char guid[40];
    int32_t has_gyro;
    float gyro;  // third component of the angular rate, rad/s
};

// ---- The settings block ----

constexpr int QUI_MAX_PLAYERS = 8;
constexpr int QUI_MAX_BUTTONS = 24;
constexpr int QUI_MAX_SHORTCUTS = 16;
constexpr int QUI_PATH = 512;

// The launcher's settings, copied whole; its layout is private to the
// launcher and the host bridge. Fields in the order the bridge knows, then
// the ones other consoles' pages edit.
struct QuiSettingsBlock {
    int32_t output_method;  // 0 SDL, 1 SDL-Software, 2 OpenGL
    int32_t window_scale;
    int32_t fullscreen;     // 0 windowed, 1 borderless, 2 exclusive
    int32_t ignore_aspect;
    int32_t linear_filter;
    int32_t audio_enabled;
    int32_t sample_rate;
    int32_t volume;
    int32_t input_source[QUI_MAX_PLAYERS];  // 0 none, 1 keyboard, 2 gamepad
    int32_t deadzone[QUI_MAX_PLAYERS];
    int32_t skip_launcher;
    int32_t msu1_audio;
    char msu1_dir[QUI_PATH];
    int32_t pad_kind[QUI_MAX_PLAYERS];      // 1 analog, 2 digital
    int32_t aspect_index;
    int32_t window_width;
    int32_t renderer_index;
    int32_t supersampling;
    int32_t antialias;
    int32_t texture_filter;
    int32_t screen_model;
    int32_t present_target;
    int32_t language_index;
    char bios_path[QUI_PATH];
    char memcard_path[2][QUI_PATH];
    int32_t memcard_slot[2];
    char audio_device[128];
    char pak_path[4][2][QUI_PATH];
    int32_t port_choice[4];
    int32_t mouse_look;
    float mouse_sensitivity;  // 0.01..0.5
    int32_t mouse_on;
    int32_t mouse_mode;       // 2
    int32_t mouse_reserved;   // -1
    int32_t integer_scale;
    int32_t hd_pack_enabled;
    char hd_pack_dir[QUI_PATH];
    int32_t profile_count;
    int32_t aspect_lock;
    char player_name[64];
    QuiLobbyLaunchRecord lobby_launch;
    char pad_guid[QUI_MAX_PLAYERS][40];
    float gyro_sensitivity;
    int32_t sharp_fractional;
    int32_t screen_layout;
    int32_t multitap;
    int32_t multitap_analog;
    int32_t key_codes[QUI_MAX_PLAYERS][QUI_MAX_BUTTONS];
    int32_t pad_codes[QUI_MAX_PLAYERS][QUI_MAX_BUTTONS];
    int32_t seat_count;
    int32_t shortcut_keys[QUI_MAX_SHORTCUTS];
    int32_t shortcut_pads[QUI_MAX_SHORTCUTS];
    int32_t rewind_buffer;    // 50, 100, 150, 200
    int32_t rewind_interval;  // 1, 4, 8, 12, 15, 30
    char shader_path[QUI_PATH];
    int32_t fmv_filter;       // 1 Nearest, 2 Bilinear, 3 Sharp, 4 Bicubic
    int32_t vsync_mode;       // 1 on, 2 off, 3 adaptive
    int32_t rom_patch_enabled;
    char rom_patch_path[QUI_PATH];
    char patch_source_path[QUI_PATH];
    char patched_sha1[41];
    char patched_crc32[9];    // "%08x"
    int32_t rewind_enabled;
    int32_t current_disc;     // 1-based
    int32_t stylus;           // below 0 off
    int32_t frame_blend;
    int32_t run_ahead;        // 0..4
    char renderer_name[64];
    int32_t online_list_index;
    int32_t zapper_mouse;     // 1 on, -1 off
    int32_t zapper_crosshair; // 1 on, -1 off
    // Edited by the pages of other consoles.
    char pad_name[QUI_MAX_PLAYERS][64];
    int32_t pad_index[QUI_MAX_PLAYERS];
    int32_t mouse_invert_x;
    int32_t mouse_invert_y;
    int32_t mouse_button_bind[3];  // pad button index, -1 none
    int32_t scanlines;
    int32_t scanline_strength;     // 1..100
    int32_t frame_interp;
    int32_t skip_fmv;
    int32_t perspective;
    int32_t spu_hq;
    int32_t tpak_inserted[4];
    int32_t solar_fixed;
    int32_t solar_level;           // 0..8
    char solar_postcode[16];
    char solar_country[8];
    int32_t solar_full_sun;        // 300..1200 W/m2
    int32_t assist_tools;
    int32_t fast_forward_speed;
    int32_t affine_smoothing;
};

// ---- The model ----

// Key, alternate key and pad labels of the binding pages.
struct QuiBindLabels {
    char key[QUI_MAX_PLAYERS][QUI_MAX_BUTTONS][32];
    char alt_key[QUI_MAX_PLAYERS][QUI_MAX_BUTTONS][32];
    char pad[QUI_MAX_PLAYERS][QUI_MAX_BUTTONS][32];
    char name[QUI_MAX_PLAYERS][64];
    int32_t instance_id[QUI_MAX_PLAYERS];  // 0 when no controller
    char camera[12][32];
    char hotkey[18][32];
};

// Capture kinds of the binding pages.
enum QuiCaptureKind { QUI_CAPTURE_KEY, QUI_CAPTURE_PAD, QUI_CAPTURE_SLOT, QUI_CAPTURE_HOTKEY, QUI_CAPTURE_CAMERA,
                      QUI_CAPTURE_SHORTCUT };

struct QuiCapture {
    bool active;
    int32_t kind;       // QuiCaptureKind
    int32_t target;     // button or row index
    int32_t slot;       // alternate slot
    bool pad;           // capturing a pad input
    bool keyboard;      // capturing a key
    bool shortcut_row;  // the target is a host-shortcut row
    bool camera;        // camera capture, index 0..11
    int32_t camera_index;
    bool hotkey;        // hotkey capture, index 0..17
    int32_t hotkey_index;
    bool wait_release;
    bool mouse_allowed; // mouse buttons 1..5 may be captured as keys
    bool map_all;       // map-all run
    bool map_all_pad;   // the run captures on the gamepad
    int32_t map_all_step;
};

// One launcher visit: copies of the descriptor, the live settings block,
// the chosen game, BIOS, disc, job and page state, and the binding labels.
struct QuiModel {
    // Descriptor copies (null descriptor: "Unknown Game", 2 players, "ROM").
    QuiHostDesc desc;       // the host's fields, with the clamps of the model applied
    bool has_desc;
    const char* title;
    const char* media_noun;
    int32_t max_players;    // clamped 1..8 and to the profile
    int32_t online_seats;   // max players clamped 2..8
    bool snes;              // console display name is "SUPER NINTENDO"
    const QuiConsoleProfile* profile;

    // Settings.
    QuiSettingsBlock block;
    QuiSettingsBlock defaults;
    bool has_defaults;
    int32_t shortcut_default_keys[QUI_MAX_SHORTCUTS];
    int32_t shortcut_default_pads[QUI_MAX_SHORTCUTS];

    // Chosen game and its identity.
    bool has_game;
    char game_path[QUI_PATH];
    char game_file_name[128];  // "(none)"
    char game_size[48];        // "--" when unknown
    char game_sha1[41];
    bool crc_match, sha256_match, sha1_match;
    bool game_invalid;  // the host's image check refused the file (the reason is in error)

    // ROM patch.
    char patched_path[QUI_PATH];
    char patched_sha1[41];
    char patch_status[256];
    const char* patch_note;
    bool msu1_offer_visible;
    bool msu1_offer_dismissed;
    bool msu1_written;

    // Disc set.
    int32_t disc_count;
    int32_t disc_current;       // -1 without discs
    char disc_located[8][QUI_PATH];
    char disc_label[8][32];
    QuiDiscCheck disc_check;
    bool sbi_accepted;

    // BIOS.
    bool bios_usable, bios_optional, bios_retail, bios_needs_rebuild, bios_rejected, bios_retail_pending;
    bool bios_verified;
    char bios_status[256];
    char bios_pending_path[QUI_PATH];
    char bios_previous_path[QUI_PATH];
    bool bios_previous_saved;
    bool bios_switch_dialog;
    bool bios_not_ready_dialog;

    // Background job (hosts with build jobs).
    bool job_busy;
    float job_spinner;
    float job_progress;       // -1 none
    float job_progress_fallback;
    char job_title[64];
    char status[256];
    char error[256];
    char restart_path[QUI_PATH];
    bool job_prepared;
    bool rebuild_requested;

    // Toolchain (hosts with build jobs).
    bool toolchain_present;
    bool toolchain_update;
    bool toolchain_update_skipped;
    bool toolchain_auto_download;
    bool toolchain_step_done;
    char toolchain_installed[64];
    char toolchain_latest[64];
    char toolchain_zip[QUI_PATH];

    // Page state.
    int32_t page;    // QuiPage
    int32_t action;  // 0 none, 1 play, 2 quit, 3 restart
    int32_t config_player;  // controller page seat, 0..7
    QuiCapture capture;
    bool wizard_open;
    int32_t wizard_step;
    bool first_run_setup;
    bool ask_skip_launcher, ask_fmv_optimize, ask_fmv_timing, ask_restore_defaults;
    bool in_room_fallback;
    int32_t lobby_scope;    // 1 = LAN only

    // Saves.
    char password[128];
    uint16_t memcard_mask[2];
    bool memcard_known[2];
    bool memcard_formatted[2];
    bool memcard_fresh[2];
    uint8_t memcard_state[2][2];  // online bring-in status bytes
    QuiPortReport port[4];
    bool port_known[4];

    // Online pages.
    QuiNetplayUi net;
    char net_return_message[96];

    // Mods page.
    const ModPageOps* mods_ops;
    int32_t mods_feature_sel;
    int32_t mods_package_sel;
    int32_t mods_view;
    char mods_search[128];
    char mods_status[256];
    bool rom_patch_offered;

    // Pages' texts.
    const char* assist_text;
    int32_t fast_forward_min, fast_forward_max;
    const char* credits_text;
    const char* netplay_not_ready;

    // Zapper flags of the NES profile.
    bool zapper_supported;
    bool zapper_mouse;
    bool zapper_crosshair;

    // Binding labels.
    QuiBindLabels labels;

    // Pictures loaded before the first frame.
    QuiTexture brand_mark, wordmark, pad_picture, pad_analog, pad_digital, memcard_picture, cover_art;
    QuiTexture verdict_icons[QUI_VERDICT_COUNT];  // by QuiVerdictIcon
    QuiTexture tpak_picture;                      // consoles with pak ports
    QuiTexture cart_icons[5];                     // empty, then by QuiPortReport::cart_icon

    // Open gamepads.
    QuiPadInfo pads[8];
    int32_t pad_count;
};
