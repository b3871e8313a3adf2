// TCP command server: registry, port choice, listener and the one client,
// line framing, dispatch, argument readers, replies and hold counters.
//
// Sections: the command registry; port, listening and sending; replies and
// the help command; argument readers (each line read as one JSON object);
// dispatch and the poll; held pad buttons.
#include "game/module/module.h"
#include "platform/tcp_socket.h"
#include "platform/text_lines.h"
#include "window/input.h"
#include "window/settings.h"
#include "window/tcp_server.h"
#include <SDL.h>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>
#include <sys/stat.h>
#include <vector>

CycTcpHoldCounters cyc_tcp_hold;

// [SECTION] The command registry

static struct {
    CycTcpCommand commands[CYC_TCP_MAX_COMMANDS];
    int count;
    int listener;
    int client;
    int port;
    char line[CYC_TCP_LINE_MAX + 1];
    size_t length;
    bool first_line;  // the client's first line is still to come
    bool overlong;    // the line being read has passed CYC_TCP_LINE_MAX
    bool owed;        // a reply comes at a later pass (the window screenshot)
    bool sent_all;    // the client closed its sending side
} srv = {{}, 0, -1, -1, 0, "", 0, false, false, false, false};

// ---- registry and port ----------------------------------------------------------------

void cyc_tcp_register(const char* name, const char* summary, CycTcpHandler handler) {
    if (!name || !handler || srv.count >= CYC_TCP_MAX_COMMANDS) return;
    srv.commands[srv.count++] = CycTcpCommand{name, summary ? summary : "", handler};
}

int cyc_tcp_command_count() { return srv.count; }
const CycTcpCommand* cyc_tcp_command(int index) {
    return index >= 0 && index < srv.count ? &srv.commands[index] : nullptr;
}

static const CycTcpCommand* find_command(const char* name) {
    for (int i = 0; i < srv.count; i++)
        if (strcmp(srv.commands[i].name, name) == 0) return &srv.commands[i];
    return nullptr;
}

// [SECTION] Port, listening and sending

int cyc_tcp_choose_port_with(int option, const char* debug_ini) {
    if (option != 0) return option < 0 ? 0 : option;
    const char* env = getenv("CORVANE_CYC_TCP");
    if (env && *env) {
        long v = strtol(env, nullptr, 10);
        if (v != 0) return v < 1 ? 0 : (v > 0x7FFFFFFF ? 0x7FFFFFFF : (int)v);
    }
    // Only a regular file of that name turns the server on: never opened, so a
    // FIFO cannot block the start, and a folder or device does not count.
    struct stat st;
    if (!debug_ini || stat(debug_ini, &st) != 0 || !S_ISREG(st.st_mode)) return 0;
    return CYC_TCP_DEFAULT_PORT;
}

int cyc_tcp_choose_port(int option) {
    char path[1100];
    snprintf(path, sizeof path, "%s", cyc_settings_default_path());
    char* slash = strrchr(path, '/');
    snprintf(slash ? slash + 1 : path, sizeof path - (slash ? (size_t)(slash + 1 - path) : 0), "%s", "debug.ini");
    return cyc_tcp_choose_port_with(option, path);
}

bool cyc_tcp_listen(int port) {
    int fd = plat_tcp_listen_loopback(port);  // ports above 65535 are refused, not cut
    if (fd < 0) return false;
    srv.listener = fd;
    srv.port = port;
    if (!find_command("help")) cyc_tcp_register("help", "list the commands", cyc_tcp_cmd_help);
    return true;
}

int cyc_tcp_port() { return srv.port; }
bool cyc_tcp_has_client() { return srv.client >= 0; }

void cyc_tcp_start(int option) {
    int port = cyc_tcp_choose_port(option);
    if (port == 0) return;
    cyc_tcp_register_window_commands();
    const GameModule* m = game_module_ops();
    if (m && m->register_commands) m->register_commands(m->context);
    if (cyc_tcp_listen(port)) {
        printf("[cyc tcp] listening on 127.0.0.1:%d\n", port);
    } else {
        fprintf(stderr, "[cyc tcp] cannot listen on port %d\n", port);
    }
    fflush(stdout);
}

static void close_client() {
    plat_tcp_close(srv.client);
    srv.client = -1;
    srv.length = 0;
    srv.sent_all = false;
}

void cyc_tcp_reply_owed(bool owed) { srv.owed = owed; }

void cyc_tcp_stop() {
    close_client();
    plat_tcp_close(srv.listener);
    srv.listener = -1;
    srv.port = 0;
}

// ---- sending ----------------------------------------------------------------------------

bool cyc_tcp_send_all(const char* text, size_t length) {
    if (srv.client < 0) return false;
    if (plat_tcp_send_all(srv.client, text, length, CYC_TCP_SEND_WAIT_MS)) return true;
    close_client();
    return false;
}

bool cyc_tcp_send_line(const char* text) {
    size_t n = strlen(text);
    char* buf = (char*)malloc(n + 1);
    if (!buf) return false;
    memcpy(buf, text, n);
    buf[n] = '\n';
    bool ok = cyc_tcp_send_all(buf, n + 1);
    free(buf);
    return ok;
}

// [SECTION] Replies and the help command

size_t cyc_tcp_json_string(const char* text, char* buffer, size_t capacity) {
    if (!buffer || capacity == 0) return 0;
    if (capacity <= 2) {
        buffer[0] = 0;
        return 0;
    }
    size_t n = 0;
    buffer[n++] = '"';
    for (const unsigned char* p = (const unsigned char*)(text ? text : ""); *p; p++) {
        if (n + 7 >= capacity) break;
        unsigned char c = *p;
        if (c >= 0x80) {
            // A whole UTF-8 character as it is; a byte that starts none
            // becomes U+FFFD, so the reply stays JSON.
            size_t width = plat_utf8_width((const char*)p, 4);
            if (width == 0) {
                n += (size_t)snprintf(buffer + n, capacity - n, "\\ufffd");
            } else if (n + width + 1 < capacity) {
                memcpy(buffer + n, p, width);
                n += width;
                p += width - 1;
            } else {
                break;
            }
        } else if (c == '"' || c == '\\') {
            buffer[n++] = '\\';
            buffer[n++] = (char)c;
        } else if (c == '\n') {
            buffer[n++] = '\\';
            buffer[n++] = 'n';
        } else if (c < 0x20) {
            n += (size_t)snprintf(buffer + n, capacity - n, "\\u%04x", c);
        } else {
            buffer[n++] = (char)c;
        }
    }
    buffer[n++] = '"';
    buffer[n] = 0;
    return n;
}

void cyc_tcp_reply_ok(int id, const char* fields) {
    bool has = fields && *fields;
    size_t size = 48 + (has ? strlen(fields) : 0);
    char* line = (char*)malloc(size);
    if (!line) return;
    snprintf(line, size, "{\"id\":%d,\"ok\":true%s%s}", id, has ? "," : "", has ? fields : "");
    cyc_tcp_send_line(line);
    free(line);
}

// An error reply whose id is JSON text (a refused id is echoed as it came).
static void reply_error_as(const char* id, const char* message) {
    char quoted[512];
    cyc_tcp_json_string(message, quoted, sizeof quoted);
    std::string line = std::string("{\"id\":") + id + ",\"ok\":false,\"err\":" + quoted + "}";
    cyc_tcp_send_line(line.c_str());
}

void cyc_tcp_reply_error(int id, const char* message) { reply_error_as(std::to_string(id).c_str(), message); }

void cyc_tcp_cmd_help(int id, const char* line) {
    size_t size = 64;
    for (int i = 0; i < srv.count; i++) size += strlen(srv.commands[i].name) + 512 + 32;
    char* fields = (char*)malloc(size);
    if (!fields) return;
    size_t n = (size_t)snprintf(fields, size, "\"commands\":[");
    for (int i = 0; i < srv.count; i++) {
        char summary[512];
        cyc_tcp_json_string(srv.commands[i].summary, summary, sizeof summary);
        n += (size_t)snprintf(fields + n, size - n, "%s{\"name\":\"%s\",\"summary\":%s}", i ? "," : "",
                              srv.commands[i].name, summary);
    }
    snprintf(fields + n, size - n, "]");
    cyc_tcp_reply_ok(id, fields);
    free(fields);
}

// ---- arguments ---------------------------------------------------------------------------

// [SECTION] Argument readers
//
// Each line is one JSON object read by the JSON library; its top-level
// members are the arguments. A line that is no such object, nests deeper
// than CYC_TCP_DEPTH_MAX, has a key twice in one object, or a string holding
// \u0000 (which would cut a file name short) is refused whole. A line that
// does not start like JSON is a bare command name.

namespace {

using Json = nlohmann::json;

// Nesting levels a line may have, the line's own object included: every
// command's arguments fit in far fewer, and the readers never go deeper.
constexpr int CYC_TCP_DEPTH_MAX = 64;
constexpr const char* kTooDeep = "the line nests deeper than 64 levels";
static_assert(CYC_TCP_DEPTH_MAX == 64, "kTooDeep names the limit");

// The request of the line being dispatched, parsed once for every reader.
struct Request {
    std::string line;
    Json args = Json::object();  // empty for a refused line or a bare name
    const char* fault = nullptr;
    bool bare = false;  // a bare command name, no arguments
    int id = 0;
    std::string id_text = "0";  // the id as the reply carries it
};
Request current;
std::string found;  // the last value cyc_tcp_find_arg gave, as JSON text

// A whole number, ending where the text ends: "1e300" or "12abc" is no
// number at all, never the digits in front. Decimal, 0x hexadecimal or 0 octal.
bool number_text(const std::string& text, long* out) {
    const char* v = text.c_str();
    char* end = nullptr;
    errno = 0;
    long n = strtol(v, &end, 0);
    if (end == v || errno == ERANGE) return false;
    while (*end == ' ' || *end == '\t') end++;
    if (*end) return false;
    *out = n;
    return true;
}

// A JSON whole number, or a string holding one ("12", "0x1F").
bool number_value(const Json& v, long* out) {
    if (v.is_number_integer() && !v.is_number_unsigned()) {
        const int64_t n = v.get<int64_t>();
        if (n < LONG_MIN || n > LONG_MAX) return false;
        *out = (long)n;
        return true;
    }
    if (v.is_number_unsigned()) {
        const uint64_t n = v.get<uint64_t>();
        if (n > (uint64_t)LONG_MAX) return false;
        *out = (long)n;
        return true;
    }
    return v.is_string() && number_text(v.get_ref<const std::string&>(), out);
}

// Takes the top-level "id" into r. Replies carry an int: a number (or a
// number in a string) past that range, or with a fraction, is refused and
// echoed as it came rather than cut. Any other id answers as 0.
void take_id(const Json& v, Request* r) {
    long n = 0;
    if (number_value(v, &n) && n >= INT_MIN && n <= INT_MAX) {
        r->id = (int)n;
        r->id_text = std::to_string(n);
    } else if (v.is_number() || (v.is_string() && number_value(v, &n))) {
        r->id_text = v.dump(-1, ' ', false, Json::error_handler_t::replace);
        r->fault = "the id must be a whole number from -2147483648 to 2147483647";
    }
}

bool utf8_whole(const char* text) {
    for (const char* p = text; *p;) {
        size_t width = plat_utf8_width(p, strnlen(p, 4));
        if (width == 0) return false;
        p += width;
    }
    return true;
}

// The reply to a line the JSON reader refused, from the reader's reason.
const char* syntax_fault(const char* what) {
    if (strstr(what, "missing closing quote")) return "a string has no closing quote";
    if (strstr(what, "control character")) return "a string holds a raw control character; write it escaped";
    if (strstr(what, "backslash") || strstr(what, "'\\u'") || strstr(what, "surrogate"))
        return "a string holds an escape JSON does not have";
    if (strstr(what, "number overflow")) return "a number is beyond the range of a double";
    return "the line is not one JSON object";
}

// Reads line into r: its arguments, or why it is refused. The id is the
// first top-level "id" read before any fault, so a refusal still answers it.
void parse_request(const char* line, Request* r) {
    r->line = line;
    r->args = Json::object();
    r->fault = nullptr;
    r->bare = false;
    r->id = 0;
    r->id_text = "0";
    const char* first = line + strspn(line, " \t");
    std::vector<std::vector<std::string>> keys;  // the keys of each open object
    std::string member;                          // the top-level key being read
    bool twice = false, zero = false, deep = false, id_read = false;
    auto each = [&](int depth, Json::parse_event_t event, Json& parsed) {
        switch (event) {
        case Json::parse_event_t::object_start:
            keys.emplace_back();
            deep = deep || depth >= CYC_TCP_DEPTH_MAX;
            break;
        case Json::parse_event_t::array_start:
            deep = deep || depth >= CYC_TCP_DEPTH_MAX;
            break;
        case Json::parse_event_t::object_end:
            if (!keys.empty()) keys.pop_back();
            break;
        case Json::parse_event_t::key: {
            const std::string& k = parsed.get_ref<const std::string&>();
            if (!keys.empty()) {
                for (const std::string& seen : keys.back()) twice = twice || seen == k;
                keys.back().push_back(k);
            }
            zero = zero || k.find('\0') != std::string::npos;
            if (depth == 1) member = k;
            break;
        }
        case Json::parse_event_t::value:
            if (parsed.is_string()) zero = zero || parsed.get_ref<const std::string&>().find('\0') != std::string::npos;
            if (depth == 1 && member == "id" && !id_read) {
                take_id(parsed, r);
                id_read = true;
            }
            break;
        default:
            break;
        }
        return true;
    };
    Json parsed;
    try {
        parsed = Json::parse(line, each);
    } catch (const Json::exception& e) {
        if (!utf8_whole(line)) r->fault = "the line is not valid UTF-8";
        else if (*first != '{' && *first != '[' && *first != '"') r->bare = true;  // a bare command name ("ping")
        else r->fault = syntax_fault(e.what());
        return;
    }
    if (!parsed.is_object()) r->fault = "the line is not one JSON object";
    else if (deep) r->fault = kTooDeep;
    else if (twice) r->fault = "a key appears twice in one object";
    else if (zero) r->fault = "a string holds \\u0000, which no argument may hold";
    else if (!r->fault) r->args = std::move(parsed);
}

// The arguments of line: the request being dispatched, else line parsed now.
const Json& args_of(const char* line) {
    if (current.line != line) parse_request(line, &current);
    return current.args;
}

const Json* member(const char* line, const char* key) {
    if (!line || !key) return nullptr;
    const Json& args = args_of(line);
    auto it = args.find(key);
    return it == args.end() ? nullptr : &*it;
}

}  // namespace

const char* cyc_tcp_find_arg(const char* line, const char* key) {
    const Json* v = member(line, key);
    if (!v) return nullptr;
    // The writer recurses per level: a line's depth is bounded when it is parsed.
    found = v->dump(-1, ' ', false, Json::error_handler_t::replace);
    return found.c_str();
}

bool cyc_tcp_arg_int(const char* line, const char* key, long* out) {
    const Json* v = member(line, key);
    return v && number_value(*v, out);
}

bool cyc_tcp_arg_bool(const char* line, const char* key, bool* out) {
    const Json* v = member(line, key);
    if (!v) return false;
    if (v->is_boolean()) *out = v->get<bool>();
    else if (v->is_number_integer() && (*v == 0 || *v == 1)) *out = *v == 1;
    else return false;
    return true;
}

// Copies a string argument whole characters at a time; one that does not
// fit sets *cut.
static bool read_string(const char* line, const char* key, char* buffer, size_t capacity, bool* cut) {
    const Json* v = member(line, key);
    if (!v || !v->is_string() || capacity == 0) return false;
    const std::string& text = v->get_ref<const std::string&>();
    size_t n = 0;
    while (n < text.size()) {
        size_t width = plat_utf8_width(text.data() + n, text.size() - n);
        if (width == 0 || n + width >= capacity) break;
        n += width;
    }
    memcpy(buffer, text.data(), n);
    buffer[n] = 0;
    if (cut) *cut = n < text.size();
    return true;
}

bool cyc_tcp_arg_string(const char* line, const char* key, char* buffer, size_t capacity) {
    return read_string(line, key, buffer, capacity, nullptr);
}

int cyc_tcp_arg_path(const char* line, char* buffer, size_t capacity) {
    bool cut = false;
    if (!read_string(line, "path", buffer, capacity, &cut)) return CYC_TCP_PATH_ABSENT;
    return cut ? CYC_TCP_PATH_TOO_LONG : CYC_TCP_PATH_OK;
}

// ---- dispatch ------------------------------------------------------------------------------

// [SECTION] Dispatch and the poll

void cyc_tcp_dispatch(const char* text) {
    if (!text) return;
    size_t len = strlen(text);
    char* line = (char*)malloc(len + 1);
    if (!line) return;
    memcpy(line, text, len + 1);
    while (len > 0 && (line[len - 1] == '\r' || line[len - 1] == ' ')) line[--len] = 0;
    if (len == 0) {
        free(line);
        return;
    }
    parse_request(line, &current);
    const int id = current.id;
    if (current.fault) {
        reply_error_as(current.id_text.c_str(), current.fault);
        free(line);
        return;
    }
    char name[64] = "";
    if (current.bare) snprintf(name, sizeof name, "%s", line);
    else cyc_tcp_arg_string(line, "cmd", name, sizeof name);
    const CycTcpCommand* c = find_command(name);
    if (!c) cyc_tcp_reply_error(id, "unknown command (try help)");
    else c->handler(id, line);
    free(line);
}

// An HTTP request line ("POST /x HTTP/1.1"): what a browser sends when a web
// page posts to the loopback port.
static bool http_request_line(const char* line) {
    const char* p = line;
    while (*p >= 'A' && *p <= 'Z') p++;
    if (p == line || *p != ' ') return false;
    const char* target = p + 1;
    const char* space = strchr(target, ' ');
    return space && space != target && strncmp(space + 1, "HTTP/", 5) == 0;
}

static void end_of_line() {
    srv.line[srv.length] = 0;
    srv.length = 0;
    if (srv.overlong) {
        // Never run a cut line: its last argument would be cut too.
        srv.overlong = false;
        srv.first_line = false;
        Request cut;
        parse_request(srv.line, &cut);
        char message[80];
        snprintf(message, sizeof message, "the line is longer than %d bytes; not run", (int)CYC_TCP_LINE_MAX);
        reply_error_as(cut.id_text.c_str(), message);
        return;
    }
    if (srv.first_line) {
        srv.first_line = false;
        if (http_request_line(srv.line)) {
            printf("[cyc tcp] closed a connection that spoke HTTP\n");
            fflush(stdout);
            close_client();
            return;
        }
    }
    cyc_tcp_dispatch(srv.line);
}

void cyc_tcp_poll() {
    if (srv.listener < 0) return;
    if (srv.client < 0) {
        srv.client = plat_tcp_accept(srv.listener);
        if (srv.client < 0) return;
        srv.length = 0;
        srv.first_line = true;
        srv.overlong = false;
    }
    if (srv.sent_all) {
        // Half-closed: nothing more to read; closed once the owed reply is sent.
        if (!srv.owed) close_client();
        return;
    }
    // Bytes taken per pass: a client that sends without pause must not keep
    // the frame loop here; the rest waits in the socket for the next pass.
    constexpr long kPassBudget = 8 * 1024;
    char buf[2048];
    for (long taken = 0; taken < kPassBudget;) {
        long n = plat_tcp_recv(srv.client, buf, sizeof buf);
        if (n == -1) return;
        if (n == 0 && srv.owed) {
            srv.sent_all = true;
            return;
        }
        if (n <= 0) {
            close_client();
            return;
        }
        taken += n;
        for (long i = 0; i < n; i++) {
            if (buf[i] == '\n') {
                end_of_line();
                if (srv.client < 0) return;
            } else if (srv.length < CYC_TCP_LINE_MAX) {
                srv.line[srv.length++] = buf[i];
            } else {
                srv.overlong = true;
            }
        }
    }
}

// ---- holds ---------------------------------------------------------------------------------

// [SECTION] Held pad buttons

static uint32_t held_pad_buttons() {
    uint32_t mask = 0;
    for (int b = 0; b < CYC_PAD_BUTTON_COUNT; b++)
        if (cyc_tcp_hold.pad_buttons[b] > 0) mask |= 1u << b;
    return mask;
}

void cyc_tcp_press_pad_buttons(uint32_t mask, int frames) {
    for (int b = 0; b < CYC_PAD_BUTTON_COUNT; b++)
        if (mask & (1u << b)) cyc_tcp_hold.pad_buttons[b] = frames;
    int16_t axes[CYC_PAD_AXIS_COUNT] = {};
    cyc_input_virtual_pad_set(held_pad_buttons(), axes);
}

void cyc_tcp_tick_holds() {
    for (int k = 0; k < CYC_KEY_COUNT; k++) {
        if (cyc_input_key_holds[k] <= 0) continue;
        if (--cyc_input_key_holds[k] == 0) cyc_input_push_key_event(k, false);
    }
    bool released = false;
    for (int32_t& h : cyc_tcp_hold.pad_buttons)
        if (h > 0 && --h == 0) released = true;
    if (released) {
        int16_t axes[CYC_PAD_AXIS_COUNT] = {};
        cyc_input_virtual_pad_set(held_pad_buttons(), axes);
    }
    for (auto& player : cyc_tcp_hold.nes)
        for (int32_t& h : player)
            if (h > 0) h--;
    for (auto& player : cyc_tcp_hold.game)
        for (int32_t& h : player)
            if (h > 0) h--;
    for (int32_t& h : cyc_tcp_hold.shortcuts)
        if (h > 0) h--;
}

// The window's start clears the game-button holds only.
void cyc_tcp_clear_holds() { memset(cyc_tcp_hold.game, 0, sizeof cyc_tcp_hold.game); }

void cyc_tcp_holds(CycTcpHolds* out) {
    memset(out, 0, sizeof *out);
    static const uint8_t kBits[CYC_PAD_BUTTONS] = {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01};
    for (int p = 0; p < 2; p++) {
        for (int b = 0; b < CYC_PAD_BUTTONS; b++)
            if (cyc_tcp_hold.nes[p][b] > 0) out->pads[p] |= kBits[b];
        for (int g = 0; g < CYC_GAME_BUTTONS; g++)
            if (cyc_tcp_hold.game[p][g] > 0) out->game[p] |= 1u << g;
    }
    for (int s = 0; s < CYC_SHORTCUTS; s++) out->shortcuts[s] = cyc_tcp_hold.shortcuts[s] > 0;
    out->alt = cyc_input_key_holds[SDL_SCANCODE_LALT] > 0 || cyc_input_key_holds[SDL_SCANCODE_RALT] > 0;
}
