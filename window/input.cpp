// Controller scan, snapshots, pad mapping, the virtual controller and its
// script, synthetic keys and the Zapper mouse.
#include "window/input.h"
#include "engine/present.h"
#include "machine/machine.h"
#include "window/window.h"
#include <SDL.h>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Turns keyboard, controller and mouse state into pad bytes, game words, shortcut flags and the
// Zapper's aim. The scan fills one shared list of open controllers, a snapshot copies that list's
// state and the keys into a plain struct, and the mapping then works from that struct and the
// bindings alone. The virtual controller is a real SDL device fed by the script, so it goes
// through the same scan and snapshot as a physical pad. Key presses must be noted before the
// snapshot that should show them, and the taps cleared after it.
CycPadScript cyc_pad_script;
int32_t cyc_input_key_holds[CYC_KEY_COUNT];
// Keys pressed since the frame's last snapshot: a press and release between
// two snapshots would leave the keyboard state up at both.
static uint8_t key_taps[CYC_KEY_COUNT];
CycZapperMouse cyc_zapper_mouse = {false, false, -1, -1};

// Entries 0 to count - 1 are open controllers, and guids uses the same index. A non-null
// virtual_pad is what marks the virtual device as attached.
static struct {
    SDL_GameController* controllers[CYC_MAX_CONTROLLERS];
    char guids[CYC_MAX_CONTROLLERS][40];
    int count;
    SDL_Joystick* virtual_pad;
    int virtual_index;
    bool alt_enter_latch;
} in = {{}, {}, 0, nullptr, -1, false};

// ---- controllers ---------------------------------------------------------------

void cyc_input_close_controllers() {
    for (int i = 0; i < in.count; i++)
        if (in.controllers[i]) SDL_GameControllerClose(in.controllers[i]);
    memset(in.controllers, 0, sizeof in.controllers);
    in.count = 0;
}

int32_t cyc_input_controller_instance(int index) {
    if (index < 0 || index >= in.count || !in.controllers[index]) return -1;
    return SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(in.controllers[index]));
}

// Rebuilds the list from nothing, so a controller's index can change after a device comes or goes.
// Only opened controllers are counted: with a plain joystick as device 0 and a controller as
// device 1, the controller gets list index 0.
void cyc_input_scan_controllers() {
    cyc_input_close_controllers();
    int n = SDL_NumJoysticks();
    for (int i = 0; i < n && in.count < CYC_MAX_CONTROLLERS; i++) {
        if (!SDL_IsGameController(i)) continue;
        SDL_GameController* c = SDL_GameControllerOpen(i);
        if (!c) continue;
        int k = in.count++;
        in.controllers[k] = c;
        SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(i), in.guids[k], sizeof in.guids[k]);
        const char* name = SDL_GameControllerName(c);
        printf("[cyc input] controller %d: %s (%s)\n", k, name ? name : "", in.guids[k]);
    }
    fflush(stdout);
}

// Gives each player a controller index, or -1, in order of how specific the request is. With two
// pads, player 0 on any controller and player 1 bound to the GUID of pad 0, player 1 gets pad 0
// first and player 0 then falls back to pad 1.
void cyc_input_assign_players(const CycBindings* b, const CycInputSnapshot* snap, int32_t out[2]) {
    out[0] = out[1] = -1;
    int n = snap->controller_count < CYC_MAX_CONTROLLERS ? snap->controller_count : CYC_MAX_CONTROLLERS;
    bool taken[CYC_MAX_CONTROLLERS] = {};
    auto first_free = [&](const char* guid) {
        // Two pads of one model can share a GUID, so the taken flags are what send the second
        // player on to the second pad.
        for (int i = 0; i < n; i++)
            if (!taken[i] && (!guid || strcmp(snap->guid[i], guid) == 0)) return i;
        return -1;
    };
    auto take = [&](int player, const char* guid) {
        int i = first_free(guid);
        if (i >= 0) {
            out[player] = i;
            taken[i] = true;
        }
    };
    // Named devices go first, otherwise a player with no preference could take the pad that the
    // other one asked for.
    for (int p = 0; p < 2; p++)
        if (b->source[p] == 2 && b->device[p][0]) take(p, b->device[p]);
    // Source 1 reads the keyboard, and for the first player it adds the first free controller too.
    // The second player on source 1 gets no controller.
    if (b->source[0] == 1) take(0, nullptr);
    // Reached when no device was named or the named one is not connected. If no pad is left, the
    // player stays at -1.
    if (b->source[0] == 2 && out[0] < 0) take(0, nullptr);
    if (b->source[1] == 2 && out[1] < 0) take(1, nullptr);
}

// ---- snapshot ------------------------------------------------------------------

bool cyc_input_alt_enter_latched() { return in.alt_enter_latch; }

void cyc_input_note_key_down(int32_t scancode) {
    // The range test protects the array index and also drops scancode 0, which SDL uses for an
    // unknown key.
    if (scancode > 0 && scancode < CYC_KEY_COUNT) key_taps[scancode] = 1;
}

void cyc_input_clear_key_taps() { memset(key_taps, 0, sizeof key_taps); }

void cyc_input_snapshot(CycInputSnapshot* out) {
    memset(out, 0, sizeof *out);
    int numkeys = 0;
    // SDL owns this array and updates it while events are pumped, so the snapshot is only as fresh
    // as the last event handling.
    const Uint8* state = SDL_GetKeyboardState(&numkeys);
    out->key_count = CYC_KEY_COUNT;
    for (int k = 0; k < CYC_KEY_COUNT; k++)
        out->keys[k] = (state && k < numkeys && state[k]) || cyc_input_key_holds[k] > 0 || key_taps[k];
    uint8_t* keys = out->keys;
    bool enter = keys[SDL_SCANCODE_RETURN] || keys[SDL_SCANCODE_KP_ENTER];
    bool alt = keys[SDL_SCANCODE_LALT] || keys[SDL_SCANCODE_RALT];
    // Covers Alt being released before Enter. Alt+Enter sets the latch; with Alt up and Enter
    // still down the latch stays and both Enter keys are hidden below, so the game sees no stray
    // Return. Letting go of Enter clears it.
    if (!enter) in.alt_enter_latch = false;
    else if (alt) in.alt_enter_latch = true;
    if (in.alt_enter_latch && !alt) keys[SDL_SCANCODE_RETURN] = keys[SDL_SCANCODE_KP_ENTER] = 0;

    out->controller_count = in.count;
    for (int i = 0; i < in.count; i++) {
        SDL_GameController* c = in.controllers[i];
        for (int b = 0; b < CYC_PAD_BUTTON_COUNT; b++)
            if (SDL_GameControllerGetButton(c, (SDL_GameControllerButton)b)) out->buttons[i] |= 1u << b;
        for (int a = 0; a < CYC_PAD_AXIS_COUNT; a++)
            out->axes[i][a] = SDL_GameControllerGetAxis(c, (SDL_GameControllerAxis)a);
        memcpy(out->guid[i], in.guids[i], sizeof out->guid[i]);
    }
}

// ---- mapping ---------------------------------------------------------------------

static bool axis_past(int16_t value, int32_t code, int32_t threshold) {
    // An odd axis code means the positive direction, an even one the negative.
    return (code & 1) ? value >= threshold : value <= -threshold;
}

// Shortcuts are resolved first and mark the inputs they use, then the players' bindings skip what
// is marked. An input bound to both a shortcut and a pad button therefore triggers the shortcut
// alone.
void cyc_input_map_pads(const CycBindings* b, const CycInputSnapshot* snap, CycPadMapResult* out) {
    memset(out, 0, sizeof *out);
    out->controller[0] = out->controller[1] = -1;
    uint8_t key_used[CYC_KEY_COUNT] = {};
    uint32_t button_used[CYC_MAX_CONTROLLERS] = {};
    int32_t axis_used[CYC_MAX_CONTROLLERS] = {};
    int n = snap->controller_count < CYC_MAX_CONTROLLERS ? snap->controller_count : CYC_MAX_CONTROLLERS;
    const uint8_t* keys = snap->keys;
    auto key_down = [&](int32_t k) { return k > 0 && k < CYC_KEY_COUNT && keys[k]; };

    bool alt = key_down(SDL_SCANCODE_LALT) || key_down(SDL_SCANCODE_RALT);
    bool enter = key_down(SDL_SCANCODE_RETURN) || key_down(SDL_SCANCODE_KP_ENTER);
    // Both Alt and both Enter keys are marked whichever pair was pressed, so a pad button bound to
    // Return stays up during the fullscreen shortcut.
    if (alt && enter) {
        out->shortcuts[CYC_SHORTCUT_FULLSCREEN] = 1;
        key_used[SDL_SCANCODE_LALT] = key_used[SDL_SCANCODE_RALT] = 1;
        key_used[SDL_SCANCODE_RETURN] = key_used[SDL_SCANCODE_KP_ENTER] = 1;
    }

    for (int s = 0; s < CYC_SHORTCUTS; s++) {
        const CycBinding& sb = b->shortcuts[s];
        if (key_down(sb.key)) {
            out->shortcuts[s] = 1;
            key_used[sb.key] = 1;
        }
        int32_t code = sb.pad;
        if (code <= 0) continue;
        for (int c = 0; c < n; c++) {
            bool held;
            // Codes outside the axis range are single buttons or chords. Both turn into a mask
            // whose bits must all be down, and an empty mask is refused because it would match at
            // any time.
            if (code < CYC_PAD_AXIS_BASE || code >= CYC_PAD_CHORD_BASE) {
                uint32_t mask = cyc_binding_pad_mask(code);
                held = mask && (snap->buttons[c] & mask) == mask;
            } else {
                int axis = (code - CYC_PAD_AXIS_BASE) / 2;
                int16_t v = axis < CYC_PAD_AXIS_COUNT ? snap->axes[c][axis] : 0;
                // Shortcuts need about half of the axis travel and ignore the players' dead zones,
                // as any connected controller may trigger them.
                held = (code & 1) ? v > 16383 : v < -16383;
            }
            if (!held) continue;
            out->shortcuts[s] = 1;
            button_used[c] |= cyc_binding_pad_mask(code);
            if (code >= CYC_PAD_AXIS_BASE && code < CYC_PAD_CHORD_BASE) axis_used[c] = code;
        }
    }

    cyc_input_assign_players(b, snap, out->controller);

    for (int p = 0; p < 2; p++) {
        int src = b->source[p];
        if (src == 0) continue;
        int dz = b->deadzone[p] < 5 ? 5 : b->deadzone[p] > 95 ? 95 : b->deadzone[p];
        // The percentage is first held within 5 to 95, and 50 then gives 50 * 32767 / 100 = 16383.
        // A threshold of 0 would make a resting axis count as pressed in both directions.
        int32_t threshold = dz * 32767 / 100;
        int c = out->controller[p];
        // Keys count only for source 1, while the assigned controller counts for either source.
        // Inputs already marked by a shortcut read as up.
        auto pressed = [&](const CycBinding& bind) {
            if (src == 1 && key_down(bind.key) && !key_used[bind.key]) return true;
            if (c < 0 || bind.pad <= 0) return false;
            int32_t code = bind.pad;
            if (code < CYC_PAD_AXIS_BASE) {
                uint32_t bit = cyc_binding_pad_mask(code);
                return bit && (snap->buttons[c] & bit) && !(button_used[c] & bit);
            }
            if (code < CYC_PAD_CHORD_BASE) {
                int axis = (code - CYC_PAD_AXIS_BASE) / 2;
                if (axis >= CYC_PAD_AXIS_COUNT || axis_used[c] == code) return false;
                return axis_past(snap->axes[c][axis], code, threshold);
            }
            uint32_t mask = cyc_binding_pad_mask(code);
            // A chord needs all its buttons down and fails if a shortcut has used even one of
            // them.
            return mask && (snap->buttons[c] & mask) == mask && !(button_used[c] & mask);
        };
        uint8_t pad = 0;
        // Binding 0 lands in the top bit, 0x80, and binding 7 in 0x01. The low four bits are up,
        // down, left and right, as the stick code below shows.
        for (int i = 0; i < CYC_PAD_BUTTONS; i++)
            if (pressed(b->buttons[p][i])) pad |= (uint8_t)(0x80 >> i);
        // The left stick steers as well as the bound buttons, with no binding of its own.
        if (c >= 0) {
            int16_t lx = snap->axes[c][SDL_CONTROLLER_AXIS_LEFTX], ly = snap->axes[c][SDL_CONTROLLER_AXIS_LEFTY];
            if (ly <= -threshold) pad |= 0x08;
            if (ly >= threshold) pad |= 0x04;
            if (lx <= -threshold) pad |= 0x02;
            if (lx >= threshold) pad |= 0x01;
        }
        // Opposite directions cancel out, which a physical cross pad would normally prevent: 0x8C,
        // with up and down both set, becomes 0x80.
        if ((pad & 0x0C) == 0x0C) pad &= (uint8_t)~0x0C;
        if ((pad & 0x03) == 0x03) pad &= (uint8_t)~0x03;
        out->pads[p] = pad;
        for (int i = 0; i < CYC_GAME_BUTTONS; i++)
            if (pressed(b->game_buttons[p][i])) out->game[p] |= 1u << i;
    }
}

// ---- pad script and virtual controller ----------------------------------------------

void cyc_input_free_pad_script() {
    free(cyc_pad_script.steps);
    memset(&cyc_pad_script, 0, sizeof cyc_pad_script);
}

// Each step line is a frame number followed by the controls held from that frame on. A step is the
// whole controller state, so a control that is not named is released. Lines that do not start with
// a digit are skipped, and a failure frees the entire script instead of keeping a part of it.
bool cyc_input_load_pad_script(const char* path) {
    cyc_input_free_pad_script();
    FILE* f = fopen(path, "r");
    if (!f) {
        fprintf(stderr, "cannot read %s\n", path);
        return false;
    }
    char line[256];
    bool ok = true;
    while (ok && fgets(line, sizeof line, f)) {
        char* p = line;
        while (*p == ' ' || *p == '\t') p++;
        if (!*p || *p == '#' || *p == '\n' || *p == '\r') continue;
        if (!isdigit((unsigned char)*p)) continue;
        char* end;
        long frame = strtol(p, &end, 10);
        CycPadScriptStep step;
        memset(&step, 0, sizeof step);
        step.frame = frame > INT32_MAX ? INT32_MAX : (int32_t)frame;
        char* save = nullptr;
        for (char* word = strtok_r(end, " \t\r\n", &save); word; word = strtok_r(nullptr, " \t\r\n", &save)) {
            // A lone "-" after the frame number gives a step with everything released.
            if (strcmp(word, "-") == 0) break;
            int32_t code;
            if (!cyc_binding_parse_pad(word, &code) || code <= 0) {
                fprintf(stderr, "%s: unknown controller input %s\n", path, word);
                ok = false;
                break;
            }
            if (code >= CYC_PAD_AXIS_BASE && code < CYC_PAD_CHORD_BASE) {
                int axis = (code - CYC_PAD_AXIS_BASE) / 2;
                step.axes[axis] = (code & 1) ? 32767 : -32768;
            } else {
                step.buttons |= cyc_binding_pad_mask(code);
            }
        }
        if (!ok) break;
        CycPadScript& s = cyc_pad_script;
        if (s.count == s.capacity) {
            int32_t cap = s.capacity ? s.capacity * 2 : 32;
            // The result goes to a separate pointer because a failed realloc leaves the old block
            // allocated, and the cleanup below still has to free it.
            void* grown = realloc(s.steps, (size_t)cap * sizeof *s.steps);
            if (!grown) {
                fprintf(stderr, "%s: out of memory\n", path);
                ok = false;
                break;
            }
            s.steps = (CycPadScriptStep*)grown;
            s.capacity = cap;
        }
        s.steps[s.count++] = step;
    }
    fclose(f);
    if (!ok) cyc_input_free_pad_script();
    return ok;
}

bool cyc_input_virtual_pad_attached() { return in.virtual_pad != nullptr; }

bool cyc_input_attach_virtual_pad() {
    if (in.virtual_pad) return true;
    SDL_VirtualJoystickDesc desc;
    SDL_zero(desc);
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    // This type makes SDL treat the device as a game controller, which the scan requires before it
    // opens one.
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = CYC_PAD_AXIS_COUNT;
    desc.nbuttons = CYC_PAD_BUTTON_COUNT;
    desc.name = "Corvane virtual controller";
    int index = SDL_JoystickAttachVirtualEx(&desc);
    if (index < 0) {
        fprintf(stderr, "virtual controller: %s\n", SDL_GetError());
        return false;
    }
    in.virtual_pad = SDL_JoystickOpen(index);
    if (!in.virtual_pad) {
        fprintf(stderr, "virtual controller: %s\n", SDL_GetError());
        // Undoes the attach, so a failed open leaves no device behind that nothing here refers to.
        SDL_JoystickDetachVirtual(index);
        return false;
    }
    in.virtual_index = index;
    printf("[cyc input] virtual controller attached (%d steps)\n", cyc_pad_script.count);
    fflush(stdout);
    return true;
}

void cyc_input_detach_virtual_pad() {
    if (!in.virtual_pad) return;
    // The id is read before the close, while the handle is still valid. Device indices shift as
    // devices come and go, so the loop looks up the current index by id.
    SDL_JoystickID id = SDL_JoystickInstanceID(in.virtual_pad);
    SDL_JoystickClose(in.virtual_pad);
    in.virtual_pad = nullptr;
    int n = SDL_NumJoysticks();
    for (int i = 0; i < n; i++)
        if (SDL_JoystickGetDeviceInstanceID(i) == id) {
            SDL_JoystickDetachVirtual(i);
            break;
        }
    in.virtual_index = -1;
}

// Sets every button and axis, not just the changes. Snapshots see the new state once SDL next
// updates its joysticks, for example while polling events.
void cyc_input_virtual_pad_set(uint32_t buttons, const int16_t axes[CYC_PAD_AXIS_COUNT]) {
    if (!in.virtual_pad) return;
    for (int b = 0; b < CYC_PAD_BUTTON_COUNT; b++)
        SDL_JoystickSetVirtualButton(in.virtual_pad, b, (buttons >> b) & 1 ? SDL_PRESSED : SDL_RELEASED);
    for (int a = 0; a < CYC_PAD_AXIS_COUNT; a++) SDL_JoystickSetVirtualAxis(in.virtual_pad, a, axes[a]);
}

// Steps run in file order and the scan stops at the first one not yet due, so frame numbers should
// ascend. With steps at 10 and 20, a call for frame 25 applies both and leaves the state of the
// second.
int cyc_input_pad_script_step(long frame) {
    CycPadScript& s = cyc_pad_script;
    int applied = 0;
    while (s.next < s.count && s.steps[s.next].frame <= frame) {
        cyc_input_virtual_pad_set(s.steps[s.next].buttons, s.steps[s.next].axes);
        s.next++;
        applied++;
    }
    return applied;
}

// ---- synthetic keys ---------------------------------------------------------------

void cyc_input_push_key_event(int32_t scancode, bool down) {
    SDL_Event e;
    SDL_zero(e);
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.repeat = 0;
    e.key.keysym.scancode = (SDL_Scancode)scancode;
    e.key.keysym.sym = SDL_GetKeyFromScancode((SDL_Scancode)scancode);
    e.key.windowID = cyc_win.window ? SDL_GetWindowID(cyc_win.window) : 0;
    e.key.timestamp = SDL_GetTicks();
    SDL_PushEvent(&e);
}

// ---- Zapper mouse --------------------------------------------------------------------

static int stock_margin(int width, bool from_presentation) {
    if (width <= 256) return 0;
    // A picture not made by the presentation has the 256 stock columns centred: width 320 gives a
    // margin of 32.
    return from_presentation ? cyc_present_margin_for_width(width) : (width - 256) / 2;
}

void cyc_zapper_aim_from_picture(float x, float y, int picture_width, bool from_presentation, int* aim_x,
                                 int* aim_y) {
    float ax = x - (float)stock_margin(picture_width, from_presentation);
    // The test is made on the float, since a cast would turn -0.5 into column 0 and accept a point
    // just outside the picture.
    if (ax >= 0 && ax < 256 && y >= 0 && y < 240) {
        *aim_x = (int)ax;
        *aim_y = (int)y;
    } else {
        *aim_x = *aim_y = -1;
    }
}

// Returns whether the point lies in the whole picture, margins included. In a margin the result is
// true while the aim is still -1, -1. picture_x and picture_y may be null.
bool cyc_zapper_window_to_picture(int window_x, int window_y, int* x, int* y, int* picture_x, int* picture_y) {
    int w = 256, h = 240;
    cyc_window_picture(&w, &h);
    float lx = (float)window_x, ly = (float)window_y;
    if (cyc_win.renderer) SDL_RenderWindowToLogical(cyc_win.renderer, window_x, window_y, &lx, &ly);
    bool inside = lx >= 0 && lx < (float)w && ly >= 0 && ly < (float)h;
    if (picture_x) *picture_x = inside ? (int)lx : -1;
    if (picture_y) *picture_y = inside ? (int)ly : -1;
    cyc_zapper_aim_from_picture(lx, ly, w, cyc_win.picture_from_presentation, x, y);
    return inside;
}

void cyc_zapper_update_mouse() {
    ZapperState z;
    mach_zapper_state(&z);
    if (z.port == 0) return;  // no Zapper attached
    if (cyc_zapper_mouse.tcp_control) return;
    int mx = 0, my = 0;
    Uint32 buttons = SDL_GetMouseState(&mx, &my);
    bool left = (buttons & SDL_BUTTON_LMASK) != 0;
    // Ignores a button that was already down when the menu closed, until it is released once.
    if (cyc_zapper_mouse.trigger_latch) {
        if (!left) cyc_zapper_mouse.trigger_latch = false;
        left = false;
    }
    bool focus = cyc_win.window && SDL_GetMouseFocus() == cyc_win.window;
    int aim_x = -1, aim_y = -1, px = -1, py = -1;
    if (cyc_win.settings.zapper_mouse && focus) {
        cyc_zapper_window_to_picture(mx, my, &aim_x, &aim_y, &px, &py);
        cyc_zapper_mouse.cross_x = px;
        cyc_zapper_mouse.cross_y = py;
    } else {
        cyc_zapper_mouse.cross_x = cyc_zapper_mouse.cross_y = -1;
        // Without focus the trigger is released too. With focus, a click in the margin still pulls
        // it while aiming at -1, -1.
        left = false;
    }
    mach_zapper_aim(aim_x, aim_y, left ? 1 : 0);
}
