// Value parsers and identifier rules of the manifest's line syntax.
#include "mods/manifest.h"

// Assigning a fresh value restores the defaults declared in the struct and empties the vectors, so
// a reused record carries nothing over from an earlier parse.
void mod_package_init(ModPackage* package) { *package = ModPackage{}; }
void mod_feature_init(ModFeature* feature) { *feature = ModFeature{}; }
// The defaults are not all zero: a fresh option is a boolean with default "false" and the range 0
// to 1 in steps of 1.
void mod_option_init(ModOption* option) { *option = ModOption{}; }
void mod_external_rom_init(ModExternalRom* rom) { *rom = ModExternalRom{}; }

static bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

std::string mod_trim(const std::string& text) {
    // On a text of nothing but spaces a climbs to b, so the result is empty.
    size_t a = 0, b = text.size();
    while (a < b && is_space(text[a])) a++;
    while (b > a && is_space(text[b - 1])) b--;
    return text.substr(a, b - a);
}

// Index of the first c in [from, to) outside a basic string (a double quote
// toggles the string, a backslash inside one escapes the next byte); to when
// there is none. *open tells whether a string or an escape is open at to.
static size_t find_unquoted(const std::string& text, size_t from, size_t to, char c, bool* open) {
    bool in_string = false, escape = false;
    for (size_t i = from; i < to; i++) {
        char b = text[i];
        if (escape) {
            escape = false;
        } else if (in_string && b == '\\') {
            escape = true;
        } else if (b == '"') {
            in_string = !in_string;
        } else if (b == c && !in_string) {
            *open = false;
            return i;
        }
    }
    *open = in_string || escape;
    return to;
}

std::string mod_strip_comment(const std::string& line) {
    bool open;
    // With no '#' outside quotes the search returns the line's size and the whole line is kept. In
    // key = "x#1" # note the first '#' lies inside the string, so the cut falls at the second. The
    // open flag is not used here: an unclosed string simply runs to the end of the line.
    return line.substr(0, find_unquoted(line, 0, line.size(), '#', &open));
}

bool mod_value_bool(const std::string& text, bool* out) {
    std::string t = mod_trim(text);
    if (t == "true") *out = true;
    else if (t == "false") *out = false;
    else return false;
    return true;
}

// Takes an optional sign and decimal digits. An empty text, a lone sign or a value beyond int64_t
// fails and leaves out as it was.
bool mod_value_int(const std::string& text, int64_t* out) {
    std::string t = mod_trim(text);
    size_t i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
    if (i == t.size()) return false;
    // Accumulate as a negative number so INT64_MIN fits.
    int64_t v = 0;
    for (; i < t.size(); i++) {
        if (t[i] < '0' || t[i] > '9') return false;
        int d = t[i] - '0';
        // The test comes before the multiplication so that v * 10 - d cannot overflow. With v =
        // -922337203685477580, a digit 8 gives that same number as the bound and goes on to
        // INT64_MIN, while a 9 gives -922337203685477579 and is refused.
        if (v < (INT64_MIN + d) / 10) return false;
        v = v * 10 - d;
    }
    if (!negative) {
        // INT64_MIN has no positive counterpart, so 9223372036854775808 without a minus sign fails
        // here.
        if (v == INT64_MIN) return false;
        v = -v;
    }
    *out = v;
    return true;
}

bool mod_value_string(const std::string& text, std::string* out) {
    std::string t = mod_trim(text);
    // The size test matters for a text that is a single quote, which is its own front and back.
    if (t.size() < 2 || t.front() != '"' || t.back() != '"') return false;
    std::string s;
    size_t last = t.size() - 1;
    for (size_t i = 1; i < last; i++) {
        char c = t[i];
        if (c != '\\') {
            s += c;
            continue;
        }
        if (i + 1 >= last) return false;  // the escape would take the closing quote
        // The increment takes the escaped byte together with its backslash, so the loop does not
        // read it again as plain text. An escape other than these five fails the whole value.
        switch (t[++i]) {
        case '"': s += '"'; break;
        case '\\': s += '\\'; break;
        case 'n': s += '\n'; break;
        case 'r': s += '\r'; break;
        case 't': s += '\t'; break;
        default: return false;
        }
    }
    *out = std::move(s);
    return true;
}

bool mod_value_string_array(const std::string& text, std::vector<std::string>* out) {
    std::string t = mod_trim(text);
    if (t.size() < 2 || t.front() != '[' || t.back() != ']') return false;
    // Unlike the single-value parsers, this one writes to out as it goes, so after a failure out
    // may hold the elements before the bad one.
    out->clear();
    size_t start = 1, end = t.size() - 1;
    for (;;) {
        bool open;
        // A comma inside quotes belongs to its element: ["a,b", "c"] is split once, after "a,b".
        size_t comma = find_unquoted(t, start, end, ',', &open);
        if (open) return false;
        std::string element;
        // Each slot has to be a quoted string, so [] and a trailing comma as in ["a",] fail on an
        // empty element.
        if (!mod_value_string(t.substr(start, comma - start), &element)) return false;
        out->push_back(std::move(element));
        if (comma == end) return true;
        start = comma + 1;
    }
}

bool mod_field_set_string(const std::string& text, std::string* field) {
    std::string value;
    if (!mod_value_string(text, &value)) return false;
    *field = std::move(value);
    return true;
}

bool mod_id_valid(const std::string& text) {
    // Barring a dot at either end rules out "." and ".." as ids. As the allowed bytes include no
    // slash, an id is also a single path component.
    if (text.empty() || text.size() > 96 || text.front() == '.' || text.back() == '.') return false;
    for (char c : text)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_')) return false;
    return true;
}

// Upper case is refused, so each number has one accepted spelling and can be compared as text.
static bool lower_hex(const std::string& text, size_t length) {
    if (text.size() != length) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

bool mod_crc32_text_valid(const std::string& text) { return lower_hex(text, 8); }
bool mod_sha1_text_valid(const std::string& text) { return lower_hex(text, 40); }

// Gives n valid ids or an empty vector. With n = 2, "pkg/feat" gives two parts, while "pkg",
// "pkg/" and "pkg/feat/opt" give none, so callers need only test the size.
std::vector<std::string> mod_ref_split(const std::string& text, size_t n) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t slash = text.find('/', start);
        parts.push_back(text.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    if (parts.size() != n) return {};
    for (const std::string& p : parts)
        if (!mod_id_valid(p)) return {};
    return parts;
}

bool mod_requires_valid(const std::vector<std::string>& list) {
    for (const std::string& r : list)
        if (mod_ref_split(r, 2).empty()) return false;
    return true;
}

bool mod_rel_path_valid(const std::string& text) {
    if (text.empty() || text.front() == '/') return false;
    // On Windows a colon can mark a drive and a backslash separates folders, so either could lead
    // out of the relative path.
    if (text.find(':') != std::string::npos || text.find('\\') != std::string::npos) return false;
    size_t start = 0;
    for (;;) {
        size_t slash = text.find('/', start);
        std::string part = text.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        // Whole components are compared: "a/../b" fails, "a..b" passes.
        if (part == "." || part == "..") return false;
        if (slash == std::string::npos) return true;
        start = slash + 1;
    }
}

bool mod_choices_incomplete(const std::vector<ModOptionChoice>& choices) {
    for (const ModOptionChoice& c : choices)
        if (c.value.empty() || c.label.empty()) return true;
    return false;
}

bool mod_option_validate(const ModOption& option, const std::string& value, std::string* message) {
    const char* suffix = nullptr;
    switch (option.type) {
    case MOD_OPTION_BOOLEAN:
        if (value != "true" && value != "false") suffix = " must be true or false";
        break;
    case MOD_OPTION_CHOICE: {
        bool found = false;
        for (const ModOptionChoice& c : option.choices) found = found || c.value == value;
        if (!found) suffix = " has an unknown choice";
        break;
    }
    case MOD_OPTION_INTEGER: {
        int64_t v;
        // v is read only after a successful parse, and step > 0 is tested before the modulo
        // divides by it. Steps count from min, not from zero: min 5 with step 10 allows 5, 15 and
        // 25 but not 20. The 128-bit difference cannot overflow even with min near INT64_MIN and v
        // near INT64_MAX.
        bool ok = mod_value_int(value, &v) && option.min <= v && v <= option.max && option.step > 0 &&
                  ((__int128)v - option.min) % option.step == 0;
        if (!ok) suffix = " is outside its allowed range";
        break;
    }
    }
    if (!suffix) return true;
    if (message) *message = option.label + suffix;
    return false;
}
