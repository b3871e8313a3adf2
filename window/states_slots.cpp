// States panel: slot paths and files, thumbnails, save and load of the
// selected slot, opening and closing, keys, the status line and the TCP
// fragment.
#include "platform/fs.h"
#include "snapring/snapring.h"
#include "window/states.h"
#include <SDL.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sys/stat.h>

// Runs the save-state panel on this one global, which the rewind code shares. Opening the browser
// refreshes the slots from disk, events become actions, and Enter goes either to loading a slot or
// to resuming from the rewind history. Images pass between the host callbacks and the slot files,
// and a companion picture file is tied to its state by a SHA-1 digest. cyc_states_init must come
// first, since it copies the callbacks and creates the ring. Results are reported through
// cyc_states_status.
CycStatesPanel cyc_states;

// Colour of the bars around a picture whose shape differs from the thumbnail box.
static const uint32_t kThumbFill = 0xFF111722u;

// ---- status and callbacks ---------------------------------------------------------

void cyc_states_status(const char* text) {
    // Host messages go through "%s" so that a percent sign in them is printed, not taken as a
    // format. Longer text is cut to the buffer.
    snprintf(cyc_states.status, sizeof cyc_states.status, "%s", text ? text : "");
    long frame = cyc_states.host.frame_counter ? cyc_states.host.frame_counter() : 0;
    printf("[cyc states] f=%ld %s\n", frame, cyc_states.status);
    // Flushed at once, so a reader of redirected output sees the line while the program still
    // runs.
    fflush(stdout);
}

static bool states_available() {
    const CycMenuHostConfig& h = cyc_states.host;
    // Both callbacks are needed even to save alone. A host without states_allowed is taken as
    // permitting states.
    return h.save_state_image && h.load_state_image && (!h.states_allowed || h.states_allowed());
}

// ---- files ------------------------------------------------------------------------

bool cyc_states_slot_path(const char* quick_state_path, int index, char* out, size_t capacity) {
    if (!quick_state_path || index < 0 || index >= CYC_STATE_SLOTS || !out || capacity == 0) return false;
    // The extension is looked for after the last slash only, so a dot in a folder name, as in
    // "/a.b/game", does not split the path.
    const char* slash = strrchr(quick_state_path, '/');
    const char* name = slash ? slash + 1 : quick_state_path;
    const char* dot = strrchr(name, '.');
    if (dot == name) dot = nullptr;  // ".cycstate" alone is a name, not an extension
    size_t stem = dot ? (size_t)(dot - quick_state_path) : strlen(quick_state_path);
    // The index counts from 0 but the file name from 1: "/d/game.cycstate" with index 0 gives
    // "/d/game.slot01.cycstate", and "/d/game" gives "/d/game.slot01".
    int n = snprintf(out, capacity, "%.*s.slot%02d%s", (int)stem, quick_state_path, index + 1, dot ? dot : "");
    // snprintf returns the length it wanted, so a result of capacity or more was cut and would
    // name another file.
    return n > 0 && (size_t)n < capacity;
}

static bool thumb_path(const char* slot_path, char* out, size_t capacity) {
    int n = snprintf(out, capacity, "%s.thumb", slot_path);
    return n > 0 && (size_t)n < capacity;
}

// Reads a whole regular file of 1 to limit bytes. On success the caller frees the buffer; on
// failure out stays null and size 0, so callers may free it either way.
bool cyc_states_read_file(const char* path, uint64_t limit, uint8_t** out, size_t* size) {
    *out = nullptr;
    *size = 0;
    struct stat st;
    if (stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    if (st.st_size <= 0 || (uint64_t)st.st_size > limit) return false;
    FILE* f = plat_open_regular(path);  // never waits on a FIFO swapped in after the check
    if (!f) return false;
    size_t want = (size_t)st.st_size;
    uint8_t* bytes = (uint8_t*)malloc(want);
    // A file that shrank after the size check fails here instead of leaving the end of the buffer
    // unset.
    bool ok = bytes && fread(bytes, 1, want, f) == want;
    fclose(f);
    if (!ok) {
        free(bytes);
        return false;
    }
    *out = bytes;
    *size = want;
    return true;
}

// Creates the folders above path from the top down. For "/a/b/c.state" the loop makes "/a" and the
// last call makes "/a/b". Folders that exist are tried again, so plat_make_dir has to count them
// as success.
static bool make_parents(const char* path) {
    char folder[1100];
    snprintf(folder, sizeof folder, "%s", path);
    char* slash = strrchr(folder, '/');
    if (!slash || slash == folder) return true;
    *slash = 0;
    // Starting one past the front skips a leading slash, so no empty name is ever created.
    for (char* p = folder + 1; *p; p++) {
        if (*p != '/') continue;
        *p = 0;
        bool ok = plat_make_dir(folder);
        *p = '/';
        if (!ok) return false;
    }
    return plat_make_dir(folder);
}

bool cyc_states_write_file(const char* path, const void* bytes, size_t size) {
    return make_parents(path) && plat_write_file_atomic(path, bytes, size);
}

// ---- thumbnails ----------------------------------------------------------------------

void cyc_states_destroy_texture(CycThumbnail* thumb) {
    if (thumb->texture) SDL_DestroyTexture(thumb->texture);
    // Clearing the pointer makes a second call on the same thumbnail do nothing.
    thumb->texture = nullptr;
}

// Scales the picture into live_thumb by picking nearest pixels, with its proportions kept and the
// rest filled. Bad input returns before anything is written, so the previous thumbnail stays.
// Later slot saves and rewind captures copy this one.
void cyc_states_set_thumbnail(const uint32_t* pixels, int width, int height) {
    if (!pixels || width < 1 || height < 1) return;
    uint32_t* out = cyc_states.live_thumb.pixels;
    for (int i = 0; i < CYC_THUMB_PIXELS; i++) out[i] = kThumbFill;
    // The smaller of the two ratios makes both sides fit. If the box were 160 by 120, a 256 by 240
    // picture would get scale 0.5, 128 columns, 120 rows and a left bar of 16.
    double scale = (double)CYC_THUMB_H / height;
    if ((double)CYC_THUMB_W / width < scale) scale = (double)CYC_THUMB_W / width;
    int rows = (int)(height * scale), cols = (int)(width * scale);
    // A very long, thin picture can round down to no rows or columns; one is kept so that
    // something shows.
    if (rows < 1) rows = 1;
    if (cols < 1) cols = 1;
    int top = (CYC_THUMB_H - rows) / 2, left = (CYC_THUMB_W - cols) / 2;
    for (int j = 0; j < rows; j++) {
        // As j stays below rows, the source row stays below height. The 64-bit product cannot
        // overflow for large pictures.
        const uint32_t* src = pixels + (size_t)((int64_t)j * height / rows) * (size_t)width;
        uint32_t* dst = out + (size_t)(top + j) * CYC_THUMB_W + left;
        for (int k = 0; k < cols; k++) dst[k] = src[(int64_t)k * width / cols] | 0xFF000000u;
    }
    cyc_states.live_thumb.valid = true;
}

// Writes the thumbnail file's content: the 20-byte digest of the state, then four bytes per pixel,
// lowest byte first. Fixing the byte order makes the file the same on every machine: 0xFF111722
// becomes 22 17 11 FF.
static void thumb_encode(const uint8_t* state, size_t state_size, const uint32_t* pixels, uint8_t* out) {
    cyc_states_sha1(state, state_size, out);
    uint8_t* p = out + 20;
    for (int i = 0; i < CYC_THUMB_PIXELS; i++, p += 4) {
        p[0] = (uint8_t)pixels[i];
        p[1] = (uint8_t)(pixels[i] >> 8);
        p[2] = (uint8_t)(pixels[i] >> 16);
        p[3] = (uint8_t)(pixels[i] >> 24);
    }
}

// ---- slots --------------------------------------------------------------------------------

void cyc_states_refresh_slot(int index) {
    if (index < 0 || index >= CYC_STATE_SLOTS) return;
    CycStateSlot& slot = cyc_states.slots[index];
    // Everything is reset before the file is looked at, so an early return leaves an empty slot
    // and not the previous contents.
    cyc_states_destroy_texture(&slot.thumb);
    slot.exists = false;
    slot.time_label[0] = 0;
    memset(slot.thumb.pixels, 0, sizeof slot.thumb.pixels);
    slot.thumb.valid = false;

    char path[1100], tpath[1200];
    if (!cyc_states_slot_path(cyc_states.quick_state_path, index, path, sizeof path)) return;
    struct stat st;
    if (stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return;
    // Set before the picture is read: a slot without a usable thumbnail still counts as filled.
    slot.exists = true;
    struct tm local;
    time_t when = st.st_mtime;
    if (localtime_r(&when, &local)) strftime(slot.time_label, sizeof slot.time_label, "%Y-%m-%d %H:%M", &local);

    uint8_t *state = nullptr, *thumb = nullptr;
    size_t state_size = 0, thumb_size = 0;
    // The whole state is read just to hash it. The size test is needed because the limit passed to
    // the read only bounds the file from above.
    if (thumb_path(path, tpath, sizeof tpath) && cyc_states_read_file(path, CYC_STATE_FILE_LIMIT, &state, &state_size) &&
        cyc_states_read_file(tpath, CYC_THUMB_FILE_SIZE, &thumb, &thumb_size) && thumb_size == CYC_THUMB_FILE_SIZE) {
        uint8_t digest[20];
        cyc_states_sha1(state, state_size, digest);
        // If a state was replaced but its picture was not, the digests differ and the stale
        // picture is left out.
        if (memcmp(digest, thumb, 20) == 0) {
            const uint8_t* p = thumb + 20;
            for (int i = 0; i < CYC_THUMB_PIXELS; i++, p += 4)
                slot.thumb.pixels[i] = (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
            slot.thumb.valid = true;
        }
    }
    // Both pointers are null or owned here, whichever read failed.
    free(state);
    free(thumb);
}

void cyc_states_save_slot() {
    if (!states_available()) {
        cyc_states_status("Save states are unavailable during online play");
        return;
    }
    uint8_t* image = nullptr;
    size_t size = 0;
    char message[256] = "";
    if (!cyc_states.host.save_state_image(&image, &size, message, sizeof message)) {
        free(image);
        cyc_states_status(message);
        return;
    }
    int index = cyc_states.selected_slot;
    char path[1100], tpath[1200];
    // These are the size bounds cyc_states_load_slot reads with, so an image that could not be
    // loaded back is never written.
    bool ok = image && size >= 1 && size <= CYC_STATE_FILE_LIMIT &&
              cyc_states_slot_path(cyc_states.quick_state_path, index, path, sizeof path) &&
              cyc_states_write_file(path, image, size);
    // The picture follows only after a successful state write, and its digest is taken from the
    // image, which must therefore not be freed yet.
    if (ok && cyc_states.live_thumb.valid && thumb_path(path, tpath, sizeof tpath)) {
        uint8_t* content = (uint8_t*)malloc(CYC_THUMB_FILE_SIZE);
        if (content) {
            thumb_encode(image, size, cyc_states.live_thumb.pixels, content);
            cyc_states_write_file(tpath, content, CYC_THUMB_FILE_SIZE);  // a missing picture is not an error
            free(content);
        }
    }
    free(image);
    if (!ok) {
        cyc_states_status("Could not write this save slot");
        return;
    }
    // Reading the slot back from disk gives the panel the stored time and picture.
    cyc_states_refresh_slot(index);
    cyc_states_status("State saved");
}

void cyc_states_load_slot() {
    if (!states_available()) {
        cyc_states_status("Save states are unavailable during online play");
        return;
    }
    char path[1100];
    uint8_t* bytes = nullptr;
    size_t size = 0;
    if (!cyc_states_slot_path(cyc_states.quick_state_path, cyc_states.selected_slot, path, sizeof path) ||
        !cyc_states_read_file(path, CYC_STATE_FILE_LIMIT, &bytes, &size)) {
        cyc_states_status("No readable state in this slot");
        return;
    }
    char message[256] = "";
    bool ok = cyc_states.host.load_state_image(bytes, size, message, sizeof message);
    free(bytes);
    if (!ok) {
        cyc_states_status(message);
        return;
    }
    // The held snapshots belong to the run being left, so they go. A failed load returns earlier
    // and keeps both the history and the open panel.
    cyc_rewind_clear();
    cyc_states.mode = 0;
    cyc_states_status("State loaded");
}

// ---- panel -----------------------------------------------------------------------------------

void cyc_states_init(SDL_Renderer* renderer, const CycMenuHostConfig* host) {
    cyc_states.renderer = renderer;
    cyc_states.host = host ? *host : CycMenuHostConfig{};
    snprintf(cyc_states.quick_state_path, sizeof cyc_states.quick_state_path, "%s",
             host && host->quick_state_path ? host->quick_state_path : "");
    // The ring is made even while rewind is off, so that switching it on later has one to fill.
    cyc_rewind_create_ring();
    cyc_states_load_font();
}

void cyc_states_shutdown() {
    // SDL destroys a renderer's textures along with it, so this has to run while the renderer
    // still exists.
    cyc_rewind_clear();
    cyc_rewind_destroy_ring();
    for (CycStateSlot& slot : cyc_states.slots) cyc_states_destroy_texture(&slot.thumb);
    cyc_states.host = CycMenuHostConfig{};
    cyc_states.live_thumb.valid = false;
    cyc_states.mode = 0;
    cyc_states.renderer = nullptr;
    cyc_states.font = nullptr;
}

bool cyc_states_is_open() { return cyc_states.mode != 0; }

void cyc_states_close() {
    cyc_states.mode = 0;
    cyc_states_status("Closed without loading a state");
}

// Opens the browser as mode 1 or rewind as mode 2. Asking for the mode already open closes it and
// still returns true; false means only that states are unavailable. The other panel is replaced
// directly.
bool cyc_states_open(int rewind) {
    if (!states_available()) {
        cyc_states_status("Save states and rewind are unavailable during online play");
        return false;
    }
    int mode = rewind ? 2 : 1;
    if (cyc_states.mode == mode) {
        cyc_states_close();
        return true;
    }
    cyc_states.status[0] = 0;
    cyc_states.mode = mode;
    cyc_states.scroll_to_selection = true;
    if (mode == 1) {
        for (int i = 0; i < CYC_STATE_SLOTS; i++) cyc_states_refresh_slot(i);
        cyc_states_status("Save-state browser opened");
    } else {
        size_t count = cyc_states.rewind_history.size();
        // Starts on the newest entry, which is at the back.
        cyc_states.rewind_selection = count ? (int)count - 1 : 0;
        cyc_states_status("Rewind opened");
    }
    return true;
}

// Window loop's shortcut entry points.
void cyc_states_open_browser() { cyc_states_open(0); }
void cyc_rewind_open_panel() { cyc_states_open(1); }

void cyc_states_move(int step) {
    if (cyc_states.mode == 2) {
        int count = (int)cyc_states.rewind_history.size();
        if (count == 0) return;
        int at = cyc_states.rewind_selection + step;
        // Movement stops at the ends and does not wrap: with 5 entries, one step on from 4 stays
        // at 4.
        cyc_states.rewind_selection = at < 0 ? 0 : at >= count ? count - 1 : at;
        return;
    }
    int at = cyc_states.selected_slot + step;
    cyc_states.selected_slot = at >= CYC_STATE_SLOTS ? CYC_STATE_SLOTS - 1 : at < 0 ? 0 : at;
    cyc_states.scroll_to_selection = true;
}

enum { ACT_NONE, ACT_MOVE, ACT_CLOSE, ACT_ENTER, ACT_SAVE };

static int key_action(SDL_Scancode sc, bool repeat, int* step) {
    bool browser = cyc_states.mode == 1;
    // Up and down cross a whole row of the slot grid, so with 4 columns they step by 4. The rewind
    // history has one entry per step.
    int rows = browser ? cyc_states.columns : 1;
    switch (sc) {
    case SDL_SCANCODE_RIGHT: *step = 1; return ACT_MOVE;
    case SDL_SCANCODE_LEFT: *step = -1; return ACT_MOVE;
    case SDL_SCANCODE_DOWN: *step = rows; return ACT_MOVE;
    case SDL_SCANCODE_UP: *step = -rows; return ACT_MOVE;
    default: break;
    }
    // Key repeat moves the selection but goes no further, so holding Enter or S cannot load or
    // save again and again.
    if (repeat) return ACT_NONE;
    switch (sc) {
    case SDL_SCANCODE_ESCAPE:
    case SDL_SCANCODE_BACKSPACE: return ACT_CLOSE;
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_SPACE:
    case SDL_SCANCODE_KP_ENTER: return ACT_ENTER;
    case SDL_SCANCODE_S: return browser ? ACT_SAVE : ACT_NONE;
    default: return ACT_NONE;
    }
}

static int button_action(int button, int* step) {
    bool browser = cyc_states.mode == 1;
    int rows = browser ? cyc_states.columns : 1;
    switch (button) {
    case SDL_CONTROLLER_BUTTON_A: return ACT_ENTER;
    case SDL_CONTROLLER_BUTTON_B: return ACT_CLOSE;
    case SDL_CONTROLLER_BUTTON_X: return browser ? ACT_SAVE : ACT_NONE;
    case SDL_CONTROLLER_BUTTON_DPAD_UP: *step = -rows; return ACT_MOVE;
    case SDL_CONTROLLER_BUTTON_DPAD_DOWN: *step = rows; return ACT_MOVE;
    case SDL_CONTROLLER_BUTTON_DPAD_LEFT: *step = -1; return ACT_MOVE;
    case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: *step = 1; return ACT_MOVE;
    default: return ACT_NONE;
    }
}

void cyc_states_event(const SDL_Event* event) {
    if (!event || cyc_states.mode == 0) return;
    int step = 0, action = ACT_NONE;
    if (event->type == SDL_KEYDOWN) action = key_action(event->key.keysym.scancode, event->key.repeat != 0, &step);
    else if (event->type == SDL_CONTROLLERBUTTONDOWN) action = button_action(event->cbutton.button, &step);
    switch (action) {
    case ACT_MOVE: cyc_states_move(step); break;
    case ACT_CLOSE: cyc_states_close(); break;
    case ACT_ENTER:
        if (cyc_states.mode == 1) cyc_states_load_slot();
        else cyc_rewind_resume();
        break;
    case ACT_SAVE: cyc_states_save_slot(); break;
    default: break;
    }
}

// Writes members without enclosing braces, for the caller to place inside an object. Slots are
// reported from 1, and the frame is -1 unless rewind is open on an existing entry.
void cyc_states_json(char* buffer, size_t size) {
    if (!buffer || size == 0) return;
    const CycStatesPanel& s = cyc_states;
    const char* panel = s.mode == 1 ? "states" : s.mode == 2 ? "rewind" : "closed";
    long frame = -1;
    if (s.mode == 2 && !s.rewind_history.empty() && s.rewind_selection >= 0 &&
        (size_t)s.rewind_selection < s.rewind_history.size())
        frame = s.rewind_history[(size_t)s.rewind_selection].frame;
    snprintf(buffer, size, "\"state_panel\":\"%s\",\"state_slot\":%d,\"rewind_count\":%zu,\"rewind_frame\":%ld,"
             "\"rewind_enabled\":%s",
             panel, s.selected_slot + 1, s.rewind_history.size(), frame, s.rewind_enabled ? "true" : "false");
}
