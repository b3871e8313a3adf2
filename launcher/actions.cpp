// Readiness queries and the password record.
#include "launcher/actions.h"
#include "launcher/binds/ini_set.h"
#include "launcher/file_write.h"
#include "launcher/media_paths.h"
#include "launcher/model.h"
#include "launcher/profiles.h"
#include "launcher/shell/game_select.h"
#include "platform/fs.h"
#include "platform/text_copy.h"
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// Answers whether the selected game can start, and keeps a 12-digit password on disk. The
// readiness queries read the model without changing it and combine game, patch, verification, BIOS
// and job state; the public ones accept a null model. The password goes to a binary save file when
// its path is set, otherwise to a plain text file. Saving ends by loading the file again, so the
// model shows what the file holds.
static bool disc_console(const QuiModel* m) { return m->profile && m->profile->media_kind == 1; }
static bool disc_verdict_ok(const QuiModel* m) { return m->disc_check.verdict != 0 && m->disc_check.verdict != 3; }
static bool size_known(const QuiModel* m) { return m->game_size[0] && strcmp(m->game_size, "--") != 0; }

const char* qui_play_path(const QuiModel* m) {
    if (!m) return "";
    return m->patched_path[0] ? m->patched_path : m->game_path;
}

bool qui_play_ready(const QuiModel* m) {
    if (!m || !m->has_game || !size_known(m) || m->game_invalid) return false;
    if (m->desc.rom_patch_choice && m->block.rom_patch_enabled && !m->block.rom_patch_path[0]) return false;
    if (disc_console(m)) {
        if (!disc_verdict_ok(m)) return false;
    } else {
        // A game that is not on disc has to be verified when the descriptor lists a digest;
        // without one there is nothing to compare and it passes.
        bool any_digest = m->desc.crc_check || m->desc.sha256_count > 0 || m->desc.sha1_count > 0;
        if (any_digest && !qui_game_verified(m)) return false;
    }
    if (m->desc.needs_bios && !m->bios_usable) return false;
    return !m->job_busy;
}

bool qui_play_needs_bios_dialog(const QuiModel* m) {
    if (!m || !m->desc.needs_bios || m->job_busy || !m->has_game || !size_known(m) || m->game_invalid) return false;
    if (disc_console(m) && !disc_verdict_ok(m)) return false;
    if (!m->block.bios_path[0]) return false;
    bool has_noun = m->desc.bios_noun && m->desc.bios_noun[0];
    // The dialog is for a chosen BIOS file that cannot be used as it is. When the descriptor has a
    // noun for the BIOS, just the need for a rebuild asks for it.
    return m->bios_needs_rebuild || (!m->bios_usable && !has_noun);
}

bool qui_bios_needed(const QuiModel* m) { return m && m->desc.needs_bios && !m->bios_optional; }
bool qui_bios_missing(const QuiModel* m) { return qui_bios_needed(m) && !m->bios_usable; }
bool qui_has_default_settings(const QuiModel* m) { return m && m->has_defaults; }

// The limits apply in turn. For "psx" with 8 players and a local limit of 3, no multitap gives 2
// and a multitap gives 3; if the profile allows more local players, the multitap case reaches the
// final cap of 4.
int qui_port_count(const QuiModel* m) {
    if (!m) return 0;
    int w = m->max_players < 1 ? 1 : m->max_players > 8 ? 8 : m->max_players;
    bool psx = m->profile && strcmp(m->profile->id, "psx") == 0;
    if (psx && w > 2 && !m->block.multitap) w = 2;
    bool more_local = m->profile && m->profile->more_local_players;
    if (!more_local && w > m->desc.local_player_limit) w = m->desc.local_player_limit;
    return w < 0 ? 0 : w > 4 ? 4 : w;
}

// ---- Password record ----

static const char kMagic[8] = {'B', 'K', 'X', 'P', 'A', 'S', 'S', 0};
// 8 bytes of magic, a byte holding 1, the 12 digits from offset 9 and the check byte at offset 21.
constexpr int kRecordSize = 22;

// The order of the digits matters, since the running value is multiplied before each one goes in:
// 90 * 33 = 2970, low byte 154, and a first digit of 1 makes it 155.
unsigned char qui_password_check(const unsigned char digits[12]) {
    unsigned x = 90;
    for (int i = 0; i < 12; i++) x = ((x * 33) ^ digits[i]) & 0xFF;
    return (unsigned char)x;
}

static long record_offset(const QuiModel* m) {
    return m->desc.password_record_offset < 0 ? 0 : m->desc.password_record_offset;
}

void qui_password_load(QuiModel* m) {
    if (!m) return;
    // Cleared first, so each early return below leaves an empty password.
    m->password[0] = 0;
    if (m->desc.password_save_path && m->desc.password_save_path[0]) {
        size_t size = 0;
        char* data = qui_file_read_all(m->desc.password_save_path, &size);
        if (!data) return;
        const long off = record_offset(m);
        unsigned char r[kRecordSize];
        // Comparing off with size first keeps the unsigned subtraction from wrapping on a short
        // file.
        bool got = (size_t)off <= size && size - (size_t)off >= sizeof r;
        if (got) memcpy(r, data + off, sizeof r);
        free(data);
        if (!got || memcmp(r, kMagic, 8) != 0 || r[8] != 1) return;
        for (int i = 0; i < 12; i++)
            if (r[9 + i] < 1 || r[9 + i] > 8) return;
        if (qui_password_check(r + 9) != r[21]) return;
        const unsigned char* d = r + 9;
        snprintf(m->password, sizeof m->password, "%u%u%u%u-%u%u%u%u-%u%u%u%u", d[0], d[1], d[2], d[3], d[4],
                 d[5], d[6], d[7], d[8], d[9], d[10], d[11]);
        return;
    }
    if (m->desc.password_text_path && m->desc.password_text_path[0]) {
        FILE* f = qui_file_open_text(m->desc.password_text_path);
        if (!f) return;
        char line[128];
        if (fgets(line, sizeof line, f)) {
            size_t n = strlen(line);
            while (n && (line[n - 1] == '\n' || line[n - 1] == '\r')) line[--n] = 0;
            plat_copy_text(m->password, sizeof m->password, line);
        }
        fclose(f);
    }
}

// 12 digits 1..8; blanks, line ends and '-' are skipped.
static bool parse_password(const char* text, unsigned char digits[12]) {
    int n = 0;
    for (const char* p = text; *p; p++) {
        if (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n' || *p == '-') continue;
        // A thirteenth digit makes the text invalid; it is not ignored.
        if (*p < '1' || *p > '8' || n == 12) return false;
        digits[n++] = (unsigned char)(*p - '0');
    }
    return n == 12;
}

void qui_password_save(QuiModel* m, const char* text) {
    if (!m || !text) return;
    const char* save = m->desc.password_save_path;
    if (save && save[0]) {
        unsigned char digits[12];
        if (!parse_password(text, digits)) return;
        // The save file is rebuilt in memory and replaced whole, so an
        // interrupted write never leaves it half-updated.
        // A save that exists but cannot be read (a FIFO, a folder, too long)
        // is left alone: rebuilding it from nothing would drop its contents.
        std::string data;
        size_t have = 0;
        if (char* now = qui_file_read_all(save, &have)) {
            data.assign(now, have);
            free(now);
        } else if (errno != ENOENT) {
            return;
        }
        long size = m->desc.password_file_size > 0 ? m->desc.password_file_size : 2048;
        long off = record_offset(m);
        // The record must fit even beyond the set size: offset 3000 needs 3022 bytes, and from an
        // empty file the 256-byte steps end at 3072. A longer existing file keeps its length.
        size_t need = (size_t)(size > off + kRecordSize ? size : off + kRecordSize);
        while (data.size() < need) data.append(256, '\0');
        unsigned char r[kRecordSize];
        memcpy(r, kMagic, 8);
        r[8] = 1;
        memcpy(r + 9, digits, 12);
        r[21] = qui_password_check(digits);
        memcpy(&data[(size_t)off], r, sizeof r);
        qui_file_write_atomic(save, data);
    } else if (m->desc.password_text_path && m->desc.password_text_path[0]) {
        // The text file takes the input as typed, without the digit check.
        qui_file_write_atomic(m->desc.password_text_path, std::string(text) + "\n");
    }
    qui_password_load(m);
}
