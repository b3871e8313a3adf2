// Game choice, identity checks, patched-ROM cache and BIOS choice.
#include "launcher/shell/game_select.h"
#include "launcher/binds/ini_set.h"
#include "launcher/digests.h"
#include "launcher/file_write.h"
#include "launcher/media_paths.h"
#include "launcher/model.h"
#include "launcher/profiles.h"
#include "launcher/rom_patch.h"
#include "platform/fs.h"
#include "platform/image_file.h"
#include "platform/path.h"
#include "platform/text_copy.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

// Turns a chosen path into what the model knows about the game, its patch and the BIOS. Game and
// disc choices go through game_select, which clears the previous game's results, measures and
// hashes the image, and then refreshes the disc state, the MSU-1 offer and the BIOS verdict before
// it tells the host. qui_patch_prepare depends on the match flags and the SHA-1 left by that pass,
// so it must come after it. A BIOS choice is either stored and checked again, or held as pending
// until a rebuild. The model carries all the results, and its desc supplies the host's hooks and
// expected digests.
static const char kSbiMessage[] = "Select a supported disc first, then select its matching SBI file.";

// A model without a profile counts as not being a disc, so its image is hashed and checked like a
// ROM.
static bool disc_console(const QuiModel* m) { return m->profile && m->profile->media_kind == 1; }

// [SECTION] Identity

// Bytes of a copier or iNES header that precede the image proper.
static long header_skip(const uint8_t* head, size_t head_len, long size) {
    // The head length is tested first, so a file shorter than the magic is not compared past its
    // end. An iNES file of 40976 bytes has 16 skipped and 40960 hashed.
    if (size > 16 && head_len >= 4 && memcmp(head, "NES\x1A", 4) == 0) return 16;
    // ROM images come in whole KiB, so 512 bytes over means a copier header: 524800 bytes leave a
    // remainder of 512, while 524288 leave 0. The result never exceeds size, which the callers'
    // subtraction depends on.
    if (size % 1024 == 512) return 512;
    return 0;
}

namespace {

// The three digests of the image past its header, fed in pieces.
struct GameDigests {
    bool want_sha1;
    uint32_t crc = 0;
    QuiSha256 s256;
    QuiSha1 s1;
    // Both contexts are initialised whatever the flag says; want_sha1 only decides whether the
    // SHA-1 is fed and finished.
    explicit GameDigests(bool sha1) : want_sha1(sha1) {
        qui_sha256_init(&s256);
        qui_sha1_init(&s1);
    }
    // Pieces must arrive in file order. The digests then equal those of the whole image fed at
    // once, which lets the streamed and in-memory paths share this type.
    void feed(const uint8_t* data, size_t length) {
        crc = qui_crc32_update(crc, data, length);
        qui_sha256_update(&s256, data, length);
        if (want_sha1) qui_sha1_update(&s1, data, length);
    }
};

// The list needs both a pointer and a count; with either one lacking, no SHA-1 is computed and
// game_sha1 stays empty.
bool wants_sha1(const QuiModel* m) { return m->desc.expected_sha1 && m->desc.sha1_count > 0; }

// Nothing to compare, nothing to hash.
bool wants_digests(const QuiModel* m) {
    return m->desc.crc_check || (m->desc.expected_sha256 && m->desc.sha256_count > 0) || wants_sha1(m);
}

void compare_digests(QuiModel* m, GameDigests& d) {
    uint8_t d256[32];
    // Finishing ends the context, so d cannot be fed after this. The SHA matches below are only
    // ever set to true, and rely on game_select having cleared them first.
    qui_sha256_final(&d.s256, d256);
    m->crc_match = m->desc.crc_check && d.crc == m->desc.expected_crc32;
    if (m->desc.expected_sha256)
        for (int64_t i = 0; i < m->desc.sha256_count; i++)
            if (memcmp(m->desc.expected_sha256[i], d256, 32) == 0) m->sha256_match = true;
    if (d.want_sha1) {
        uint8_t d1[20];
        qui_sha1_final(&d.s1, d1);
        // The digest is stored even when no entry matches. qui_patch_prepare later uses it to name
        // the cached file.
        qui_sha1_hex(d1, m->game_sha1);
        for (int64_t i = 0; i < m->desc.sha1_count; i++) {
            const char* e = m->desc.expected_sha1[i];
            // An entry counts only if it is present and exactly 40 hex digits long; letter case
            // does not matter. One match in the list is enough.
            if (e && strlen(e) == 40 && qui_str_equal_ci(e, m->game_sha1)) m->sha1_match = true;
        }
    }
}

}  // namespace

// Streams the file past its header through the digests in 1 MiB pieces;
// false when it cannot be read whole.
static bool hash_game_streamed(QuiModel* m, FILE* f, long size) {
    uint8_t head[16];
    // A file under 16 bytes gives a short read, so the count actually read goes to header_skip
    // instead of the buffer size.
    size_t got = fread(head, 1, sizeof head, f);
    long skip = header_skip(head, got, size);
    // The read above moved the position, so the stream is set back to the first byte after the
    // header.
    if (fseek(f, skip, SEEK_SET) != 0) return false;
    GameDigests d(wants_sha1(m));
    std::vector<uint8_t> buf(1 << 20);
    long left = size - skip;
    while (left > 0) {
        size_t want = (size_t)(left < (long)buf.size() ? left : (long)buf.size());
        // A short read returns before compare_digests, so a partly read file can set no match
        // flag.
        if (fread(buf.data(), 1, want, f) != want) return false;
        d.feed(buf.data(), want);
        left -= (long)want;
    }
    compare_digests(m, d);
    return true;
}

// The digests of the chosen bytes.
static void hash_game_bytes(QuiModel* m, const PlatImageBytes& image) {
    const long skip = header_skip(image.bytes, image.size, (long)image.size);
    GameDigests d(wants_sha1(m));
    d.feed(image.bytes + skip, image.size - (size_t)skip);
    compare_digests(m, d);
}

// Size and digests. A host that shares its read of the image gets the bytes
// read here as the choice: the checks, the title, the room identity and the
// run all see those bytes, whatever happens to the file afterwards. With
// keep, an image already chosen keeps the bytes chosen then.
static void game_measure(QuiModel* m, bool keep) {
    // Disc images are left out of the shared read and are opened by path below.
    const bool shared = m->desc.image_read_shared && !disc_console(m);
    PlatImageBytes chosen{};
    // A serial of 0 means this process has not chosen the image yet, in which case keep has
    // nothing to keep and the file is read anew.
    const bool kept = keep && plat_image_chosen_serial(m->game_path) != 0;
    const bool have =
        shared && (kept ? plat_image_read(m->game_path, &chosen) : plat_image_choose(m->game_path, &chosen));
    FILE* f = have ? nullptr : plat_open_regular(m->game_path);  // a folder has no size to measure
    // A size of -1 or 0 skips the block below and leaves game_size empty, which game_select then
    // shows as "--".
    long size = have ? (long)chosen.size : -1;
    if (f && fseek(f, 0, SEEK_END) == 0) size = ftell(f);
    // Finding the size left the stream at its end; hashing starts by reading the head, so it must
    // be rewound.
    if (size > 0 && (!f || fseek(f, 0, SEEK_SET) == 0)) {
        // The size counts the header too, and the Mbit figure is rounded down: 524800 bytes give
        // "0.50 MB (4 Mbit)".
        snprintf(m->game_size, sizeof m->game_size, "%.2f MB (%ld Mbit)", size / 1048576.0, size * 8 / 1048576);
        bool hashed = true;
        if (!disc_console(m) && wants_digests(m)) {
            // If the host shares its read but the shared bytes could not be had, the file is not
            // hashed in their place: the matches would describe other bytes than the ones the host
            // uses. It then counts as unhashed.
            if (have) hash_game_bytes(m, chosen);
            else hashed = !shared && hash_game_streamed(m, f, size);
        }
        // A failed hash leaves no match and no SHA-1, so the game shows a size but cannot pass as
        // verified.
        if (!hashed) {
            m->crc_match = m->sha256_match = m->sha1_match = false;
            m->game_sha1[0] = 0;
        }
    }
    if (f) fclose(f);
    // chosen starts zeroed, so this release also runs when no shared bytes were obtained.
    plat_image_release(&chosen);
}

// depth counts pairings: a pairing function that answers with another
// subchannel file is not followed again.
static void game_select(QuiModel* m, const char* path, int depth, bool keep) {
    if (!path) path = "";
    if (qui_path_is_sbi(path)) {
        m->error[0] = 0;
        // An SBI file changes the chosen game only through the host's pairing hook, which needs a
        // game to pair with. Otherwise the choice stays as it was and just the message is set.
        if (depth == 0 && m->has_game && m->desc.game_select_hook) {
            char out[QUI_PATH] = {};
            std::string current = m->game_path;
            // On failure the hook's error text stays and the game is unchanged. On success the
            // path in out goes through a full selection, which clears the error again.
            if (m->desc.game_select_hook(current.c_str(), path, out, sizeof out, m->error, sizeof m->error))
                game_select(m, out, depth + 1, keep);
            return;
        }
        plat_copy_text(m->error, sizeof m->error, kSbiMessage);
        return;
    }
    m->error[0] = 0;
    m->has_game = path[0] != 0;
    plat_copy_text(m->game_path, QUI_PATH, path);
    // A patched image belongs to the game it was made from, so its path and hash are dropped along
    // with the old game's digests.
    m->patched_path[0] = 0;
    m->game_sha1[0] = 0;
    m->patched_sha1[0] = 0;
    plat_copy_text(m->game_file_name, sizeof m->game_file_name,
                  m->has_game ? qui_path_file_name(m->game_path) : "(none)");
    m->game_size[0] = 0;
    // These must be cleared before game_measure, which leaves them alone when there is nothing to
    // hash.
    m->crc_match = m->sha256_match = m->sha1_match = false;
    if (m->has_game) game_measure(m, keep);
    else if (m->desc.image_read_shared) plat_image_choice_clear();
    // The host's check runs for non-disc images only and writes its reason to the error text. A
    // refused image remains the chosen one; only game_invalid marks it.
    m->game_invalid = m->has_game && !disc_console(m) && m->desc.image_check &&
                      !m->desc.image_check(m->game_path, m->error, (int)sizeof m->error);
    if (!m->game_size[0]) plat_copy_text(m->game_size, sizeof m->game_size, "--");
    qui_disc_current_sync(m);
    if (disc_console(m)) qui_disc_identity_refresh(m);
    // The offer depends on crc_match, so it is worked out after measuring. Without a CRC check in
    // desc it never shows.
    m->msu1_offer_visible = m->desc.msu1_available && m->desc.msu1_ips_path && m->desc.msu1_ips_path[0] &&
                            m->has_game && m->crc_match && !m->msu1_offer_dismissed;
    // The full BIOS check is given the game path, so its verdict may change with the game. The
    // simple check sees only the BIOS path and needs no repeat here.
    if (m->desc.needs_bios && m->desc.bios_check) qui_bios_check(m);
    // The host is told last, when the fields above are settled, and also on a cleared choice, with
    // an empty path.
    if (m->desc.game_changed) m->desc.game_changed(m->game_path);
}

void qui_game_select(QuiModel* m, const char* path) {
    if (m) game_select(m, path, 0, false);
}

void qui_game_select_kept(QuiModel* m, const char* path) {
    if (m) game_select(m, path, 0, true);
}

bool qui_game_verified(const QuiModel* m) {
    if (!m || !m->has_game) return false;
    // An SHA check is enabled by its count alone. A count without its list gets no comparison, so
    // its flag stays false and the game is not verified.
    bool crc = m->desc.crc_check != 0;
    bool sha256 = m->desc.sha256_count > 0;
    bool sha1 = m->desc.sha1_count > 0;
    // Having nothing to check is not a pass, so a host without expected digests cannot use ROM
    // patching either.
    if (!crc && !sha256 && !sha1) return false;
    return (!crc || m->crc_match) && (!sha256 || m->sha256_match) && (!sha1 || m->sha1_match);
}

char* qui_game_path(QuiModel* m) { return m ? m->game_path : nullptr; }

// [SECTION] Disc set

static const char* disc_path_of(const QuiModel* m, int i) {
    // A path the player located wins over the disc's default. The result may point into the model,
    // so callers copy it before qui_game_select rewrites model fields.
    if (m->disc_located[i][0]) return m->disc_located[i];
    const char* d = m->desc.discs ? m->desc.discs[i].default_path : nullptr;
    return d ? d : "";
}

void qui_disc_select(QuiModel* m, int index) {
    if (!m || m->disc_count <= 0 || index < 0 || index >= m->disc_count || index == m->disc_current) return;
    // The index is set before the selection, because that selection syncs the disc state. A disc
    // with no known path clears the game.
    m->disc_current = index;
    std::string path = disc_path_of(m, index);
    qui_game_select(m, path.c_str());
}

void qui_disc_path_set(QuiModel* m, int index, const char* path) {
    if (!m || index < 0 || index >= m->disc_count) return;
    std::string chosen = path ? path : "";
    if (qui_path_is_sbi(chosen.c_str())) {
        // The SBI file is paired with this slot's own disc, which need not be the disc or game
        // chosen now.
        std::string own = disc_path_of(m, index);
        if (own.empty() || !m->desc.game_select_hook) {
            plat_copy_text(m->error, sizeof m->error, kSbiMessage);
            return;
        }
        char out[QUI_PATH] = {};
        // When pairing fails, the slot keeps its path and the hook's error text stays.
        if (!m->desc.game_select_hook(own.c_str(), chosen.c_str(), out, sizeof out, m->error, sizeof m->error))
            return;
        chosen = out;
    }
    plat_copy_text(m->disc_located[index], QUI_PATH, chosen.c_str());
    if (index == m->disc_current) {
        // The path is looked up again because an empty choice erases the located path and brings
        // the default back into use.
        std::string again = disc_path_of(m, index);
        qui_game_select(m, again.c_str());
    }
}

// [SECTION] ROM patch

void qui_rom_patch_set(QuiModel* m, const char* path) {
    if (!m || !m->desc.rom_patch_choice) return;
    plat_copy_text(m->block.rom_patch_path, QUI_PATH, path);
    // Anything prepared earlier came from the previous patch file, so it is forgotten before the
    // new one is used.
    m->patched_path[0] = 0;
    m->patched_sha1[0] = 0;
    m->patch_status[0] = 0;
    m->block.rom_patch_enabled = m->block.rom_patch_path[0] != 0;
}

void qui_rom_patch_toggle(QuiModel* m) {
    if (!m || !m->desc.rom_patch_choice) return;
    // A patch cannot be on without a file, so the switch is forced off here, not flipped.
    if (!m->block.rom_patch_path[0]) {
        m->block.rom_patch_enabled = 0;
        plat_copy_text(m->patch_status, sizeof m->patch_status, "Select a patch file first.");
        return;
    }
    m->block.rom_patch_enabled = !m->block.rom_patch_enabled;
    // Turning the patch on or off makes the prepared image out of date, so PLAY has to prepare it
    // again.
    m->patched_path[0] = 0;
    m->patched_sha1[0] = 0;
}

void qui_msu1_offer_dismiss(QuiModel* m) {
    if (!m) return;
    // game_select reads this flag but does not reset it, so the offer stays hidden for games
    // chosen later too.
    m->msu1_offer_dismissed = true;
    m->msu1_offer_visible = false;
}

static bool patch_fail(QuiModel* m, const char* message) {
    plat_copy_text(m->patch_status, sizeof m->patch_status, message);
    return false;
}

// The game's extension (dot included) when it has one of at most 12
// characters, else ".rom".
static std::string cache_extension(const char* game) {
    const char* name = qui_path_file_name(game);
    const char* dot = strrchr(name, '.');
    // The limit counts the dot. The search covers the file name only, so a dot in a folder name is
    // not taken for an extension: "my.games/rom1" gives ".rom".
    if (!dot || strlen(dot) > 12) return ".rom";
    return dot;
}

bool qui_patch_prepare(QuiModel* m) {
    if (!m) return false;
    QuiSettingsBlock& b = m->block;
    // With no patch in use the run takes the chosen game itself. The settings get its path and
    // empty hashes, so no trace of an earlier patch remains in them.
    if (!m->desc.rom_patch_choice || !b.rom_patch_enabled) {
        m->patched_path[0] = 0;
        m->patched_sha1[0] = 0;
        plat_copy_text(b.patch_source_path, QUI_PATH, m->game_path);
        b.patched_sha1[0] = 0;
        b.patched_crc32[0] = 0;
        return true;
    }
    // The SHA-1 is needed besides verification, since it forms part of the cache name; a game
    // verified by CRC-32 alone has none.
    if (!qui_game_verified(m) || !m->game_sha1[0])
        return patch_fail(m, "The source ROM must verify before applying a patch.");
    const char* cache = m->desc.patch_cache_dir;
    if (!b.rom_patch_path[0] || !cache || !cache[0])
        return patch_fail(m, "Patch file or cache directory is unavailable.");

    // All three buffers are freed here. They start null, so the failed-read branch can free both
    // inputs even if the second was never read.
    uint8_t *src = nullptr, *patch = nullptr, *out = nullptr;
    size_t src_size = 0, patch_size = 0, out_size = 0;
    bool read_ok = qui_read_file(m->game_path, &src, &src_size) && qui_read_file(b.rom_patch_path, &patch, &patch_size);
    if (!read_ok) {
        free(src);
        free(patch);
        return patch_fail(m, "Could not read the source ROM or patch file.");
    }
    bool applied = qui_rom_patch_apply(src, src_size, patch, patch_size, &out, &out_size);
    free(src);
    if (!applied) {
        free(patch);
        return patch_fail(m, "Patch rejected: wrong source, invalid data, or checksum failure.");
    }
    uint8_t digest[20];
    char patch_sha1[41], out_sha1[41];
    // The patch's own hash goes into the cache name, so it is taken before the buffer is freed.
    qui_sha1_digest(patch, patch_size, digest);
    qui_sha1_hex(digest, patch_sha1);
    free(patch);
    qui_sha1_digest(out, out_size, digest);
    qui_sha1_hex(digest, out_sha1);

    const char* expected = m->desc.patch_expected_sha1;
    // This comparison is case-sensitive, unlike the one in compare_digests, so the expected text
    // must be spelled as qui_sha1_hex writes it.
    if (expected && expected[0] && strcmp(expected, out_sha1) != 0) {
        free(out);
        return patch_fail(m, "This executable was built for a different patch release.");
    }
    // Eight lower-case digits with leading zeros: 0x1A2B is stored as "00001a2b".
    snprintf(b.patched_crc32, sizeof b.patched_crc32, "%08x", qui_crc32(out, out_size));

    size_t cn = strlen(cache);
    const char* sep = cache[cn - 1] == '/' || cache[cn - 1] == '\\' ? "" : "/";
    // Both hashes are in the name, so another source or another patch gets its own file. With
    // cache directory "cache" and a ".sfc" game that is 5 + 1 + 40 + 1 + 40 + 4 = 91 characters.
    std::string name = std::string(cache) + sep + m->game_sha1 + "-" + patch_sha1 + cache_extension(m->game_path);
    // The longest name that passes has 511 characters.
    if (name.size() >= 512 || name.size() + 4 >= 520) {
        free(out);
        return patch_fail(m, "The patched-ROM cache path is too long.");
    }
    // Written beside the cache name and renamed over it in one step, so a
    // failure never leaves the cache without a whole file.
    std::string tmp;
    FILE* f = qui_atomic_open(name.c_str(), &tmp);
    bool wrote = f && qui_atomic_finish(f, tmp, fwrite(out, 1, out_size, f) == out_size);
    free(out);
    if (!wrote) return patch_fail(m, "Could not write the patched-ROM cache.");
    if (!qui_atomic_publish(tmp, name.c_str())) return patch_fail(m, "Could not publish the patched-ROM cache.");

    // The cache path and SHA-1 are recorded only after publishing succeeded, so they do not name a
    // file that failed to be written.
    plat_copy_text(m->patched_path, QUI_PATH, name.c_str());
    plat_copy_text(m->patched_sha1, sizeof m->patched_sha1, out_sha1);
    plat_copy_text(b.patched_sha1, sizeof b.patched_sha1, out_sha1);
    plat_copy_text(b.patch_source_path, QUI_PATH, m->game_path);
    plat_copy_text(m->patch_status, sizeof m->patch_status, "Patch prepared and checksum-verified.");
    return true;
}

// [SECTION] BIOS

// Runs the host's check; -1 when the host has none.
static int bios_run_check(QuiModel* m, const char* bios, QuiBiosVerdict* v) {
    // The verdict is cleared first, so fields a host does not fill in read as false or empty. The
    // full check takes precedence when both kinds are given.
    memset(v, 0, sizeof *v);
    if (m->desc.bios_check)
        return m->desc.bios_check(m->desc.bios_check_ctx, bios, m->has_game ? m->game_path : "", v) ? 1 : 0;
    if (m->desc.simple_bios_check) return m->desc.simple_bios_check(bios, v) ? 1 : 0;
    return -1;
}

void qui_bios_check(QuiModel* m) {
    if (!m) return;
    // Every outcome starts from cleared flags, so each branch below sets only what is true for it.
    // This also ends an earlier bios_rejected.
    m->bios_usable = m->bios_retail = m->bios_needs_rebuild = m->bios_optional = m->bios_rejected = false;
    m->bios_status[0] = 0;
    if (!m->desc.needs_bios) {
        m->bios_usable = true;
        return;
    }
    QuiBiosVerdict v;
    std::string bios = m->block.bios_path;
    int r = bios_run_check(m, bios.c_str(), &v);
    // The message comes from the host, so it is terminated here before it is used as text.
    v.message[sizeof v.message - 1] = 0;
    // When the check itself reports failure, the host's verdict and message are ignored and no
    // flag is set.
    if (r == 0) {
        plat_copy_text(m->bios_status, sizeof m->bios_status, "BIOS verification failed.");
        return;
    }
    if (!bios.empty()) {
        if (r < 0) {
            // With no check to ask, a BIOS file counts as usable if it can be opened.
            m->bios_usable = qui_file_opens(bios.c_str());
            if (!m->bios_usable) plat_copy_text(m->bios_status, sizeof m->bios_status, "BIOS file not found.");
            return;
        }
        m->bios_optional = v.optional;
        // A BIOS the host calls optional does not block play, even when the verdict is not ok.
        m->bios_usable = v.ok || v.optional;
        m->bios_retail = v.retail;
        m->bios_needs_rebuild = v.retail_needs_rebuild;
        plat_copy_text(m->bios_status, sizeof m->bios_status, v.message);
        return;
    }
    // No path and no check means the built-in OpenBIOS, which is usable without any file.
    if (r < 0) {
        m->bios_usable = true;
        plat_copy_text(m->bios_status, sizeof m->bios_status, "Using OpenBIOS.");
        return;
    }
    m->bios_optional = v.optional;
    m->bios_usable = v.ok || v.optional;
    m->bios_retail = v.retail;
    // The host's message comes first. The OpenBIOS text is shown only if the result is usable and
    // the host has no BIOS name of its own.
    if (v.message[0])
        plat_copy_text(m->bios_status, sizeof m->bios_status, v.message);
    else if (m->bios_usable && !(m->desc.bios_noun && m->desc.bios_noun[0]))
        plat_copy_text(m->bios_status, sizeof m->bios_status, "Using OpenBIOS.");
}

// A chosen BIOS path made absolute, at most 511 characters.
static std::string bios_absolute(const char* path) {
    if (!path || !*path) return "";
    std::string abs = plat_absolute_path(path);
    // If the absolute form is empty or too long, the path as given is used, cut to 511 characters
    // if need be.
    if (abs.empty() || abs.size() > 511) abs = path;
    if (abs.size() > 511) abs.resize(511);
    return abs;
}

void qui_bios_path_set(QuiModel* m, const char* path) {
    if (!m) return;
    plat_copy_text(m->block.bios_path, QUI_PATH, bios_absolute(path).c_str());
    // A stored choice settles any pending one, so the remembered previous BIOS and the pending
    // path are dropped.
    m->bios_previous_saved = false;
    m->bios_previous_path[0] = 0;
    m->bios_pending_path[0] = 0;
    qui_bios_check(m);
    qui_media_cfg_save_all(m);
}

void qui_bios_choose(QuiModel* m, const char* path) {
    if (!m) return;
    // The path is made absolute before comparing, because the stored one is absolute too; a
    // relative spelling of the current BIOS changes nothing.
    std::string chosen = bios_absolute(path);
    // Paths compare exactly: on this file system "BIOS.ROM" is another file.
    if (chosen == m->block.bios_path) return;
    QuiBiosVerdict v;
    int r = bios_run_check(m, chosen.c_str(), &v);
    v.message[sizeof v.message - 1] = 0;
    if (r < 0) {
        qui_bios_path_set(m, chosen.c_str());
        return;
    }
    if (r == 0) {
        memset(&v, 0, sizeof v);
        plat_copy_text(v.message, sizeof v.message, "BIOS verification failed.");
        v.retail_needs_rebuild = !chosen.empty();
    }
    // Clearing the choice is handled before the rejection below, so the player can go back to no
    // file whatever the verdict.
    if (chosen.empty()) {
        qui_bios_path_set(m, "");
        return;
    }
    // A rejected file leaves the stored path alone. The flag and the text last until the next
    // qui_bios_check.
    if (!v.ok && !v.retail_needs_rebuild) {
        plat_copy_text(m->bios_status, sizeof m->bios_status, v.message[0] ? v.message : "That file is not a usable BIOS.");
        m->bios_rejected = true;
        return;
    }
    if (!v.retail_needs_rebuild) {
        qui_bios_path_set(m, chosen.c_str());
        return;
    }
    plat_copy_text(m->bios_pending_path, QUI_PATH, chosen.c_str());
    const char* text = v.message[0] ? v.message
                                    : "This retail BIOS is not compiled into the current build. Generate & rebuild "
                                      "to add it (or Use OpenBIOS).";
    plat_copy_text(m->bios_status, sizeof m->bios_status, text);
    // Outside the wizard the file is only marked as pending and the BIOS in use stays.
    if (!m->wizard_open) {
        m->bios_retail_pending = true;
        return;
    }
    // Only the first pending choice saves the old path. Trying A and then B in the wizard still
    // remembers the BIOS from before A.
    if (!m->bios_previous_saved) {
        plat_copy_text(m->bios_previous_path, QUI_PATH, m->block.bios_path);
        m->bios_previous_saved = true;
    }
    plat_copy_text(m->block.bios_path, QUI_PATH, chosen.c_str());
    // qui_bios_check clears the status text, so the explanation is kept aside and put back if the
    // check leaves none. Unlike qui_bios_path_set, nothing is saved to the config here.
    std::string remembered = m->bios_status;
    qui_bios_check(m);
    if (!m->bios_status[0]) plat_copy_text(m->bios_status, sizeof m->bios_status, remembered.c_str());
}
