// Time of the launcher's font build at scales 1 and 2 with every font in
// build/assets/fonts (the Japanese ranges dominate), and of one colour
// emoji rasterisation.
#include "launcher/shell/emoji.h"
#include "launcher/shell/fonts.h"
#include "launcher/shell/theme.h"
#include "ui/imgui_compat.h"
#include <chrono>
#include <cstdio>
#include <string>

using Clock = std::chrono::steady_clock;

static double ms_since(Clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

int main(int argc, char** argv) {
    std::string dir = argc > 1 ? argv[1] : CYC_ASSETS_FONTS;
    std::string latin = dir + "/LatoLatin-Regular.ttf", jp = dir + "/NotoSansJP-Subset.ttf",
                sym = dir + "/NotoSansSymbols2-Regular.ttf";
    ImGui::CreateContext();
    QuiTheme theme;
    qui_theme_default(&theme);
    // The clock starts before the build and is read after the pixels are fetched, so each figure
    // also covers any atlas work left to that fetch and the conversion to four bytes a pixel. The
    // pixels belong to the atlas, so nothing here frees them.
    for (float scale : {1.0f, 2.0f}) {
        auto t0 = Clock::now();
        qui_fonts_build(&theme, scale, latin.c_str(), jp.c_str(), sym.c_str(), "");
        int w = 0, h = 0;
        unsigned char* px = nullptr;
        ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&px, &w, &h);
        printf("fonts_build scale %.0f: %8.1f ms (atlas %dx%d)\n", scale, ms_since(t0), w, h);
    }
    auto t0 = Clock::now();
    // Zeroed because it is freed below whether or not the rasterisation succeeded.
    QuiEmojiBitmap bm{};
    bool ok = qui_emoji_rasterize("\xF0\x9F\x98\x80", 4, 18, &bm);
    printf("emoji rasterise (first, with set-up): %8.2f ms (%s)\n", ms_since(t0), ok ? "ok" : "unavailable");
    qui_emoji_bitmap_free(&bm);
    t0 = Clock::now();
    // A different character from the first, so a bitmap kept from that call cannot stand in for
    // this one. The one-time set-up has already been paid for above.
    ok = qui_emoji_rasterize("\xF0\x9F\x9A\x80", 4, 18, &bm);
    printf("emoji rasterise: %8.2f ms (%s)\n", ms_since(t0), ok ? "ok" : "unavailable");
    qui_emoji_bitmap_free(&bm);
    ImGui::DestroyContext();
    return 0;
}
