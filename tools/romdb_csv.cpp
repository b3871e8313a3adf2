// ROM database converter: reads the facts table line by line and applies the
// rules that make a row of each line.
#include "tools/romdb_csv.h"
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The columns the table must have (any order; the header line names them).
enum Column { C_CRC, C_BOARD, C_MAPPER, C_PRG, C_CHR, C_CHR_RAM, C_WORK_RAM, C_BATTERY_RAM, C_PAD_H, C_PAD_V,
              C_CHIPS, C_COUNT };
// The names stand in the order of the Column enum, because romdb_csv_convert looks up
// kColumnNames[k] to fill col[k]. A new column must go into both lists at the same place, before
// C_COUNT.
const char* const kColumnNames[C_COUNT] = {"crc32",        "board",          "mapper", "prg_bytes",
                                           "chr_bytes",    "chr_ram_bytes",  "work_ram_bytes",
                                           "battery_ram_bytes", "pad_h",     "pad_v",  "chips"};

// What one line says about its cartridge.
struct Line {
    int number = 0;
    uint32_t crc = 0;
    int mapper = -1;  // -1: the line names none
    std::string board;
    std::vector<std::string> chips;
    uint64_t prg = 0, chr = 0, chr_ram = 0, work_ram = 0, battery_ram = 0;
    bool pad_h = false, pad_v = false;
};

// Empty fields are kept: "a,,b" gives "a", "" and "b", and an empty text gives one empty string.
// The field count check in romdb_csv_convert depends on this.
std::vector<std::string> split(const std::string& text, char sep) {
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        size_t at = text.find(sep, start);
        out.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) return out;
        start = at + 1;
    }
}

// Takes decimal digits alone, so a sign, a blank or an empty field fails. The limit is inclusive,
// and *out is written only on success.
bool parse_count(const std::string& text, uint64_t limit, uint64_t* out) {
    // Twelve digits reach at most 999,999,999,999, far below what 64 bits hold, so the sum cannot
    // wrap before it is compared with the limit.
    if (text.empty() || text.size() > 12) return false;
    uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (uint64_t)(c - '0');
    }
    if (v > limit) return false;
    *out = v;
    return true;
}

bool parse_crc(const std::string& text, uint32_t* out) {
    if (text.size() != 8) return false;
    uint32_t v = 0;
    for (char c : text) {
        int d = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (d < 0) return false;
        // Each digit moves the value up four bits: "1A" goes from 1 to 1 << 4 | 10 = 26. Eight
        // digits fill the 32 bits exactly.
        v = v << 4 | (uint32_t)d;
    }
    *out = v;
    return true;
}

// The comma expressions store the flag and then return true, so the result tells whether the text
// was readable, not how the pad is set.
bool parse_pad(const std::string& text, bool* out) {
    if (text.empty() || text == "0") return *out = false, true;
    if (text == "1") return *out = true, true;
    return false;
}

int group_index(int mapper) {
    for (int g = 0; g < ROMDB_GROUP_COUNT; g++)
        if (romdb_groups[g].mapper == mapper) return g;
    return -1;
}

// Searches for the word as a part of each name, with case significant: a chip "NAMCOT-175" matches
// "175".
bool mentions(const Line& c, const char* word) {
    if (c.board.find(word) != std::string::npos) return true;
    for (const std::string& chip : c.chips)
        if (chip.find(word) != std::string::npos) return true;
    return false;
}

// Submapper where the board or chip names tell it; 0 otherwise.
uint8_t submapper_of(const Line& c) {
    switch (c.mapper) {
    case 210:  // Namco 175 (work RAM) or 340 (mirroring control)
        if (mentions(c, "NAMCOT-175") || mentions(c, "175")) return 1;
        if (mentions(c, "NAMCOT-340") || mentions(c, "340")) return 2;
        return c.battery_ram ? 1 : 2;  // the header rule's choice
    case 16:  // LZ93D50 with a 24C02, or FCG-1/2
        if (mentions(c, "24C02")) return 5;
        if (mentions(c, "FCG")) return 4;
        return 0;
    case 78:
        if (mentions(c, "HOLYDIVER")) return 3;
        if (mentions(c, "JF-16")) return 1;
        return 0;
    default: return 0;
    }
}

// Own RAM of chips marked "+battery", in bytes; -1 for a chip not known here.
long chip_battery_ram(const std::string& chip) {
    static const struct {
        const char* name;
        long bytes;
    } known[] = {{"X1-005", 128}, {"163", 128}, {"X1-017", 5120}, {"MMC6B", 1024}, {"MMC6", 1024}};
    // A chip without the mark adds 0 bytes. Otherwise the text before the mark must equal a table
    // name: "MMC6B+battery" gives "MMC6B" and 1024.
    size_t plus = chip.find("+battery");
    if (plus == std::string::npos) return 0;
    std::string name = chip.substr(0, plus);
    for (const auto& k : known)
        if (name == k.name) return k.bytes;
    return -1;
}

bool one_of(uint64_t v, std::initializer_list<uint64_t> allowed) {
    return std::find(allowed.begin(), allowed.end(), v) != allowed.end();
}

RomDbEntry row_of(const Line& c, int group, bool* ram_unusable) {
    RomDbEntry r;
    // Zeroing the whole struct, padding included, lets romdb_csv_convert compare two rows with
    // memcmp. It also leaves has_ram 0 on the early returns below.
    memset(&r, 0, sizeof r);
    r.crc = c.crc;
    r.mapper = (uint16_t)c.mapper;
    r.alt_mapper = romdb_groups[group].alt_mapper;
    r.submapper = submapper_of(c);
    // A closed "H" pad gives vertical mirroring, a "V" pad horizontal.
    r.mirroring = c.pad_h ? 2 : c.pad_v ? 1 : 0;
    r.four_screen = c.chr && c.chr_ram ? 1 : 0;  // video RAM beside CHR ROM holds the extra nametables
    r.prg_size = (uint32_t)c.prg;
    r.chr_size = (uint32_t)c.chr;
    *ram_unusable = false;
    switch (c.mapper) {
    // The serial EEPROMs of the Bandai boards are their battery RAM; the
    // Datach's two EEPROMs are the header rule's.
    case 159: r.has_ram = 1, r.prg_nvram = 128; return r;
    case 157: return r;
    // Depends on the submapper set above: 5 gives 256 bytes of battery RAM, 4 gives has_ram 1 with
    // both sizes 0, and 0 leaves has_ram 0.
    case 16:
        if (r.submapper == 5) r.has_ram = 1, r.prg_nvram = 256;
        else if (r.submapper == 4) r.has_ram = 1;
        return r;
    default: break;
    }
    // The column's count and the chips' own RAM add up. With 8192 in the column and a
    // "163+battery" chip the sum is 8320, which the list below does not hold, so the row keeps
    // has_ram 0.
    uint64_t nvram = c.battery_ram;
    for (const std::string& chip : c.chips) {
        long own = chip_battery_ram(chip);
        if (own < 0) {
            *ram_unusable = true;
            return r;
        }
        nvram += (uint64_t)own;
    }
    // The largest accepted size, 32768, fits the 16-bit fields, so the casts below lose nothing. A
    // refused size does not drop the cartridge: its mapper, mirroring and ROM sizes are already in
    // the row.
    if (!one_of(c.work_ram, {0, 2048, 8192, 32768}) ||
        !one_of(nvram, {0, 128, 256, 2048, 8192, 16384, 32768})) {
        *ram_unusable = true;
        return r;
    }
    r.has_ram = 1;
    r.prg_ram = (uint16_t)c.work_ram;
    r.prg_nvram = (uint16_t)nvram;
    return r;
}

// Reads one data line into c; an empty string on success, else the reason.
std::string read_line(const std::vector<std::string>& f, const int* col, Line* c) {
    // The field positions in col come from the header line, so f must be as long as the header;
    // the caller checks that first.
    if (!parse_crc(f[col[C_CRC]], &c->crc)) return "crc32 is not 8 hex digits";
    c->board = f[col[C_BOARD]];
    const std::string& m = f[col[C_MAPPER]];
    uint64_t v = 0;
    if (!m.empty()) {
        if (!parse_count(m, 4095, &v)) return "mapper is not a number from 0 to 4095";
        c->mapper = (int)v;
    }
    // Unlike the mapper and the pads, these fields may not be empty: parse_count fails on an empty
    // text, so an absent size has to be written as 0.
    const struct {
        Column column;
        uint64_t* out;
    } sizes[] = {{C_PRG, &c->prg},           {C_CHR, &c->chr},
                 {C_CHR_RAM, &c->chr_ram},   {C_WORK_RAM, &c->work_ram},
                 {C_BATTERY_RAM, &c->battery_ram}};
    for (const auto& s : sizes)
        if (!parse_count(f[col[s.column]], 1ull << 32, s.out))
            return std::string(kColumnNames[s.column]) + " is not a byte count";
    if (!parse_pad(f[col[C_PAD_H]], &c->pad_h)) return "pad_h is not empty, 0 or 1";
    if (!parse_pad(f[col[C_PAD_V]], &c->pad_v)) return "pad_v is not empty, 0 or 1";
    // Without this test split would turn an empty field into one chip with an empty name.
    if (!f[col[C_CHIPS]].empty()) c->chips = split(f[col[C_CHIPS]], ';');
    if (c->mapper >= 0 && c->prg == 0) return "no PRG ROM";
    return "";
}

}  // namespace

bool romdb_csv_convert(const std::string& csv, std::vector<RomDbEntry>* rows, RomDbConvertReport* report,
                       char* message, size_t capacity) {
    auto refuse = [&](int line, const std::string& why) {
        snprintf(message, capacity, "line %d: %s", line, why.c_str());
        return false;
    };
    RomDbConvertReport rep;
    memset(&rep, 0, sizeof rep);
    std::vector<RomDbEntry> groups[ROMDB_GROUP_COUNT];
    int col[C_COUNT];
    size_t width = 0;
    int number = 0;
    size_t pos = 0;
    while (pos < csv.size()) {
        size_t end = csv.find('\n', pos);
        std::string text = csv.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        pos = end == std::string::npos ? csv.size() : end + 1;
        number++;
        if (!text.empty() && text.back() == '\r') text.pop_back();
        // split cuts at each comma, so a quoted field holding a comma would shift the columns
        // after it. A quote is therefore refused anywhere, the header line included.
        if (text.find('"') != std::string::npos) return refuse(number, "quoted fields are not supported");
        std::vector<std::string> f = split(text, ',');
        if (number == 1) {
            for (int k = 0; k < C_COUNT; k++) {
                auto it = std::find(f.begin(), f.end(), kColumnNames[k]);
                if (it == f.end()) return refuse(1, std::string("no column ") + kColumnNames[k] + " in the header line");
                col[k] = (int)(it - f.begin());
            }
            width = f.size();
            continue;
        }
        // Blank lines are passed over but already counted in number, so messages keep naming the
        // true line of the text.
        if (text.empty()) continue;
        if (f.size() != width)
            return refuse(number, std::to_string(f.size()) + " fields where the header has " + std::to_string(width));
        Line c;
        c.number = number;
        std::string why = read_line(f, col, &c);
        if (!why.empty()) return refuse(number, why);
        rep.lines++;
        int g = group_index(c.mapper);
        if (g < 0) {
            rep.other_mappers++;
            continue;
        }
        bool unusable = false;
        RomDbEntry r = row_of(c, g, &unusable);
        // Only this group is searched, so one CRC may have a row under each of two mappers. The
        // comparison below sees finished rows: two lines with different board names that lead to
        // the same row count as merged.
        auto same = std::find_if(groups[g].begin(), groups[g].end(), [&](const RomDbEntry& e) { return e.crc == r.crc; });
        if (same != groups[g].end()) {
            (memcmp(&*same, &r, sizeof r) == 0 ? rep.merged_duplicates : rep.disagreeing_duplicates)++;
            continue;
        }
        // Counted after the duplicate check, so a dropped line adds nothing here.
        rep.ram_unusable += unusable;
        groups[g].push_back(r);
    }
    if (number == 0) return refuse(1, "empty: not a cartridge facts table");
    if (rep.lines == 0) return refuse(number, "no cartridge lines");
    // The caller's rows and report are changed only from here on, after the last refusal, so a
    // failed conversion leaves both as they were.
    rows->clear();
    for (int g = 0; g < ROMDB_GROUP_COUNT; g++) {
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
        // The text is a positional initialiser, so the values must follow the field order of
        // RomDbEntry. Even with ten digits in each %u the line has 151 characters and fits the
        // buffer.
        snprintf(line, sizeof line, "{0x%08Xu, %u, %u, %u, %u, %u, 0, %u, %u, %u, {0, 0, 0}, %uu, %uu},\n", r.crc,
                 r.mapper, r.alt_mapper, r.submapper, r.mirroring, r.has_ram, r.prg_ram, r.prg_nvram, r.four_screen,
                 r.prg_size, r.chr_size);
        out += line;
    }
    return out;
}
