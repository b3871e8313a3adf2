// TCP commands of the window host: liveness, Zapper, window state, key, pad
// and action holds, disk and HLE, menu, screenshots, memory, cheats, the
// event ring, save states, video width, window size, mod statistics and
// switches, and quit.
#include "engine/cheat.h"
#include "engine/hooks.h"
#include "engine/isolate.h"
#include "engine/present.h"
#include "engine/ring.h"
#include "engine/runner.h"
#include "engine/state.h"
#include "game/module/module.h"
#include "host/disk_host.h"
#include "host/netplay.h"
#include "machine/machine.h"
#include "platform/fs.h"
#include "platform/input_files.h"
#include "platform/png.h"
#include "window/input.h"
#include "window/menu_items.h"
#include "window/states.h"
#include "window/tcp_server.h"
#include "window/window.h"
#include <SDL.h>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// [SECTION] Reply and argument helpers

namespace {

const char* tf(bool v) { return v ? "true" : "false"; }

// Without a frames argument a hold lasts 3 frames. Given values are brought into 1 to
// CYC_TCP_HOLD_MAX, so 0 becomes 1 and a command cannot ask for an empty or endless hold.
int hold_frames(const char* line) {
    long frames = 3;
    cyc_tcp_arg_int(line, "frames", &frames);
    return frames < 1 ? 1 : frames > CYC_TCP_HOLD_MAX ? CYC_TCP_HOLD_MAX : (int)frames;
}

void reply_frame(int id) {
    char fields[48];
    snprintf(fields, sizeof fields, "\"frame\":%ld", cyc_win.frame);
    cyc_tcp_reply_ok(id, fields);
}

// A file that could not be written, with the system's reason.
void reply_write_failed(int id) {
    char message[160];
    // This reads errno, so it has to run straight after the failed write, before another call can
    // change it. EIO stands in when no reason was recorded.
    snprintf(message, sizeof message, "cannot write the file: %s", plat_error_text(errno ? errno : EIO));
    cyc_tcp_reply_error(id, message);
}

// The path argument of a command: absent or longer than the buffer is an
// error reply, and so is a file to write that is one of the run's inputs
// (the running image, its BIOS, a script).
bool path_arg(int id, const char* line, const char* usage, bool output, char* path, size_t capacity) {
    // A false return means the error reply has already gone out, so the handler must return
    // without sending another one.
    switch (cyc_tcp_arg_path(line, path, capacity)) {
    case CYC_TCP_PATH_ABSENT:
        cyc_tcp_reply_error(id, usage);
        return false;
    case CYC_TCP_PATH_TOO_LONG: {
        char message[64];
        // One byte of the buffer is for the terminator: a capacity of 1024 is reported as 1023
        // characters.
        snprintf(message, sizeof message, "path: longer than %zu characters", capacity - 1);
        cyc_tcp_reply_error(id, message);
        return false;
    }
    default:
        break;
    }
    // Only paths to be written are compared with the inputs; a command that reads, such as
    // load_state, may name one of them.
    const char* input = output ? plat_inputs_match(path) : nullptr;
    if (input) {
        char message[160];
        snprintf(message, sizeof message, "the file is %s; outputs never replace an input", input);
        cyc_tcp_reply_error(id, message);
        return false;
    }
    return true;
}

// ---- ping, zapper, state -------------------------------------------------------------------

void cmd_ping(int id, const char*) { reply_frame(id); }

// Gives the column where the 256-pixel native picture begins inside a wider one. A 400-pixel
// picture that does not come from the presentation is taken as centred, which gives (400 - 256) /
// 2 = 72.
int native_origin(int picture_width) {
    if (picture_width <= 256) return 0;
    return cyc_win.picture_from_presentation ? cyc_present_margin_for_width(picture_width) : (picture_width - 256) / 2;
}

// [SECTION] Input commands: zapper, keys, pad, actions, disk and menu

void cmd_zapper(int id, const char* line) {
    ZapperState z;
    mach_zapper_state(&z);
    if (z.port == 0) {
        cyc_tcp_reply_error(id, "no Zapper attached");
        return;
    }
    // The present aim and trigger are the defaults, so a command that gives only x, or only the
    // trigger, leaves the rest as it was.
    long x = z.x, y = z.y, wx = 0, wy = 0;
    bool trigger = z.trigger != 0, mouse = false;
    bool has_x = cyc_tcp_arg_int(line, "x", &x), has_y = cyc_tcp_arg_int(line, "y", &y);
    bool has_trigger = cyc_tcp_arg_bool(line, "trigger", &trigger);
    // Both window coordinates are needed; one alone is ignored. The single & reads both arguments
    // whatever the first one returns.
    bool has_window = cyc_tcp_arg_int(line, "window_x", &wx) & cyc_tcp_arg_int(line, "window_y", &wy);
    bool has_mouse = cyc_tcp_arg_bool(line, "mouse", &mouse);
    // Window coordinates are turned into picture coordinates and take the place of any x and y in
    // the same command.
    if (has_window) {
        int ax = -1, ay = -1;
        cyc_zapper_window_to_picture((int)wx, (int)wy, &ax, &ay, nullptr, nullptr);
        x = ax;
        y = ay;
    }
    if (has_window || has_x || has_y || has_trigger) {
        // Aiming by command takes control away from the mouse, which could otherwise move the aim
        // again.
        cyc_zapper_mouse.tcp_control = true;
        mach_zapper_aim((int)x, (int)y, trigger ? 1 : 0);
    }
    // This comes after the aim, so a command with x, y and mouse true aims once and then gives
    // control back to the mouse. With mouse false alone, control is taken and the aim stays.
    if (has_mouse) cyc_zapper_mouse.tcp_control = !mouse;
    // Read again so the reply shows what the machine now holds and not what was asked for.
    mach_zapper_state(&z);
    int w = 256, h = 240;
    cyc_window_picture(&w, &h);
    char fields[400];
    snprintf(fields, sizeof fields,
             "\"port\":%u,\"aim\":[%d,%d],\"trigger\":%s,\"light\":%s,\"mouse\":%s,\"mouse_enabled\":%s,"
             "\"crosshair\":%s,\"picture_width\":%d,\"native_origin\":%d",
             z.port, z.x, z.y, tf(z.trigger), tf(z.light), tf(!cyc_zapper_mouse.tcp_control),
             tf(cyc_win.settings.zapper_mouse != 0), tf(cyc_win.settings.zapper_crosshair != 0), w, native_origin(w));
    cyc_tcp_reply_ok(id, fields);
}

void cmd_state(int id, const char*) {
    CycWindowState& w = cyc_win;
    bool visible;
    const char *title, *body;
    cyc_window_shown_toast(&visible, &title, &body);
    char qtitle[160], qbody[600], binding[96], qbinding[220];
    // cyc_tcp_json_string adds the quotes itself, which is why these values stand bare in the
    // format below.
    cyc_tcp_json_string(title, qtitle, sizeof qtitle);
    cyc_tcp_json_string(body, qbody, sizeof qbody);
    cyc_binding_describe(&w.settings.bindings.shortcuts[CYC_SHORTCUT_DISK], binding, sizeof binding);
    cyc_tcp_json_string(binding, qbinding, sizeof qbinding);
    int pw = 256, ph = 240;
    cyc_window_picture(&pw, &ph);
    // The disk drive, its HLE and disk-save texts belong to the disk host,
    // which this build does not have: a disk program reports an empty drive.
    // Controllers stop once the text passes 1983 characters; the buffer holds
    // the last entry and the panel's fields after that point in full.
    char fields[2560];
    int n = snprintf(fields, sizeof fields,
                     "\"frame\":%ld,\"menu_open\":%s,\"fds\":%s,\"side\":%d,\"sides\":%u,\"motor\":%s,\"writing\":%s,"
                     "\"toast\":{\"visible\":%s,\"title\":%s,\"body\":%s},\"hle\":%s,\"disk_save\":%s,"
                     "\"disk_binding\":%s,\"picture\":[%d,%d],\"dev_ui\":%s,\"vintrel_ui\":%s,\"native\":%s,"
                     "\"vsync_requested\":%s,\"vsync_active\":%s,\"pads\":[",
                     w.frame, tf(cyc_menu_is_open()), tf(w.disk_program), -1, 0u, "false", "false", tf(visible),
                     qtitle, qbody, "\"\"", "\"\"", qbinding, pw, ph, "false", "true", tf(native_enabled != 0),
                     tf(w.settings.vsync != 0), tf(w.vsync_active));
    CycInputSnapshot snap;
    cyc_input_snapshot(&snap);
    // An entry takes at most 72 characters: a comma, 39 of guid, 10 digits and the fixed text. The
    // last can begin at 1982 and end at 2054; the closing bracket and comma and up to 319
    // characters of panel text then reach 2375, within the 2560 of the buffer.
    for (int c = 0; c < snap.controller_count && n < 1983; c++)
        n += snprintf(fields + n, sizeof fields - (size_t)n, "%s{\"guid\":\"%.39s\",\"buttons\":%u}", c ? "," : "",
                      snap.guid[c], snap.buttons[c]);
    char panel[320];
    cyc_states_json(panel, sizeof panel);
    // The panel text comes without braces, so its members join the same object after the array is
    // closed.
    snprintf(fields + n, sizeof fields - (size_t)n, "],%s", panel);
    cyc_tcp_reply_ok(id, fields);
}

// ---- holds -----------------------------------------------------------------------------------

void cmd_key(int id, const char* line) {
    char name[64] = "";
    int32_t sc = 0;
    // The code is used as an index into cyc_input_key_holds below, so one outside the table is
    // refused together with unknown names.
    if (!cyc_tcp_arg_string(line, "name", name, sizeof name) || !cyc_binding_parse_key(name, &sc) || sc <= 0 ||
        sc >= CYC_KEY_COUNT) {
        cyc_tcp_reply_error(id, "key: name must be an SDL key name (\"D\", \"Return\", \"Escape\", \"F1\")");
        return;
    }
    // A key already held gets no second press event. The new count replaces the old one, so
    // repeating the command restarts the hold and does not add to it.
    if (cyc_input_key_holds[sc] <= 0) cyc_input_push_key_event(sc, true);
    cyc_input_key_holds[sc] = hold_frames(line);
    cyc_tcp_reply_ok(id, nullptr);
}

void cmd_pad(int id, const char* line) {
    char buttons[128] = "";
    if (!cyc_tcp_arg_string(line, "buttons", buttons, sizeof buttons)) {
        cyc_tcp_reply_error(id, "pad: buttons is SDL controller button names joined by + (\"leftshoulder\", \"a+start\")");
        return;
    }
    int32_t code = 0;
    // Zero covers both text that does not parse and a binding that has no pad buttons, so one
    // check handles the two.
    uint32_t mask = cyc_binding_parse_pad(buttons, &code) ? cyc_binding_pad_mask(code) : 0;
    if (mask == 0) {
        cyc_tcp_reply_error(id, "pad: unknown button names");
        return;
    }
    // The virtual controller is attached on the first pad command and is reused by later ones.
    if (!cyc_input_virtual_pad_attached()) {
        if (!cyc_input_attach_virtual_pad()) {
            cyc_tcp_reply_error(id, "pad: no virtual controller");
            return;
        }
        // SDL has to take notice of the new device before the scan can find it, and the scan has
        // to come before the press, or the first press would have no controller to arrive through.
        SDL_PumpEvents();
        cyc_input_scan_controllers();
    }
    cyc_tcp_press_pad_buttons(mask, hold_frames(line));
    cyc_tcp_reply_ok(id, nullptr);
}

void cmd_action(int id, const char* line) {
    char name[32] = "";
    if (!cyc_tcp_arg_string(line, "name", name, sizeof name)) {
        cyc_tcp_reply_error(id, "action: name");
        return;
    }
    long player = 1;
    cyc_tcp_arg_int(line, "player", &player);
    int frames = hold_frames(line);
    // Shortcuts are compared first and without regard to player, so a name shared with a button
    // would mean the shortcut.
    for (int s = 0; s < CYC_SHORTCUTS; s++)
        if (strcmp(name, cyc_input_shortcut_name(s)) == 0) {
            cyc_tcp_hold.shortcuts[s] = frames;
            cyc_tcp_reply_ok(id, nullptr);
            return;
        }
    // The position of a name is the index into the hold table, so the order here has to match the
    // order in which those entries are read.
    static const char* const kButtons[CYC_PAD_BUTTONS] = {"a", "b", "select", "start", "up", "down", "left", "right"};
    static const char* const kGame[CYC_GAME_BUTTONS] = {"l", "r"};
    // The player number becomes the index player - 1, so it is checked before either table is
    // touched. Player 3 with "a" falls through to the error reply, while a shortcut has already
    // been accepted above.
    if (player == 1 || player == 2) {
        for (int b = 0; b < CYC_PAD_BUTTONS; b++)
            if (strcmp(name, kButtons[b]) == 0) {
                cyc_tcp_hold.nes[player - 1][b] = frames;
                cyc_tcp_reply_ok(id, nullptr);
                return;
            }
        for (int g = 0; g < CYC_GAME_BUTTONS; g++)
            if (strcmp(name, kGame[g]) == 0) {
                cyc_tcp_hold.game[player - 1][g] = frames;
                cyc_tcp_reply_ok(id, nullptr);
                return;
            }
    }
    cyc_tcp_reply_error(id, "action: a shortcut, NES button (a ... right), or game button (l, r)");
}

// ---- disk, menu, hle -----------------------------------------------------------------------

void cmd_disk(int id, const char* line) {
    if (!cyc_win.disk_program) {
        cyc_tcp_reply_error(id, "disk: not a disk program");
        return;
    }
    // A command without "do" counts as a press.
    char what[16] = "press";
    long side = -1;
    cyc_tcp_arg_string(line, "do", what, sizeof what);
    cyc_tcp_arg_int(line, "side", &side);
    if (strcmp(what, "press") == 0) {
        cyc_disk_action(cyc_window_ticks_ms(), cyc_win.frame);
        cyc_tcp_reply_ok(id, nullptr);
        return;
    }
    // An unknown word gets the list of valid ones, while a known word that cannot be carried out
    // gets the refusal below, so a client can tell a typing error from a refusal.
    if (strcmp(what, "choose") != 0 && strcmp(what, "eject") != 0 && strcmp(what, "insert") != 0) {
        cyc_tcp_reply_error(id, "disk: do is press, choose, eject or insert");
        return;
    }
    // Choosing, ejecting and inserting need the disk host's swap controller.
    cyc_tcp_reply_error(id, "disk: refused (see the drive state)");
}

void cmd_menu(int id, const char* line) {
    if (!cyc_win.ui_ready || !cyc_menu_get()) {
        cyc_tcp_reply_error(id, "menu: this window has no runtime menu");
        return;
    }
    bool open = false;
    // "open" names the wanted state, not a toggle, so sending the same command twice leaves the
    // menu as it is.
    if (cyc_tcp_arg_bool(line, "open", &open) && open != cyc_menu_is_open()) cyc_menu_toggle();
    char nav[16];
    if (cyc_tcp_arg_string(line, "nav", nav, sizeof nav)) {
        // The position in this list is the code given to cyc_menu_nav, from 0 for toggle to 6 for
        // accept, so entries cannot be reordered freely.
        static const char* const kNav[] = {"toggle", "back", "up", "down", "left", "right", "accept"};
        int code = -1;
        for (int i = 0; i < 7; i++)
            if (strcmp(nav, kNav[i]) == 0) code = i;
        // An "open" in the same command has already been applied by now and is not undone by this
        // error.
        if (code < 0) {
            cyc_tcp_reply_error(id, "menu: nav is toggle, back, up, down, left, right or accept");
            return;
        }
        cyc_menu_nav(code, 0);
    }
    // Asked afresh, because either part of the command may have opened or closed the menu.
    cyc_tcp_reply_ok(id, cyc_menu_is_open() ? "\"open\":true" : "\"open\":false");
}

void cmd_hle(int id, const char* line) {
    char axis[32], value[16];
    if (!cyc_tcp_arg_string(line, "axis", axis, sizeof axis) || !cyc_tcp_arg_string(line, "value", value, sizeof value)) {
        cyc_tcp_reply_error(id, "hle: axis (auto-swap, fast-load, ...) and value (on, off, default)");
        return;
    }
    // Points at the stored setting itself, so the assignment below changes it in place: on is 1,
    // off is 0 and other words give -1, the default. The settings are saved straight afterwards.
    int8_t* setting = strcmp(axis, "auto-swap") == 0   ? &cyc_win.settings.auto_swap
                      : strcmp(axis, "fast-load") == 0 ? &cyc_win.settings.fast_load
                                                       : nullptr;
    if (!setting) {
        cyc_tcp_reply_error(id, "hle: unknown axis");
        return;
    }
    *setting = strcmp(value, "on") == 0 ? 1 : strcmp(value, "off") == 0 ? 0 : -1;
    cyc_window_save_settings();
    cyc_tcp_reply_ok(id, "\"hle\":\"\"");  // no disk host in this build: an empty status
}

// ---- screenshot, memory, cheats, ring ------------------------------------------------------

// [SECTION] Screenshot, RAM, cheats and the event ring

void cmd_screenshot(int id, const char* line) {
    // The layer defaults to the game picture, which is written and answered here. The "ui" layer
    // can only be taken when the window presents, so its answer comes later.
    char layer[16] = "picture", path[1024];
    cyc_tcp_arg_string(line, "layer", layer, sizeof layer);
    if (!path_arg(id, line, "screenshot: path", true, path, sizeof path)) return;
    if (strcmp(layer, "picture") == 0) {
        int w = 256, h = 240;
        const uint32_t* picture = cyc_window_picture(&w, &h);
        if (!cyc_png_write(path, picture, w, h)) {
            reply_write_failed(id);
            return;
        }
        char quoted[1100], fields[1200];
        cyc_tcp_json_string(path, quoted, sizeof quoted);
        snprintf(fields, sizeof fields, "\"path\":%s,\"size\":[%d,%d]", quoted, w, h);
        cyc_tcp_reply_ok(id, fields);
        return;
    }
    if (strcmp(layer, "ui") == 0) {
        int replaced = 0;
        // One request can wait at a time. If a newer one pushes it out, the older client is
        // answered under its own id and is not left waiting.
        if (cyc_window_request_screenshot(id, path, &replaced))
            cyc_tcp_reply_error(replaced, "screenshot: replaced by a later request");
        // Marks the reply for this id as outstanding. cyc_tcp_answer_screenshot sends it and
        // clears the mark.
        cyc_tcp_reply_owed(true);
        return;  // answered at the next present
    }
    cyc_tcp_reply_error(id, "screenshot: layer is picture (the game alone) or ui (what the window presents)");
}

void cmd_read_ram(int id, const char* line) {
    long addr = 0, len = 1;
    // A value given must be a whole number: "1e300" is refused, never read as 1.
    bool numbers = (!cyc_tcp_find_arg(line, "addr") || cyc_tcp_arg_int(line, "addr", &addr)) &&
                   (!cyc_tcp_find_arg(line, "len") || cyc_tcp_arg_int(line, "len", &len));
    // addr + len <= 65536, written so that a huge addr cannot overflow the sum.
    if (!numbers || len < 1 || len > 4096 || addr < 0 || addr > 65536 - len) {
        cyc_tcp_reply_error(id, "read_ram: addr, len (<= 4096)");
        return;
    }
    // 4096 bytes give 8192 digits; with the name, the quotes and the terminator that makes 8201,
    // so the longest permitted read fits.
    char fields[8300];
    int n = snprintf(fields, sizeof fields, "\"hex\":\"");
    for (long i = 0; i < len; i++) {
        // Set to 0 for each byte, so the value of the previous address cannot be printed again if
        // mach_peek stores nothing.
        uint8_t b = 0;
        mach_peek((uint16_t)(addr + i), &b);
        n += snprintf(fields + n, sizeof fields - (size_t)n, "%02X", b);
    }
    snprintf(fields + n, sizeof fields - (size_t)n, "\"");
    cyc_tcp_reply_ok(id, fields);
}

void reply_cheats(int id) {
    char holds[1024], quoted[1100], fields[1200];
    cyc_cheat_holds_text(holds, sizeof holds);
    cyc_tcp_json_string(holds, quoted, sizeof quoted);
    snprintf(fields, sizeof fields, "\"holds\":%u,\"active\":%s", (unsigned)cyc_cheat_hold_count(), quoted);
    cyc_tcp_reply_ok(id, fields);
}

void cmd_write_ram(int id, const char* line) {
    // Changing memory on one side alone would make the machines of an online game differ.
    if (nes_netplay_active()) {
        cyc_tcp_reply_error(id, "cheats are unavailable during online play");
        return;
    }
    // The defaults lie outside the accepted ranges, so a missing argument cannot turn into a write
    // to address 0.
    long addr = -1, val = -1;
    bool ok = cyc_tcp_arg_int(line, "addr", &addr) && cyc_tcp_arg_int(line, "val", &val);
    // The gap from $2000 to $5FFF takes in the NES picture, sound and input registers, where a
    // write acts on the hardware and does not just store a byte.
    bool in_range = (addr >= 0 && addr <= 0x1FFF) || (addr >= 0x6000 && addr <= 0xDFFF);
    if (!ok || !in_range || val < 0 || val > 255) {
        cyc_tcp_reply_error(id, "write_ram: addr ($0000-$1FFF, $6000-$DFFF), val 0..255");
        return;
    }
    // Cleared first so the fields not set here, such as a condition, are zero. Equal first and
    // last make the range one byte long.
    CheatEntry poke{};
    poke.kind = CHEAT_POKE;
    poke.first = poke.last = (uint16_t)addr;
    poke.value = (uint8_t)val;
    cyc_cheat_run(&poke);
    reply_cheats(id);
}

void cmd_cheat(int id, const char* line) {
    if (nes_netplay_active()) {
        cyc_tcp_reply_error(id, "cheats are unavailable during online play");
        return;
    }
    char text[128];
    // Without text the command changes nothing and just lists the holds. Text that does not parse
    // returns before cyc_cheat_run, so the present holds stay as they are.
    if (cyc_tcp_arg_string(line, "text", text, sizeof text)) {
        CheatEntry entry;
        char message[96] = "";
        if (!cyc_cheat_parse(text, &entry, message, sizeof message)) {
            cyc_tcp_reply_error(id, message);
            return;
        }
        cyc_cheat_run(&entry);
    }
    reply_cheats(id);
}

void cmd_ring_dump(int id, const char* line) {
    char path[1024];
    if (!path_arg(id, line, "ring_dump: path [first, last]", true, path, sizeof path)) return;
    long first = 0, last = -1;
    cyc_tcp_arg_int(line, "first", &first);
    cyc_tcp_arg_int(line, "last", &last);
    PlatReplace out;  // never a FIFO or device, which could block the window
    bool ok = plat_replace_open(path, &out);
    if (ok) {
        // A negative or missing last is sent as the largest 32-bit number, so the range has no
        // upper end.
        cyc_ring_dump(out.f, (uint32_t)first, last < 0 ? 0xFFFFFFFFu : (uint32_t)last);
        // The close counts towards success too, since buffered output may fail to reach the disk
        // only at that point.
        ok = plat_replace_close(&out, true);
    }
    if (!ok) {
        reply_write_failed(id);
        return;
    }
    cyc_tcp_reply_ok(id, nullptr);
}

// ---- states ------------------------------------------------------------------------------------

// [SECTION] States, video, window size and mods

void cmd_save_state(int id, const char* line) {
    char path[1024];
    // The path is settled before the netplay check, so a command with a bad path gets the path
    // error even during online play.
    if (!path_arg(id, line, "save_state: path", true, path, sizeof path)) return;
    if (nes_netplay_active()) {
        cyc_tcp_reply_error(id, "Save states are unavailable during online play");
        return;
    }
    char message[256] = "";
    // The state goes to the path given in the command. The panel's slots, their pictures and the
    // rewind history have no part in it.
    if (!cyc_state_save_file(path, message, sizeof message)) {
        cyc_tcp_reply_error(id, message);
        return;
    }
    char fields[1200], quoted[1100];
    cyc_tcp_json_string(path, quoted, sizeof quoted);
    snprintf(fields, sizeof fields, "\"frame\":%ld,\"path\":%s", cyc_win.frame, quoted);
    cyc_tcp_reply_ok(id, fields);
}

void cmd_load_state(int id, const char* line) {
    char path[1024];
    if (!path_arg(id, line, "load_state: path", false, path, sizeof path)) return;
    if (nes_netplay_active()) {
        cyc_tcp_reply_error(id, "Load state is unavailable during online play");
        return;
    }
    char message[256] = "";
    if (!cyc_state_load_file(path, message, sizeof message)) {
        cyc_tcp_reply_error(id, message);
        return;
    }
    // The window is told only after a successful load, and before the reply, so the frame in that
    // reply is read once the window has dealt with the new state.
    cyc_window_state_loaded(true);
    reply_frame(id);
}

// ---- video, window, mods, quit ----------------------------------------------------------------

void cmd_video(int id, const char* line) {
    if (nes_netplay_active()) {
        cyc_tcp_reply_error(id, "The room sets the online width");
        return;
    }
    char mode[16];
    // Without a mode the command skips this block and only reports the present one, so it also
    // serves as a query.
    if (cyc_tcp_arg_string(line, "mode", mode, sizeof mode)) {
        for (char* p = mode; *p; p++) {
            *p = (char)tolower((unsigned char)*p);
            // Other ways of writing a ratio are brought to one form: "16x9", "16-9" and "16_9" all
            // become "16:9". No name in the table contains any of the replaced characters, so the
            // others still match.
            if (*p == '-' || *p == '_' || *p == 'x') *p = ':';
        }
        static const struct {
            const char* name;
            int mode;
        } kModes[] = {{"stock", 0}, {"4:3", 0}, {"off", 0},      {"0", 0},    {"16:9", 1},
                      {"21:9", 2},  {"32:9", 3}, {"fit", 4}, {"adaptive", 4}, {"auto", 4}};
        int chosen = -1;
        for (const auto& m : kModes)
            if (strcmp(mode, m.name) == 0) chosen = m.mode;
        if (chosen < 0) {
            cyc_tcp_reply_error(id, "video: mode is stock, 16:9, 21:9, 32:9 or fit");
            return;
        }
        cyc_present_set_mode(chosen);
    }
    // Indexed by the mode number, so this order has to follow the numbers in kModes. Aliases are
    // reported under one name: "auto" sets mode 4 and comes back as "fit".
    static const char* const kNames[] = {"stock", "16:9", "21:9", "32:9", "fit"};
    int32_t current = cyc_present_mode();
    // These stay 0 when there is no renderer to ask, and the reply is still sent.
    int ow = 0, oh = 0;
    if (cyc_win.renderer) SDL_GetRendererOutputSize(cyc_win.renderer, &ow, &oh);
    char fields[200];
    snprintf(fields, sizeof fields,
             "\"mode\":\"%s\",\"width\":%d,\"native_x0\":%d,\"drawable\":[%d,%d],\"compositor\":%s",
             current >= 0 && current <= 4 ? kNames[current] : "?", cyc_present_width(), cyc_present_margin(), ow, oh,
             tf(cyc_present_has_composer()));
    cyc_tcp_reply_ok(id, fields);
}

void cmd_window_size(int id, const char* line) {
    long w = 0, h = 0;
    // The limits are checked while the values are still long, so the narrowing to int below cannot
    // change them. A width of 63 is refused and 64 is accepted.
    if (!cyc_tcp_arg_int(line, "w", &w) || !cyc_tcp_arg_int(line, "h", &h) || w < 64 || w > 8192 || h < 60 ||
        h > 8192) {
        cyc_tcp_reply_error(id, "window_size: w, h");
        return;
    }
    if (cyc_win.window) SDL_SetWindowSize(cyc_win.window, (int)w, (int)h);
    cyc_tcp_reply_ok(id, nullptr);
}

void cmd_mod_stats(int id, const char*) {
    int sites = cyc_hook_site_count();
    unsigned long long fired = 0, handled = 0, mismatched = 0;
    for (int i = 0; i < sites; i++) {
        // Cleared on each pass, so one site's counts cannot be added again for the next.
        HookSiteStats s{};
        cyc_hook_site_stats(i, &s);
        fired += s.calls;
        handled += s.taken;
        mismatched += s.check_failures;
    }
    ModCallTotals calls{};
    cyc_mod_call_totals(&calls);
    PresentStats present{};
    cyc_present_stats(&present);
    char fields[512];
    snprintf(fields, sizeof fields,
             "\"hook_sites\":%u,\"armed\":%s,\"fired\":%llu,\"handled\":%llu,\"mismatched\":%llu,\"scopes\":%llu,"
             "\"calls\":%llu,\"call_cycles\":%llu,\"call_failures\":%llu,\"composed\":%llu,\"pillarboxed\":%llu,"
             "\"native\":%llu",
             (unsigned)sites, tf(hooks_active != 0), fired, handled, mismatched, (unsigned long long)calls.scopes,
             (unsigned long long)calls.calls, (unsigned long long)calls.cycles, (unsigned long long)calls.failed,
             (unsigned long long)present.composed, (unsigned long long)present.pillarboxed,
             (unsigned long long)present.native);
    cyc_tcp_reply_ok(id, fields);
}

void cmd_mod_feature(int id, const char* line) {
    if (nes_netplay_active()) {
        cyc_tcp_reply_error(id, "Mods cannot be changed during online play");
        return;
    }
    char error[256] = "";
    const void* ops = cyc_win.menu_config.mods_page;
    // A first call with no names only asks whether there is a catalog; -1 means there is none.
    // Asking before the arguments are read gives that answer even to a command that lacks them.
    if (cyc_mod_page_switch_feature(ops, nullptr, nullptr, 0, nullptr, error, 0) == -1) {
        cyc_tcp_reply_error(id, "mod_feature: this program has no mod catalog");
        return;
    }
    char package[96], feature[96];
    bool enabled = false;
    if (!cyc_tcp_arg_string(line, "package", package, sizeof package) ||
        !cyc_tcp_arg_string(line, "feature", feature, sizeof feature) || !cyc_tcp_arg_bool(line, "enabled", &enabled)) {
        cyc_tcp_reply_error(id, "mod_feature: package, feature, enabled (true|false)");
        return;
    }
    // Only 1 counts as applied. The text from the call is preferred, with the general message used
    // when it left none.
    if (cyc_mod_page_switch_feature(ops, package, feature, enabled, cyc_win.rom_path, error, sizeof error) != 1) {
        cyc_tcp_reply_error(id, error[0] ? error : "mod_feature: not applied");
        return;
    }
    // Reached only when the switch was applied, so a refused one does not disturb the window.
    cyc_window_after_mod_change();
    cyc_tcp_reply_ok(id, nullptr);
}

void cmd_quit(int id, const char*) {
    // The reply is sent before running is cleared, because the window loop may end soon
    // afterwards.
    cyc_tcp_reply_ok(id, nullptr);
    cyc_win.running = false;
}

}  // namespace

// [SECTION] Registration

void cyc_tcp_answer_screenshot(int request, bool ok, const char* fields) {
    // Finishes a "ui" screenshot under the id stored with the request. The outstanding mark is
    // cleared after success and failure alike, or the server would go on waiting for a reply.
    if (ok) cyc_tcp_reply_ok(request, fields);
    else cyc_tcp_reply_error(request, fields && *fields ? fields : "cannot write the file");
    cyc_tcp_reply_owed(false);
}

// Gives the server a name, a summary and a handler for each command. A handler gets the request id
// and the raw line, reads its own arguments and sends one reply under that id, either itself or
// through a helper. The "ui" screenshot is the exception and is answered later. A new command
// needs its handler above and a row here.
void cyc_tcp_register_window_commands() {
    static const CycTcpCommand kCommands[] = {
        {"ping", "liveness; the frame counter", cmd_ping},
        {"zapper", "aim x/y, trigger, mouse true; optional window_x/window_y", cmd_zapper},
        {"state", "frame, menu, drive, toast, HLE, disk save, bindings, build", cmd_state},
        {"key", "hold an SDL key through the bindings: name, frames", cmd_key},
        {"pad", "hold virtual game controller buttons: buttons (a+start), frames", cmd_pad},
        {"action", "hold an action: name (a..right, disk, menu, ...), player, frames", cmd_action},
        {"disk", "the drive: do press|choose|eject|insert, side", cmd_disk},
        {"menu", "the runtime menu: open true|false, nav up|down|left|right|accept|back|toggle", cmd_menu},
        {"hle", "an HLE axis as the menu sets it: axis, value on|off|default", cmd_hle},
        {"screenshot", "layer picture (the game) | ui (what the window presents), path", cmd_screenshot},
        {"read_ram", "CPU address space bytes: addr, len", cmd_read_ram},
        {"write_ram", "QA poke one RAM byte: addr, val", cmd_write_ram},
        {"cheat",
         "QA cheat: text \"POKE|HOLD|HOLD_MAX|HOLD_MIN addr[-last] byte [IF addr op byte]\" or \"UNHOLD addr|ALL\"; "
         "no text lists holds",
         cmd_cheat},
        {"ring_dump", "the always-on event ring to a file: path, first, last", cmd_ring_dump},
        {"save_state", "write a save state (cyc_state): path", cmd_save_state},
        {"load_state", "load a save state: path", cmd_load_state},
        {"video", "the presented width: mode stock|16:9|21:9|32:9|fit (optional)", cmd_video},
        {"window_size", "resize the window (Fit follows its drawable): w, h", cmd_window_size},
        {"mod_stats", "hook sites, isolated calls, compositor counts", cmd_mod_stats},
        {"mod_feature", "a Mods feature on/off as the menu does: package, feature, enabled", cmd_mod_feature},
        {"quit", "close the window (the disk save is written first)", cmd_quit},
    };
    for (const CycTcpCommand& c : kCommands) cyc_tcp_register(c.name, c.summary, c.handler);
}
