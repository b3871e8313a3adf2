// The local room registry file: read, written whole, joined, cleared, and the host check.
#include "online/lan/lan_registry.h"
#include "platform/fs.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

// Reads one line into buf (cut to its size, the rest of the line skipped);
// false at the end of the file before any byte.
static bool read_line(FILE* f, char* buf, size_t size) {
    size_t n = 0;
    int c = 0;
    // Tells an empty line from the end of the file: a blank password or guest line returns true
    // with "".
    bool any = false;
    // c is an int so that EOF differs from each byte value, including 0xFF.
    while ((c = fgetc(f)) != EOF) {
        any = true;
        if (c == '\n') break;
        // One byte is kept for the terminator, so a 16-byte buffer takes 15 characters while the
        // rest of the line is still consumed and the next read starts on the next line.
        if (n + 1 < size) buf[n++] = static_cast<char>(c);
    }
    while (n && buf[n - 1] == '\r') --n;
    buf[n] = 0;
    return any;
}

// The longest room file read; a real one holds a few short lines.
constexpr long long kRoomFileMax = 64 * 1024;

static int clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// Returns -1 when the file cannot be read or ends early, and -4 when its header is unknown, its
// endpoint is empty or it belongs to another game or version. out is written only on success.
int qnet_lan_registry_read(const char* path, const char* game, const char* version, QnetLanRoom* out) {
    if (!path || !*path || !out) return -1;
    // A regular file of bounded length only: a FIFO or a device in its
    // place must not stall the LAN list.
    FILE* f = plat_open_regular_capped(path, kRoomFileMax);
    if (!f) return -1;
    QnetLanRoom r{};
    // Defaults for older files: version 1 holds neither number, and version 2 holds only the
    // delay.
    r.input_delay = 2;
    r.prediction = 4;
    char header[32], started[16], slot[16], num[32];
    int rc = -1;
    int v = 0;
    if (read_line(f, header, sizeof(header))) {
        if (strcmp(header, "QNET_LAN_LOBBY_1") == 0) v = 1;
        else if (strcmp(header, "QNET_LAN_LOBBY_2") == 0) v = 2;
        else if (strcmp(header, "QNET_LAN_LOBBY_3") == 0) v = 3;
        else rc = -4;
    }
    // The lines have no labels, so this order must match qnet_lan_registry_write. The chain stops
    // at the first missing line.
    bool ok = v > 0 && read_line(f, r.room_name, sizeof(r.room_name)) && read_line(f, r.game, sizeof(r.game)) &&
              read_line(f, r.version, sizeof(r.version)) && read_line(f, r.endpoint, sizeof(r.endpoint)) &&
              read_line(f, r.host_name, sizeof(r.host_name)) && read_line(f, r.guest_name, sizeof(r.guest_name)) &&
              read_line(f, r.password, sizeof(r.password)) && read_line(f, started, sizeof(started)) &&
              read_line(f, slot, sizeof(slot));
    if (ok && v >= 2) {
        ok = read_line(f, num, sizeof(num));
        if (ok) r.input_delay = clamp(atoi(num), 2, 20);
    }
    if (ok && v >= 3) {
        ok = read_line(f, num, sizeof(num));
        if (ok) r.rollback = atoi(num) != 0 ? 1 : 0;
        ok = ok && read_line(f, num, sizeof(num));
        if (ok) r.prediction = clamp(atoi(num), 2, 16);
        // start_id, session_variant and mod_set are optional: a version 3 file that ends after
        // prediction is still accepted, with these left at zero.
        if (ok && read_line(f, num, sizeof(num))) {
            r.start_id = static_cast<uint32_t>(strtoul(num, nullptr, 10));
            if (read_line(f, num, sizeof(num))) {
                r.session_variant = atoi(num);
                read_line(f, r.mod_set, sizeof(r.mod_set));
            }
        }
    }
    fclose(f);
    if (v == 0) return rc;
    // This must come before the two comparisons below, because started and slot are filled only
    // when the nine common lines were read.
    if (!ok) return -1;
    r.started = strcmp(started, "1") == 0 ? 1 : 0;
    r.host_slot = strcmp(slot, "1") == 0 ? 1 : 0;
    if (!r.endpoint[0]) return -4;
    // A null or empty game or version skips its check, which is how the clear and set_started
    // functions read whatever room is there.
    if ((game && *game && strcmp(game, r.game) != 0) || (version && *version && strcmp(version, r.version) != 0))
        return -4;
    *out = r;
    return 0;
}

static bool put_text(FILE* f, const char* text) {
    // A newline inside a name would add a line and shift every field after it for the reader.
    for (const char* c = text; *c; ++c)
        if (fputc((*c == '\n' || *c == '\r') ? ' ' : *c, f) == EOF) return false;
    return fputc('\n', f) != EOF;
}

int qnet_lan_registry_write(const char* path, const QnetLanRoom* room) {
    if (!path || !*path || !room) return -1;
    // A temporary file beside the target, readable by its owner only, renamed
    // over it: readers see the old file or the new one, never a torn one.
    std::string tmp = std::string(path) + ".XXXXXX";
    // mkstemp writes the chosen name into tmp itself, so the later rename and unlink use the real
    // file.
    int fd = mkstemp(tmp.data());
    if (fd < 0) return -1;
    fchmod(fd, 0600);
    FILE* f = fdopen(fd, "wb");
    if (!f) {
        // When fdopen fails the descriptor still belongs to this function; once it succeeds,
        // fclose closes both.
        close(fd);
        unlink(tmp.c_str());
        return -1;
    }
    bool ok = put_text(f, "QNET_LAN_LOBBY_3") && put_text(f, room->room_name) && put_text(f, room->game) &&
              put_text(f, room->version) && put_text(f, room->endpoint) && put_text(f, room->host_name) &&
              put_text(f, room->guest_name) && put_text(f, room->password);
    int prediction = room->prediction < 2 ? 4 : room->prediction > 16 ? 16 : room->prediction;
    // Seven lines in the order the reader expects: started, slot, delay, rollback, prediction,
    // start_id, variant.
    ok = ok && fprintf(f, "%d\n%d\n%d\n%d\n%d\n%u\n%d\n", room->started ? 1 : 0, room->host_slot == 1 ? 1 : 0,
                       clamp(room->input_delay, 2, 20), room->rollback ? 1 : 0, prediction, room->start_id,
                       room->session_variant) > 0;
    ok = ok && put_text(f, room->mod_set);
    // fflush hands the buffered bytes to the system and fsync puts them on disk, in that order and
    // before the rename, so a crash should not leave the final name on unwritten data.
    ok = ok && fflush(f) == 0 && fsync(fileno(f)) == 0;
    // The file is closed even after an earlier failure, and a late write error reported here still
    // stops the rename.
    if (fclose(f) != 0) ok = false;
    if (!ok || rename(tmp.c_str(), path) != 0) {
        unlink(tmp.c_str());
        return -1;
    }
    return 0;
}

// Refuses a room without a game, version or endpoint with -4. The values are normalised in a copy,
// so the caller's record stays as it was.
int qnet_lan_registry_publish(const char* path, const QnetLanRoom* room) {
    if (!room || !room->game[0] || !room->version[0] || !room->endpoint[0]) return -4;
    QnetLanRoom r = *room;
    r.started = r.started ? 1 : 0;
    r.host_slot = r.host_slot == 1 ? 1 : 0;
    r.input_delay = clamp(r.input_delay, 2, 20);
    r.rollback = r.rollback ? 1 : 0;
    r.prediction = r.prediction < 2 ? 4 : r.prediction > 16 ? 16 : r.prediction;
    return qnet_lan_registry_write(path, &r);
}

// Returns the reader's code when the room cannot be read, -3 for a wrong password and -2 when a
// guest is already named. The password is tested first, so a wrong one on a full room gives -3.
int qnet_lan_registry_join(const char* path, const char* game, const char* version, const char* password,
                           const char* name, QnetLanRoom* out) {
    QnetLanRoom r;
    int rc = qnet_lan_registry_read(path, game, version, &r);
    if (rc != 0) return rc;
    if (strcmp(r.password, password ? password : "") != 0) return -3;
    if (r.guest_name[0]) return -2;
    snprintf(r.guest_name, sizeof(r.guest_name), "%s", name && *name ? name : "Player");
    r.started = 0;
    rc = qnet_lan_registry_write(path, &r);
    if (rc != 0) return rc;
    // The caller gets the record as written, with its own name in guest_name, and only after the
    // write succeeded.
    if (out) *out = r;
    return 0;
}

// With remove_file the file is deleted, and a missing file gives -1. Otherwise the room stays
// listed with an empty seat, and an older file comes back in version 3 form.
int qnet_lan_registry_clear(const char* path, int remove_file) {
    if (!path || !*path) return -1;
    if (remove_file) return unlink(path) == 0 ? 0 : -1;
    QnetLanRoom r;
    if (qnet_lan_registry_read(path, "", "", &r) != 0) return -1;
    r.guest_name[0] = 0;
    r.started = 0;
    return qnet_lan_registry_write(path, &r);
}

// Reports nothing: when the file cannot be read or written, the stored flag stays as it was.
void qnet_lan_registry_set_started(const char* path, int started) {
    QnetLanRoom r;
    if (qnet_lan_registry_read(path, "", "", &r) != 0) return;
    r.started = started ? 1 : 0;
    qnet_lan_registry_write(path, &r);
}

bool qnet_lan_registry_host_present(const QnetLanRoom* room) {
    char host[64];
    uint16_t port = 0;
    if (!room || qnet_parse_hostport(room->endpoint, host, sizeof(host), &port) != 0 || port == 0) return false;
    QnetSocket s = qnet_udp_socket();
    // Without a socket the port cannot be probed, so the host is presumed present rather than a
    // live room being hidden.
    if (!qnet_socket_valid(s)) return true;
    // The zeroed address means all local interfaces, so the bind conflicts with a host on any one
    // of them. The host part of the endpoint is parsed but not used.
    QnetEndpoint any{};
    any.sin_family = AF_INET;
    any.sin_port = htons(port);
    // Without address reuse the bind fails while any socket holds the port.
    const bool taken = qnet_udp_bind(s, &any) != 0;
    // The probe must release the port at once, or it would itself make the port look taken to the
    // next check.
    qnet_udp_close(&s);
    return taken;
}
