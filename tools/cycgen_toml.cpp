// Game description reader: the small TOML subset game.toml uses (tables,
// arrays of tables, strings, integers, booleans, arrays, inline tables).
#include "tools/cycgen.h"
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>

// [SECTION] The TOML subset parser

namespace {

// Turns game description text into a GenGame in two stages. Parser walks the text once with a
// single cursor, each routine leaving it just past what it consumed, and builds generic Value
// trees, which gen_game_parse files under the root, a named table or a hook entry. Only when the
// whole text has parsed are the known keys looked up, checked for kind and range, and copied to
// the result; keys that no lookup asks for are ignored. Syntax errors carry a line number, later
// errors name the key or entry instead. The first error ends the work with false.
struct Value {
    enum Kind { STR, INT, BOOL, ARR, TABLE } kind = INT;
    std::string s;
    long long i = 0;
    std::vector<Value> arr;
    std::map<std::string, Value> table;
};

struct Parser {
    // A reference, not a copy: the text must outlive the parser.
    const std::string& t;
    size_t p = 0;
    int line = 1;
    int depth = 0;  // arrays and inline tables open around the value being read
    std::string err;

    explicit Parser(const std::string& text) : t(text) {}

    // Returns false so that a caller can write "return fail(...)". The line is the one the cursor
    // stands on, so checks must run before end_of_line() steps to the next one.
    bool fail(const char* what) {
        char buf[160];
        snprintf(buf, sizeof buf, "line %d: %s", line, what);
        err = buf;
        return false;
    }
    bool eof() const { return p >= t.size(); }
    void skip_blank() {
        while (!eof() && (t[p] == ' ' || t[p] == '\t' || t[p] == '\r')) p++;
    }
    // Stops at the newline without taking it, so that the caller, which takes it, also counts the
    // line.
    void skip_comment() {
        if (!eof() && t[p] == '#')
            while (!eof() && t[p] != '\n') p++;
    }
    // Blanks, comments and newlines (inside arrays).
    void skip_ws_nl() {
        // Each round takes at most one newline. The loop ends at the first character that is
        // neither blank, comment nor newline, or at the end of the text.
        for (;;) {
            skip_blank();
            skip_comment();
            if (!eof() && t[p] == '\n') {
                line++;
                p++;
                continue;
            }
            return;
        }
    }
    // Allows one statement per line: after a value or a table header only blanks and a comment may
    // follow. The end of the text counts as a line end, so the last line needs no newline.
    bool end_of_line() {
        skip_blank();
        skip_comment();
        if (eof()) return true;
        if (t[p] == '\n') {
            line++;
            p++;
            return true;
        }
        return fail("unexpected text after value");
    }
    // Reads a quoted or a bare key. A dot is an ordinary character of a bare key: a.b is one key
    // named "a.b", not a path into a table a.
    bool key(std::string* out) {
        skip_blank();
        out->clear();
        if (!eof() && t[p] == '"') {
            Value v;
            if (!string(&v)) return false;
            *out = v.s;
            return true;
        }
        while (!eof() && (isalnum((unsigned char)t[p]) || t[p] == '_' || t[p] == '-' || t[p] == '.'))
            out->push_back(t[p++]);
        if (out->empty()) return fail("expected a key");
        return true;
    }
    // Expects the cursor on the opening quote. Appends the unescaped text to v->s, so v must come
    // in fresh.
    bool string(Value* v) {
        v->kind = Value::STR;
        p++;  // opening quote
        while (!eof() && t[p] != '"') {
            char c = t[p++];
            // Checked before the escapes, so a string cannot run over a line end; a backslash
            // right before the newline ends in the unsupported escape error instead.
            if (c == '\n') return fail("unterminated string");
            if (c == '\\') {
                if (eof()) return fail("unterminated string");
                char e = t[p++];
                switch (e) {
                case 'n': c = '\n'; break;
                case 't': c = '\t'; break;
                case '\\': c = '\\'; break;
                case '"': c = '"'; break;
                default: return fail("unsupported escape in string");
                }
            }
            v->s.push_back(c);
        }
        if (eof()) return fail("unterminated string");
        p++;
        return true;
    }
    // Nesting is bounded so a hostile file cannot exhaust the stack.
    bool value(Value* v) {
        static const int kMaxNesting = 64;
        // Up to 64 values may be open at once: 63 arrays around a number pass, and a number inside
        // 64 arrays is refused.
        if (depth >= kMaxNesting) return fail("nesting too deep");
        depth++;
        bool ok = nested_value(v);
        depth--;
        return ok;
    }
    // Picks the kind from the first character; what is no string, array, table or boolean is tried
    // as an integer. Elements go back through value(), not here, so that each level is counted.
    bool nested_value(Value* v) {
        skip_blank();
        if (eof()) return fail("expected a value");
        char c = t[p];
        if (c == '"') return string(v);
        if (c == '[') {
            v->kind = Value::ARR;
            p++;
            for (;;) {
                skip_ws_nl();
                if (eof()) return fail("unterminated array");
                // Tested at the start of each round, so an empty array and a comma before the
                // bracket are both accepted: [1, 2,] has two elements.
                if (t[p] == ']') {
                    p++;
                    return true;
                }
                Value e;
                if (!value(&e)) return false;
                v->arr.push_back(std::move(e));
                skip_ws_nl();
                if (!eof() && t[p] == ',') {
                    p++;
                    continue;
                }
                skip_ws_nl();
                if (!eof() && t[p] == ']') {
                    p++;
                    return true;
                }
                return fail("expected ',' or ']' in array");
            }
        }
        if (c == '{') {
            v->kind = Value::TABLE;
            p++;
            // Blanks only, unlike in arrays: an inline table cannot break the line between its
            // entries, though an array inside it can.
            skip_blank();
            if (!eof() && t[p] == '}') {
                p++;
                return true;
            }
            for (;;) {
                std::string k;
                if (!key(&k)) return false;
                skip_blank();
                if (eof() || t[p] != '=') return fail("expected '=' in inline table");
                p++;
                Value e;
                if (!value(&e)) return false;
                if (v->table.count(k)) return fail("duplicate key in inline table");
                v->table[k] = std::move(e);
                skip_blank();
                // A comma must be followed by another key, so {a = 1,} fails in key(), where an
                // array would accept it.
                if (!eof() && t[p] == ',') {
                    p++;
                    continue;
                }
                if (!eof() && t[p] == '}') {
                    p++;
                    return true;
                }
                return fail("expected ',' or '}' in inline table");
            }
        }
        // Compares just the prefix. In "truex" the x is left over and is refused by whatever reads
        // next, such as end_of_line().
        if (t.compare(p, 4, "true") == 0) {
            v->kind = Value::BOOL;
            // Booleans share the field i with integers; kind tells them apart, so get_int()
            // refuses true where a number is expected.
            v->i = 1;
            p += 4;
            return true;
        }
        if (t.compare(p, 5, "false") == 0) {
            v->kind = Value::BOOL;
            v->i = 0;
            p += 5;
            return true;
        }
        // integer: decimal, 0x hex, optional sign, '_' separators
        v->kind = Value::INT;
        bool neg = false;
        if (c == '+' || c == '-') {
            neg = c == '-';
            p++;
        }
        int base = 10;
        // The sign is read before the prefix, so -0x1F gives base 16, n = 1, then 1 * 16 + 15 =
        // 31, and the result -31.
        if (t.compare(p, 2, "0x") == 0 || t.compare(p, 2, "0X") == 0) {
            base = 16;
            p += 2;
        }
        long long n = 0;
        int digits = 0;
        while (!eof()) {
            char d = t[p];
            int dv;
            if (d == '_') {
                p++;
                continue;
            }
            if (d >= '0' && d <= '9') dv = d - '0';
            else if (base == 16 && d >= 'a' && d <= 'f') dv = d - 'a' + 10;
            else if (base == 16 && d >= 'A' && d <= 'F') dv = d - 'A' + 10;
            else break;
            // Tested before the multiplication: n is at most 2^40 here, so n * 16 + 15 stays far
            // below the limit of long long.
            if (n > (1LL << 40)) return fail("integer too large");
            n = n * base + dv;
            digits++;
            p++;
        }
        // Catches a lone sign, a bare 0x and any character that starts no value, such as a stray
        // comma.
        if (!digits) return fail("expected a value");
        v->i = neg ? -n : n;
        return true;
    }
};

// Both bounds are inclusive. On false, *out keeps its old value.
bool get_int(const Value& v, long long lo, long long hi, long long* out) {
    if (v.kind != Value::INT || v.i < lo || v.i > hi) return false;
    *out = v.i;
    return true;
}

std::string join_path(const std::string& dir, const std::string& file) {
    // An empty name stays empty, so an unset file does not turn into a directory path. An absolute
    // path is kept as it is.
    if (file.empty() || file[0] == '/' || dir.empty()) return file;
    return dir + "/" + file;
}

}  // namespace

// [SECTION] The game description

bool gen_game_parse(const std::string& text, const std::string& base_dir, GenGame* out, std::string* err) {
    *out = GenGame();
    Parser ps(text);
    std::string table;                      // current [table] name
    std::map<std::string, Value>* cur = nullptr;  // current key target
    std::map<std::string, Value> root;
    std::map<std::string, std::map<std::string, Value>> tables;
    std::vector<std::map<std::string, Value>> hooks;
    // Keys before the first table header go to the root.
    cur = &root;
    for (;;) {
        ps.skip_ws_nl();
        if (ps.eof()) break;
        if (ps.t[ps.p] == '[') {
            // Two brackets must stand together to mean an array of tables; the closing side is
            // then held to the same count.
            bool array = ps.t.compare(ps.p, 2, "[[") == 0;
            ps.p += array ? 2 : 1;
            std::string name;
            if (!ps.key(&name)) {
                *err = ps.err;
                return false;
            }
            ps.skip_blank();
            if (ps.t.compare(ps.p, array ? 2 : 1, array ? "]]" : "]") != 0) {
                ps.fail("expected ']' after table name");
                *err = ps.err;
                return false;
            }
            ps.p += array ? 2 : 1;
            if (array) {
                if (name != "mod_function_hook") {
                    ps.fail("unknown array of tables");
                    *err = ps.err;
                    return false;
                }
                hooks.emplace_back();
                // Growing the vector may move its elements, so cur is taken again after each
                // emplace_back. Pointers into the tables map stay valid when it grows.
                cur = &hooks.back();
            } else {
                // Checked first because tables[name] below would silently reopen the existing
                // table and mix the keys of both.
                if (tables.count(name)) {
                    ps.fail("table defined twice");
                    *err = ps.err;
                    return false;
                }
                cur = &tables[name];
            }
            if (!ps.end_of_line()) {
                *err = ps.err;
                return false;
            }
            continue;
        }
        std::string k;
        if (!ps.key(&k)) {
            *err = ps.err;
            return false;
        }
        ps.skip_blank();
        if (ps.eof() || ps.t[ps.p] != '=') {
            ps.fail("expected '='");
            *err = ps.err;
            return false;
        }
        ps.p++;
        Value v;
        if (!ps.value(&v)) {
            *err = ps.err;
            return false;
        }
        // Must come before end_of_line(), which may advance the line number the error reports.
        if (cur->count(k)) {
            ps.fail("duplicate key");
            *err = ps.err;
            return false;
        }
        (*cur)[k] = std::move(v);
        if (!ps.end_of_line()) {
            *err = ps.err;
            return false;
        }
    }

    // Keys may stand at the top or in [game].
    auto find = [&](const char* key) -> const Value* {
        // The root wins when a key stands in both places.
        auto it = root.find(key);
        if (it != root.end()) return &it->second;
        auto g = tables.find("game");
        if (g != tables.end()) {
            auto jt = g->second.find(key);
            if (jt != g->second.end()) return &jt->second;
        }
        return nullptr;
    };
    auto str = [&](const char* key, std::string* dst) -> bool {
        const Value* v = find(key);
        // A missing key is no error: the field keeps the default that GenGame() gave it.
        if (!v) return true;
        if (v->kind != Value::STR) {
            *err = std::string(key) + ": expected a string";
            return false;
        }
        *dst = v->s;
        return true;
    };
    if (!str("name", &out->program_name) || !str("title", &out->title) ||
        !str("cycle_seed_file", &out->seed_file) || !str("cycle_capture_file", &out->capture_file) ||
        !str("image", &out->default_image))
        return false;
    // The seed file is taken relative to the directory of the description: "seeds.txt" with base
    // "games/a" becomes "games/a/seeds.txt".
    if (!out->seed_file.empty()) out->seed_file = join_path(base_dir, out->seed_file);
    auto fds = tables.find("fds");
    if (fds != tables.end()) {
        for (auto& kv : fds->second) {
            if (kv.second.kind != Value::STR) {
                *err = "[fds] " + kv.first + ": expected a string";
                return false;
            }
            // Other keys of this table are ignored, but they too must be strings to get past the
            // check above.
            if (kv.first == "bios") out->fds_bios = kv.second.s;
            else if (kv.first == "hle") out->fds_hle = kv.second.s;
        }
    }
    if (const Value* w = find("windows")) {
        if (w->kind != Value::ARR) {
            *err = "windows: expected an array of [page, address] pairs";
            return false;
        }
        for (const Value& e : w->arr) {
            long long page, addr;
            const Value *pv = nullptr, *av = nullptr;
            // An entry is either [page, address] or { page = ..., window = ... }. Both pointers
            // are set together, so testing pv below covers av too.
            if (e.kind == Value::ARR && e.arr.size() == 2) {
                pv = &e.arr[0];
                av = &e.arr[1];
            } else if (e.kind == Value::TABLE && e.table.count("page") && e.table.count("window")) {
                pv = &e.table.at("page");
                av = &e.table.at("window");
            }
            if (!pv || !get_int(*pv, 0, 31, &page) || !get_int(*av, 0x8000, 0xF000, &addr) || (addr & 0xFFF)) {
                *err = "windows: each entry is [page 0-31, window address $8000-$F000 on a 4 KB boundary]";
                return false;
            }
            // The window number is the low three bits of the address's top digit: $8000 gives 0,
            // $A000 gives 2 and $F000 gives 7.
            GenPair pr{(int)page, (int)((addr >> 12) & 7)};
            for (const GenPair& q : out->pairs)
                if (q.page == pr.page && q.window == pr.window) {
                    *err = "windows: pair listed twice";
                    return false;
                }
            out->pairs.push_back(pr);
        }
    }
    for (size_t n = 0; n < hooks.size(); n++) {
        GenHookSite s;
        s.page = -1;
        auto& h = hooks[n];
        // A page left out stays -1, which cannot clash with a given page, as those are 0 to 31.
        long long addr = -1, page = -1;
        char where[64];
        // Entries are counted from 1 in messages, in the order they stand in the text.
        snprintf(where, sizeof where, "[[mod_function_hook]] #%zu", n + 1);
        if (!h.count("name") || h["name"].kind != Value::STR || h["name"].s.empty()) {
            *err = std::string(where) + ": needs a name";
            return false;
        }
        s.name = h["name"].s;
        if (!h.count("address") || !get_int(h["address"], 0, 0xFFFF, &addr)) {
            *err = std::string(where) + " " + s.name + ": needs an address $0000-$FFFF";
            return false;
        }
        if (h.count("page")) {
            if (!get_int(h["page"], 0, 31, &page)) {
                *err = std::string(where) + " " + s.name + ": page must be 0-31";
                return false;
            }
        }
        s.address = (uint16_t)addr;
        s.page = (int)page;
        out->sites.push_back(s);
    }
    return true;
}

bool gen_game_read(const std::string& path, GenGame* out, std::string* err) {
    // Binary mode may leave carriage returns in the text; the parser skips them as blanks.
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) {
        *err = "cannot open " + path;
        return false;
    }
    std::string text;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    fclose(f);
    // Stays empty for a path without a slash, and join_path() then leaves file names as they are.
    std::string dir;
    size_t slash = path.rfind('/');
    if (slash != std::string::npos) dir = path.substr(0, slash);
    if (!gen_game_parse(text, dir, out, err)) {
        *err = path + ": " + *err;
        return false;
    }
    return true;
}
