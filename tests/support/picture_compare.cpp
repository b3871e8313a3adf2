// Tolerant picture comparison and the failure pictures it leaves.
#include "support/picture_compare.h"
#include <stb/stb_image.h>
#include <stb/stb_image_write.h>
#include <algorithm>
#include <cstdlib>
#include <filesystem>

#ifndef CYC_PICTURE_FAILURE_DIR
// Used when the build defines no folder; being relative, it depends on the working directory.
#define CYC_PICTURE_FAILURE_DIR "picture_failures"
#endif

bool picture_load(const std::string& path, Picture* out) {
    int comp = 0;
    // The final 3 makes stb convert grey or alpha pictures to RGB, so the rest of the code can
    // rely on three bytes a pixel; comp only receives the file's own channel count.
    uint8_t* px = stbi_load(path.c_str(), &out->width, &out->height, &comp, 3);
    if (!px) return false;
    out->rgb.assign(px, px + (size_t)out->width * out->height * 3);
    stbi_image_free(px);
    return true;
}

// The largest of the three channel differences, not their sum: (10,20,30) against (12,15,30) gives
// 5.
static int level_between(const uint8_t* a, const uint8_t* b) {
    int m = 0;
    for (int c = 0; c < 3; c++) m = std::max(m, std::abs((int)a[c] - (int)b[c]));
    return m;
}

// True when each channel of the colour at `at` lies within the levels of the
// range that channel takes among the pixels of `other` at most `radius` steps
// from (x, y): an edge or a blend of two colours one pixel away matches.
static bool near_match(const uint8_t* at, const Picture& other, int x, int y, const PictureTolerance& tol) {
    // The range starts inside out so that the first pixel sets both ends. Each channel has its own
    // range, so the low red and the high green may come from different pixels.
    int lo[3] = {255, 255, 255}, hi[3] = {0, 0, 0};
    // The window is cut at the picture's borders: radius 2 covers 25 pixels inside but 9 in a
    // corner.
    for (int yy = std::max(0, y - tol.radius); yy <= std::min(other.height - 1, y + tol.radius); yy++) {
        for (int xx = std::max(0, x - tol.radius); xx <= std::min(other.width - 1, x + tol.radius); xx++) {
            const uint8_t* p = &other.rgb[((size_t)yy * other.width + xx) * 3];
            for (int c = 0; c < 3; c++) lo[c] = std::min(lo[c], (int)p[c]), hi[c] = std::max(hi[c], (int)p[c]);
        }
    }
    for (int c = 0; c < 3; c++)
        if (at[c] < lo[c] - tol.levels || at[c] > hi[c] + tol.levels) return false;
    return true;
}

PictureDiff picture_diff(const Picture& expected, const Picture& actual, const PictureTolerance& tol) {
    PictureDiff d;
    // The width test keeps two empty pictures from passing as equal.
    d.same_size = expected.width == actual.width && expected.height == actual.height && expected.width > 0;
    if (!d.same_size) return d;
    d.mask.assign((size_t)expected.width * expected.height, 0);
    for (int y = 0; y < expected.height; y++) {
        for (int x = 0; x < expected.width; x++) {
            size_t i = (size_t)y * expected.width + x;
            const uint8_t* e = &expected.rgb[i * 3];
            const uint8_t* a = &actual.rgb[i * 3];
            int level = level_between(e, a);
            d.max_level = std::max(d.max_level, level);
            // Pixels close enough in place skip the costlier search nearby, and they count in
            // neither total.
            if (level <= tol.levels) continue;
            d.differing++;
            // Both directions are needed. If a white dot on black vanishes, the black now drawn
            // still lies within the expected picture's range there, but the expected white finds
            // only black around it in the actual picture, so the pixel is unmatched.
            if (near_match(e, actual, x, y, tol) && near_match(a, expected, x, y, tol)) continue;
            d.unmatched++;
            d.mask[i] = 1;
        }
    }
    return d;
}

bool picture_within(const PictureDiff& d, const PictureTolerance& tol) {
    // With the default tolerance 16 unmatched pixels pass and 17 fail. max_unmatched must not be
    // negative, as the cast would make it a huge allowance.
    return d.same_size && d.unmatched <= (size_t)tol.max_unmatched;
}

Picture picture_diff_image(const Picture& expected, const Picture& actual, const PictureDiff& d,
                           const PictureTolerance& tol) {
    Picture out = expected;
    // With unequal sizes there is no mask and no pixel pairing, so the expected picture comes back
    // undimmed.
    if (!d.same_size) return out;
    for (size_t i = 0; i < d.mask.size(); i++) {
        uint8_t* p = &out.rgb[i * 3];
        // Red comes from the mask, while yellow is worked out again from tol, so pass the
        // tolerance that produced d.
        if (d.mask[i]) {
            p[0] = 255, p[1] = 0, p[2] = 0;
        } else if (level_between(&expected.rgb[i * 3], &actual.rgb[i * 3]) > tol.levels) {
            p[0] = 255, p[1] = 220, p[2] = 0;
        } else {
            for (int c = 0; c < 3; c++) p[c] = p[c] / 3;
        }
    }
    return out;
}

Picture picture_crop(const Picture& p, int x0, int y0, int x1, int y1) {
    Picture out;
    // The first corner is clamped before the second, which may then not fall below it. At width
    // 100, columns 90 to 120 give 10 columns, and a reversed or outside rectangle gives an empty
    // picture, not a bad range.
    x0 = std::clamp(x0, 0, p.width), x1 = std::clamp(x1, x0, p.width);
    y0 = std::clamp(y0, 0, p.height), y1 = std::clamp(y1, y0, p.height);
    out.width = x1 - x0, out.height = y1 - y0;
    for (int y = y0; y < y1; y++)
        out.rgb.insert(out.rgb.end(), p.rgb.begin() + ((size_t)y * p.width + x0) * 3,
                       p.rgb.begin() + ((size_t)y * p.width + x1) * 3);
    return out;
}

Picture picture_from_pixels(const uint32_t* px, int width, int height) {
    Picture out;
    out.width = width, out.height = height;
    out.rgb.resize((size_t)width * height * 3);
    for (size_t i = 0; i < (size_t)width * height; i++) {
        // 0x00112233 becomes the bytes 0x11, 0x22, 0x33; the top byte is dropped.
        out.rgb[i * 3] = (uint8_t)(px[i] >> 16), out.rgb[i * 3 + 1] = (uint8_t)(px[i] >> 8);
        out.rgb[i * 3 + 2] = (uint8_t)px[i];
    }
    return out;
}

bool picture_save(const std::string& path, const Picture& p) {
    // This is a global of stb's writer, so it also holds for later PNG writes elsewhere in the
    // process.
    stbi_write_png_compression_level = 9;
    return p.width > 0 && stbi_write_png(path.c_str(), p.width, p.height, 3, p.rgb.data(), p.width * 3) != 0;
}

// Update mode returns before any comparison. Otherwise the golden is loaded and compared, and
// files are written only on a failure, so a passing check leaves the folder alone.
std::string picture_check(const std::string& name, const std::string& golden_png, const Picture& actual,
                          const PictureTolerance& tol) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // PICTURE_GOLDEN_UPDATE=1 pins the picture drawn now (look at it first).
    if (const char* update = getenv("PICTURE_GOLDEN_UPDATE"); update && *update == '1')
        return picture_save(golden_png, actual) ? "" : "cannot pin " + golden_png;
    // A variable that is set but empty counts as unset.
    const char* dir_env = getenv("CYC_PICTURE_FAILURES");
    fs::path dir = dir_env && *dir_env ? fs::path(dir_env) : fs::path(CYC_PICTURE_FAILURE_DIR);
    std::string kept = (dir / (name + ".actual.png")).string();
    std::string diff = (dir / (name + ".diff.png")).string();
    Picture expected;
    bool have_golden = picture_load(golden_png, &expected);
    // Without a golden, expected stays empty and d reports unequal sizes; have_golden tells that
    // case apart below.
    PictureDiff d = picture_diff(expected, actual, tol);
    if (have_golden && picture_within(d, tol)) return "";
    // The error code overload does not throw when the folder cannot be made, so the caller still
    // gets the message about the picture.
    fs::create_directories(dir, ec);
    picture_save(kept, actual);
    if (!have_golden)
        return "shot " + name + " has no golden picture " + golden_png + "; actual " + kept +
               " (PICTURE_GOLDEN_UPDATE=1 pins it)";
    // A difference picture needs pixels that pair up, so on a size mismatch only the actual
    // picture is kept and the message gives both sizes.
    if (d.same_size) picture_save(diff, picture_diff_image(expected, actual, d, tol));
    std::string msg = "shot " + name + " differs from " + golden_png + ": ";
    if (!d.same_size)
        msg += "size " + std::to_string(actual.width) + "x" + std::to_string(actual.height) + ", golden " +
               std::to_string(expected.width) + "x" + std::to_string(expected.height);
    else
        msg += std::to_string(d.unmatched) + " pixels match nothing within " + std::to_string(tol.radius) +
               " px and " + std::to_string(tol.levels) + " levels (" + std::to_string(d.differing) +
               " differ in place, largest by " + std::to_string(d.max_level) + " levels); difference " + diff;
    return msg + "; actual " + kept;
}

std::string picture_check_file(const std::string& name, const std::string& golden_png, const std::string& actual_png,
                               const PictureTolerance& tol) {
    Picture actual;
    // An unreadable actual picture is reported before picture_check runs, so update mode cannot
    // pin an empty one.
    if (!picture_load(actual_png, &actual)) return "no picture at " + actual_png;
    return picture_check(name, golden_png, actual, tol);
}
