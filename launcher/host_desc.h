// The records a host or a provider fills for the launcher: the platform
// descriptor (QuiHostDesc) with its callbacks and the records they carry, and
// the context of the disk-system BIOS check (QuiBiosRequest). Plain data.
#pragma once
#include <cstdint>

struct ModPageOps;         // Mods page provider (mods/)
struct VintrelNetplayOps;  // netplay provider table (online/netplay_ops.h)
struct QuiSettingsBlock;   // launcher/model.h

// Context of the disk-system BIOS check, built by the window host.
struct QuiBiosRequest {
    const char* fds_bios_path;    // --fds-bios, may be null
    const char* config_bios_path; // config.ini [FDS] Bios (cleared in the bridge's copy)
    const char* game_bios_path;   // game.toml [fds] bios
    uint32_t expected_crc32;      // 0: the standard BIOS check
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
    int32_t open_online_page;               // 60: return to the room after a match: 1 online, 2 LAN / Direct IP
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
    int32_t image_read_shared;              // 1: the digests take the process's one read of the
                                            // image (platform/image_file.h), which refuses a file
                                            // past its size limit unread; 0: streamed
    const char* window_title;               // null: the title the window opened with; else the
                                            // window's title follows this text while it changes
};
