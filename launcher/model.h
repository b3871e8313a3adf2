// The launcher's records: the platform descriptor a host fills
// (QuiHostDesc), the settings block copied in from and back to the host
// (QuiSettingsBlock), the model that lives for one launcher visit
// (QuiModel), and the small records they carry. Everything here is plain
// data; the operations live in their own modules.
//
// Sections: records shared with the host and the online pages; host
// callbacks; the platform descriptor; the settings block; the model.
#pragma once
#include <cstdint>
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

// Context of the disk-system BIOS check, built by the window host.
struct QuiBiosRequest {
    const char* fds_bios_path;    // --fds-bios, may be null
    const char* config_bios_path; // config.ini [FDS] Bios (cleared in the bridge's copy)
    const char* game_bios_path;   // game.toml [fds] bios
    uint32_t expected_crc32;      // 0: the standard BIOS check
};

// A host-shortcut row: label with one key code and one pad code. The codes
// live in the settings block, labels and defaults in the descriptor.
struct QuiShortcutRow {
    const char* label;
    int32_t key;
    int32_t pad;
};

// A BIOS verdict, filled by the host's check.
struct QuiBiosVerdict {
    int32_t ok;
    int32_t retail;
    char message[160];
    int32_t retail_needs_rebuild;
    int32_t optional;
};
// The full check: context, chosen BIOS path, game path, verdict; nonzero
// when it filled the verdict.
using QuiBiosCheckFn = int (*)(void* ctx, const char* bios_path, const char* game_path, QuiBiosVerdict* verdict);
// The simple form: BIOS path and verdict only.
using QuiBiosSimpleCheckFn = int (*)(const char* bios_path, QuiBiosVerdict* verdict);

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

// A disc of a multi-disc set, as the host lists it.
struct QuiDiscEntry {
    int32_t number;            // 1-based disc number, 0 = by position
    const char* name;          // label shown
    const char* default_path;  // where the disc is expected; null ends the set
};

// Identity of a disc image (host or profile query).
struct QuiDiscCheck {
    char serial[16];
    char region[8];
    int32_t known;
    int32_t verdict;   // 0 none, 1 verified; 0 and 3 block PLAY
    int32_t reserved;
    int32_t accepted;
    char title[65];
    char note[160];
    int32_t trailing;
    // What the disc block shows besides the verdict.
    int32_t iso_header_ok;
    int32_t track_count;
    int32_t tracks_ok;
    char track_message[160];
    int32_t sbi_state;  // 0 not applicable, 1 missing, 2 ok
};

// A controller port with its paks, as the host's port query reports it.
struct QuiPortReport {
    int32_t pak_kind;       // 0 none, 1 Transfer Pak
    int32_t cart_present;   // the cartridge has save data
    char cart_title[64];
    char note[128];
    int32_t cart_icon;      // 1..4 coloured cartridge icon, 0 the empty one
    char cart_id[16];       // cartridge identifier, "" when unknown
};

// ---- Host callbacks ----

using QuiDiscIdentityFn = int (*)(const char* image_path, QuiDiscCheck* out);
// Memory card: fills a used flag per block (15) and the formatted flag.
using QuiMemcardQueryFn = int (*)(const char* card_path, uint8_t used[15], int32_t* formatted);
using QuiPortQueryFn = int (*)(int port, const char* pak_path, const char* second_path, QuiPortReport* out);
using QuiMediaStoreFn = void (*)(void* ctx, const char* game_path, const char* bios_path);
using QuiMultiDiscStoreFn = void (*)(void* ctx, const char* const* disc_paths, int count, const char* bios_path);
// Subchannel pairing: (game path, .sbi path, out, out size, error, error size); nonzero gives a game path.
using QuiGameSelectHookFn = int (*)(const char* game_path, const char* sbi_path, char* out, int out_size,
                                    char* error, int error_size);
// Whether a chosen file is an image the host runs: nonzero, or 0 with the reason in message.
using QuiImageCheckFn = int (*)(const char* path, char* message, int message_size);
// Told each time the chosen game changes (path "" when none is chosen).
using QuiGameChangedFn = void (*)(const char* path);

struct QuiJobSlot;
using QuiJobProgressFn = void (*)(QuiJobSlot* slot, float progress, const char* text);
using QuiJobFn = int (*)(const char* in_path, char* out_path, int out_size, char* message, int message_size,
                         QuiJobProgressFn progress, QuiJobSlot* slot);
using QuiPrepareFn = int (*)(const char* in_path, char* out_path, int out_size, char* message, int message_size);
using QuiToolchainFn = int (*)(int mode, const char* zip_path, char* message, int message_size,
                               QuiJobProgressFn progress, QuiJobSlot* slot);
using QuiToolchainCheckFn = int (*)(void);
using QuiVersionFn = int (*)(char installed[64], char available[64]);

// Job callbacks of hosts that build the game (field 63); unused by the NES host.
struct QuiHostJobs {
    QuiPrepareFn prepare;
    QuiJobFn prepare_progress;
    QuiJobFn rebuild;
    QuiJobFn pgo_optimize;
    QuiJobFn fmv_timing;
    QuiToolchainCheckFn toolchain_check;
    QuiToolchainFn toolchain_ensure;
    QuiVersionFn version;
    const char* text_preparing;
    const char* text_prepared;  // "sources ready" / "disc ready"
    const char* text_building;
    const char* text_build_done;
    const char* text_optimizing;
    const char* text_optimize_done;
    const char* text_fmv_timing;
    const char* text_fmv_timing_done;
    const char* toolchain_status;
    int32_t chain_build;        // prepare is followed by a build
    int32_t restart_after_build;
    int32_t prepare_required;
    int32_t toolchain_required;
    int32_t prepare_uses_game;
    int32_t continue_automatically;
    const char* step_title;
    const char* step_help;
    const char* button_label;
    // Where the setup wizard's links lead: the toolchain repository (its
    // display name and address), its releases page, and the project page of
    // the disc-dumping tool the disc advice names.
    const char* toolchain_repo_name;
    const char* toolchain_repo_url;
    const char* toolchain_releases_url;
    const char* disc_tool_url;
};

// ---- The platform descriptor ----

// Owned by the host; the launcher only reads it. Numbered as the fields a
// host fills; flags are 32-bit ints read as true when nonzero.
struct QuiHostDesc {
    const char* title;                      // 1
    const char* region_label;               // 2
    uint32_t expected_crc32;                // 3
    int32_t crc_check;                      // 4
    const uint8_t (*expected_sha256)[32];   // 5
    int64_t sha256_count;                   // 6
    const char* const* expected_sha1;       // 7: 40 hex digits each
    int64_t sha1_count;                     // 8
    int32_t reserved_snes_genesis;          // 9
    int32_t max_players;                    // 10: 0 means 2
    int32_t msu1_available;                 // 11
    const char* msu1_note;                  // 12
    const char* msu1_ips_path;              // 13
    const char* battery_save_path;          // 14
    const char* console_name;               // 15
    const char* console_id;                 // 16
    const char* settings_path;              // 17
    const char* binds_path;                 // 18
    int32_t pad_kind_choice;                // 19
    int32_t per_player_pad_kind;            // 20
    int32_t fixed_pad_kind;                 // 21
    int32_t no_controller_section;          // 22
    int32_t aspect_mask;                    // 23: bit 1 16:9, bit 2 21:9
    int32_t window_size_choice;             // 24
    int32_t renderer_choice;                // 25
    int32_t supersampling_choice;           // 26
    int32_t antialias_choice;               // 27
    int32_t texture_filter_choice;          // 28
    int32_t screen_model_choice;            // 29
    int32_t present_target_choice;          // 30
    int32_t audio_extras;                   // 31
    int32_t adaptive_vsync;                 // 32
    int32_t reserved_flag;                  // 33
    int32_t needs_bios;                     // 34
    int32_t deadzone_steps;                 // 35
    const char* media_noun;                 // 36
    const char* const* languages;           // 37
    int32_t language_count;
    QuiDiscIdentityFn disc_identity;        // 38
    QuiMemcardQueryFn memcard_query;        // 39
    const void* reserved_ptr;               // 40
    const char* const* aspects;             // 41
    int32_t aspect_count;
    int32_t aspect_experimental;            // 42
    const char* const* audio_devices;       // 43
    int32_t audio_device_count;
    const char* const* renderer_labels;     // 44
    int32_t renderer_count;
    const char* const* renderer_names;
    const char* renderer_note;
    int32_t local_player_limit;             // 45
    QuiPortQueryFn port_query;              // 46
    int32_t no_binding_table;               // 47
    int32_t keyboard_mouse;                 // 48
    int32_t integer_scale_choice;           // 49
    int32_t hd_textures_choice;             // 50
    const char* password_text_path;         // 51
    const char* password_label1;            // 52  label of the password row
    const char* password_save_path;         // 53
    const char* password_label2;            // 54  used when the first is empty
    int32_t password_file_size;             // 55
    int32_t password_record_offset;
    int32_t zapper_choices;                 // 56
    int32_t solar_sensor;                   // 57
    int32_t aspect_lock;                    // 58
    int32_t lobby;                          // 59
    const VintrelNetplayOps* netplay;
    int32_t netplay_mods;                   //     1: matches run the mods picked here (the provider has a mod runtime)
    int32_t open_online_page;               // 60: return to the room after a match
    const char* return_message;             //     room address / message to show
    int32_t force_setup;                    // 61
    QuiBiosSimpleCheckFn simple_bios_check; // 62
    QuiHostJobs jobs;                       // 63
    const char* rom_cfg_path;               // 64
    QuiMediaStoreFn media_store;            // 65
    void* media_store_ctx;
    const ModPageOps* mods_ops;             // 66
    int32_t gyro;                           // 67
    int32_t scaling_filter;
    int32_t affine_smoothing;
    int32_t job_gate;                       // 68
    const char* const* screen_layouts;      // 69
    int32_t screen_layout_count;
    int32_t rewind_choices;                 // 70
    int32_t vsync_choice;                   // 71
    const QuiSettingsBlock* defaults_block; // 72
    int32_t assist_naming;                  // 73
    int32_t shortcut_rows;                  // 74
    const char* const* shortcut_labels;
    int32_t shortcut_count;                 //     clamped 0..16
    const int32_t* shortcut_default_keys;
    const int32_t* shortcut_default_pads;
    int32_t identity_section;               // 75
    const char* console_nickname;
    int32_t shader_choice;                  // 76
    int32_t frame_blend;
    int32_t run_ahead;
    int32_t fmv_filter_choice;
    int32_t scanline_strength;
    int32_t stylus;
    int32_t seat_min;                       // 77: 0 means 2
    int32_t seat_max;
    int32_t rom_patch_choice;               // 78
    const char* patch_cache_dir;            //     patched-ROM cache folder
    const char* patch_expected_sha1;        //     expected patched-image SHA-1 text
    const QuiDiscEntry* discs;              // 79
    int32_t disc_count;
    const void* window_icon;                // 80
    QuiMultiDiscStoreFn multi_disc_store;   // 81
    QuiGameSelectHookFn game_select_hook;   // 82
    int32_t in_game;                        // 83
    int32_t open_launcher_hotkey;           // 84
    const void* online_list;                // 85
    int32_t online_list_count;
    const char* const* image_patterns;      // 86
    int32_t image_pattern_count;
    const char* image_label;
    const char* bios_noun;                  // 87
    const char* const* bios_patterns;       // 88
    int32_t bios_pattern_count;
    const char* bios_label;
    QuiBiosCheckFn bios_check;              // 89
    void* bios_check_ctx;
    int32_t keeps_media_files;              // 90
    // Further display rows and the aspect row's texts (no host here sets them).
    int32_t frame_interp_choice;            // frame interpolation row
    int32_t skip_fmv_choice;                // skip-FMVs row
    int32_t perspective_choice;             // perspective-textures row
    const char* aspect_label;               // null: "Aspect ratio"
    const char* aspect_help;                // hover of the aspect button
    QuiImageCheckFn image_check;            // null: every file that opens counts as an image
    QuiGameChangedFn game_changed;          // the host's identity follows the chosen game
    const char* window_title;               // null: the title the window opened with; else the
                                            // window's title follows this text while it changes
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
