// SNES-family config.ini preferences.
#include "launcher/binds/snes_config.h"
#include "launcher/binds/ini_set.h"
#include "launcher/model.h"
#include "launcher/run_window.h"
#include <cerrno>
#include <cstddef>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

namespace {

// Moves launcher preferences between the settings block and the config file, driven by one table
// that ties a section and key to a block offset, a value kind, a range and a host capability.
// Loading splits the file into lines and hands each matching value to the parser, which changes
// the block only when it accepts the value. Saving compares the block with an earlier copy and
// writes the rows that differ. Both do nothing unless the host's console name is SUPER NINTENDO.
#define FIELD(f) offsetof(QuiSettingsBlock, f), 0
// Text rows carry the size of their buffer, which bounds loading and saving. FIELD gives 0 because
// integer rows are checked against their range instead.
#define TEXT(f) offsetof(QuiSettingsBlock, f), sizeof(QuiSettingsBlock::f)

// The position of a word is the value held in the block, so the order must stay in line with the 0
// to 2 range of the schema rows.
const char* const kOutput[3] = {"SDL", "SDL-Software", "OpenGL"};
const char* const kAspect[3] = {"4:3", "8:7", "1:1"};

const char* settings_file(const QuiHostDesc* desc) {
    return desc && desc->settings_path && desc->settings_path[0] ? desc->settings_path : "config.ini";
}

// Valid only for rows that are not text: the offset is in bytes from the start of the block and
// must lead to an int32_t.
int32_t* int_field(const QuiConfigSchemaRow* row, QuiSettingsBlock* b) { return (int32_t*)((char*)b + row->offset); }
const int32_t* int_field(const QuiConfigSchemaRow* row, const QuiSettingsBlock* b) {
    return (const int32_t*)((const char*)b + row->offset);
}
const char* text_field(const QuiConfigSchemaRow* row, const QuiSettingsBlock* b) { return (const char*)b + row->offset; }

// A whole decimal number, nothing else.
bool parse_int(const char* text, long* out) {
    if (!*text) return false;
    // strtol reports overflow through errno but does not clear it on success, so an old error
    // would otherwise reject a good number.
    errno = 0;
    char* end = nullptr;
    long v = strtol(text, &end, 10);
    // The test on *end refuses trailing text such as "12px". The int limits matter where long is
    // wider, since the result is later cast to int32_t.
    if (errno || *end || end == text || v < INT_MIN || v > INT_MAX) return false;
    *out = v;
    return true;
}

int word_index(const char* value, const char* const* words, int n) {
    for (int i = 0; i < n; i++)
        if (strcasecmp(value, words[i]) == 0) return i;
    // No row that uses this result has a minimum below 0, so -1 fails the range check in the
    // parser.
    return -1;
}

char* trim(char* s) { return qui_trim_space(s); }

}  // namespace

// The columns are section, key, offset and size, capability, kind, minimum and maximum; the last
// two are not used for text. QUI_CONFIG_ROWS must match the number of rows, because the loops
// visit the whole array and a surplus element would be zero-filled, with no section name to
// compare.
const QuiConfigSchemaRow qui_config_schema[QUI_CONFIG_ROWS] = {
    {"Graphics", "WindowScale", FIELD(window_scale), QUI_CAP_ALWAYS, QUI_CFG_INT, 1, 8},
    {"Graphics", "Fullscreen", FIELD(fullscreen), QUI_CAP_ALWAYS, QUI_CFG_INT, 0, 2},
    {"Graphics", "IgnoreAspectRatio", FIELD(ignore_aspect), QUI_CAP_ALWAYS, QUI_CFG_BOOL, 0, 1},
    {"Graphics", "LinearFiltering", FIELD(linear_filter), QUI_CAP_ALWAYS, QUI_CFG_BOOL, 0, 1},
    {"Graphics", "OutputMethod", FIELD(output_method), QUI_CAP_ALWAYS, QUI_CFG_OUTPUT, 0, 2},
    {"Graphics", "Shader", TEXT(shader_path), QUI_CAP_SHADER, QUI_CFG_TEXT, 0, 0},
    {"Graphics", "DisplayAspect", FIELD(aspect_index), QUI_CAP_ASPECT, QUI_CFG_ASPECT, 0, 2},
    {"Graphics", "FrameBlend", FIELD(frame_blend), QUI_CAP_FRAME_BLEND, QUI_CFG_BOOL, 0, 1},
    {"Graphics", "VSync", FIELD(vsync_mode), QUI_CAP_VSYNC, QUI_CFG_VSYNC, 1, 3},
    {"Graphics", "Renderer", TEXT(renderer_name), QUI_CAP_RENDERER, QUI_CFG_TEXT, 0, 0},
    {"Sound", "EnableAudio", FIELD(audio_enabled), QUI_CAP_ALWAYS, QUI_CFG_BOOL, 0, 1},
    {"Sound", "AudioFreq", FIELD(sample_rate), QUI_CAP_ALWAYS, QUI_CFG_INT, 8000, 96000},
    {"Sound", "Volume", FIELD(volume), QUI_CAP_ALWAYS, QUI_CFG_INT, 0, 100},
    {"Sound", "Msu1Enabled", FIELD(msu1_audio), QUI_CAP_MSU1, QUI_CFG_BOOL, 0, 1},
    {"Sound", "Msu1Dir", TEXT(msu1_dir), QUI_CAP_MSU1, QUI_CFG_TEXT, 0, 0},
    {"General", "SkipLauncher", FIELD(skip_launcher), QUI_CAP_ALWAYS, QUI_CFG_BOOL, 0, 1},
    {"General", "RunAhead", FIELD(run_ahead), QUI_CAP_RUN_AHEAD, QUI_CFG_INT, 0, 4},
    {"Rewind", "Enabled", FIELD(rewind_enabled), QUI_CAP_REWIND, QUI_CFG_BOOL, 0, 1},
    {"Rewind", "Depth", FIELD(rewind_buffer), QUI_CAP_REWIND, QUI_CFG_INT, 1, 600},
    {"Rewind", "Interval", FIELD(rewind_interval), QUI_CAP_REWIND, QUI_CFG_INT, 1, 60},
    {"Controller", "SourceP1", FIELD(input_source[0]), QUI_CAP_ALWAYS, QUI_CFG_INT, 0, 2},
    {"Controller", "SourceP2", FIELD(input_source[1]), QUI_CAP_ALWAYS, QUI_CFG_INT, 0, 2},
    {"GamepadMap", "Deadzone", FIELD(deadzone[0]), QUI_CAP_ALWAYS, QUI_CFG_INT, 0, 100},
    {"GamepadMap", "DeadzoneP2", FIELD(deadzone[1]), QUI_CAP_ALWAYS, QUI_CFG_INT, 0, 100},
    {"Controller", "GuidP1", TEXT(pad_guid[0]), QUI_CAP_ALWAYS, QUI_CFG_TEXT, 0, 0},
    {"Controller", "GuidP2", TEXT(pad_guid[1]), QUI_CAP_ALWAYS, QUI_CFG_TEXT, 0, 0},
};

bool qui_host_is_snes(const QuiHostDesc* desc) {
    return desc && desc->console_name && strcasecmp(desc->console_name, "SUPER NINTENDO") == 0;
}

bool qui_config_row_applies(const QuiConfigSchemaRow* row, const QuiHostDesc* d) {
    // The descriptor is dereferenced without a check. Load and save call this only after
    // qui_host_is_snes has ruled out null.
    switch (row->cap) {
    case QUI_CAP_SHADER: return d->shader_choice != 0;
    case QUI_CAP_ASPECT: return d->aspects && d->aspect_count > 0;
    case QUI_CAP_FRAME_BLEND: return d->frame_blend != 0;
    case QUI_CAP_VSYNC: return d->vsync_choice != 0;
    case QUI_CAP_RENDERER: return d->renderer_choice != 0;
    case QUI_CAP_MSU1: return d->msu1_available != 0;
    case QUI_CAP_RUN_AHEAD: return d->run_ahead != 0;
    case QUI_CAP_REWIND: return d->rewind_choices != 0;
    default: return true;
    }
}

bool qui_config_value_parse(const QuiConfigSchemaRow* row, const char* value, QuiSettingsBlock* block) {
    if (!row || !value || !block) return false;
    if (row->kind == QUI_CFG_TEXT) {
        size_t n = strlen(value);
        // Text that does not fit is refused, not cut: a 64-byte field takes at most 63 characters
        // plus the terminator.
        if (n >= row->size) return false;
        memcpy((char*)block + row->offset, value, n + 1);
        return true;
    }
    // -1 stands for no match yet. The word kinds leave it in place for an unknown word, and the
    // range check then refuses it.
    long v = -1;
    switch (row->kind) {
    case QUI_CFG_BOOL:
        // Numbers are accepted too, but the row's range of 0 to 1 turns away a value such as "2".
        if (strcasecmp(value, "true") == 0) v = 1;
        else if (strcasecmp(value, "false") == 0) v = 0;
        else if (!parse_int(value, &v)) return false;
        break;
    case QUI_CFG_OUTPUT:
        v = word_index(value, kOutput, 3);
        break;
    case QUI_CFG_VSYNC:
        // The block uses 1 for on, 2 for off and 3 for adaptive, so a "0" in the file becomes 2
        // and not 0.
        if (!strcasecmp(value, "1") || !strcasecmp(value, "true")) v = 1;
        else if (!strcasecmp(value, "0") || !strcasecmp(value, "false")) v = 2;
        else if (!strcasecmp(value, "adaptive")) v = 3;
        else return false;
        break;
    case QUI_CFG_ASPECT: {
        static const char* const kWords[3][3] = {{"4:3", "CRT", "0"}, {"8:7", "SquarePixels", "1"},
                                                 {"1:1", "SquareFrame", "2"}};
        // Each row lists the spellings of one aspect, and the row number is the result:
        // "SquarePixels" gives 1. The loop ends as soon as v is set.
        for (int i = 0; i < 3 && v < 0; i++)
            if (word_index(value, kWords[i], 3) >= 0) v = i;
        break;
    }
    default:
        if (!parse_int(value, &v)) return false;
        break;
    }
    // The block is written only after this check, so a refused value leaves the earlier setting in
    // place.
    if (v < row->min || v > row->max) return false;
    *int_field(row, block) = (int32_t)v;
    return true;
}

void qui_config_ini_load(QuiSettingsBlock* block, const QuiHostDesc* desc) {
    if (!block || !qui_host_is_snes(desc)) return;
    size_t size = 0;
    char* text = qui_file_read_all(settings_file(desc), &size);
    if (!text) return;
    std::string section;
    // Stays false until a complete header is seen, so keys before the first section are ignored. A
    // header without its closing bracket also switches it off until the next good one.
    bool in_section = false;
    for (char* line = text; line;) {
        char* next = strchr(line, '\n');
        // The next line's start is saved and the newline cut before trimming, so the work on one
        // line cannot run into the next.
        if (next) *next++ = 0;
        // A line that does not fit the 2,048-byte reader is skipped whole.
        bool fits = !next || strlen(line) < 2047;
        char* s = trim(line);
        line = next;
        if (!fits || !*s || *s == '#' || *s == ';') continue;
        if (*s == '[') {
            char* end = strchr(s, ']');
            in_section = end != nullptr;
            if (end) {
                *end = 0;
                // Only the first 63 characters of the name are kept, and spaces inside the
                // brackets are dropped: "[ Sound ]" selects "Sound".
                section.assign(trim(s + 1), 0, 63);
            }
            continue;
        }
        // The first equals sign splits the line, so a value may contain more of them.
        char* eq = strchr(s, '=');
        if (!eq || !in_section) continue;
        *eq = 0;
        char* key = trim(s);
        char* value = trim(eq + 1);
        for (const QuiConfigSchemaRow& row : qui_config_schema) {
            if (strcasecmp(row.section, section.c_str()) || strcasecmp(row.key, key) || !qui_config_row_applies(&row, desc))
                continue;
            if (row.kind != QUI_CFG_TEXT) {
                // Trailing comments are cut only from values that are not text, so "60 ; note"
                // reads as 60. In text, # and ; are kept because they can be part of a path or
                // name.
                value[strcspn(value, "#;")] = 0;
                value = trim(value);
            }
            // The result is not needed, since a refused value changes nothing. When a key appears
            // twice, the last accepted value stands.
            qui_config_value_parse(&row, value, block);
            break;
        }
    }
    free(text);
}

void qui_config_ini_save(const QuiSettingsBlock* block, const QuiSettingsBlock* before, const QuiHostDesc* desc) {
    if (!block || !before || !qui_host_is_snes(desc)) return;
    const char* path = settings_file(desc);
    for (const QuiConfigSchemaRow& row : qui_config_schema) {
        if (!qui_config_row_applies(&row, desc)) continue;
        if (row.kind == QUI_CFG_TEXT) {
            const char* now = text_field(&row, block);
            const char* old = text_field(&row, before);
            // Both buffers must hold a terminator within their size before strcmp may read them; a
            // row that fails this is not written.
            if (!memchr(now, 0, row.size) || !memchr(old, 0, row.size) || strcmp(now, old) == 0) continue;
            // A line break inside the value would spill into a further line of the file and could
            // be read as another key or section.
            if (strpbrk(now, "\r\n")) continue;
            qui_ini_set(path, row.section, row.key, now);
            continue;
        }
        const int32_t v = *int_field(&row, block);
        // The range check also protects the lookups below, where v is used directly as an index
        // into the word tables.
        if (v == *int_field(&row, before) || v < row.min || v > row.max) continue;
        char text[16];
        switch (row.kind) {
        case QUI_CFG_OUTPUT: snprintf(text, sizeof text, "%s", kOutput[v]); break;
        case QUI_CFG_ASPECT: snprintf(text, sizeof text, "%s", kAspect[v]); break;
        // The reverse of the parser's mapping: 2 is written as "0", 3 as "adaptive" and 1 as "1".
        case QUI_CFG_VSYNC: snprintf(text, sizeof text, "%s", v == 2 ? "0" : v == 3 ? "adaptive" : "1"); break;
        default: snprintf(text, sizeof text, "%d", v); break;
        }
        qui_ini_set(path, row.section, row.key, text);
    }
    // These two flags have no schema row, so they are written here from the input source and not
    // read back by the load. Only source 2 gives "true"; a change from 0 to 1 writes "false".
    for (int p = 0; p < 2; p++) {
        if (block->input_source[p] == before->input_source[p]) continue;
        qui_ini_set(path, "GamepadMap", p == 0 ? "EnableGamepad1" : "EnableGamepad2",
                    block->input_source[p] == 2 ? "true" : "false");
    }
}
