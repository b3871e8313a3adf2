// The shared line splitter of hand-edited settings text.
#include "platform/text_lines.h"
#include <cstring>

// Splits settings text into lines that keep their own line ends, and checks that its bytes are
// usable UTF-8. The splitter asks plat_text_line_end for the first line end before its loop,
// because that one result decides how each lone CR is read. plat_text_unusable steps through the
// text with plat_utf8_width and stops at the first zero width. No state is kept between calls.
size_t plat_text_mark_length(const std::string& text) { return text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0; }

std::string plat_text_line_end(const std::string& text) {
    size_t i = text.find_first_of("\r\n");
    if (i == std::string::npos) return "\n";
    if (text[i] == '\n') return "\n";
    return i + 1 < text.size() && text[i + 1] == '\n' ? "\r\n" : "\r";
}

std::vector<PlatTextLine> plat_text_lines(const std::string& text) {
    // "a\r\nb\rc" gives "a" and "b\rc", while "a\nb\rc" gives "a", "b" and "c".
    const bool crlf_file = plat_text_line_end(text) == "\r\n";
    std::vector<PlatTextLine> lines;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); i++) {
        if (text[i] != '\n' && text[i] != '\r') continue;
        const bool pair = text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n';
        if (text[i] == '\r' && !pair && crlf_file) continue;  // a CR inside a line
        const size_t width = pair ? 2 : 1;
        lines.push_back({text.substr(start, i - start), text.substr(i, width)});
        i += width - 1;
        start = i + 1;
    }
    if (start < text.size()) lines.push_back({text.substr(start), ""});
    return lines;
}

size_t plat_utf8_width(const char* text, size_t left) {
    const unsigned char* p = (const unsigned char*)text;
    if (left == 0) return 0;
    if (p[0] < 0x80) return 1;
    size_t width = p[0] >= 0xC2 && p[0] <= 0xDF ? 2 : p[0] >= 0xE0 && p[0] <= 0xEF ? 3 : p[0] >= 0xF0 && p[0] <= 0xF4 ? 4 : 0;
    if (width == 0 || width > left) return 0;
    for (size_t i = 1; i < width; i++)
        if ((p[i] & 0xC0) != 0x80) return 0;
    // E0 followed by less than A0 is overlong; ED followed by A0 or more is a surrogate.
    if (width == 3 && ((p[0] == 0xE0 && p[1] < 0xA0) || (p[0] == 0xED && p[1] >= 0xA0))) return 0;
    if (width == 4 && ((p[0] == 0xF0 && p[1] < 0x90) || (p[0] == 0xF4 && p[1] >= 0x90))) return 0;
    return width;
}

bool plat_text_unusable(const std::string& text) {
    // Needs its own test, since plat_utf8_width accepts a zero byte as a one-byte character.
    if (memchr(text.data(), 0, text.size())) return true;
    for (size_t i = 0; i < text.size();) {
        size_t width = plat_utf8_width(text.data() + i, text.size() - i);
        if (width == 0) return true;
        i += width;
    }
    return false;
}
