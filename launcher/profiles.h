// Console profiles of the launcher: the eleven compiled-in consoles with
// their buttons, pictures, player limits, save kinds, page sections and
// image filters, and the lookup by the host's console display name.
#pragma once
#include <cstdint>

struct QuiHostDesc;
struct QuiModel;
struct QuiDiscCheck;

struct QuiButton {
    const char* name;
    int32_t code;  // equals its position
};

struct QuiPadKind {
    int32_t kind;
    const char* name;
    int32_t button_count;
};

struct QuiConsoleProfile {
    const char* id;
    const char* display_name;
    const QuiButton* buttons;
    int32_t button_count;
    const char* pad_picture;          // "pad.tga" when absent
    const char* pad_analog_picture;
    const char* pad_digital_picture;
    int32_t max_players;
    int32_t binding_slots;            // key columns; 2 with an alternate slot
    const QuiPadKind* pad_kinds;
    int32_t pad_kind_count;
    int32_t layout;                   // controller page has its own row order
    const int32_t* layout_order;
    int32_t layout_rows, layout_columns;
    int32_t more_local_players;       // ports not limited by the host's local limit
    int32_t save_kind;                // 0 none, 1 battery save, 2 memory cards
    int32_t save_slots;
    bool (*memcard_answer)(QuiModel* m, int card);
    int32_t profile_count;            // the block's profile count applies
    int32_t media_kind;               // 1 disc console
    bool (*disc_identity)(QuiModel* m, QuiDiscCheck* out);
    int32_t hotkey_mask;
    const char* const* home_sections;     // null-terminated
    const char* const* settings_sections;
    const char* const* config_sections;
    const char* const* screen_models;
    int32_t screen_model_count;
    const char* const* image_patterns;
    int32_t image_pattern_count;
    const char* image_label;
    const char* renderer_labels[2];   // choices 0 and 1
    int32_t fixed_sample_rate;        // the audio page hides the sample-rate row
    const char* brand_picture;
    const char* wordmark_picture;
};

constexpr int QUI_PROFILE_COUNT = 11;
extern const QuiConsoleProfile qui_profiles[QUI_PROFILE_COUNT];

// The profile for the descriptor's console display name (see profiles.cpp
// for the order and the fallbacks); snes without a descriptor.
const QuiConsoleProfile* qui_console_profile_find(const QuiHostDesc* desc);
// The profile with this id, or null.
const QuiConsoleProfile* qui_console_profile_by_id(const char* id);
