// The NES bridge between this game's host and the launcher library.
#include "launcher/bridge/nes_bridge.h"
#include "engine/descriptor.h"
#include "game/module/module.h"
#include "host/diag/diag.h"
#include "host/game_mods.h"
#include "host/disk_host.h"
#include "host/image.h"
#include "host/lobby_bridge.h"
#include "host/netplay.h"
#include "launcher/model.h"
#include "launcher/remembered_image.h"
#include "launcher/run_window.h"
#include "netplay/identity.h"
#include "platform/image_file.h"
#include "platform/text_copy.h"
#include "window/bindings.h"
#include "window/settings.h"
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <strings.h>

namespace {

// Process-wide bridge state; it outlives one launcher visit.
struct BridgeState {
    // The descriptor holds pointers to the block defaults, texts, key tables and digest below, so
    // these have to live at least as long as it does.
    QuiHostDesc desc;
    QuiSettingsBlock block;
    QuiSettingsBlock defaults;
    char title[256];
    char window_title[300];
    char lobby_game[96];
    char rom_cfg[1100];
    // Entries point to the host's own label texts or into game_button_text.
    const char* shortcut_labels[QUI_MAX_SHORTCUTS];
    int32_t default_keys[QUI_MAX_SHORTCUTS];
    int32_t default_pads[QUI_MAX_SHORTCUTS];
    // Indexed by player, then by button.
    char game_button_text[2][2][96];
    uint8_t digest[1][32];
    // Filled by the launcher with the player's choice and handed to the caller by pointer, so it
    // may come back as the next visit's starting path.
    char chosen[1024];
    char given[1024];       // the image this visit was started with
    char followed[1024];    // the image the identity was taken from
    uint64_t followed_serial;  // and the read of it (0: not the launcher's choice)
    char remembered[1024];  // rom.cfg's image, when the run named none
    // Set by cyc_launcher_note_refusal and cleared by the next run, so a refusal is passed on
    // once.
    int refusal_noted;
    char refusal[96];
    // A copy of the caller's request; the BIOS check gets its address as context.
    QuiBiosRequest bios;
};

// Created zeroed on first use and kept until the process ends, which is why the pointers handed
// out by the accessors stay valid between visits.
BridgeState& bridge() {
    static std::unique_ptr<BridgeState> s(new BridgeState());
    return *s;
}

// Launcher button i (Up Down Left Right A B Start Select) -> host button
// (a b select start up down left right).
constexpr int kHostButton[CYC_PAD_BUTTONS] = {4, 5, 6, 7, 0, 1, 3, 2};

int clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// The list must end in nullptr, since there is no count. Case is ignored, and a null name matches
// nothing.
bool name_in(const char* name, const char* const* aliases) {
    if (!name) return false;
    for (; *aliases; aliases++)
        if (strcasecmp(name, *aliases) == 0) return true;
    return false;
}

const char* const kPsx[] = {"psx", "ps1", "playstation", nullptr};
const char* const kSnes[] = {"snes", "sfc", "supernintendo", nullptr};
const char* const kGba[] = {"gba", "gameboyadvance", nullptr};
const char* const kN64[] = {"n64", "nintendo64", nullptr};
const char* const kNes[] = {"nes", "famicom", "nintendoentertainmentsystem", nullptr};
const char* const kGenesis[] = {"genesis", "megadrive", "md", "segagenesis", nullptr};
const char* const kGbc[] = {"gbc", "gameboycolor", "cgb", nullptr};
const char* const kGb[] = {"gb", "gameboy", "dmg", nullptr};
const char* const kNds[] = {"nds", "nintendods", "ds", nullptr};
const char* const kSms[] = {"smsgg", "sms", "gg", nullptr};
const char* const kVb[] = {"vb", "virtualboy", nullptr};

const char* const kStylusRows[] = {"Virtual Stylus", "Virtual Stylus Tap"};
// Descriptor default arrays hold 16 codes each; the model copies all 16.
const int32_t kStylusCodes[QUI_MAX_SHORTCUTS] = {0, 0};

// The describe functions mostly set flags and rely on the caller having zeroed the descriptor;
// they run after the names are filled in.
void describe_psx(QuiHostDesc* d) {
    d->pad_kind_choice = d->per_player_pad_kind = 1;
    d->window_size_choice = d->renderer_choice = d->supersampling_choice = d->antialias_choice = 1;
    d->texture_filter_choice = d->screen_model_choice = d->fmv_filter_choice = 1;
    d->audio_extras = d->scanline_strength = d->reserved_flag = d->needs_bios = d->deadzone_steps = 1;
    d->rewind_choices = d->vsync_choice = 1;
    d->aspect_mask = 0;
    d->reserved_snes_genesis = 0;
}
void describe_snes(QuiHostDesc* d) { d->reserved_snes_genesis = 1; }
void describe_gba(QuiHostDesc* d) {
    d->needs_bios = d->screen_model_choice = 1;
    d->max_players = 1;
}
void describe_n64(QuiHostDesc* d) { d->renderer_choice = d->supersampling_choice = d->antialias_choice = 1; }
void describe_nes(QuiHostDesc* d) { d->integer_scale_choice = d->hd_textures_choice = d->renderer_choice = 1; }
void describe_genesis(QuiHostDesc* d) { d->pad_kind_choice = d->per_player_pad_kind = d->reserved_snes_genesis = 1; }
void describe_handheld(QuiHostDesc* d) {
    d->screen_model_choice = 1;
    d->max_players = 1;
}
// The stylus tables are static, so the descriptor can keep pointing at them. The count of 2 has to
// match kStylusRows.
void describe_nds(QuiHostDesc* d) {
    d->max_players = 1;
    d->supersampling_choice = d->antialias_choice = d->needs_bios = d->stylus = 1;
    d->shortcut_rows = 1;
    d->shortcut_labels = kStylusRows;
    d->shortcut_count = 2;
    d->shortcut_default_keys = kStylusCodes;
    d->shortcut_default_pads = kStylusCodes;
}
// For consoles without extra flags; fill is called without a null test, so each row needs a
// function.
void describe_none(QuiHostDesc*) {}

struct ConsoleRow {
    const char* const* aliases;
    // Null for some consoles, so a reader of console_id has to allow for that.
    const char* id;
    const char* display;
    const char* media;
    void (*fill)(QuiHostDesc*);
};
// Searched from the top and the first matching alias list wins, so a new alias must not already be
// in an earlier row.
const ConsoleRow kConsoles[] = {
    {kPsx, "psx", "PLAYSTATION", "Disc", describe_psx},
    {kSnes, nullptr, "SUPER NINTENDO", "ROM", describe_snes},
    {kGba, "gba", "GAME BOY ADVANCE", "ROM", describe_gba},
    {kN64, "n64", "NINTENDO 64", "ROM", describe_n64},
    {kNes, "nes", "NINTENDO ENTERTAINMENT SYSTEM", "ROM", describe_nes},
    {kGenesis, "genesis", "SEGA GENESIS", "ROM", describe_genesis},
    {kGbc, "gbc", "GAME BOY COLOR", "ROM", describe_handheld},
    {kGb, "gb", "GAME BOY", "ROM", describe_handheld},
    {kNds, "nds", "NINTENDO DS", "ROM", describe_nds},
    {kSms, nullptr, "MASTER SYSTEM", "ROM", describe_none},
    {kVb, nullptr, "VIRTUAL BOY", "ROM", describe_none},
};

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// 64 hex digits into 32 bytes; false at the first pair that is not hex.
bool decode_digest(const char* text, uint8_t out[32]) {
    if (!text) return false;
    for (int i = 0; i < 32; i++) {
        int hi = hex_digit(text[2 * i]);
        // The second digit is read only if the first was good, so a text shorter than 64 digits
        // stops at its terminator and is not read past.
        int lo = hi < 0 ? -1 : hex_digit(text[2 * i + 1]);
        if (hi < 0 || lo < 0) return false;
        // "a7" gives 10 << 4 | 7, which is 167. On a later failure the bytes before it stay
        // written, so the output counts only when the result is true.
        out[i] = (uint8_t)(hi << 4 | lo);
    }
    return true;
}

// Gives the check the signature the descriptor's callback has; ctx is the request stored in the
// bridge state.
int bios_check_adapter(void* ctx, const char* chosen, const char* game, QuiBiosVerdict* verdict) {
    return cyc_launcher_bios_check((const QuiBiosRequest*)ctx, chosen, game, verdict);
}

// The image path's file name without its extension.
void title_from_path(const char* path, char* out, size_t size) {
    if (!path || !*path) {
        plat_copy_text(out, size, "NES");
        return;
    }
    const char* base = path;
    // Both separators count, so Windows and Unix paths work alike.
    for (const char* p = path; *p; p++)
        if (*p == '/' || *p == '\\') base = p + 1;
    plat_copy_text(out, size, base);
    // Only the last extension goes: "Some.Game.nes" becomes "Some.Game".
    if (char* dot = strrchr(out, '.')) *dot = 0;
}

// The build's own title: the descriptor's title, else its program name;
// false when it has neither.
bool build_title(char* out, size_t size) {
    const CycGameDescriptor* game = cyc_descriptor();
    const char* title = game->title && *game->title ? game->title : game->program_name;
    if (!title || !*title) return false;
    plat_copy_text(out, size, title);
    return true;
}

// The build's title, else the image's name.
void title_for(const char* image, char* out, size_t size) {
    if (!build_title(out, size)) title_from_path(image, out, size);
}

// The game name rooms compare: the build's own title, else one made from the
// image's digest, so the same image under another file name is the same game
// and another image another game. Empty when there is no image to hash.
void lobby_game_for(const char* image, char* out, size_t size) {
    if (build_title(out, size)) return;
    // The hash has to succeed first, because the hex text is the result of that call. Its first 12
    // digits make the name, "NES " plus 12 characters.
    if (image && *image && nes_rom_hash_file(image)) snprintf(out, size, "NES %.12s", nes_rom_sha256_hex());
    else out[0] = 0;
}

void window_title_for(BridgeState& st) {
    // The title has at most 255 characters and the suffix 11, so the 300-byte buffer holds both
    // without a cut.
    snprintf(st.window_title, sizeof st.window_title, "%s - Launcher", st.title);
}

// The launcher's chosen image is what the title (header and window), the
// lobby identity (game name and ROM digest) and the mod catalog follow. A
// file that is no image names no game: the title is the one without an
// image; the identity and the catalog stay with the last image.
void follow_game(const char* path) {
    BridgeState& st = bridge();
    if (!path || !*path) return;
    // The null message asks for the verdict only.
    const bool image = cyc_launcher_image_check(path, nullptr, 0);
    title_for(image ? path : nullptr, st.title, sizeof st.title);
    window_title_for(st);
    if (!image) return;
    const uint64_t serial = plat_image_chosen_serial(path);
    // The path alone is not enough: the same file chosen again has a new serial, and its bytes may
    // differ. When both match, the hashing and the mod catalog update are skipped.
    if (strcmp(path, st.followed) == 0 && serial == st.followed_serial) return;
    plat_copy_text(st.followed, sizeof st.followed, path);
    st.followed_serial = serial;
    lobby_game_for(path, st.lobby_game, sizeof st.lobby_game);
    // Only when the lobby was available at the start of this visit.
    if (st.desc.lobby) nes_lobby_identity(st.lobby_game, path);
    game_module_mods_follow(path);
}

// The first visit starts from the file as it is now: its bytes become the
// choice the identity is taken from. A later visit (the return after a
// match) keeps the bytes chosen before, until the player chooses again. A
// named image that cannot be opened is said at once; the launcher shows
// it, and no other, with the reason.
void choose_image(const char* image) {
    // A serial other than 0 means the bytes of this path are already held.
    if (image && plat_image_chosen_serial(image) != 0) return;
    PlatImageBytes chosen;
    if (!image || !plat_image_choose(image, &chosen)) {
        // Drops the earlier choice, so an image from a previous visit is not taken for this one.
        plat_image_choice_clear();
        CycImage probe{};
        // The file is read once more only to learn the reason for the message.
        if (image && !cyc_image_read(image, &probe))
            cyc_diag_eprintf("cannot open %s: %s\n", image, cyc_image_read_error());
        cyc_image_release(&probe);
        return;
    }
    plat_image_release(&chosen);
}

// The game's own label comes first, and a missing or empty one falls back to the host's general
// label. Button 0 is the left label, any other the right.
const char* game_button_name(const GameModule* module, int button) {
    const GameBindingProfile* p = module ? module->binding_profile : nullptr;
    const char* name = p ? (button == 0 ? p->label_l : p->label_r) : nullptr;
    return name && *name ? name : cyc_input_game_button_label(button);
}

}  // namespace

// These tests use the same alias lists as the console table, so a new alias works in both.
bool cyc_launcher_is_nes(const char* name) { return name_in(name, kNes); }
bool cyc_launcher_is_snes(const char* name) { return name_in(name, kSnes); }
bool cyc_launcher_is_psx(const char* name) { return name_in(name, kPsx); }
bool cyc_launcher_is_genesis(const char* name) { return name_in(name, kGenesis); }
bool cyc_launcher_is_gb(const char* name) { return name_in(name, kGb); }
bool cyc_launcher_is_gbc(const char* name) { return name_in(name, kGbc); }
bool cyc_launcher_is_nds(const char* name) { return name_in(name, kNds); }

// Expects a zeroed descriptor. For an unknown console it returns 0 with a null id and "ROM" as the
// medium, and leaves the console name as it was.
int cyc_launcher_platform_describe(const char* console, QuiHostDesc* desc) {
    for (const ConsoleRow& row : kConsoles) {
        if (!name_in(console, row.aliases)) continue;
        desc->console_id = row.id;
        desc->console_name = row.display;
        desc->media_noun = row.media;
        row.fill(desc);
        return 1;
    }
    desc->console_id = nullptr;
    desc->media_noun = "ROM";
    return 0;
}

// Gives the host shortcut behind each launcher row and returns the row count. The disk row comes
// first and only for disk images, so all later rows move down by one. The map has 7 places:
// shortcuts from the menu entry on may number at most 6, or this array and the one in
// cyc_launcher_run must grow.
int cyc_launcher_row_map(int disk_image, int map[7]) {
    int n = 0;
    if (disk_image) map[n++] = CYC_SHORTCUT_DISK;
    for (int i = CYC_SHORTCUT_MENU; i < CYC_SHORTCUTS; i++) map[n++] = i;
    return n;
}

// Has to mirror cyc_launcher_read_settings field by field and be used with the same row map, or
// codes come back on other shortcuts. Fields it does not name keep what the caller put there.
void cyc_launcher_write_settings(const CycSettings* s, QuiSettingsBlock* b, const int* row_map, int row_count) {
    b->window_scale = s->window_scale;
    b->fullscreen = s->fullscreen;
    b->integer_scale = s->integer_scale;
    b->linear_filter = s->linear_filter;
    // On is stored as 1 and off as 2. The way back takes 1 and 3 as on, so a 3 picked in the
    // launcher shows as 1 on the next visit.
    b->vsync_mode = s->vsync ? 1 : 2;
    b->audio_enabled = s->audio_enabled;
    b->volume = s->volume;
    b->skip_launcher = s->skip_launcher;
    b->rewind_enabled = s->rewind_enabled;
    b->rewind_buffer = s->rewind_depth;
    b->rewind_interval = s->rewind_interval;
    plat_copy_text(b->player_name, sizeof b->player_name, s->player_name);
    b->hd_pack_enabled = s->hd_pack_enabled;
    plat_copy_text(b->hd_pack_dir, sizeof b->hd_pack_dir, s->hd_pack_dir);
    // Off is -1 and not 0, because the way back reads 0 and above as on; a block field left at
    // zero therefore means on.
    b->zapper_mouse = s->zapper_mouse ? 1 : -1;
    b->zapper_crosshair = s->zapper_crosshair ? 1 : -1;
    plat_copy_text(b->bios_path, sizeof b->bios_path, s->bios);
    const CycBindings& k = s->bindings;
    for (int p = 0; p < 2; p++) {
        b->input_source[p] = k.source[p];
        b->deadzone[p] = k.deadzone[p];
        plat_copy_text(b->pad_guid[p], sizeof b->pad_guid[p], k.device[p]);
        for (int i = 0; i < CYC_PAD_BUTTONS; i++) {
            // The two sides order their buttons differently: launcher button 4 (A) is host button
            // 0, and launcher button 6 (Start) is host button 3.
            b->key_codes[p][i] = k.buttons[p][kHostButton[i]].key;
            b->pad_codes[p][i] = k.buttons[p][kHostButton[i]].pad;
        }
    }
    for (int j = 0; j < row_count && j < QUI_MAX_SHORTCUTS; j++) {
        b->shortcut_keys[j] = k.shortcuts[row_map[j]].key;
        b->shortcut_pads[j] = k.shortcuts[row_map[j]].pad;
    }
    // The four game buttons follow the shortcuts, two per player. With 6 shortcut rows, g = 3
    // lands in slot 9 and is player 2's second button. Any that would pass the end of the arrays
    // are left out.
    for (int g = 0; g < 4 && row_count + g < QUI_MAX_SHORTCUTS; g++) {
        b->shortcut_keys[row_count + g] = k.game_buttons[g / 2][g % 2].key;
        b->shortcut_pads[row_count + g] = k.game_buttons[g / 2][g % 2].pad;
    }
}

// Numbers are clamped on the way back, so the host gets values in range whatever the block holds.
// Settings that have no field in the block are not touched.
void cyc_launcher_read_settings(const QuiSettingsBlock* b, CycSettings* s, const int* row_map, int row_count) {
    s->window_scale = clamp(b->window_scale, 1, 8);
    s->fullscreen = clamp(b->fullscreen, 0, 2);
    s->integer_scale = b->integer_scale != 0;
    s->linear_filter = b->linear_filter != 0;
    s->vsync = b->vsync_mode == 1 || b->vsync_mode == 3;
    s->audio_enabled = b->audio_enabled != 0;
    s->volume = clamp(b->volume, 0, 100);
    s->skip_launcher = b->skip_launcher != 0;
    s->rewind_enabled = b->rewind_enabled != 0;
    // A depth left at zero becomes 4, the smallest allowed.
    s->rewind_depth = clamp(b->rewind_buffer, 4, 240);
    s->rewind_interval = clamp(b->rewind_interval, 1, 60);
    plat_copy_text(s->player_name, sizeof s->player_name, b->player_name);
    s->hd_pack_enabled = b->hd_pack_enabled != 0;
    plat_copy_text(s->hd_pack_dir, sizeof s->hd_pack_dir, b->hd_pack_dir);
    s->zapper_mouse = b->zapper_mouse >= 0;
    s->zapper_crosshair = b->zapper_crosshair >= 0;
    plat_copy_text(s->bios, sizeof s->bios, b->bios_path);
    CycBindings& k = s->bindings;
    for (int p = 0; p < 2; p++) {
        k.source[p] = clamp(b->input_source[p], 0, 2);
        k.deadzone[p] = clamp(b->deadzone[p], 0, 100);
        plat_copy_text(k.device[p], sizeof k.device[p], b->pad_guid[p]);
        for (int i = 0; i < CYC_PAD_BUTTONS; i++) {
            // Key and pad codes are taken as they are, without a range check.
            k.buttons[p][kHostButton[i]].key = b->key_codes[p][i];
            k.buttons[p][kHostButton[i]].pad = b->pad_codes[p][i];
        }
    }
    for (int j = 0; j < row_count && j < QUI_MAX_SHORTCUTS; j++) {
        k.shortcuts[row_map[j]].key = b->shortcut_keys[j];
        k.shortcuts[row_map[j]].pad = b->shortcut_pads[j];
    }
    // Uses the same slot arithmetic as the writer; change both together.
    for (int g = 0; g < 4 && row_count + g < QUI_MAX_SHORTCUTS; g++) {
        k.game_buttons[g / 2][g % 2].key = b->shortcut_keys[row_count + g];
        k.game_buttons[g / 2][g % 2].pad = b->shortcut_pads[row_count + g];
    }
}

// Returns 0 when there is no request to judge and 1 when the verdict is filled in; whether the
// BIOS passed is in verdict->ok.
int cyc_launcher_bios_check(const QuiBiosRequest* request, const char* chosen, const char* game,
                            QuiBiosVerdict* verdict) {
    memset(verdict, 0, sizeof *verdict);
    if (!request) return 0;
    // A cartridge needs no BIOS unless the build expects a certain checksum, so an empty choice
    // passes as optional.
    if (request->expected_crc32 == 0 && !cyc_rom_is_disk_image(game)) {
        verdict->ok = 1;
        verdict->optional = 1;
        return 1;
    }
    auto check = std::make_unique<CycBiosCheck>();
    CycBiosSources sources = {request->fds_bios_path, request->config_bios_path, request->game_bios_path,
                              request->expected_crc32};
    if (request->fds_bios_path) {
        // With a BIOS given on the command line, a bad file picked in the launcher is still
        // reported first. Otherwise the message would describe the command-line file and hide the
        // bad pick.
        if (chosen && *chosen && cyc_fds_bios_check_file(chosen, request->expected_crc32, false, check.get()) != 0) {
            verdict->ok = 0;
            plat_copy_text(verdict->message, sizeof verdict->message, check->message);
        } else {
            verdict->ok = cyc_fds_bios_select(&sources, false, check.get()) == 0;
            // The added text is 23 characters, so the 32 spare bytes hold it and its terminator.
            char text[sizeof check->message + 32];
            snprintf(text, sizeof text, "%s (--fds-bios, this run)", check->message);
            plat_copy_text(verdict->message, sizeof verdict->message, text);
        }
    } else {
        // Without a command-line file, the path from the launcher takes the settings' place in the
        // selection.
        sources.settings_path = chosen;
        verdict->ok = cyc_fds_bios_select(&sources, false, check.get()) == 0;
        plat_copy_text(verdict->message, sizeof verdict->message, check->message);
    }
    return 1;
}

// Serves the launcher as a callback and this file as a plain yes or no test. The message is
// written only on failure and only if there is room for one.
int cyc_launcher_image_check(const char* path, char* message, int message_size) {
    CycImage image{};
    bool ok = cyc_image_read(path, &image);
    // Kept now, because it decides below between a file that could not be read and one that was
    // read but is no image.
    const int error = ok ? 0 : cyc_image_read_errno();
    if (ok) {
        CartHeader header;
        // Either a valid cartridge header or at least one disk side is enough. The path matters
        // only to tell the .qd layout apart.
        ok = cyc_rom_validate(image.bytes, image.size, &header) ||
             cyc_disk_image_sides(image.bytes, image.size, cyc_path_is_qd(path)) > 0;
    }
    cyc_image_release(&image);
    if (ok || !message || message_size <= 0) return ok ? 1 : 0;
    // A file that is too large gets its own text, since the general "Cannot open" would suggest a
    // missing file or a lack of access.
    if (error == EFBIG)
        snprintf(message, (size_t)message_size, "%s", "This file is too large to be an NES cartridge or disk image.");
    else if (error)
        snprintf(message, (size_t)message_size, "Cannot open %s: %s.", path, cyc_image_read_error());
    else
        snprintf(message, (size_t)message_size, "%s", "This file is not an NES cartridge or disk image.");
    return 0;
}

// Call it before the next cyc_launcher_run, which passes the text to the lobby. The flag is set
// even for an empty text, so the return from a match is still handled.
void cyc_launcher_note_refusal(const char* text) {
    BridgeState& st = bridge();
    plat_copy_text(st.refusal, sizeof st.refusal, text);
    st.refusal_noted = 1;
}

// Both accessors give the live state, which the next run clears and fills again.
const QuiHostDesc* cyc_launcher_descriptor() { return &bridge().desc; }
const QuiSettingsBlock* cyc_launcher_block() { return &bridge().block; }

// Shows the launcher once and returns 0 to play, 1 when the launcher returned 1, and 2 for any
// other result. Settings are updated in place, and image_path is both the starting image and the
// player's choice.
int cyc_launcher_run(CycSettings* settings, const char* settings_path, const GameModule* module,
                     const char** image_path, int disk_program, const QuiBiosRequest* bios, const ModPageOps* mods) {
    BridgeState& st = bridge();
    int row_map[7];
    const int rows = cyc_launcher_row_map(disk_program, row_map);
    // The shortcut rows plus the four game buttons, capped at the size of the tables.
    const int count = rows + 4 < QUI_MAX_SHORTCUTS ? rows + 4 : QUI_MAX_SHORTCUTS;

    // The block outlives a visit; without clearing it, a lobby launch from the last visit would
    // still be marked valid below.
    memset(&st.block, 0, sizeof st.block);
    cyc_launcher_write_settings(settings, &st.block, row_map, rows);
    auto defaults = std::make_unique<CycSettings>();
    cyc_settings_defaults(defaults.get());
    const GameBindingProfile* profile = module ? module->binding_profile : nullptr;
    // The game's own bindings go over the general defaults, so the defaults shown in the launcher
    // are those of this game.
    if (profile) cyc_bindings_apply_profile(&defaults->bindings, profile);
    memset(&st.defaults, 0, sizeof st.defaults);
    cyc_launcher_write_settings(defaults.get(), &st.defaults, row_map, rows);

    for (int j = 0; j < rows; j++) {
        st.shortcut_labels[j] = cyc_input_shortcut_label(row_map[j]);
        // The default codes use the same row order as the block, so row j means the same shortcut
        // in both.
        st.default_keys[j] = defaults->bindings.shortcuts[row_map[j]].key;
        st.default_pads[j] = defaults->bindings.shortcuts[row_map[j]].pad;
    }
    for (int g = 0; g < 4 && rows + g < QUI_MAX_SHORTCUTS; g++) {
        char* text = st.game_button_text[g / 2][g % 2];
        snprintf(text, sizeof st.game_button_text[0][0], "Player %d: %s", g / 2 + 1, game_button_name(module, g % 2));
        st.shortcut_labels[rows + g] = text;
        st.default_keys[rows + g] = defaults->bindings.game_buttons[g / 2][g % 2].key;
        st.default_pads[rows + g] = defaults->bindings.game_buttons[g / 2][g % 2].pad;
    }

    QuiHostDesc& d = st.desc;
    // Must come before the describe call, which sets only some fields.
    memset(&d, 0, sizeof d);
    cyc_launcher_platform_describe("nes", &d);

    // The path may be the last visit's choice (st.chosen), cleared below.
    const char* image = image_path && *image_path ? *image_path : nullptr;
    if (image) {
        // Copied first because st.chosen is emptied before the window opens, and the path may
        // point into it.
        plat_copy_text(st.given, sizeof st.given, image);
        image = st.given;
    }
    // Used only when the run named no image, and only if the remembered file still is one.
    if (!image && qui_remembered_image(settings_path, st.remembered, sizeof st.remembered) &&
        cyc_launcher_image_check(st.remembered, nullptr, 0))
        image = st.remembered;  // what the launcher shows, so what its identity follows
    // Has to precede the serial and the lobby identity below, so that they refer to the bytes
    // chosen here.
    choose_image(image);
    const CycGameDescriptor* game = cyc_descriptor();
    title_for(image, st.title, sizeof st.title);
    plat_copy_text(st.followed, sizeof st.followed, image);
    // Stored with the path so that follow_game can tell a new choice from the image already
    // followed.
    st.followed_serial = plat_image_chosen_serial(image);
    d.title = st.title;
    d.image_check = cyc_launcher_image_check;
    d.game_changed = follow_game;
    d.image_read_shared = 1;

    lobby_game_for(image, st.lobby_game, sizeof st.lobby_game);
    d.netplay = (const VintrelNetplayOps*)nes_lobby_identity(st.lobby_game, image);
    // Lobby features appear only if the identity call returned its operations.
    d.lobby = d.netplay != nullptr;
    if (st.refusal_noted) {
        nes_lobby_return_after_match(&d, st.refusal);
        st.refusal_noted = 0;
    }

    d.region_label = nullptr;
    d.max_players = 2;
    // From here on, some of the general NES flags are set again for this host: the renderer and HD
    // texture choices, switched on by describe_nes, go off.
    d.reserved_snes_genesis = 0;
    d.renderer_choice = 0;
    d.integer_scale_choice = 1;
    d.hd_textures_choice = 0;
    d.rewind_choices = 1;
    d.vsync_choice = 1;
    d.settings_path = settings_path;

    qui_rom_cfg_beside(settings_path, st.rom_cfg, sizeof st.rom_cfg);
    d.rom_cfg_path = st.rom_cfg;

    d.shortcut_rows = 1;
    d.shortcut_labels = st.shortcut_labels;
    d.shortcut_count = count;
    d.shortcut_default_keys = st.default_keys;
    d.shortcut_default_pads = st.default_pads;
    d.mods_ops = cyc_diag_wrap_launcher_api(mods);
    d.defaults_block = &st.defaults;

    static const char* const kDiskPatterns[] = {"*.fds", "*.qd"};
    // Replaces the console and media names set by the describe call; a cartridge keeps those.
    if (disk_program) {
        d.console_name = "FAMICOM DISK SYSTEM";
        d.media_noun = "Disk";
        d.image_patterns = kDiskPatterns;
        d.image_pattern_count = 2;
        d.image_label = "Famicom Disk System image (.fds, .qd)";
    }

    static const char* const kBiosPatterns[] = {"*.rom", "*.bin", "*.*"};
    if (bios) {
        st.bios = *bios;
        // The launcher passes its own BIOS field to the check as the chosen path. With the
        // configured path left in, the old setting could still answer after the player changed the
        // field.
        st.bios.config_bios_path = nullptr;
        d.bios_noun = "FDS BIOS";
        d.bios_patterns = kBiosPatterns;
        d.bios_pattern_count = 3;
        d.bios_label = "Famicom Disk System BIOS";
        d.bios_check = bios_check_adapter;
        d.bios_check_ctx = &st.bios;
        d.needs_bios = 1;
        d.keeps_media_files = 1;
    }

    // Without a complete digest the count stays 0 from the memset, and no image is expected.
    if (decode_digest(game->image_sha256, st.digest[0])) {
        d.expected_sha256 = st.digest;
        d.sha256_count = 1;
    }

    window_title_for(st);
    d.window_title = st.window_title;
    qui_set_keep_sdl(1);
    // Empty means nothing was chosen, which the test after the window relies on.
    st.chosen[0] = 0;
    cyc_diag_log("entering launcher");

    int result = run_window(st.window_title, &st.block, &d, image ? image : "", st.chosen, sizeof st.chosen);
    cyc_diag_log("launcher returned action=%d", result);
    // Done before the result is looked at, so changed settings reach the caller even when the
    // player quits.
    cyc_launcher_read_settings(&st.block, settings, row_map, rows);
    if (result != 0) {
        // The program ends (the window closed, Quit, or no window: the shell
        // said why): a room or seat held is left as Leave Lobby leaves it,
        // rather than left for the others to time out.
        if (result == 2) cyc_diag_eprintf("the launcher could not open its window\n");
        nes_lobby_shutdown();
        return result == 1 ? 1 : 2;
    }

    // A match agreed in the lobby starts only if its data also turns into a valid session
    // configuration.
    if (st.block.lobby_launch.valid) {
        auto cfg = std::make_unique<NesNetplayConfig>();
        if (nes_lobby_session_config(&st.block.lobby_launch, cfg.get())) nes_netplay_set_launch_config(cfg.get());
    }
    // The caller gets a pointer into the bridge state, good until the next run empties it. With no
    // choice made, its own path stays.
    if (st.chosen[0] && image_path) *image_path = st.chosen;
    return 0;
}
