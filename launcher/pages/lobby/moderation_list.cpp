// The process-wide moderation list: moderation.ini read once per launcher
// window, rewritten whole on every change, the lookups the chats and lists
// use, and the blocked-id text kept in step with the lobby server.
#include "launcher/binds/ini_set.h"
#include "launcher/file_write.h"
#include "launcher/model.h"
#include "launcher/pages/lobby/moderation.h"
#include "launcher/pages/pages.h"
#include "online/netplay_ops.h"
#include "platform/text_copy.h"
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Entries 0 to g_count - 1 are in use. Their order carries no meaning, because a removal moves the
// last entry into the gap.
QuiModerationEntry g_list[QUI_MODERATION_MAX];
int g_count = 0;
// Until qui_moderation_load has run, g_path is empty and saving is refused, so an unread list
// cannot replace the file.
bool g_loaded = false;
char g_path[1024];

// The last blocked-id text sent and whether it was sent on this connection.
char g_sent_text[QUI_BLOCKS_TEXT];
bool g_sent = false;

// Leaves room for the NUL in read_file's 512 byte line buffer.
constexpr size_t kLineMax = 511;

// Each line begins with '#', which read_file skips. The header is written anew on every save, so
// comments added to the file by hand are not kept.
const char kHeader[] =
    "# Players you have chosen not to hear from, or not to meet.\n#\n"
    "# The key on the left is an opaque account id from the lobby server.\n"
    "# The name on the right is only a LABEL, so this file is readable --\n"
    "# it is never matched on, and it is whatever the player was last\n"
    "# called. Renaming does not escape this list, and nobody inherits an\n"
    "# entry by taking a name.\n#\n"
    "#   [ignored]  their chat is hidden\n"
    "#   [blocked]  hidden everywhere, and the matchmaker is asked not to\n"
    "#              pair you\n#\n"
    "# Written by the launcher; safe to edit by hand while it is closed.\n";

// One line of the file (CR and LF stay for the trim); false at the end.
// Longer lines are cut, never split into a second line.
bool read_line(FILE* f, std::string* line) {
    line->clear();
    int c;
    bool any = false;
    // The character is held in an int so that byte 0xFF stays distinct from EOF. Characters past
    // kLineMax are still read, just not stored, which moves the file on to the next line.
    while ((c = fgetc(f)) != EOF) {
        any = true;
        if (c == '\n') break;
        if (line->size() < kLineMax) line->push_back((char)c);
    }
    // True for a blank line, which did read its LF, and for a last line without one; false only
    // when nothing was left to read.
    return any;
}

void add_read_entry(char* line, int kind) {
    // The first '=' splits the line, so a label may hold more of them: "abc = Bob=2" gives the id
    // "abc" and the name "Bob=2". A line without '=' is an id with no label.
    char* eq = strchr(line, '=');
    char* name = const_cast<char*>("");
    if (eq) {
        *eq = 0;
        name = eq + 1;
        qui_trim_in_place(name);
    }
    qui_trim_in_place(line);
    size_t id_len = strlen(line);
    // An over-long id is dropped rather than cut, because a shortened id would be a different key.
    if (id_len == 0 || id_len > 39) return;
    // The bound is not tested here: read_file goes on only while g_count is below
    // QUI_MODERATION_MAX, and each line adds at most one entry.
    QuiModerationEntry& e = g_list[g_count++];
    memset(&e, 0, sizeof e);
    plat_copy_text(e.account_id, sizeof e.account_id, line);
    plat_copy_text(e.name, sizeof e.name, name);
    e.kind = kind;
}

void read_file(FILE* f) {
    std::string raw;
    int kind = QUI_MOD_NONE;
    while (g_count < QUI_MODERATION_MAX && read_line(f, &raw)) {
        char line[kLineMax + 1];
        plat_copy_text(line, sizeof line, raw.c_str());
        qui_trim_in_place(line);
        if (!line[0] || line[0] == '#' || line[0] == ';') continue;
        if (line[0] == '[') {
            // An unknown section sets the kind to none, so its lines are skipped, as are lines
            // before the first section.
            kind = strcmp(line, "[ignored]") == 0 ? QUI_MOD_IGNORED
                   : strcmp(line, "[blocked]") == 0 ? QUI_MOD_BLOCKED
                                                     : QUI_MOD_NONE;
            continue;
        }
        if (kind != QUI_MOD_NONE) add_read_entry(line, kind);
    }
}

// A name as the file keeps it: one line, no blanks at either end.
void label_clean(char* out, size_t size, const char* name) {
    plat_copy_text(out, size, name);
    // A line break inside a name would start a new line in the file. "Bob", LF, "[blocked]"
    // becomes "Bob [blocked]" and stays a label.
    for (char* p = out; *p; p++)
        if (*p == '\r' || *p == '\n') *p = ' ';
    qui_trim_in_place(out);
}

int index_of(const char* account_id) {
    // An empty id never matches, so signed-out players count as neither ignored nor blocked.
    if (!account_id || !account_id[0]) return -1;
    for (int i = 0; i < g_count; i++)
        if (strcmp(g_list[i].account_id, account_id) == 0) return i;
    return -1;
}

void section_write(std::string* out, const char* title, int kind) {
    bool any = false;
    for (int i = 0; i < g_count; i++) {
        const QuiModerationEntry& e = g_list[i];
        if (e.kind != kind) continue;
        // The heading is written with the first matching entry, so a section without entries
        // leaves nothing in the file.
        if (!any) *out += std::string("\n[") + title + "]\n";
        any = true;
        char name[sizeof e.name];
        label_clean(name, sizeof name, e.name);
        *out += std::string(e.account_id) + " = " + name + "\n";
    }
}

}  // namespace

void qui_trim_in_place(char* text) {
    if (!text) return;
    char* start = qui_trim(text);
    // The trimmed text lies inside the same buffer, so source and target may overlap and memmove
    // is needed. The extra byte is the NUL.
    if (start != text) memmove(text, start, strlen(start) + 1);
}

bool qui_moderation_id_storable(const char* id) {
    if (!id) return false;
    size_t n = strlen(id);
    if (n == 0 || n > 39) return false;
    // At the start of a line these mark a comment or a section, so read_file would not take the
    // line as an entry.
    if (id[0] == '#' || id[0] == ';' || id[0] == '[') return false;
    if (id[0] == ' ' || id[0] == '\t' || id[n - 1] == ' ' || id[n - 1] == '\t') return false;
    // In the file '=' would end the id early and a line break would split the entry; in the
    // blocked-id text ';' separates one id from the next.
    return strpbrk(id, "=;\r\n") == nullptr;
}

void qui_moderation_load(const char* base_folder) {
    // Starting from zero makes a second load replace the list instead of adding to it. The list
    // counts as loaded even when there is no file yet, so the first change can create it.
    g_count = 0;
    g_loaded = true;
    snprintf(g_path, sizeof g_path, "%s/moderation.ini", base_folder && base_folder[0] ? base_folder : ".");
    if (FILE* f = qui_file_open_text(g_path)) {
        read_file(f);
        fclose(f);
    }
}

int qui_moderation_save() {
    if (!g_loaded) return -1;
    std::string text = kHeader;
    section_write(&text, "ignored", QUI_MOD_IGNORED);
    section_write(&text, "blocked", QUI_MOD_BLOCKED);
    return qui_file_write_atomic(g_path, text.data(), text.size()) ? 0 : -1;
}

void qui_moderation_set(const char* account_id, const char* name, int kind) {
    if (!account_id || !account_id[0]) return;
    char id[40];
    plat_copy_text(id, sizeof id, account_id);
    // An id the file cannot read back the same would change or forge entries.
    if (!qui_moderation_id_storable(id)) return;
    int at = index_of(id);
    if (kind == QUI_MOD_IGNORED || kind == QUI_MOD_BLOCKED) {
        if (at < 0) {
            // A full list refuses new accounts only; one already listed can still change kind or
            // be removed.
            if (g_count >= QUI_MODERATION_MAX) return;
            at = g_count++;
            memset(&g_list[at], 0, sizeof g_list[at]);
            plat_copy_text(g_list[at].account_id, sizeof g_list[at].account_id, id);
        }
        char label[64];
        label_clean(label, sizeof label, name);
        // An empty name keeps the label already stored, so changing the kind does not lose it.
        if (label[0]) plat_copy_text(g_list[at].name, sizeof g_list[at].name, label);
        g_list[at].kind = kind;
    } else if (kind == QUI_MOD_NONE) {
        if (at < 0) return;
        // Fills the gap with the last entry: removing index 0 of three copies entry 2 there and
        // leaves a count of 2. Indices and pointers taken before the call may then mean another
        // account.
        g_list[at] = g_list[--g_count];
    } else {
        return;
    }
    // Reached only when an entry was set or removed; refused calls return earlier and leave the
    // file alone.
    qui_moderation_save();
}

// The pointer leads into g_list, so use it before the next set or load and do not keep it.
const QuiModerationEntry* qui_moderation_find(const char* account_id) {
    int at = index_of(account_id);
    return at < 0 ? nullptr : &g_list[at];
}

int qui_moderation_kind(const char* account_id) {
    const QuiModerationEntry* e = qui_moderation_find(account_id);
    return e ? e->kind : QUI_MOD_NONE;
}

bool qui_moderation_is_blocked(const char* account_id) { return qui_moderation_kind(account_id) == QUI_MOD_BLOCKED; }

bool qui_moderation_is_muted(const char* account_id) {
    int kind = qui_moderation_kind(account_id);
    return kind == QUI_MOD_IGNORED || kind == QUI_MOD_BLOCKED;
}

int qui_moderation_count() { return g_count; }

// A bad index leaves the outputs untouched. Any output may be null when the caller does not want
// it.
bool qui_moderation_entry(int index, char* id, size_t id_size, char* name, size_t name_size, int* kind) {
    if (index < 0 || index >= g_count) return false;
    if (id && id_size) plat_copy_text(id, id_size, g_list[index].account_id);
    if (name && name_size) plat_copy_text(name, name_size, g_list[index].name);
    if (kind) *kind = g_list[index].kind;
    return true;
}

// Returns the length the full text needs without its NUL, even when it did not fit. With ids "ab"
// and "cd" and a size of 4, out holds "ab" and the result is 5.
size_t qui_moderation_blocked_ids(char* out, size_t size) {
    if (out && size) out[0] = 0;
    size_t need = 0, written = 0;
    bool full = !out || size == 0;
    for (int i = 0; i < g_count; i++) {
        if (g_list[i].kind != QUI_MOD_BLOCKED) continue;
        const char* id = g_list[i].account_id;
        const size_t sep = need ? 1 : 0, len = strlen(id);
        need += sep + len;
        if (full) continue;
        // Ids go in whole or not at all. After the first that does not fit, later ones are only
        // counted, even if they are shorter.
        if (written + sep + len + 1 > size) {
            full = true;
            continue;
        }
        if (sep) out[written++] = ';';
        // The copy includes the NUL, so out is a finished string after each id; the next separator
        // overwrites that NUL.
        memcpy(out + written, id, len + 1);
        written += len;
    }
    return need;
}

void qui_blocks_sync(QuiModel* m) {
    const VintrelNetplayOps* ops = m ? m->desc.netplay : nullptr;
    if (!ops || !m->desc.lobby || !ops->set_blocks) return;
    char text[QUI_BLOCKS_TEXT];
    qui_moderation_blocked_ids(text, sizeof text);
    if (!ops->is_connected || !ops->is_connected(ops->user)) {
        // Forgetting the send makes the next connection receive the list again, even when it has
        // not changed.
        g_sent = false;
        return;
    }
    // Repeated calls cost no traffic while the text stays the same. The first call on a connection
    // sends even an empty text, and an unblock shows up as a changed text.
    if (g_sent && strcmp(text, g_sent_text) == 0) return;
    memcpy(g_sent_text, text, sizeof text);
    g_sent = true;
    ops->set_blocks(ops->user, text);
}
