// ROM database converter: a small reader for the cartridge XML (elements,
// attributes, comments, declarations) and the rules that make a row.
#include "tools/romdb_xml.h"
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

struct Attr {
    std::string name, value;
};

// One tag of the document: <name ...>, </name> or <name .../>.
struct Tag {
    std::string name;
    std::vector<Attr> attrs;
    bool closing = false, self_closing = false;
    int line = 0;
    // The pointer leads into this tag's attribute and is lost when next() resets the tag, so
    // callers copy what they keep. If an attribute is repeated the first one counts; nullptr means
    // absent, an empty string present but empty.
    const char* get(const char* key) const {
        for (const Attr& a : attrs)
            if (a.name == key) return a.value.c_str();
        return nullptr;
    }
};

// A cursor over the document, held by reference, so the text must outlive the reader. line has to
// stay the line of pos, which is why moves that may cross a newline go through advance().
struct Reader {
    const std::string& text;
    size_t pos = 0;
    int line = 1;
    std::string error;

    explicit Reader(const std::string& t) : text(t) {}

    // Returns false so that callers can write "return fail(...)". The line named is the cursor's,
    // which may lie below the tag's first line, and a message longer than 199 characters is cut.
    bool fail(const char* fmt, ...) {
        char buf[200];
        va_list ap;
        va_start(ap, fmt);
        vsnprintf(buf, sizeof buf, fmt, ap);
        va_end(ap);
        error = "line " + std::to_string(line) + ": " + buf;
        return false;
    }
    void advance(size_t n) {
        for (size_t i = 0; i < n && pos < text.size(); i++)
            if (text[pos++] == '\n') line++;
    }
    // Without an end the cursor stays where it is, so the error names the line on which the
    // comment or declaration starts.
    bool skip_past(const char* end) {
        size_t at = text.find(end, pos);
        if (at == std::string::npos) return false;
        advance(at + strlen(end) - pos);
        return true;
    }
    static bool name_char(char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
               c == ':' || c == '.';
    }
    void skip_blanks() {
        while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t' || text[pos] == '\r' || text[pos] == '\n'))
            advance(1);
    }
    // Moves pos without advance(), which keeps line right because a newline is not a name
    // character. An empty result means no name starts here, and next() treats that as a fault.
    std::string read_name() {
        size_t start = pos;
        while (pos < text.size() && name_char(text[pos])) pos++;
        return text.substr(start, pos - start);
    }
    // Works in one pass from left to right, so decoded text is not decoded again: "&amp;lt;" gives
    // "&lt;", not "<".
    static bool decode(const std::string& raw, std::string* out) {
        static const struct {
            const char* entity;
            char c;
        } entities[] = {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
        out->clear();
        for (size_t i = 0; i < raw.size();) {
            if (raw[i] != '&') {
                *out += raw[i++];
                continue;
            }
            bool known = false;
            for (const auto& e : entities)
                if (raw.compare(i, strlen(e.entity), e.entity) == 0) {
                    *out += e.c;
                    i += strlen(e.entity);
                    known = true;
                    break;
                }
            if (!known) {
                // A semicolon found after the '&' proves that raw[i + 1] exists, so the order of
                // these tests matters. "&#65;" becomes a single '?', while an unlisted name such
                // as "&nbsp;" fails.
                size_t semi = raw.find(';', i);
                if (semi == std::string::npos || raw[i + 1] != '#') return false;
                *out += '?';  // character references never matter to a row
                i = semi + 1;
            }
        }
        return true;
    }

    // Next tag, skipping text, comments, declarations and processing
    // instructions. False at the end (error empty) or on a fault.
    bool next(Tag* tag) {
        for (;;) {
            size_t lt = text.find('<', pos);
            if (lt == std::string::npos) {
                advance(text.size() - pos);
                return false;
            }
            advance(lt - pos);
            // Must be tested before the plain "<!" below: a comment may hold '>' characters, and
            // the declaration rule would end it at the first of them.
            if (text.compare(pos, 4, "<!--") == 0) {
                if (!skip_past("-->")) return fail("comment without an end");
                continue;
            }
            if (text.compare(pos, 2, "<?") == 0) {
                if (!skip_past("?>")) return fail("declaration without an end");
                continue;
            }
            if (text.compare(pos, 2, "<!") == 0) {
                if (!skip_past(">")) return fail("declaration without an end");
                continue;
            }
            break;
        }
        *tag = Tag();
        // Taken before the attributes are read, since those may run over several lines.
        tag->line = line;
        advance(1);
        if (pos < text.size() && text[pos] == '/') {
            tag->closing = true;
            advance(1);
        }
        tag->name = read_name();
        if (tag->name.empty()) return fail("a tag without a name");
        for (;;) {
            skip_blanks();
            if (pos >= text.size()) return fail("tag <%s> without an end", tag->name.c_str());
            char c = text[pos];
            if (c == '>') {
                advance(1);
                return true;
            }
            // A closing tag cannot be self-closing as well: in "</a/>" the slash falls through to
            // the error below.
            if (c == '/' && pos + 1 < text.size() && text[pos + 1] == '>' && !tag->closing) {
                tag->self_closing = true;
                advance(2);
                return true;
            }
            if (tag->closing) return fail("unexpected text in </%s>", tag->name.c_str());
            Attr a;
            a.name = read_name();
            if (a.name.empty()) return fail("bad attribute in <%s>", tag->name.c_str());
            skip_blanks();
            if (pos >= text.size() || text[pos] != '=') return fail("attribute %s without a value", a.name.c_str());
            advance(1);
            skip_blanks();
            if (pos >= text.size() || (text[pos] != '"' && text[pos] != '\''))
                return fail("attribute %s without quotes", a.name.c_str());
            // The value runs to the next quote of the same kind, so a double-quoted value may hold
            // single quotes, and a '>' inside it does not end the tag.
            char quote = text[pos];
            size_t end = text.find(quote, pos + 1);
            if (end == std::string::npos) return fail("attribute %s without its closing quote", a.name.c_str());
            std::string raw = text.substr(pos + 1, end - pos - 1);
            advance(end + 1 - pos);
            if (!decode(raw, &a.value)) return fail("bad entity in attribute %s", a.name.c_str());
            tag->attrs.push_back(a);
        }
    }
};

// What one <cartridge> says about its board.
struct Cartridge {
    int line = 0;
    uint32_t crc = 0;
    // Stays -1 until a <board> with a mapper attribute is read.
    int mapper = -1;
    std::string type;
    std::vector<std::string> chips;
    uint64_t prg = 0, chr = 0, ram = 0, nvram = 0;
    bool has_vram = false, has_wram = false;
    int pad_h = 0, pad_v = 0;
    int pin26 = -1, pin27 = -1;  // CHR chip enable pins: 1 active high, 0 active low
};

// A k or K suffix multiplies by 1024: "128k" gives 131072. Text after the number or suffix fails,
// and so does the null that Tag::get returns for an absent attribute.
bool parse_size(const char* text, uint64_t* out) {
    if (!text || !*text) return false;
    char* end;
    unsigned long long v = strtoull(text, &end, 10);
    if (end == text) return false;
    if (*end == 'k' || *end == 'K') {
        v *= 1024;
        end++;
    }
    if (*end || v > (1ull << 32)) return false;
    *out = v;
    return true;
}

bool parse_crc(const char* text, uint32_t* out) {
    // The length is checked here because strtoul would also take shorter text. The *end test then
    // refuses text whose number stops before the eighth character.
    if (!text || strlen(text) != 8) return false;
    char* end;
    unsigned long v = strtoul(text, &end, 16);
    if (*end) return false;
    *out = (uint32_t)v;
    return true;
}

int group_index(int mapper) {
    for (int g = 0; g < ROMDB_GROUP_COUNT; g++)
        if (romdb_groups[g].mapper == mapper) return g;
    return -1;
}

// The word may be any part of the board type, but a chip must equal it: the type "NAMCOT-175"
// matches "175", a chip "NAMCOT-175" does not.
bool mentions(const Cartridge& c, const char* word) {
    if (c.type.find(word) != std::string::npos) return true;
    for (const std::string& chip : c.chips)
        if (chip == word) return true;
    return false;
}

// Submapper from the board's chips and wiring, where the data tells it.
uint8_t submapper_of(const Cartridge& c) {
    switch (c.mapper) {
    case 210:  // Namco 175 (work RAM) or 340 (mirroring control)
        if (mentions(c, "175")) return 1;
        if (mentions(c, "340")) return 2;
        return c.nvram ? 1 : 2;
    case 16:  // Bandai FCG-1/2, or LZ93D50 with a 24C02
        if (mentions(c, "24C02")) return 5;
        if (mentions(c, "FCG")) return 4;
        return 0;
    case 78:
        if (mentions(c, "HOLYDIVER")) return 3;
        if (mentions(c, "JF-16")) return 1;
        return 0;
    case 185:  // the CHR chip answers when latch bits 0 and 1 match its enable pins
        // Both levels must be known. The result then lies between 4 and 7: pin 26 active high (1)
        // with pin 27 active low (0) gives 4 + 1 + 0 = 5.
        if (c.pin26 < 0 || c.pin27 < 0) return 0;
        return (uint8_t)(4 + c.pin26 + 2 * c.pin27);
    default: return 0;
    }
}

RomDbEntry row_of(const Cartridge& c, int group) {
    RomDbEntry r;
    // The cases below that set nothing, such as 157, rely on these zeros for has_ram 0 and empty
    // sizes.
    memset(&r, 0, sizeof r);
    r.crc = c.crc;
    r.mapper = (uint16_t)c.mapper;
    r.alt_mapper = romdb_groups[group].alt_mapper;
    r.submapper = submapper_of(c);
    // A bridged "H" pad gives vertical mirroring, a "V" pad horizontal.
    r.mirroring = c.pad_h ? 2 : c.pad_v ? 1 : 0;
    r.four_screen = c.chr && c.has_vram ? 1 : 0;  // VRAM beside CHR ROM holds the extra nametables
    r.prg_size = (uint32_t)c.prg;
    r.chr_size = (uint32_t)c.chr;
    // RAM is known for a named board or one that lists its work RAM; the
    // serial EEPROMs of the Bandai boards are their battery RAM.
    switch (c.mapper) {
    case 159: r.has_ram = 1, r.prg_nvram = 128; break;
    case 157: break;
    // Reads r.submapper, so submapper_of must have run before this switch.
    case 16:
        if (r.submapper == 5) r.has_ram = 1, r.prg_nvram = 256;
        else if (r.submapper == 4) r.has_ram = 1;
        break;
    default:
        // A size above 65535 does not fit the 16-bit fields: 64k, or 65536, would be stored as 0.
        // Such a row keeps has_ram 0 instead. A named board without any <wram> gets has_ram 1 with
        // both sizes 0.
        if ((!c.type.empty() || c.has_wram) && c.ram <= 0xFFFF && c.nvram <= 0xFFFF) {
            r.has_ram = 1;
            r.prg_ram = (uint16_t)c.ram;
            r.prg_nvram = (uint16_t)c.nvram;
        }
    }
    return r;
}

}  // namespace

bool romdb_xml_convert(const std::string& xml, std::vector<RomDbEntry>* rows, RomDbConvertReport* report,
                       char* message, size_t capacity) {
    auto refuse = [&](const std::string& why) {
        snprintf(message, capacity, "%s", why.c_str());
        return false;
    };
    RomDbConvertReport rep;
    memset(&rep, 0, sizeof rep);
    Reader rd(xml);
    Tag tag;
    // Names of the elements still open, innermost last. A closing tag must match the last one, and
    // self-closing tags are not pushed.
    std::vector<std::string> open;
    bool in_cart = false, in_chr = false, saw_database = false;
    Cartridge c;
    std::vector<RomDbEntry> groups[ROMDB_GROUP_COUNT];
    // CRCs that already have a row, whichever group it went to.
    std::vector<uint32_t> taken;

    while (rd.next(&tag)) {
        if (tag.closing) {
            if (open.empty() || open.back() != tag.name)
                return refuse("line " + std::to_string(tag.line) + ": </" + tag.name + "> does not close <" +
                              (open.empty() ? std::string() : open.back()) + ">");
            open.pop_back();
        } else if (!tag.self_closing) {
            open.push_back(tag.name);
        }
        const std::string& n = tag.name;
        const std::string at = "line " + std::to_string(tag.line) + ": ";
        if (n == "database" && !tag.closing) saw_database = true;
        if (n == "cartridge") {
            if (!tag.closing) {
                if (in_cart) return refuse(at + "<cartridge> inside a cartridge");
                in_cart = true;
                c = Cartridge();
                c.line = tag.line;
                if (!parse_crc(tag.get("crc"), &c.crc)) return refuse(at + "cartridge without an 8-digit hex crc");
                rep.cartridges++;
            }
            // A self-closing <cartridge/> begins and ends in the same pass, so it runs through
            // both blocks with its mapper still -1.
            if (tag.closing || tag.self_closing) {
                // Cleared before the early exits below; otherwise the next <cartridge> would be
                // refused as nested.
                in_cart = false;
                int g = group_index(c.mapper);
                if (g < 0) {
                    rep.other_mappers++;
                    continue;
                }
                // Names the line of the opening tag, because "at" may hold that of the closing
                // one. The test follows the group lookup, so a cartridge of another mapper may
                // lack PRG ROM without stopping the conversion.
                if (c.prg == 0) return refuse("line " + std::to_string(c.line) + ": cartridge without PRG ROM");
                // The search spans all groups: a CRC kept under one mapper is dropped when it
                // returns under another. Cartridges outside the groups are not remembered, so they
                // do not block a later one with the same CRC.
                if (std::find(taken.begin(), taken.end(), c.crc) != taken.end()) {
                    rep.dropped_duplicates++;
                    continue;
                }
                taken.push_back(c.crc);
                groups[g].push_back(row_of(c, g));
            }
            continue;
        }
        if (!in_cart) continue;
        // Must come before closing tags are skipped below, since </chr> ends the stretch in which
        // <pin> elements count. A self-closing <chr/> has no content and leaves the flag off.
        if (n == "chr") in_chr = !tag.closing && !tag.self_closing;
        if (tag.closing) continue;
        uint64_t size = 0;
        bool sized = n == "prg" || n == "chr" || n == "wram" || n == "vram";
        if (sized && !parse_size(tag.get("size"), &size)) return refuse(at + "<" + n + "> without a readable size");
        if (n == "board") {
            const char* m = tag.get("mapper");
            char* end = nullptr;
            // A board without a mapper attribute gives -1 and is accepted. A written one must be
            // from 0 to 4095 with nothing after the digits; end == m catches an empty value.
            long v = m ? strtol(m, &end, 10) : -1;
            if (m && (*end || end == m || v < 0 || v > 4095)) return refuse(at + "bad board mapper " + m);
            c.mapper = (int)v;
            if (tag.get("type")) c.type = tag.get("type");
        } else if (n == "prg") {
            // Several <prg> elements add up: two of 128k make 262144 bytes. The same holds for
            // <chr> and <wram>.
            c.prg += size;
        } else if (n == "chr") {
            c.chr += size;
        } else if (n == "wram") {
            // Exactly "1" sends the size to the battery RAM; any other value, or none, counts as
            // plain work RAM. has_wram is set either way, which lets row_of fill in the RAM of a
            // cartridge without a board type.
            const char* b = tag.get("battery");
            (b && strcmp(b, "1") == 0 ? c.nvram : c.ram) += size;
            c.has_wram = true;
        } else if (n == "vram") {
            c.has_vram = true;
        } else if (n == "pad") {
            // Each <pad> sets both flags anew, so a missing h or v clears what an earlier <pad>
            // set.
            c.pad_h = tag.get("h") && strcmp(tag.get("h"), "1") == 0;
            c.pad_v = tag.get("v") && strcmp(tag.get("v"), "1") == 0;
        } else if (n == "chip") {
            if (tag.get("type")) c.chips.push_back(tag.get("type"));
        } else if (n == "pin" && in_chr) {
            const char* num = tag.get("number");
            const char* fn = tag.get("function");
            // Any function other than "CE" or "/CE" gives -1, and submapper_of then returns 0 for
            // mapper 185.
            int level = fn && strcmp(fn, "CE") == 0 ? 1 : fn && strcmp(fn, "/CE") == 0 ? 0 : -1;
            if (num && strcmp(num, "26") == 0) c.pin26 = level;
            if (num && strcmp(num, "27") == 0) c.pin27 = level;
        }
    }
    // next() returns false both at the end of the text and on a fault, and the error text tells
    // them apart. It is tested first because a fault usually leaves elements open too, and the
    // message below would hide the cause.
    if (!rd.error.empty()) return refuse(rd.error);
    if (!open.empty()) return refuse("<" + open.back() + "> is never closed");
    if (!saw_database) return refuse("no <database> element: not a cartridge database");
    if (rep.cartridges == 0) return refuse("no <cartridge> elements");

    // Reached only after the last refusal, so a failed conversion leaves the caller's rows and
    // report alone.
    rows->clear();
    for (int g = 0; g < ROMDB_GROUP_COUNT; g++) {
        // No CRC occurs twice here, so the sorted order does not depend on the order of the input.
        std::sort(groups[g].begin(), groups[g].end(),
                  [](const RomDbEntry& a, const RomDbEntry& b) { return a.crc < b.crc; });
        rep.group_rows[g] = groups[g].size();
        rows->insert(rows->end(), groups[g].begin(), groups[g].end());
    }
    if (report) *report = rep;
    if (capacity) message[0] = 0;
    return true;
}

std::string romdb_rows_source(const std::vector<RomDbEntry>& rows) {
    std::string out;
    char line[200];
    for (const RomDbEntry& r : rows) {
        // The value order must match the fields of RomDbEntry, as the initialiser is positional.
        // %08X keeps leading zeros: a CRC of 0x1A2B is written as 0x00001A2Bu.
        snprintf(line, sizeof line, "{0x%08Xu, %u, %u, %u, %u, %u, 0, %u, %u, %u, {0, 0, 0}, %uu, %uu},\n", r.crc,
                 r.mapper, r.alt_mapper, r.submapper, r.mirroring, r.has_ram, r.prg_ram, r.prg_nvram, r.four_screen,
                 r.prg_size, r.chr_size);
        out += line;
    }
    return out;
}
