// TCP command server of the window host: the command registry, the loopback
// listener with one client, line framing and dispatch, argument readers, JSON
// replies, "help", and the hold counters that the frame loop reads.
#pragma once
#include "window/bindings.h"
#include <cstddef>
#include <cstdint>

typedef void (*CycTcpHandler)(int id, const char* line);

struct CycTcpCommand {
    const char* name;
    const char* summary;
    CycTcpHandler handler;
};

enum {
    CYC_TCP_MAX_COMMANDS = 64,
    CYC_TCP_LINE_MAX = 8191,
    CYC_TCP_HOLD_MAX = 36000,
    CYC_TCP_DEFAULT_PORT = 4370,
    CYC_TCP_SEND_WAIT_MS = 2000,  // a client that does not read for this long is dropped
};

// Hold counters, in passes (0 = not held).
struct CycTcpHoldCounters {
    int32_t pad_buttons[CYC_PAD_BUTTON_COUNT];  // virtual controller
    int32_t nes[2][CYC_PAD_BUTTONS];            // a, b, select, start, up, down, left, right
    int32_t game[2][CYC_GAME_BUTTONS];          // l, r
    int32_t shortcuts[CYC_SHORTCUTS];
};
extern CycTcpHoldCounters cyc_tcp_hold;

// Presses these virtual-controller buttons (SDL button mask) for frames passes.
void cyc_tcp_press_pad_buttons(uint32_t mask, int frames);
// Port from --tcp, CORVANE_CYC_TCP and debug.ini beside the program; 0 for no server.
int cyc_tcp_choose_port(int option);
// The same with the debug.ini path given.
int cyc_tcp_choose_port_with(int option, const char* debug_ini);
void cyc_tcp_register(const char* name, const char* summary, CycTcpHandler handler);
int cyc_tcp_command_count();
const CycTcpCommand* cyc_tcp_command(int index);
bool cyc_tcp_listen(int port);
int cyc_tcp_port();
void cyc_tcp_dispatch(const char* line);
bool cyc_tcp_has_client();

// Argument readers: the arguments are the top-level members of the line's
// JSON object. A reader that fails leaves its output unchanged.
// The member's value as JSON text (valid until the next call), or null.
const char* cyc_tcp_find_arg(const char* line, const char* key);
// A whole number, or a string holding one (decimal, 0x hexadecimal).
bool cyc_tcp_arg_int(const char* line, const char* key, long* out);
// true, false, 1 or 0.
bool cyc_tcp_arg_bool(const char* line, const char* key, bool* out);
// A string, cut to whole characters that fit capacity - 1 bytes.
bool cyc_tcp_arg_string(const char* line, const char* key, char* buffer, size_t capacity);
// The "path" argument, whole: a path longer than the buffer is reported,
// never cut.
enum { CYC_TCP_PATH_OK, CYC_TCP_PATH_ABSENT, CYC_TCP_PATH_TOO_LONG };
int cyc_tcp_arg_path(const char* line, char* buffer, size_t capacity);

void cyc_tcp_reply_ok(int id, const char* fields);
void cyc_tcp_reply_error(int id, const char* message);
// A JSON string of text, quotes included, within capacity (empty below 3).
size_t cyc_tcp_json_string(const char* text, char* buffer, size_t capacity);
bool cyc_tcp_send_line(const char* text);
bool cyc_tcp_send_all(const char* text, size_t length);
void cyc_tcp_cmd_help(int id, const char* line);
// The window host's commands (window/tcp_commands.cpp), in table order.
void cyc_tcp_register_window_commands();
// Answers a screenshot request once the present has read the window back.
void cyc_tcp_answer_screenshot(int request, bool ok, const char* fields);
// A reply is owed after this pass (true) or was sent (false): a client that
// closes its sending side meanwhile is answered before its connection closes.
void cyc_tcp_reply_owed(bool owed);

// Frame-loop side: start and stop, one poll per pass, the holds counted down
// each pass and read as pad, game-button and shortcut bits.
struct CycTcpHolds {
    uint8_t pads[2];
    uint32_t game[2];
    uint8_t shortcuts[7];
    bool alt;
};
void cyc_tcp_start(int port);
void cyc_tcp_poll();
void cyc_tcp_tick_holds();
void cyc_tcp_stop();
void cyc_tcp_clear_holds();
void cyc_tcp_holds(CycTcpHolds* out);
