// The SNES-family runtime's config.ini: the 26 preference keys the
// launcher reads into the settings block when it opens and writes back
// when it closes. Only the SNES host uses it; every write goes through
// qui_ini_set, so the runtime's other lines stay.
#pragma once
#include <cstddef>
#include <cstdint>

struct QuiHostDesc;
struct QuiSettingsBlock;

// Kinds: 0 integer, 1 boolean, 2 text, 3 output method, 4 vertical sync,
// 5 display aspect.
enum QuiConfigKind { QUI_CFG_INT, QUI_CFG_BOOL, QUI_CFG_TEXT, QUI_CFG_OUTPUT, QUI_CFG_VSYNC, QUI_CFG_ASPECT };
// The host capability a row needs.
enum QuiConfigCap { QUI_CAP_ALWAYS, QUI_CAP_SHADER, QUI_CAP_ASPECT, QUI_CAP_FRAME_BLEND, QUI_CAP_VSYNC,
                    QUI_CAP_RENDERER, QUI_CAP_MSU1, QUI_CAP_RUN_AHEAD, QUI_CAP_REWIND };

struct QuiConfigSchemaRow {
    const char* section;
    const char* key;
    size_t offset;  // of the settings-block field
    size_t size;    // of a text field
    int32_t cap;
    int32_t kind;
    int32_t min, max;
};

constexpr int QUI_CONFIG_ROWS = 26;
extern const QuiConfigSchemaRow qui_config_schema[QUI_CONFIG_ROWS];

// The console name is "SUPER NINTENDO", any case.
bool qui_host_is_snes(const QuiHostDesc* desc);
bool qui_config_row_applies(const QuiConfigSchemaRow* row, const QuiHostDesc* desc);
// Stores one value of the row's kind into the block; false when it does
// not parse or falls outside the row's range.
bool qui_config_value_parse(const QuiConfigSchemaRow* row, const char* value, QuiSettingsBlock* block);
// qui_config_ini_load and qui_config_ini_save: launcher/run_window.h.
