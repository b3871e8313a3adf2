// Default theme and the console-family tables.
#include "launcher/shell/theme.h"
#include <cctype>
#include <cstring>

namespace {

// Fills a caller-owned QuiTheme from constant tables. The default theme copies two tables laid out
// in the order of the enums, and the family theme starts from that default and then overwrites
// colours 0 to 12 and the scanline switch when the identifier begins with a listed prefix. The
// family table is searched from top to bottom and the first hit ends the search, so the order of
// its rows is part of the logic.
const float kDefaultColors[QUI_COL_COUNT][4] = {
    {0.039f, 0.051f, 0.086f, 1}, {0.071f, 0.090f, 0.145f, 1}, {0.078f, 0.102f, 0.157f, 1},
    {0.125f, 0.165f, 0.243f, 1}, {0.106f, 0.137f, 0.208f, 1}, {0.145f, 0.188f, 0.278f, 1},
    {0.169f, 0.208f, 0.314f, 1}, {0.604f, 0.361f, 1.000f, 1}, {0.431f, 0.247f, 0.812f, 1},
    {1, 1, 1, 1},                {0.604f, 0.361f, 1.000f, 1}, {0.925f, 0.933f, 0.965f, 1},
    {0.529f, 0.565f, 0.659f, 1}, {0.275f, 0.890f, 0.608f, 1}, {0.961f, 0.698f, 0.235f, 1},
    {0.220f, 0.882f, 0.902f, 1}, {0, 0, 0, 0.18f},
};
// Positional like the colours: entry n is read through the QuiThemeMetric of value n, so a change
// to the enum order needs the same change here.
const float kDefaultMetrics[QUI_MET_COUNT] = {4, 8, 16, 24, 6, 14, 44, 18, 34, 13, 2.5f};

// Colours 0..12 (RGB, alpha 1) and the scanline switch of one family.
struct Family {
    // Has to be upper case: the match converts the identifier's characters alone, so a lower-case
    // letter here could not match.
    const char* prefix;
    // Row i replaces colors[i], from QUI_COL_BG to QUI_COL_MUTED. The status, focus and scanline
    // colours after them keep their default values.
    float rgb[13][3];
    int scanlines;
};

// Longer prefixes first: "GBA" and "GBC" before "GB".
const Family kFamilies[] = {
    {"PS",
     {{.039f, .047f, .078f}, {.063f, .078f, .122f}, {.071f, .094f, .149f}, {.110f, .153f, .251f}, {.086f, .114f, .180f},
      {.129f, .176f, .271f}, {.157f, .196f, .282f}, {.180f, .490f, 1}, {.102f, .353f, .839f}, {1, 1, 1},
      {.180f, .490f, 1}, {.910f, .925f, .961f}, {.494f, .541f, .639f}},
     0},
    {"GBA",
     {{.047f, .043f, .090f}, {.082f, .075f, .145f}, {.094f, .086f, .165f}, {.145f, .133f, .247f}, {.118f, .110f, .200f},
      {.161f, .149f, .271f}, {.204f, .188f, .325f}, {.463f, .427f, .945f}, {.325f, .290f, .741f}, {1, 1, 1},
      {.463f, .427f, .945f}, {.922f, .918f, .957f}, {.525f, .510f, .647f}},
     0},
    {"GBC",
     {{.055f, .039f, .063f}, {.090f, .063f, .102f}, {.102f, .071f, .114f}, {.157f, .106f, .176f}, {.129f, .090f, .145f},
      {.180f, .125f, .204f}, {.235f, .161f, .263f}, {.859f, .239f, .616f}, {.643f, .157f, .451f}, {1, 1, 1},
      {.604f, .361f, 1}, {.937f, .918f, .945f}, {.596f, .541f, .620f}},
     0},
    {"GB",
     {{.043f, .055f, .031f}, {.071f, .090f, .051f}, {.082f, .102f, .059f}, {.122f, .153f, .086f}, {.098f, .125f, .071f},
      {.141f, .176f, .098f}, {.180f, .220f, .125f}, {.545f, .675f, .059f}, {.376f, .510f, .098f}, {.043f, .055f, .031f},
      {.604f, .361f, 1}, {.914f, .929f, .878f}, {.545f, .573f, .475f}},
     0},
    {"GE",
     {{.035f, .047f, .075f}, {.059f, .082f, .129f}, {.067f, .094f, .149f}, {.106f, .153f, .235f}, {.082f, .114f, .176f},
      {.122f, .173f, .263f}, {.149f, .204f, .298f}, {.090f, .635f, .902f}, {.055f, .451f, .702f}, {1, 1, 1},
      {.090f, .635f, .902f}, {.914f, .929f, .961f}, {.498f, .545f, .643f}},
     1},
    {"N64",
     {{.075f, .078f, .086f}, {.106f, .110f, .122f}, {.098f, .102f, .114f}, {.145f, .153f, .169f}, {.125f, .129f, .145f},
      {.176f, .184f, .204f}, {.204f, .212f, .235f}, {.878f, .227f, .184f}, {.686f, .145f, .114f}, {1, 1, 1},
      {.204f, .451f, .878f}, {.929f, .933f, .945f}, {.541f, .557f, .596f}},
     0},
    {"NDS",
     {{.035f, .043f, .055f}, {.059f, .071f, .086f}, {.075f, .086f, .102f}, {.114f, .133f, .157f}, {.094f, .110f, .129f},
      {.133f, .165f, .192f}, {.204f, .235f, .267f}, {.078f, .788f, .886f}, {.047f, .553f, .667f}, {.020f, .043f, .055f},
      {.329f, .573f, .929f}, {.925f, .941f, .957f}, {.557f, .596f, .639f}},
     0},
    {"NES",
     {{.051f, .055f, .063f}, {.086f, .094f, .106f}, {.098f, .106f, .118f}, {.149f, .161f, .180f}, {.125f, .137f, .153f},
      {.173f, .188f, .212f}, {.200f, .216f, .239f}, {.898f, .196f, .153f}, {.659f, .118f, .090f}, {1, 1, 1},
      {.898f, .196f, .153f}, {.925f, .925f, .933f}, {.541f, .557f, .588f}},
     1},
};

// Ends successfully when the prefix runs out, so text after it is ignored: "gba_x" matches "GBA".
// An identifier shorter than the prefix fails at its terminator, before any read past it: "gb"
// fails on "GBA" and later matches "GB".
bool starts_with_nocase(const char* text, const char* prefix) {
    // The cast to unsigned char keeps toupper defined for bytes above 127, which are negative
    // where char is signed.
    for (; *prefix; text++, prefix++)
        if (!*text || toupper((unsigned char)*text) != *prefix) return false;
    return true;
}

}  // namespace

QuiTheme* qui_theme_default(QuiTheme* out) {
    memcpy(out->colors, kDefaultColors, sizeof kDefaultColors);
    memcpy(out->metrics, kDefaultMetrics, sizeof kDefaultMetrics);
    out->scanlines = 1;
    return out;
}

QuiTheme* qui_theme_for(QuiTheme* out, const char* console_id) {
    // Filling the default first means that a null or unknown identifier still returns a complete
    // theme.
    qui_theme_default(out);
    if (!console_id) return out;
    for (const Family& f : kFamilies) {
        if (!starts_with_nocase(console_id, f.prefix)) continue;
        for (int i = 0; i < 13; i++) {
            for (int c = 0; c < 3; c++) out->colors[i][c] = f.rgb[i][c];
            out->colors[i][3] = 1;
        }
        out->scanlines = f.scanlines;
        // Without this stop "GBA" would go on to match "GB" and end up with that row's colours.
        break;
    }
    return out;
}
