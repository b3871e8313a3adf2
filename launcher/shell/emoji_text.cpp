// Emoji sequence rules over UTF-8 text.
#include "launcher/shell/emoji_text.h"

// Finds emoji in UTF-8 text in three layers: the decoder reads one code point, qui_emoji_seq_len
// measures one emoji with whatever modifies it, and qui_emoji_run_find joins such sequences across
// U+200D. Lengths and offsets are in bytes throughout. A malformed sequence decodes as one byte,
// so scanning loops over non-empty input always move forward and end. No state is kept between
// calls.
int qui_utf8_decode(const char* bytes, size_t remaining, uint32_t* cp) {
    if (remaining == 0 || !bytes) return 0;
    const unsigned char* s = (const unsigned char*)bytes;
    unsigned char lead = s[0];
    int len;
    uint32_t value;
    if (lead < 0x80) {
        *cp = lead;
        return 1;
    } else if ((lead & 0xE0) == 0xC0) {
        len = 2;
        value = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        len = 3;
        value = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        len = 4;
        value = lead & 0x07;
    } else {
        *cp = 0xFFFD;
        return 1;
    }
    if ((size_t)len > remaining) {
        *cp = 0xFFFD;
        return 1;
    }
    for (int i = 1; i < len; i++) {
        if ((s[i] & 0xC0) != 0x80) {
            *cp = 0xFFFD;
            return 1;
        }
        value = (value << 6) | (s[i] & 0x3F);
    }
    *cp = value;
    return len;
}

// Writes no terminator; the caller uses the returned count. U+E000 becomes EE 80 80. The value is
// expected to be at most U+10FFFF.
int qui_utf8_encode(uint32_t cp, char out[4]) {
    if (cp < 0x80) {
        out[0] = (char)cp;
        return 1;
    }
    if (cp < 0x800) {
        out[0] = (char)(0xC0 | (cp >> 6));
        out[1] = (char)(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        out[0] = (char)(0xE0 | (cp >> 12));
        out[1] = (char)(0x80 | ((cp >> 6) & 0x3F));
        out[2] = (char)(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = (char)(0xF0 | (cp >> 18));
    out[1] = (char)(0x80 | ((cp >> 12) & 0x3F));
    out[2] = (char)(0x80 | ((cp >> 6) & 0x3F));
    out[3] = (char)(0x80 | (cp & 0x3F));
    return 4;
}

namespace {

// Both ends belong to the range.
struct Range {
    uint32_t lo, hi;
};

// These count as emoji without a following U+FE0F. Regional indicators are absent because
// qui_emoji_seq_len pairs them itself.
const Range kEmojiDefault[] = {
    {0x231A, 0x231B},   {0x23E9, 0x23EC},   {0x23F0, 0x23F0},   {0x23F3, 0x23F3},   {0x25FD, 0x25FE},
    {0x2614, 0x2615},   {0x2648, 0x2653},   {0x267F, 0x267F},   {0x2693, 0x2693},   {0x26A1, 0x26A1},
    {0x26AA, 0x26AB},   {0x26BD, 0x26BE},   {0x26C4, 0x26C5},   {0x26CE, 0x26CE},   {0x26D4, 0x26D4},
    {0x26EA, 0x26EA},   {0x26F2, 0x26F3},   {0x26F5, 0x26F5},   {0x26FA, 0x26FA},   {0x26FD, 0x26FD},
    {0x2705, 0x2705},   {0x270A, 0x270B},   {0x2728, 0x2728},   {0x274C, 0x274C},   {0x274E, 0x274E},
    {0x2753, 0x2755},   {0x2757, 0x2757},   {0x2795, 0x2797},   {0x27B0, 0x27B0},   {0x27BF, 0x27BF},
    {0x2B1B, 0x2B1C},   {0x2B50, 0x2B50},   {0x2B55, 0x2B55},   {0x1F004, 0x1F004}, {0x1F0CF, 0x1F0CF},
    {0x1F18E, 0x1F18E}, {0x1F191, 0x1F19A}, {0x1F201, 0x1F201}, {0x1F21A, 0x1F21A}, {0x1F22F, 0x1F22F},
    {0x1F232, 0x1F236}, {0x1F238, 0x1F23A}, {0x1F250, 0x1F251}, {0x1F300, 0x1F64F}, {0x1F680, 0x1F6FF},
    {0x1F7E0, 0x1F7EB}, {0x1F900, 0x1F9FF}, {0x1FA70, 0x1FAFF},
};

// Overlaps the table above in places, such as U+26CE and U+26EA. qui_emoji_seq_len asks the other
// table first, so those need no U+FE0F.
const Range kTextDefault[] = {
    {0x00A9, 0x00A9},   {0x00AE, 0x00AE},   {0x203C, 0x203C},   {0x2049, 0x2049}, {0x2122, 0x2122},
    {0x2139, 0x2139},   {0x2194, 0x2199},   {0x21A9, 0x21AA},   {0x2328, 0x2328}, {0x23CF, 0x23CF},
    {0x23ED, 0x23EF},   {0x23F1, 0x23F2},   {0x23F8, 0x23FA},   {0x24C2, 0x24C2}, {0x25AA, 0x25AB},
    {0x25B6, 0x25B6},   {0x25C0, 0x25C0},   {0x25FB, 0x25FC},   {0x2600, 0x2604}, {0x260E, 0x260E},
    {0x2611, 0x2611},   {0x2618, 0x2618},   {0x261D, 0x261D},   {0x2620, 0x2620}, {0x2622, 0x2623},
    {0x2626, 0x2626},   {0x262A, 0x262A},   {0x262E, 0x262F},   {0x2638, 0x263A}, {0x2640, 0x2640},
    {0x2642, 0x2642},   {0x265F, 0x2660},   {0x2663, 0x2663},   {0x2665, 0x2666}, {0x2668, 0x2668},
    {0x267B, 0x267B},   {0x267E, 0x267E},   {0x2692, 0x2697},   {0x2699, 0x2699}, {0x269B, 0x269C},
    {0x26A0, 0x26A7},   {0x26B0, 0x26B1},   {0x26C8, 0x26CF},   {0x26D1, 0x26D1}, {0x26D3, 0x26D3},
    {0x26E9, 0x26F1},   {0x26F4, 0x26F4},   {0x26F7, 0x26F9},   {0x2702, 0x2704}, {0x2708, 0x2709},
    {0x270C, 0x270D},   {0x270F, 0x270F},   {0x2712, 0x2712},   {0x2714, 0x2714}, {0x2716, 0x2716},
    {0x271D, 0x271D},   {0x2721, 0x2721},   {0x2733, 0x2734},   {0x2744, 0x2744}, {0x2747, 0x2747},
    {0x2763, 0x2764},   {0x27A1, 0x27A1},   {0x2934, 0x2935},   {0x2B05, 0x2B07}, {0x3030, 0x3030},
    {0x303D, 0x303D},   {0x3297, 0x3297},   {0x3299, 0x3299},   {0x1F170, 0x1F171}, {0x1F17E, 0x1F17F},
    {0x1F202, 0x1F202}, {0x1F237, 0x1F237},
};

// Scans the whole table, so ranges may be added in any order.
template <size_t N>
bool in_ranges(const Range (&table)[N], uint32_t cp) {
    for (const Range& r : table)
        if (cp >= r.lo && cp <= r.hi) return true;
    return false;
}

// The five skin tones. They also lie inside the default emoji ranges, so one standing alone is a
// sequence of its own.
bool is_modifier(uint32_t cp) { return cp >= 0x1F3FB && cp <= 0x1F3FF; }
// The 26 letters that form flags in pairs.
bool is_regional(uint32_t cp) { return cp >= 0x1F1E6 && cp <= 0x1F1FF; }

// Code point at offset pos, or 0 past the end; *len gets its byte count.
uint32_t peek(const char* s, size_t n, size_t pos, int* len) {
    uint32_t cp = 0;
    *len = pos < n ? qui_utf8_decode(s + pos, n - pos, &cp) : 0;
    // A zero byte in the text also gives 0, so callers look at the length to tell it from the end.
    return *len ? cp : 0;
}

}  // namespace

bool qui_emoji_is_default(uint32_t cp) { return in_ranges(kEmojiDefault, cp); }
bool qui_emoji_is_text_default(uint32_t cp) { return in_ranges(kTextDefault, cp); }

// pos marks the end of what is accepted so far, while next and l2 hold the code point after it.
// Each optional part either moves pos forward or leaves it, so a broken ending falls back to the
// last valid length.
size_t qui_emoji_seq_len(const char* s, size_t n) {
    int len = 0;
    uint32_t c = peek(s, n, 0, &len);
    if (!len) return 0;
    size_t pos = (size_t)len;
    int l2 = 0;
    uint32_t next = peek(s, n, pos, &l2);
    // Keycap: digit, '#' or '*', optional VS16, then U+20E3.
    if (c == '#' || c == '*' || (c >= '0' && c <= '9')) {
        if (l2 && next == 0xFE0F) {
            pos += (size_t)l2;
            next = peek(s, n, pos, &l2);
        }
        // A bare digit is ordinary text and gives 0. "1" with U+FE0F and U+20E3 is 1 + 3 + 3 = 7
        // bytes.
        return (l2 && next == 0x20E3) ? pos + (size_t)l2 : 0;
    }
    // A pair takes 8 bytes, the length qui_emoji_render tests for flags. A lone indicator still
    // counts, with 4, so in a row of three the last one stands by itself.
    if (is_regional(c)) return (l2 && is_regional(next)) ? pos + (size_t)l2 : pos;
    if (!qui_emoji_is_default(c) && !is_modifier(c)) {
        // Here U+FE0F is required: U+2764 alone gives 0, with the selector 3 + 3 = 6 bytes.
        if (!qui_emoji_is_text_default(c) || !l2 || next != 0xFE0F) return 0;
        pos += (size_t)l2;
        next = peek(s, n, pos, &l2);
        if (l2 && is_modifier(next)) pos += (size_t)l2;
        return pos;
    }
    // Not needed for these characters, but taken in so the selector is not left behind as stray
    // text.
    if (l2 && next == 0xFE0F) {
        pos += (size_t)l2;
        next = peek(s, n, pos, &l2);
    }
    // A modifier that starts the sequence does not take a second one; the next begins a new
    // sequence.
    if (!is_modifier(c) && l2 && is_modifier(next)) {
        pos += (size_t)l2;
        next = peek(s, n, pos, &l2);
    }
    // Tag sequence: kept only when it ends with the cancel tag.
    size_t tags = pos;
    // Tags advance their own offset, so a sequence without its cancel tag falls back to pos and
    // the base emoji survives. A base of 4 bytes with five tags and the cancel tag gives 4 + 20 +
    // 4 = 28.
    while (l2 && next >= 0xE0020 && next <= 0xE007E) {
        tags += (size_t)l2;
        next = peek(s, n, tags, &l2);
    }
    if (tags > pos && l2 && next == 0xE007F) return tags + (size_t)l2;
    return pos;
}

// When nothing is found the two outputs are not written, so read them after a true result only.
bool qui_emoji_run_find(const char* s, size_t n, size_t start, size_t* run_start, size_t* run_length) {
    if (!s) return false;
    size_t pos = start;
    while (pos < n) {
        size_t seq = qui_emoji_seq_len(s + pos, n - pos);
        if (!seq) {
            uint32_t cp;
            // Skips a whole character, so the search does not start inside a multi-byte one.
            pos += (size_t)qui_utf8_decode(s + pos, n - pos, &cp);
            continue;
        }
        size_t end = pos + seq;
        for (;;) {
            int zl = 0;
            if (peek(s, n, end, &zl) != 0x200D || !zl) break;
            size_t more = qui_emoji_seq_len(s + end + zl, n - end - (size_t)zl);
            // A joiner with no emoji after it stays outside the run. Two four-byte emoji joined
            // give 4 + 3 + 4 = 11 bytes.
            if (!more) break;
            end += (size_t)zl + more;
        }
        *run_start = pos;
        *run_length = end - pos;
        return true;
    }
    return false;
}
