// The owner-only secret file: "player_id secret\n", replaced whole.
#include <cstdio>
#include <cstring>
#include "online/account/account.h"
#include "platform/fs.h"

namespace {

constexpr const char* kDefaultName = "netplay_secret";
// The longest line kept is 63 + 1 + 95 characters and a newline, 160 bytes, which fits.
constexpr size_t kReadCap = 167;

// May return a pointer into the account, so callers hold `texts` until they have used or copied
// it.
const char* file_path(const QnetAccount* a) { return a->secret_path[0] ? a->secret_path : kDefaultName; }

// Writes a new file beside the target and swaps it in only once it is written, flushed and closed,
// so a failed write leaves the old secret in place.
bool write_secret_file(const char* path, const char* player_id, const char* secret) {
    char tmp[600];
    FILE* f = nullptr;
    for (int i = 0; i < 16 && !f; ++i) {
        snprintf(tmp, sizeof(tmp), "%s.%lu.%d.tmp", path, plat_process_id(), i);
        bool exists = false;
        f = plat_create_new(tmp, &exists, 0600);
        // Another name is tried only when this one is taken; any other failure would repeat, so it
        // ends the attempt.
        if (!f && !exists) return false;
    }
    if (!f) return false;
    bool ok = fprintf(f, "%s %s\n", player_id, secret) > 0;
    // The call stands before "&& ok" here and in the next line so that it runs even after an
    // earlier failure; otherwise the file would stay open.
    ok = plat_flush_commit(f) && ok;
    ok = fclose(f) == 0 && ok;
    if (!ok || !plat_replace(tmp, path)) {
        plat_remove(tmp);
        return false;
    }
    return true;
}

// Reads one file's line into id and secret; false when it does not open.
bool read_secret_file(const char* path, char (&id)[64], char (&secret)[96]) {
    FILE* f = plat_open_regular(path);
    if (!f) return false;
    char line[kReadCap + 1];
    size_t n = fread(line, 1, kReadCap, f);
    fclose(f);
    line[n] = 0;
    line[strcspn(line, "\r\n")] = 0;
    id[0] = secret[0] = 0;
    const char* space = strchr(line, ' ');
    // A file that opens but has no space in it counts as found, with both texts empty.
    if (!space) return true;
    size_t id_len = static_cast<size_t>(space - line);
    // The precision caps the id at 63 characters; the secret is all that follows the first space,
    // up to 95.
    snprintf(id, sizeof(id), "%.*s", static_cast<int>(id_len < 63 ? id_len : 63), line);
    snprintf(secret, sizeof(secret), "%.95s", space + 1);
    return true;
}

} // namespace

int qnet_account_save_secret(const char* player_id, const char* secret) {
    QnetAccount* a = qnet_account();
    char path[512];
    {
        std::lock_guard<std::mutex> lock(a->texts);
        snprintf(path, sizeof(path), "%s", file_path(a));
    }
    // The account's copy changes only after the file is written, so a failure leaves memory as it
    // was. The lock is free during the write.
    if (!write_secret_file(path, player_id, secret)) return -1;
    std::lock_guard<std::mutex> lock(a->texts);
    snprintf(a->player_id, sizeof(a->player_id), "%s", player_id);
    snprintf(a->secret, sizeof(a->secret), "%s", secret);
    return 0;
}

void qnet_account_forget_secret() {
    QnetAccount* a = qnet_account();
    std::lock_guard<std::mutex> lock(a->texts);
    // Removal runs under the lock because file_path may point into the account. The copy in memory
    // is cleared whether or not the file could be removed.
    plat_remove(file_path(a));
    memset(a->secret, 0, sizeof(a->secret));
    a->player_id[0] = 0;
}

// The file is read once per run; an older file in the current folder is
// moved to the configured path.
void qnet_account_read_secret_file() {
    QnetAccount* a = qnet_account();
    char id[64] = "", secret[96] = "";
    char path[512];
    {
        std::lock_guard<std::mutex> lock(a->texts);
        memset(a->secret, 0, sizeof(a->secret));
        a->player_id[0] = 0;
        snprintf(path, sizeof(path), "%s", file_path(a));
    }
    a->status.store(0, std::memory_order_release);
    // With the default name in use there is no second place to look, and the fallback would only
    // read the same file again.
    bool configured = path[0] && strcmp(path, kDefaultName) != 0;
    bool found = read_secret_file(path, id, secret);
    if (!found && configured && read_secret_file(kDefaultName, id, secret)) {
        // The pair is used for this run even if the move fails; the old file is then kept, so the
        // next run can find it again.
        found = true;
        // Leave no readable copy behind once the new file holds it.
        if (id[0] && secret[0] && write_secret_file(path, id, secret)) plat_remove(kDefaultName);
    }
    std::lock_guard<std::mutex> lock(a->texts);
    // Set even when no file was found, since the attempt itself is what counts.
    a->loaded = 1;
    if (!found) return;
    snprintf(a->player_id, sizeof(a->player_id), "%s", id);
    snprintf(a->secret, sizeof(a->secret), "%s", secret);
    memset(secret, 0, sizeof(secret));
}
