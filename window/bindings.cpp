// Binding names, parsing, formatting, defaults and the binding profile.
#include "window/bindings.h"
#include "game/module/module.h"
#include <SDL.h>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <strings.h>

// Turns binding text into the integer codes kept in CycBinding and back, and fills a CycBindings
// record from built-in defaults and a game profile. Controller defaults are written as names and
// go through the same parser as outside text, so both share one set of codes. The defaults zero
// the whole record, so a profile has to be applied after them. Both parsers set their output to 0
// before looking at the text and report unknown names through the return value. Nothing here keeps
// changing state: the tables are constant and results go to the caller's storage.
static const char* const kButtonNames[CYC_PAD_BUTTONS] = {"a", "b", "select", "start",
                                                          "up", "down", "left", "right"};
static const char* const kGameButtonNames[CYC_GAME_BUTTONS] = {"l", "r"};
static const char* const kShortcutNames[CYC_SHORTCUTS] = {"disk", "menu", "fast_forward", "screenshot",
                                                          "fullscreen", "state_menu", "rewind"};
static const char* const kShortcutLabels[CYC_SHORTCUTS] = {
    "Disk (show / swap side)", "Menu", "Fast-forward (hold)", "Screenshot", "Fullscreen", "Save-state menu",
    "Rewind"};
static const char* const kGameButtonLabels[CYC_GAME_BUTTONS] = {"Game L", "Game R"};

// An index out of range gives "" instead of null, so the result can go straight into a format or
// comparison.
const char* cyc_input_button_name(int i) { return i >= 0 && i < CYC_PAD_BUTTONS ? kButtonNames[i] : ""; }
const char* cyc_input_game_button_name(int i) {
    return i >= 0 && i < CYC_GAME_BUTTONS ? kGameButtonNames[i] : "";
}
const char* cyc_input_shortcut_name(int i) { return i >= 0 && i < CYC_SHORTCUTS ? kShortcutNames[i] : ""; }
const char* cyc_input_shortcut_label(int i) { return i >= 0 && i < CYC_SHORTCUTS ? kShortcutLabels[i] : ""; }
const char* cyc_input_game_button_label(int i) {
    return i >= 0 && i < CYC_GAME_BUTTONS ? kGameButtonLabels[i] : "";
}

// ---- keys ------------------------------------------------------------------

bool cyc_binding_parse_key(const char* text, int32_t* scancode) {
    *scancode = 0;
    // Null, blank and "none" all succeed with code 0: a deliberate unbinding, kept apart from the
    // false that an unknown name returns.
    if (!text) return true;
    while (*text == ' ' || *text == '\t') text++;
    if (!*text || strcasecmp(text, "none") == 0) return true;
    SDL_Scancode sc = SDL_GetScancodeFromName(text);
    if (sc != SDL_SCANCODE_UNKNOWN) {
        *scancode = (int32_t)sc;
        return true;
    }
    // SDL spells these keys "Return", "Escape", "Left Shift" and so on, so the short forms need a
    // table of their own.
    static const struct {
        const char* name;
        SDL_Scancode code;
    } kAliases[] = {{"enter", SDL_SCANCODE_RETURN}, {"esc", SDL_SCANCODE_ESCAPE},
                    {"lshift", SDL_SCANCODE_LSHIFT}, {"rshift", SDL_SCANCODE_RSHIFT},
                    {"lctrl", SDL_SCANCODE_LCTRL},   {"rctrl", SDL_SCANCODE_RCTRL}};
    for (const auto& a : kAliases)
        if (strcasecmp(text, a.name) == 0) {
            *scancode = (int32_t)a.code;
            return true;
        }
    return false;
}

static const char* key_name(int32_t scancode) {
    // 0 means unbound and SDL's scancode table ends at 511. Scancodes inside the range that have
    // no name also come back as null, so callers need one test.
    if (scancode < 1 || scancode > 511) return nullptr;
    const char* name = SDL_GetScancodeName((SDL_Scancode)scancode);
    return name && *name ? name : nullptr;
}

void cyc_binding_format_key(int32_t scancode, char* buffer, size_t size) {
    const char* name = key_name(scancode);
    // "None" reads back as 0, since cyc_binding_parse_key compares it without regard to case.
    snprintf(buffer, size, "%s", name ? name : "None");
}

// ---- controller ------------------------------------------------------------

static const char* button_name(int button) {
    const char* name = SDL_GameControllerGetStringForButton((SDL_GameControllerButton)button);
    return name && *name ? name : nullptr;
}

uint32_t cyc_binding_pad_mask(int32_t code) {
    if (code <= 0) return 0;
    // Code 5 is button 4 and gives 1 << 4 = 0x10. Codes 33 to 99 give 0, because shifting a 32-bit
    // value by 32 or more is undefined.
    if (code < CYC_PAD_AXIS_BASE) return code - 1 < 32 ? 1u << (code - 1) : 0;
    if (code < CYC_PAD_CHORD_BASE) return 0;
    return (uint32_t)(code - CYC_PAD_CHORD_BASE);
}

bool cyc_binding_parse_pad(const char* text, int32_t* code) {
    *code = 0;
    if (!text) return true;
    while (*text == ' ' || *text == '\t') text++;
    char s[128];
    // Works on a copy because separators are overwritten with terminators below. Text beyond 127
    // characters is cut.
    snprintf(s, sizeof s, "%s", text);
    // A comma ends the name: "a,b" binds a alone.
    char* comma = strchr(s, ',');
    if (comma) *comma = 0;
    size_t n = strlen(s);
    while (n > 0 && (s[n - 1] == ' ' || s[n - 1] == '\t')) s[--n] = 0;
    // The "none" test below is case-sensitive. The cast matters because tolower is undefined for
    // negative char values.
    for (size_t i = 0; i < n; i++) s[i] = (char)tolower((unsigned char)s[i]);
    if (n == 0 || strcmp(s, "none") == 0) return true;

    // A sign at the very end marks an axis direction, while a plus inside joins buttons, so this
    // test must come before the split. "lefttrigger+" is axis 4, positive: 100 + 2 * 4 + 1 = 109.
    // A lone "+" leaves an empty name and is refused.
    if (s[n - 1] == '+' || s[n - 1] == '-') {
        bool positive = s[n - 1] == '+';
        s[n - 1] = 0;
        SDL_GameControllerAxis axis = SDL_GameControllerGetAxisFromString(s);
        if (axis == SDL_CONTROLLER_AXIS_INVALID || (int)axis >= CYC_PAD_AXIS_COUNT || !*s) return false;
        *code = CYC_PAD_AXIS_BASE + 2 * (int32_t)axis + (positive ? 1 : 0);
        return true;
    }
    // Gathers the joined buttons as bits: "back+leftstick" is buttons 4 and 7, mask 0x90 = 144,
    // code 1144.
    uint32_t mask = 0;
    char* part = s;
    for (;;) {
        char* plus = strchr(part, '+');
        if (plus) *plus = 0;
        // An empty part, as in "+a" or "a++b", refuses the whole text; the code is still 0 then.
        if (!*part) return false;
        SDL_GameControllerButton b = SDL_GameControllerGetButtonFromString(part);
        if (b == SDL_CONTROLLER_BUTTON_INVALID || (int)b >= CYC_PAD_BUTTON_COUNT) return false;
        mask |= 1u << b;
        if (!plus) break;
        part = plus + 1;
    }
    // A single button gets its plain code, so "a+a" and "a" both give 1. The mask can't be zero
    // here, as each pass sets a bit or returns.
    int count = __builtin_popcount(mask);
    if (count == 1)
        *code = __builtin_ctz(mask) + 1;
    else
        *code = CYC_PAD_CHORD_BASE + (int32_t)mask;
    return true;
}

void cyc_binding_format_pad(int32_t code, char* buffer, size_t size) {
    if (code <= 0) {
        snprintf(buffer, size, "none");
    } else if (code < CYC_PAD_AXIS_BASE) {
        const char* name = button_name(code - 1);
        snprintf(buffer, size, "%s", name ? name : "none");
    } else if (code < CYC_PAD_CHORD_BASE) {
        // The base is even, so the parity of the code is the direction: 109 gives (109 - 100) / 2
        // = 4 and a plus.
        int axis = (code - CYC_PAD_AXIS_BASE) / 2;
        const char* name = SDL_GameControllerGetStringForAxis((SDL_GameControllerAxis)axis);
        snprintf(buffer, size, "%s%c", name ? name : "none", (code & 1) ? '+' : '-');
    } else {
        uint32_t mask = (uint32_t)(code - CYC_PAD_CHORD_BASE);
        if (size) buffer[0] = 0;
        size_t used = 0;
        bool any = false;
        for (int b = 0; b < CYC_PAD_BUTTON_COUNT; b++) {
            if (!(mask & (1u << b))) continue;
            const char* name = button_name(b);
            // snprintf returns the length it wanted to write, so used can pass size when the text
            // is cut. The check below then stops the loop before size - used could wrap.
            int w = snprintf(buffer + used, used < size ? size - used : 0, "%s%s", any ? "+" : "", name ? name : "?");
            if (w > 0) used += (size_t)w;
            if (used >= size) break;
            any = true;
        }
        if (!any) snprintf(buffer, size, "none");
    }
}

void cyc_binding_describe(const CycBinding* binding, char* buffer, size_t size) {
    char key[64] = "", pad[128] = "";
    // An unbound half stays empty and drops out of the label: key D with the left shoulder gives
    // "D / LB", without the pad just "D".
    if (binding->key != 0) {
        const char* name = key_name(binding->key);
        snprintf(key, sizeof key, "%s", name ? name : "None");
    }
    if (binding->pad > 0) {
        // Compared with the complete pad text, so a chord keeps its long names: "back+leftstick"
        // ends up as "BACK+LEFTSTICK".
        static const struct {
            const char* name;
            const char* shorter;
        } kShort[] = {{"leftshoulder", "LB"}, {"rightshoulder", "RB"}, {"leftstick", "L3"},
                      {"rightstick", "R3"},   {"back", "BACK"},        {"start", "START"},
                      {"guide", "GUIDE"},     {"lefttrigger+", "LT"},  {"righttrigger+", "RT"}};
        cyc_binding_format_pad(binding->pad, pad, sizeof pad);
        for (const auto& s : kShort)
            if (strcmp(pad, s.name) == 0) {
                snprintf(pad, sizeof pad, "%s", s.shorter);
                break;
            }
    }
    if (key[0] && pad[0])
        snprintf(buffer, size, "%s / %s", key, pad);
    else if (key[0] || pad[0])
        snprintf(buffer, size, "%s", key[0] ? key : pad);
    else
        snprintf(buffer, size, "DISK");
    // Testing size first keeps a zero-length buffer from being read.
    for (char* p = buffer; size && *p; p++) *p = (char)toupper((unsigned char)*p);
}

// ---- defaults and profile ----------------------------------------------------

static int32_t pad_code(const char* name) {
    int32_t code = 0;
    cyc_binding_parse_pad(name, &code);
    return code;
}

void cyc_bindings_defaults(CycBindings* b) {
    // Leaves the device names empty and the game buttons unbound; a profile may fill the latter.
    memset(b, 0, sizeof *b);
    b->source[0] = 1;
    b->source[1] = 2;
    b->deadzone[0] = b->deadzone[1] = 30;
    static const SDL_Scancode keys[CYC_PAD_BUTTONS] = {SDL_SCANCODE_Z,     SDL_SCANCODE_X,    SDL_SCANCODE_BACKSLASH,
                                                       SDL_SCANCODE_RETURN, SDL_SCANCODE_UP,  SDL_SCANCODE_DOWN,
                                                       SDL_SCANCODE_LEFT,  SDL_SCANCODE_RIGHT};
    static const char* const pads[CYC_PAD_BUTTONS] = {"a", "x", "back", "start", "dpup", "dpdown", "dpleft", "dpright"};
    for (int p = 0; p < 2; p++)
        for (int i = 0; i < CYC_PAD_BUTTONS; i++) {
            // Player one alone gets keys, while both players get the same pad buttons.
            b->buttons[p][i].key = p == 0 ? (int32_t)keys[i] : 0;
            b->buttons[p][i].pad = pad_code(pads[i]);
        }
    // Both shortcut tables are indexed by the CYC_SHORTCUT_ values, so their order must follow
    // that enum.
    static const SDL_Scancode skeys[CYC_SHORTCUTS] = {SDL_SCANCODE_D,   SDL_SCANCODE_ESCAPE, SDL_SCANCODE_TAB,
                                                      SDL_SCANCODE_F12, SDL_SCANCODE_F11,    SDL_SCANCODE_F7,
                                                      SDL_SCANCODE_F8};
    static const char* const spads[CYC_SHORTCUTS] = {"leftshoulder", "rightshoulder", "righttrigger+", "none",
                                                     "none", "back+leftstick", "back+rightstick"};
    for (int i = 0; i < CYC_SHORTCUTS; i++) {
        b->shortcuts[i].key = (int32_t)skeys[i];
        b->shortcuts[i].pad = pad_code(spads[i]);
    }
}

void cyc_bindings_apply_profile(CycBindings* b, const GameBindingProfile* profile) {
    if (!profile) return;
    const char* keys[2] = {profile->key_l, profile->key_r};
    const char* pads[2] = {profile->pad_l, profile->pad_r};
    for (int i = 0; i < CYC_GAME_BUTTONS; i++) {
        // Parsed into a local because the parser writes 0 even when it fails; a misspelt name thus
        // keeps the earlier binding. A null name parses as 0 and clears it. The key goes to player
        // one, the pad code to both.
        int32_t key;
        if (cyc_binding_parse_key(keys[i], &key)) b->game_buttons[0][i].key = key;
        int32_t code;
        if (cyc_binding_parse_pad(pads[i], &code)) b->game_buttons[0][i].pad = b->game_buttons[1][i].pad = code;
    }
    for (int i = 0; i < CYC_SHORTCUTS; i++) {
        // Unlike the game buttons above, a null shortcut keeps its default; "none" is the way to
        // clear one.
        if (!profile->shortcut[i]) continue;
        int32_t code;
        if (cyc_binding_parse_pad(profile->shortcut[i], &code)) b->shortcuts[i].pad = code;
    }
}
