// Presentation layer: picture width and view mode, deferred width changes,
// the frame composer and the composed picture.
#include "engine/present.h"
#include "engine/ring.h"
#include "machine/machine.h"
#include "platform/fs.h"
#include "platform/numbered_path.h"
#include "platform/png.h"
#include <cmath>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Holds the picture width and view mode and turns the machine's 256-column frame into the picture
// that is shown. Mode, explicit width and drawable size come down to one width, which
// cyc_present_apply_width takes at once or, with deferral on, parks for cyc_present_apply_pending.
// cyc_present_compose_frame then lets the composer fill a wider picture, or centres the stock
// frame between black bars. It reuses its result until the width or the generation counter
// changes.
enum { EVENT_VIDEO = 32 };
static const uint32_t BAR = 0xFF000000u;

struct PresentState {
    int32_t mode;
    int32_t explicit_width;
    int32_t drawable_width, drawable_height;
    bool defer;
    bool pending;
    int32_t width;
    int32_t pending_width;
    FrameComposer composer;
    void* composer_data;
    // Starts at 1 while cached_generation starts at 0, so nothing counts as cached before the
    // first compose.
    uint64_t generation;
    uint64_t cached_generation;
    int32_t cached_width;
    int32_t stock_column;
    int32_t reported_column;
    bool reported;
    bool compose_at_stock;
    bool stock_valid;
    // Rows are packed at the current width, not at the maximum: pixel (x, y) is at y * width + x.
    uint32_t frame[CYC_PRESENT_MAX_WIDTH * CYC_PRESENT_HEIGHT];
    PresentStats stats;
};

static PresentState present;
static bool present_started;

// Sets the fields whose resting value is not zero. It has to run before the width is read or the
// generation bumped, since a later start would overwrite both.
static void start() {
    if (present_started) return;
    present_started = true;
    present.width = CYC_PRESENT_MIN_WIDTH;
    present.pending_width = CYC_PRESENT_MIN_WIDTH;
    present.generation = 1;
}

void cyc_present_reset() {
    memset(&present, 0, sizeof present);
    present_started = false;
    start();
}

static const char* const mode_names[] = {"stock", "16:9", "21:9", "32:9", "fit"};

const char* cyc_present_mode_name(int32_t mode) {
    return mode >= 0 && mode <= 4 ? mode_names[mode] : "?";
}

int32_t cyc_present_width() { start(); return present.width; }
int32_t cyc_present_mode() { return present.mode; }
int32_t cyc_present_margin() { return (cyc_present_width() - 256) / 2; }

void cyc_present_drawable(int32_t* width, int32_t* height) {
    if (width) *width = present.drawable_width;
    if (height) *height = present.drawable_height;
}

// Rounding half the width and doubling it keeps the result even, so both margins are equal: 16:9
// gives 426.67 columns, half is 213.33, rounded 213, so 426. Fit takes the drawable's own ratio,
// held between 16:15 (256 columns) and 32:9 (854).
int32_t cyc_present_width_for_mode(int32_t mode, int32_t dw, int32_t dh) {
    double aspect;
    switch (mode) {
    case CYC_PRESENT_16_9: aspect = 16.0 / 9.0; break;
    case CYC_PRESENT_21_9: aspect = 21.0 / 9.0; break;
    case CYC_PRESENT_32_9: aspect = 32.0 / 9.0; break;
    case CYC_PRESENT_FIT:
        if (dw < 1 || dh < 1) {
            aspect = 16.0 / 15.0;
        } else {
            aspect = (double)dw / (double)dh;
            if (aspect < 16.0 / 15.0) aspect = 16.0 / 15.0;
            if (aspect > 32.0 / 9.0) aspect = 32.0 / 9.0;
        }
        break;
    default: return CYC_PRESENT_MIN_WIDTH;
    }
    int32_t w = 2 * (int32_t)std::floor(aspect * 240.0 * 0.5 + 0.5);
    if (w < CYC_PRESENT_MIN_WIDTH) w = CYC_PRESENT_MIN_WIDTH;
    if (w > CYC_PRESENT_MAX_WIDTH) w = CYC_PRESENT_MAX_WIDTH;
    return w;
}

// Clearing the low bit rounds odd widths down, 301 to 300; both limits are even, so the result
// stays in range.
static int32_t clamp_width(int32_t w) {
    if (w < CYC_PRESENT_MIN_WIDTH) w = CYC_PRESENT_MIN_WIDTH;
    if (w > CYC_PRESENT_MAX_WIDTH) w = CYC_PRESENT_MAX_WIDTH;
    return w & ~1;
}

static void video_event() {
    uint32_t drawable = 0;
    // Only fit derives its width from the drawable, so the other modes report 0.
    if (present.mode == CYC_PRESENT_FIT && present.drawable_width > 0)
        drawable = (uint32_t)present.drawable_width;
    cyc_event_value(EVENT_VIDEO, (uint16_t)present.width, (uint32_t)present.mode, drawable);
}

void cyc_present_apply_width(int32_t w) {
    start();
    w = clamp_width(w);
    if (present.defer) {
        present.pending_width = w;
        // Asking for the current width again cancels a parked change: at 256, a request for 426
        // and then 256 leaves nothing pending.
        present.pending = w != present.width;
        return;
    }
    if (w != present.width) {
        present.width = w;
        video_event();
    }
    present.pending = false;
}

static int32_t mode_width() {
    return cyc_present_width_for_mode(present.mode, present.drawable_width, present.drawable_height);
}

// An explicit width outranks the mode; the mode is still stored and takes effect when
// cyc_present_set_width(0) drops that width.
void cyc_present_set_mode(int32_t mode) {
    if (mode < 0 || mode > 4) return;
    present.mode = mode;
    cyc_present_apply_width(present.explicit_width ? present.explicit_width : mode_width());
}

void cyc_present_set_width(int32_t width) {
    if (width < 0) return;
    if (width > 0) {
        present.explicit_width = clamp_width(width);
        cyc_present_apply_width(present.explicit_width);
    } else {
        present.explicit_width = 0;
        cyc_present_apply_width(mode_width());
    }
}

// Stock mode without an explicit width keeps cyc_present_set_drawable from replacing this width
// later.
void cyc_present_request_width(int32_t width) {
    present.explicit_width = 0;
    present.mode = CYC_PRESENT_STOCK;
    cyc_present_apply_width(width);
}

void cyc_present_set_drawable(int32_t width, int32_t height) {
    present.drawable_width = width;
    present.drawable_height = height;
    if (present.explicit_width)
        cyc_present_apply_width(present.explicit_width);
    else if (present.mode == CYC_PRESENT_FIT)
        cyc_present_apply_width(mode_width());
}

void cyc_present_defer_width() { present.defer = true; }

bool cyc_present_apply_pending() {
    start();
    if (!present.pending) return false;
    present.pending = false;
    // cyc_present_set_width_now may have reached this width already since the request was parked.
    if (present.pending_width == present.width) return false;
    present.width = present.pending_width;
    video_event();
    return true;
}

// Skips both deferral and clamping, so the caller must pass an even width from 256 to 864; the
// frame buffer has no room for more.
void cyc_present_set_width_now(int32_t width) {
    start();
    if (width == present.width) return;
    present.width = width;
    video_event();
}

bool cyc_present_set_replay_video(int32_t mode, int32_t width, int32_t dw, int32_t dh) {
    if (mode < 0 || mode > 4) return false;
    if (width < CYC_PRESENT_MIN_WIDTH || width > CYC_PRESENT_MAX_WIDTH || (width & 1)) return false;
    if (dw < 0 || dh < 0 || ((dw == 0) != (dh == 0))) return false;
    present.mode = mode;
    present.drawable_width = dw;
    present.drawable_height = dh;
    // Drop a parked request, or the next cyc_present_apply_pending would replace the replayed
    // width.
    present.pending = false;
    cyc_present_set_width_now(width);
    return true;
}

void cyc_present_set_composer(FrameComposer composer, void* data) {
    start();
    present.composer = composer;
    present.composer_data = data;
    present.generation++;
}

bool cyc_present_has_composer() { return present.composer != nullptr; }

void cyc_present_compose_at_stock(bool on) {
    start();
    if (present.compose_at_stock != on) present.generation++;
    present.compose_at_stock = on;
}

// Counts only when the composer calls it while it runs: cyc_present_compose_frame clears the flag
// before that call and reads the column after it.
void cyc_present_set_stock_column(int32_t column) {
    present.reported_column = column;
    present.reported = true;
}

// A cached picture is returned without looking at the machine's frame, so new frame content shows
// up in it only after the generation moves.
void cyc_present_invalidate() { start(); present.generation++; }

static void remember(int32_t width) {
    present.cached_generation = present.generation;
    present.cached_width = width;
}

static bool cached(int32_t width) {
    return present.cached_generation == present.generation && present.cached_width == width;
}

// Returns either the buffer here or, at 256 columns without a composed picture, the machine's own
// frame. A later call may overwrite the buffer.
const uint32_t* cyc_present_compose_frame(int32_t* out_width, int32_t* out_height) {
    start();
    int32_t w = present.width;
    if (out_height) *out_height = CYC_PRESENT_HEIGHT;
    if (out_width) *out_width = w;
    uint32_t* buf = present.frame;
    if (w > CYC_PRESENT_MIN_WIDTH) {
        if (cached(w)) return buf;
        const uint32_t* stock = mach_frame_rgba();
        size_t count = (size_t)w * CYC_PRESENT_HEIGHT;
        // Bars go down first, so the composer need only paint what it has; a 426-column picture
        // leaves 85 columns on each side of the stock frame.
        for (size_t i = 0; i < count; i++) buf[i] = BAR;
        int32_t m = (w - 256) / 2;
        present.stock_column = m;
        if (present.composer) {
            present.reported = false;
            if (present.composer(buf, (uint32_t)w, CYC_PRESENT_HEIGHT, (uint32_t)m, stock,
                                 present.composer_data)) {
                present.stats.composed++;
                present.stock_column = present.reported ? present.reported_column : m;
                remember(w);
                return buf;
            }
        }
        for (int y = 0; y < CYC_PRESENT_HEIGHT; y++)
            memcpy(buf + (size_t)y * w + m, stock + (size_t)y * 256, 256 * sizeof(uint32_t));
        present.stats.pillarboxed++;
        remember(w);
        return buf;
    }
    const uint32_t* stock = mach_frame_rgba();
    if (!present.compose_at_stock || !present.composer) {
        present.stock_valid = false;
        // The cache check here only keeps the counter to one per generation; no pixels are copied.
        if (!cached(w)) {
            present.stats.native++;
            remember(w);
        }
        return stock;
    }
    if (cached(w)) return present.stock_valid ? buf : stock;
    present.reported = false;
    for (size_t i = 0; i < 256 * CYC_PRESENT_HEIGHT; i++) buf[i] = BAR;
    present.stock_valid =
        present.composer(buf, 256, CYC_PRESENT_HEIGHT, 0, stock, present.composer_data) != 0;
    present.stock_column = 0;
    if (present.stock_valid)
        present.stats.composed++;
    else
        present.stats.native++;
    remember(w);
    return present.stock_valid ? buf : stock;
}

// Prefers the column where the last composed picture of this width put the stock frame; without
// one it assumes a centred frame, 85 for 426.
int32_t cyc_present_margin_for_width(int32_t width) {
    if (width <= CYC_PRESENT_MIN_WIDTH) return 0;
    if (present.cached_generation != 0 && present.cached_width == width) return present.stock_column;
    return (width - 256) / 2;
}

void cyc_present_stats(PresentStats* out) {
    if (out) *out = present.stats;
}

// Screenshot copy, grown as needed and kept between calls.
static uint32_t* shot_pixels;
static size_t shot_capacity;
static ShotOverlay shot_overlay;
static void* shot_overlay_data;

void cyc_present_set_shot_overlay(ShotOverlay overlay, void* data) {
    shot_overlay = overlay;
    shot_overlay_data = data;
}

bool cyc_present_screenshot(const char* path, long frame, double time_ms, bool numbered) {
    if (!path) return true;
    int32_t w = 0, h = 0;
    const uint32_t* src = cyc_present_compose_frame(&w, &h);
    size_t count = (size_t)w * (size_t)h;
    if (count > shot_capacity) {
        // The result goes to a separate pointer so that the old buffer survives a failed realloc.
        uint32_t* grown = (uint32_t*)realloc(shot_pixels, count * sizeof(uint32_t));
        if (!grown) {
            fprintf(stderr, "cannot allocate presentation screenshot\n");
            return false;
        }
        shot_pixels = grown;
        shot_capacity = count;
    }
    // The overlay draws into a copy, so the cached picture and the machine's frame stay unmarked.
    memcpy(shot_pixels, src, count * sizeof(uint32_t));
    if (shot_overlay) shot_overlay(shot_pixels, w, h, time_ms > 0 ? (uint64_t)time_ms : 0, shot_overlay_data);
    char* numbered_name = numbered ? cyc_numbered_path_new(path, frame) : nullptr;
    const char* name = numbered ? numbered_name : path;
    // Cleared so that an old error is not reported; if the write sets none, the message falls back
    // to EIO.
    errno = 0;
    bool ok = name && cyc_png_write(name, shot_pixels, w, h);
    if (!ok) fprintf(stderr, "cannot write %s: %s\n", name ? name : path, plat_error_text(errno ? errno : EIO));
    free(numbered_name);
    return ok;
}
