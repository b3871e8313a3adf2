// The chat word filter and its folding, the JSON text escaper and the "chat_report" message.
#include "online/chat_filter.h"
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// One entry per line; a leading '~' lets the entry match inside longer words.
static const char kWordList[] =
#include "chat_words.inc"
    ;

constexpr int QNET_CHAT_MAX_ENTRIES = 1024;
// Counted in code points after folding; build() drops what goes beyond.
constexpr int QNET_CHAT_ENTRY_LEN = 32;
constexpr int QNET_CHAT_MAX_TEXT = 1024;

// cp holds folded code points, of which the first count are in use. anywhere switches off the
// word-edge tests in match_at.
struct ChatEntry {
    int32_t cp[QNET_CHAT_ENTRY_LEN];
    int32_t count;
    int32_t anywhere;
};

static bool g_built;
static bool g_off;
static ChatEntry g_entries[QNET_CHAT_MAX_ENTRIES];
static int g_entry_count;
// Entries sorted by first code point, so each position tries only its own.
static int32_t g_first[QNET_CHAT_MAX_ENTRIES];
// g_raw and g_fold are parallel: the same index is the same character as typed and as folded. They
// are shared scratch space without a lock, so two filter calls must not overlap.
static int32_t g_raw[QNET_CHAT_MAX_TEXT];
static int32_t g_fold[QNET_CHAT_MAX_TEXT];

static int32_t fold_latin1(int32_t c) {
    static const char map[] = "aaaaaaaceeeeiiiidnooooo\0ouuuuyts"; // U+00C0..U+00DF
    if (c == 0xD7 || c == 0xF7) return c;
    // Upper and lower case lie 32 apart, so the mask gives both the same slot: 0xC9 and 0xE9 both
    // reach index 9, an 'e'. 0xFF would share the slot of 0xDF, hence its own test below.
    int i = (c - 0xC0) & 0x1F;
    if (c == 0xFF) return 'y';
    return map[i] ? map[i] : c;
}

static int32_t fold_latin_ext_a(int32_t c) {
    struct Range {
        int32_t last;
        char base;
    };
    // Sorted by last, which is inclusive, and the first range that reaches c wins. 0x10C is past
    // 0x105 but within 0x10D, so it gives 'c'. A new range must keep this order.
    static const Range ranges[] = {{0x105, 'a'}, {0x10D, 'c'}, {0x111, 'd'}, {0x11B, 'e'}, {0x123, 'g'},
                                   {0x127, 'h'}, {0x131, 'i'}, {0x135, 'j'}, {0x138, 'k'}, {0x142, 'l'},
                                   {0x14B, 'n'}, {0x153, 'o'}, {0x159, 'r'}, {0x161, 's'}, {0x167, 't'},
                                   {0x173, 'u'}, {0x175, 'w'}, {0x178, 'y'}, {0x17E, 'z'}, {0x17F, 's'}};
    for (const Range& r : ranges)
        if (c <= r.last) return r.base;
    return c;
}

// Maps one code point to exactly one, which keeps g_raw and g_fold in step. List entries and chat
// text both pass through it, so a changed mapping applies to both sides.
int32_t qnet_chat_fold_char(int32_t c) {
    switch (c) {
    case '!': case '1': return 'i';
    case '$': case '5': return 's';
    case '+': case '7': return 't';
    case '0': return 'o';
    case '3': case 0x20AC: return 'e';
    case '4': case '@': return 'a';
    case '|': return 'l';
    case 0x386: return 0x3B1;
    case 0x388: case 0x3AD: return 0x3B5;
    case 0x389: case 0x3AE: return 0x3B7;
    case 0x38A: case 0x3AF: return 0x3B9;
    case 0x38C: case 0x3CC: return 0x3BF;
    case 0x38E: case 0x3CD: return 0x3C5;
    case 0x38F: case 0x3CE: return 0x3C9;
    case 0x3AC: return 0x3B1;
    case 0x3C2: return 0x3C3;
    case 0x401: case 0x451: return 0x435;
    case 0x404: return 0x454;
    case 0x406: return 0x456;
    case 0x407: return 0x457;
    case 0x490: return 0x491;
    default: break;
    }
    if (c >= 'A' && c <= 'Z') return c + 32;
    if (c >= 0x391 && c <= 0x3A9) return c + 32;
    if (c >= 0x410 && c <= 0x42F) return c + 32;
    if (c >= 0xC0 && c <= 0xFF) return fold_latin1(c);
    if (c >= 0x100 && c <= 0x17F) return fold_latin_ext_a(c);
    // Full-width forms are moved to ASCII and folded again: 0xFF21 becomes 0x41 and then 'a'. The
    // result is at most 0x7E, so this recurses only once.
    if (c >= 0xFF01 && c <= 0xFF5E) return qnet_chat_fold_char(c - 0xFEE0);
    return c;
}

// Within ASCII this is everything but a to z, so the answer depends on which array c comes from: a
// raw '1' is a boundary, but folded to 'i' it is not.
static bool is_boundary(int32_t c) {
    return (c >= 0 && c <= 96) || (c >= 123 && c <= 127) || c == 0xA0 || c == 0xA1 || c == 0xB7 || c == 0xBF ||
           (c >= 0x2000 && c <= 0x206F) || (c >= 0x3000 && c <= 0x303F) || (c >= 0xFF00 && c <= 0xFF0F);
}

static bool is_letter(int32_t c) { return (c >= 'a' && c <= 'z') || (c > 127 && !is_boundary(c)); }

// Characters that may stand between the letters of a long entry, as in a word spelled out with
// dots.
static bool is_separator(int32_t c) {
    return c == ' ' || c == '\'' || c == '*' || c == ',' || c == '-' || c == '.' || c == '_' || c == 0x2019 ||
           c == 0xA0;
}

// Decodes one UTF-8 code point at p (strict); its length, or 0 when invalid.
static int decode(const unsigned char* p, size_t avail, int32_t* out) {
    if (avail == 0) return 0;
    unsigned char b = p[0];
    if (b < 0x80) {
        *out = b;
        return 1;
    }
    int len = b >= 0xF0 && b <= 0xF4 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 && b < 0xE0 ? 2 : 0;
    // The line above gives 3 for bytes from 0xF5 up, which no valid sequence starts with; this
    // resets them.
    if (b >= 0xF5) len = 0;
    if (len == 0 || static_cast<size_t>(len) > avail) return 0;
    // The mask keeps the payload bits of the first byte. E2 82 AC starts as 2, becomes 0x82 and
    // then 0x20AC.
    int32_t cp = b & (0x7F >> len);
    for (int i = 1; i < len; ++i) {
        if ((p[i] & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    // Refuses overlong forms, surrogates and values above 0x10FFFF, so each character has a single
    // accepted spelling.
    if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    *out = cp;
    return len;
}

// Expects a code point that decode() accepts, writes 1 to 4 bytes and adds no end mark.
static int encode(int32_t cp, char* out) {
    if (cp < 0x80) {
        out[0] = static_cast<char>(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = static_cast<char>(0xC0 | (cp >> 6));
        out[1] = static_cast<char>(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (cp >> 12));
        out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (cp >> 18));
    out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (cp & 0x3F));
    return 4;
}

static void build(const char* list) {
    g_built = true;
    const char* env = getenv("QNET_CHAT_FILTER");
    // strchr also finds the end mark, so the test of env[0] keeps an empty variable from switching
    // the filter off. The variable is read only when a list is built.
    g_off = env && strchr("0fFnN", env[0]) && env[0];
    g_entry_count = 0;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(list);
    while (*p && g_entry_count < QNET_CHAT_MAX_ENTRIES) {
        ChatEntry* e = &g_entries[g_entry_count];
        memset(e, 0, sizeof(*e));
        if (*p == '~') {
            e->anywhere = 1;
            ++p;
        }
        while (*p && *p != '\n') {
            int32_t cp;
            // strnlen stops at the end of the list, so a sequence cut off there is not read past
            // it. An invalid byte is skipped alone.
            int n = decode(p, strnlen(reinterpret_cast<const char*>(p), 4), &cp);
            if (n == 0) {
                ++p;
                continue;
            }
            p += n;
            if (cp == '\r' || cp == ' ') continue;
            if (e->count < QNET_CHAT_ENTRY_LEN) e->cp[e->count++] = qnet_chat_fold_char(cp);
        }
        if (*p == '\n') ++p;
        // The slot is taken only if it got characters; a blank line or a lone '~' leaves it to the
        // next entry.
        if (e->count > 0) ++g_entry_count;
    }
    // The filter finds its candidates by binary search over g_first, which needs this order.
    std::stable_sort(g_entries, g_entries + g_entry_count,
                     [](const ChatEntry& a, const ChatEntry& b) { return a.cp[0] < b.cp[0]; });
    for (int i = 0; i < g_entry_count; ++i) g_first[i] = g_entries[i].cp[0];
}

// Replaces the current list and marks it as built, so the built-in one is not loaded later. Null
// or an empty text leaves no entries, and the filter then changes nothing.
void qnet_chat_filter_use_list(const char* list) { build(list ? list : ""); }

// End of the entry's match at j in the folded text, or -1.
static int match_at(const ChatEntry* e, int j, int n) {
    if (!e->anywhere && j > 0 && is_letter(g_raw[j - 1])) return -1;
    // Entries of four or more code points also match with separators or repeated letters in
    // between; shorter ones must match exactly.
    bool long_entry = e->count > 3;
    int pos = j;
    for (int k = 0; k < e->count; ++k) {
        if (k > 0 && long_entry)
            while (pos < n && is_separator(g_fold[pos])) ++pos;
        if (pos >= n || g_fold[pos] != e->cp[k]) return -1;
        ++pos;
        // Repeats are swallowed only if the entry's next letter differs, or a double letter would
        // lose its second half. For entry "abba" and text "a-bbbaa": the dash is skipped, the
        // first b takes one, the second b takes the other two, the last a takes both, and the
        // match ends at 7.
        if (long_entry && (k + 1 >= e->count || e->cp[k + 1] != e->cp[k]))
            while (pos < n && g_fold[pos] == e->cp[k]) ++pos;
    }
    // The end is tested on the raw text, after the swallowed repeats, so pos is the first
    // character outside the match.
    if (e->anywhere || pos == n || is_boundary(g_raw[pos])) return pos;
    return -1;
}

// Masks matches in place and returns how many there were. With 0 the text is untouched, which is
// also the result for invalid UTF-8 or more than QNET_CHAT_MAX_TEXT code points.
int qnet_chat_filter(char* text, size_t capacity) {
    if (!g_built) build(kWordList);
    if (!text || capacity == 0 || g_off || g_entry_count == 0 || !text[0]) return 0;
    size_t len = strnlen(text, capacity);
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    int n = 0;
    for (size_t at = 0; at < len;) {
        if (n >= QNET_CHAT_MAX_TEXT) return 0;
        int32_t cp;
        int used = decode(p + at, len - at, &cp);
        if (used == 0) return 0;
        g_raw[n] = cp;
        g_fold[n] = qnet_chat_fold_char(cp);
        ++n;
        at += static_cast<size_t>(used);
    }
    int matches = 0;
    for (int j = 0; j < n;) {
        // Tested on the folded text, so a word may begin with a digit or sign that folds to a
        // letter, such as '$'.
        if (is_boundary(g_fold[j])) {
            ++j;
            continue;
        }
        int best = -1;
        const int32_t* lo = std::lower_bound(g_first, g_first + g_entry_count, g_fold[j]);
        for (int i = static_cast<int>(lo - g_first); i < g_entry_count && g_first[i] == g_fold[j]; ++i) {
            int end = match_at(&g_entries[i], j, n);
            // The entry that reaches furthest wins, whatever its place in the list.
            if (end > best) best = end;
        }
        if (best < 0) {
            ++j;
            continue;
        }
        // One star per code point, including skipped separators and repeats. The stars go into
        // g_raw, where they are not letters, so another match may start right behind this one.
        for (int k = j; k < best; ++k) g_raw[k] = '*';
        ++matches;
        j = best;
    }
    if (matches == 0) return 0;
    size_t o = 0;
    for (int k = 0; k < n; ++k) {
        char buf[4];
        int w = encode(g_raw[k], buf);
        // A star is one byte, so masking does not lengthen the text; if room runs out, the cut
        // falls between whole characters.
        if (o + static_cast<size_t>(w) + 1 > capacity) break;
        memcpy(text + o, buf, static_cast<size_t>(w));
        o += static_cast<size_t>(w);
    }
    text[o] = 0;
    return matches;
}

// Leaves src as it is and works on the copy, which is cut to capacity; a null src becomes an empty
// text.
int qnet_chat_filter_copy(const char* src, char* dst, size_t capacity) {
    if (!dst || capacity == 0) return 0;
    snprintf(dst, capacity, "%s", src ? src : "");
    return qnet_chat_filter(dst, capacity);
}

// Adds no quotes around the text; the caller supplies them. Returns the length written without the
// end mark, and bytes from 0x80 up pass unchanged.
size_t qnet_json_escape_text(const char* text, char* out, size_t capacity) {
    if (!out || capacity == 0) return 0;
    size_t o = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text ? text : ""); *p; ++p) {
        char esc[8];
        int w;
        unsigned char c = *p;
        if (c == '"' || c == '\\') w = snprintf(esc, sizeof(esc), "\\%c", c);
        else if (c == '\n') w = snprintf(esc, sizeof(esc), "\\n");
        else if (c == '\r') w = snprintf(esc, sizeof(esc), "\\r");
        else if (c == '\t') w = snprintf(esc, sizeof(esc), "\\t");
        else if (c < 0x20) w = snprintf(esc, sizeof(esc), "\\u%04x", c);
        else {
            esc[0] = static_cast<char>(c);
            w = 1;
        }
        // An escape is written whole or not at all, so a cut cannot leave a lone backslash.
        if (o + static_cast<size_t>(w) + 1 > capacity) break;
        memcpy(out + o, esc, static_cast<size_t>(w));
        o += static_cast<size_t>(w);
    }
    out[o] = 0;
    return o;
}

static bool put(char* out, size_t capacity, size_t* at, const char* fmt, ...) __attribute__((format(printf, 4, 5)));
static bool put(char* out, size_t capacity, size_t* at, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(out + *at, capacity - *at, fmt, ap);
    va_end(ap);
    // vsnprintf returns the length it wanted, so a piece that did not fit is caught here. *at then
    // stays put, although out may already hold part of the piece.
    if (n < 0 || static_cast<size_t>(n) >= capacity - *at) return false;
    *at += static_cast<size_t>(n);
    return true;
}

// Returns the length of the message, or 0 when there is none. Go by that value, not by out, which
// can hold an unfinished message after a failure.
size_t qnet_chat_report_json(char* out, size_t capacity, const char* const* mids, int count, const char* reason,
                             const char* note, const QnetChatReportContext* ctx) {
    if (!out || capacity < 64 || !mids || count < 1) return 0;
    out[0] = 0;
    char esc[1024];
    size_t at = 0;
    if (!put(out, capacity, &at, "{\"op\":\"chat_report\",\"v\":1,")) return 0;
    qnet_json_escape_text(reason && *reason ? reason : "other", esc, sizeof(esc));
    if (!put(out, capacity, &at, "\"reason\":\"%s\",", esc)) return 0;
    std::string cut(note ? note : "");
    // Cut in bytes before escaping: even if each of the 500 needs a backslash, 1000 bytes still
    // fit in esc.
    if (cut.size() > 500) cut.resize(500);
    qnet_json_escape_text(cut.c_str(), esc, sizeof(esc));
    if (!put(out, capacity, &at, "\"note\":\"%s\",", esc)) return 0;
    // keys and vals are paired by index. Without ctx, or for a null member, the key is still sent
    // with an empty text.
    const char* keys[6] = {"game", "game_version", "platform", "server", "lobby", "scope"};
    const char* vals[6] = {};
    if (ctx) {
        vals[0] = ctx->game;
        vals[1] = ctx->game_version;
        vals[2] = ctx->platform;
        vals[3] = ctx->server;
        vals[4] = ctx->lobby;
        vals[5] = ctx->scope;
    }
    for (int i = 0; i < 6; ++i) {
        qnet_json_escape_text(vals[i] ? vals[i] : "", esc, sizeof(esc));
        if (!put(out, capacity, &at, "\"%s\":\"%s\",", keys[i], esc)) return 0;
    }
    if (!put(out, capacity, &at, "\"mids\":[")) return 0;
    int written = 0;
    // Only the first 16 slots are looked at, and empty ones among them use up their place.
    for (int i = 0; i < count && i < 16; ++i) {
        if (!mids[i] || !mids[i][0]) continue;
        // Each id gets at most 95 bytes after escaping.
        qnet_json_escape_text(mids[i], esc, 96);
        // The comma depends on written, not on i, because leading slots may have been skipped.
        if (!put(out, capacity, &at, "%s\"%s\"", written ? "," : "", esc)) return 0;
        ++written;
    }
    // A report that names no message is not sent out: out is emptied and 0 returned.
    if (written == 0 || !put(out, capacity, &at, "]}")) {
        out[0] = 0;
        return 0;
    }
    return at;
}
