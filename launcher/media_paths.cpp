// Media path files, disc set helpers and file helpers.
#include "launcher/media_paths.h"
#include "launcher/binds/ini_set.h"
#include "launcher/file_write.h"
#include "launcher/model.h"
#include "launcher/profiles.h"
#include "launcher/shell/game_select.h"
#include "platform/path.h"
#include "platform/fs.h"
#include "platform/text_copy.h"
#include <SDL.h>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// Remembers the chosen game, discs and BIOS in small path files, keeps the model's disc set in
// step with the game, and asks the host about discs, ports and memory cards. Reading tries a name
// as given and then beside the executable, and accepts it if its first line names a file that
// opens. Saving goes through one atomic write, so a path file is replaced whole or kept. The
// refresh functions reset the model's known state before asking, so a refused query reads as
// unknown instead of showing the last answer.
const char* qui_path_file_name(const char* path) {
    if (!path) return "";
    const char* a = strrchr(path, '/');
    const char* b = strrchr(path, '\\');
    const char* s = a > b ? a : b;
    return s ? s + 1 : path;
}

bool qui_file_opens(const char* path) {
    if (!path || !*path) return false;
    FILE* f = plat_open_regular(path);  // a folder, FIFO or device is no file to open
    if (!f) return false;
    fclose(f);
    return true;
}

// ---- Executable folder ----

static std::string g_exe_dir_override;
// Kept apart from the string because an empty override is valid: qui_exe_dir then reports an
// unknown folder instead of falling back to the real one.
static bool g_exe_dir_overridden;

void qui_exe_dir_override(const char* dir) {
    g_exe_dir_overridden = dir != nullptr;
    g_exe_dir_override = dir ? dir : "";
}

// Without an override the executable's path is cut at its last '/', with SDL's base path as the
// fallback. A folder that does not fit with its terminator gives 0 and an empty out, never a
// shortened path.
int qui_exe_dir(char* out, size_t size) {
    if (!out || !size) return 0;
    out[0] = 0;
    std::string dir;
    if (g_exe_dir_overridden) {
        dir = g_exe_dir_override;
    } else {
        char exe[4096];
        if (plat_exe_path(exe, sizeof exe)) {
            char* slash = strrchr(exe, '/');
            if (slash) {
                *slash = 0;
                dir = exe;
            }
        }
        // An executable directly under the root, such as "/game", is cut to an empty string and
        // also lands here; the trimming below stops at one character so that "/" survives.
        if (dir.empty()) {
            char* base = SDL_GetBasePath();
            if (base) {
                dir = base;
                SDL_free(base);
                while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
            }
        }
    }
    if (dir.empty() || dir.size() >= size) return 0;
    memcpy(out, dir.c_str(), dir.size() + 1);
    return 1;
}

// ---- Path files ----

// First line of a file, without its line end; empty when unreadable.
static std::string first_line(const char* path) {
    FILE* f = plat_open_regular(path);
    if (!f) return {};
    char line[1024];
    std::string s;
    if (fgets(line, sizeof line, f)) s = line;
    fclose(f);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
}

// A line naming a file that no longer opens counts as no candidate, so the search moves on and out
// stays untouched. Of a disc.cfg with several lines, just the first disc is looked at.
static bool cfg_candidate(const char* file, char* out, size_t size) {
    std::string line = first_line(file);
    if (line.empty() || !qui_file_opens(line.c_str())) return false;
    plat_copy_text(out, size, line.c_str());
    return true;
}

// True for a name with neither a folder nor a drive prefix: "rom.cfg" passes, "cfg/rom.cfg" and
// "C:rom.cfg" do not. Other names cannot be joined to the executable's folder.
static bool plain_name(const char* name) {
    if (strchr(name, '/') || strchr(name, '\\')) return false;
    return !(isalpha((unsigned char)name[0]) && name[1] == ':');
}

int qui_media_cfg_read(const char* name, char* out, size_t size) {
    if (!name || !*name) return 0;
    if (cfg_candidate(name, out, size)) return 1;
    char dir[1024];
    if (plain_name(name) && qui_exe_dir(dir, sizeof dir)) {
        std::string beside = std::string(dir) + "/" + name;
        if (cfg_candidate(beside.c_str(), out, size)) return 1;
    }
    return 0;
}

int qui_media_cfg_find(const QuiHostDesc* desc, const char* given, char* out, size_t size) {
    // A path the user named stands even when it cannot be opened: the
    // launcher says why rather than play another game.
    if (given && *given) return 0;
    const char* rom_cfg = desc && desc->rom_cfg_path && *desc->rom_cfg_path ? desc->rom_cfg_path : "rom.cfg";
    if (qui_media_cfg_read(rom_cfg, out, size)) return 1;
    const char* file = qui_path_file_name(rom_cfg);
    // Compares the file name alone, so a host path of "saves/ROM.CFG" skips the plain rom.cfg and
    // goes on to disc.cfg.
    if (!qui_str_equal_ci(file, "rom.cfg") && qui_media_cfg_read("rom.cfg", out, size)) return 1;
    if (!qui_str_equal_ci(file, "disc.cfg") && qui_media_cfg_read("disc.cfg", out, size)) return 1;
    return 0;
}

bool qui_media_cfg_write(const char* folder, const char* name, const char* text) {
    if (!name || !*name) {
        errno = EINVAL;
        return false;
    }
    std::string path;
    if (folder && *folder) {
        path = folder;
        if (path.back() != '/' && path.back() != '\\') path += '/';
    }
    path += name;
    // Refuses a path over 1,099 characters, counted after folder, separator and name are joined.
    if (path.size() > 1099) {
        errno = ENAMETOOLONG;
        return false;
    }
    // A file that is already absent counts as removed, so clearing a choice twice is no error.
    if (!text || !*text) return plat_remove(path.c_str()) || errno == ENOENT;
    return qui_file_write_atomic(path, std::string(text) + "\n");
}

// Writes one path file; a failure is named on the launcher's log.
static void save_path_file(const char* folder, const char* name, const char* text, const char* what) {
    if (qui_media_cfg_write(folder, name, text)) return;
    fprintf(stderr, "cannot save the chosen %s in %s: %s\n", what, name, plat_error_text(errno));
}

// The path the player located wins over the descriptor's default. The result is never null, so
// callers can build strings from it directly.
static const char* disc_path(const QuiModel* m, int i) {
    if (m->disc_located[i][0]) return m->disc_located[i];
    const char* d = m->desc.discs ? m->desc.discs[i].default_path : nullptr;
    return d ? d : "";
}

static void write_path_files(const char* folder, const std::string& game, const std::string& disc,
                             const std::string& bios) {
    save_path_file(folder, "rom.cfg", game.c_str(), "game");
    save_path_file(folder, "disc.cfg", disc.c_str(), "discs");
    save_path_file(folder, "bios.cfg", bios.c_str(), "BIOS");
}

void qui_media_cfg_save_all(QuiModel* m) {
    if (!m) return;
    std::string game = m->game_path;
    // Without a needed BIOS the text is empty, which makes write_path_files remove bios.cfg rather
    // than leave an old choice behind.
    std::string bios = m->desc.needs_bios && m->block.bios_path[0] ? m->block.bios_path : "";
    // disc.cfg holds the game path unless a set of two or more discs has at least one file that
    // opens.
    std::string disc = game;
    if (m->disc_count >= 2) {
        std::string joined;
        bool any_exists = false;
        for (int i = 0; i < m->disc_count; i++) {
            const char* p = disc_path(m, i);
            if (qui_file_opens(p)) any_exists = true;
            std::string next = joined.empty() ? std::string(p) : joined + "\n" + p;
            // Stops before the path that would bring the list to 4,159 characters, so the list
            // ends on a whole path. Eight located paths of 511 characters and seven line ends make
            // 4,095 and still fit.
            if (next.size() >= 4159) break;
            joined = next;
        }
        if (any_exists) disc = joined;
    }
    if (!m->desc.keeps_media_files) {
        write_path_files(nullptr, game, disc, bios);
        char dir[1024];
        if (qui_exe_dir(dir, sizeof dir)) write_path_files(dir, game, disc, bios);
        if (m->restart_path[0]) {
            std::string folder = m->restart_path;
            // "/opt/g/run" gives "/opt/g". A bare name gives an empty folder and is skipped, as
            // that would repeat the write to the working directory above.
            size_t cut = folder.find_last_of("/\\");
            folder = cut == std::string::npos ? std::string() : folder.substr(0, cut);
            if (!folder.empty() && folder.size() < 1024) write_path_files(folder.c_str(), game, disc, bios);
        }
    }
    // A set goes to the multi-disc callback alone. With a single disc, or a host without that
    // callback, media_store gets the game path instead.
    if (m->disc_count >= 2 && m->desc.multi_disc_store) {
        const char* paths[8];
        int n = m->disc_count < 8 ? m->disc_count : 8;
        for (int i = 0; i < n; i++) paths[i] = disc_path(m, i);
        m->desc.multi_disc_store(m->desc.media_store_ctx, paths, n, bios.c_str());
    } else if (m->desc.media_store) {
        m->desc.media_store(m->desc.media_store_ctx, game.c_str(), bios.c_str());
    }
}

void qui_rom_cfg_store(QuiModel* m) {
    if (!m || m->desc.job_gate || m->disc_count > 1) return;
    if (m->profile && m->profile->media_kind == 1) return;
    if (!m->game_path[0] || m->game_invalid || !qui_file_opens(m->game_path)) return;
    bool digests = m->desc.crc_check || m->desc.sha256_count > 0 || m->desc.sha1_count > 0;
    if (digests && !qui_game_verified(m)) return;
    // Made absolute because the file may be read on a later start from another working directory.
    std::string full = plat_absolute_path(m->game_path);
    if (full.size() > 1023) full.resize(1023);
    const char* cfg = m->desc.rom_cfg_path && *m->desc.rom_cfg_path ? m->desc.rom_cfg_path : "rom.cfg";
    save_path_file(nullptr, cfg, full.c_str(), "game");
    char dir[1024];
    // Mirrors the lookup in qui_media_cfg_read: a plain name also gets a copy beside the
    // executable, while a name with a folder is written just once.
    if (plain_name(cfg) && qui_exe_dir(dir, sizeof dir)) save_path_file(dir, cfg, full.c_str(), "game");
}

// ---- File helpers ----

bool qui_read_file(const char* path, uint8_t** data, size_t* size) {
    if (!data || !size) return false;
    *data = nullptr;
    *size = 0;
    if (!path) return false;
    FILE* f = plat_open_regular(path);
    if (!f) return false;
    long n = -1;
    if (fseek(f, 0, SEEK_END) == 0) n = ftell(f);
    if (n < 0 || fseek(f, 0, SEEK_SET) != 0) {
        fclose(f);
        return false;
    }
    // malloc(0) may return null, which would make an empty file look like a failure; one byte
    // keeps it a success with size 0.
    uint8_t* buf = (uint8_t*)malloc(n ? (size_t)n : 1);
    bool ok = buf && fread(buf, 1, (size_t)n, f) == (size_t)n;
    fclose(f);
    if (!ok) {
        free(buf);
        return false;
    }
    *data = buf;
    *size = (size_t)n;
    return true;
}

bool qui_file_copy(const char* from, const char* to) {
    if (!from || !to) return false;
    FILE* in = plat_open_regular(from);
    if (!in) return false;
    std::string tmp;
    FILE* out = qui_atomic_open(to, &tmp);
    if (!out) {
        fclose(in);
        return false;
    }
    char buf[8192];
    size_t n;
    bool ok = true;
    while (ok && (n = fread(buf, 1, sizeof buf, in)) > 0) ok = fwrite(buf, 1, n, out) == n;
    // fread returns 0 both at the end and on an error; without this test a read error would commit
    // a shortened copy.
    if (ferror(in)) ok = false;
    fclose(in);
    return qui_atomic_commit(out, tmp, to, ok);
}

// Lower-cased file name without its extension, at most 127 characters.
static std::string media_stem(const char* path) {
    std::string name = qui_path_file_name(path);
    size_t dot = name.rfind('.');
    // A leading dot is part of the name, so ".bin" stays whole while "Game.1.cue" becomes
    // "Game.1".
    if (dot != std::string::npos && dot != 0) name.resize(dot);
    if (name.size() > 127) name.resize(127);
    for (char& c : name) c = (char)tolower((unsigned char)c);
    return name;
}

bool qui_same_media_name(const char* a, const char* b) {
    if (!a || !b || !*a || !*b) return false;
    if (strcmp(a, b) == 0) return true;
    // Folders and extensions drop out here: "/a/Disc1.CUE" and "/b/disc1.bin" both give "disc1"
    // and match.
    std::string sa = media_stem(a), sb = media_stem(b);
    return !sa.empty() && !sb.empty() && sa == sb;
}

bool qui_path_is_sbi(const char* path) {
    size_t n = path ? strlen(path) : 0;
    return n > 3 && qui_str_equal_ci(path + n - 4, ".sbi");
}

// ---- Disc set ----

void qui_disc_current_sync(QuiModel* m) {
    if (!m) return;
    if (m->disc_count <= 0) {
        m->disc_current = -1;
        return;
    }
    // Must come before the index is used below for disc_located and the descriptor's disc table.
    if (m->disc_current < 0 || m->disc_current >= m->disc_count) m->disc_current = 0;
    if (m->game_path[0]) {
        int match = -1;
        for (int i = 0; i < m->disc_count && match < 0; i++)
            if (qui_same_media_name(disc_path(m, i), m->game_path)) match = i;
        // A game that matches no disc name is taken as the file of the current disc, and disc_path
        // prefers it from then on.
        if (match >= 0)
            m->disc_current = match;
        else if (m->has_game)
            plat_copy_text(m->disc_located[m->disc_current], QUI_PATH, m->game_path);
    }
    // The block counts discs from 1: index 0 without a positive number in the descriptor is stored
    // as 1.
    int number = m->desc.discs ? m->desc.discs[m->disc_current].number : 0;
    m->block.current_disc = number > 0 ? number : m->disc_current + 1;
}

// Serial shown for a disc console whose host cannot identify discs.
static const char kDefaultSerial[] = "QUI-00000";

void qui_disc_identity_refresh(QuiModel* m) {
    if (!m || !m->profile || m->profile->media_kind != 1) return;
    memset(&m->disc_check, 0, sizeof m->disc_check);
    if (m->desc.disc_identity && m->has_game) {
        // Filled as a local record so that a refused query cannot leave half an answer in the
        // model.
        QuiDiscCheck c{};
        if (m->desc.disc_identity(m->game_path, &c)) {
            c.serial[sizeof c.serial - 1] = 0;
            c.region[sizeof c.region - 1] = 0;
            c.title[sizeof c.title - 1] = 0;
            c.note[sizeof c.note - 1] = 0;
            c.track_message[sizeof c.track_message - 1] = 0;
            m->disc_check = c;
            return;
        }
    }
    // Asked when the host gave no answer, and also when no game is chosen.
    if (m->profile->disc_identity) {
        QuiDiscCheck c{};
        if (m->profile->disc_identity(m, &c)) {
            m->disc_check = c;
            return;
        }
    }
    if (!m->has_game) return;
    plat_copy_text(m->disc_check.serial, sizeof m->disc_check.serial, kDefaultSerial);
    plat_copy_text(m->disc_check.region, sizeof m->disc_check.region,
                  m->desc.region_label && *m->desc.region_label ? m->desc.region_label : "NTSC-U");
    m->disc_check.known = 1;
    m->disc_check.verdict = 1;
}

void qui_port_refresh(QuiModel* m, int port) {
    if (!m || port < 0 || port > 3) return;
    memset(&m->port[port], 0, sizeof m->port[port]);
    m->port_known[port] = false;
    const char* first = m->block.pak_path[port][0];
    const char* second = m->block.pak_path[port][1];
    if (!m->desc.port_query || !first[0]) return;
    QuiPortReport r{};
    // The second path is passed as null when it is empty; the report reaches the model only on
    // success.
    if (m->desc.port_query(port, first, second[0] ? second : nullptr, &r)) {
        m->port[port] = r;
        m->port_known[port] = true;
    }
}

void qui_memcard_refresh(QuiModel* m, int card) {
    if (!m || card < 0 || card > 1) return;
    m->memcard_known[card] = false;
    m->memcard_formatted[card] = false;
    if (!m->desc.memcard_query || !m->block.memcard_path[card][0]) return;
    uint8_t used[15] = {};
    int32_t formatted = 0;
    if (!m->desc.memcard_query(m->block.memcard_path[card], used, &formatted)) return;
    // Bit i stands for used[i]: entries 0 and 3 in use give 0x0009. A failed query returns earlier
    // and keeps the old mask, so read it only while memcard_known is set.
    uint16_t mask = 0;
    for (int i = 0; i < 15; i++)
        if (used[i]) mask |= (uint16_t)(1u << i);
    m->memcard_mask[card] = mask;
    m->memcard_known[card] = true;
    m->memcard_formatted[card] = formatted != 0;
}

void qui_renderer_name_store(QuiModel* m) {
    if (!m) return;
    // An index outside the host's list, or a null entry, stores an empty name.
    int i = m->block.renderer_index;
    const char* name = "";
    if (m->desc.renderer_names && i >= 0 && i < m->desc.renderer_count && m->desc.renderer_names[i])
        name = m->desc.renderer_names[i];
    plat_copy_text(m->block.renderer_name, 64, name);
}
