// Launcher themes: family choice by console identifier, family colours,
// and the UI style the font builder installs.
#include "launcher/shell/fonts.h"
#include "launcher/shell/theme.h"
#include "ui/imgui_compat.h"
#include <gtest/gtest.h>

namespace {

// Checks the colours and metrics a console identifier leads to, then the Dear ImGui style built
// from them. theme_of turns an identifier into a theme by value, so tests can hold several side by
// side, and expect_rgb compares one of its colours. The first two tests need nothing but the theme
// functions. The last passes a theme to the font builder and reads the result back from ImGui's
// current context, which has to exist before the build.
QuiTheme theme_of(const char* id) {
    QuiTheme t;
    qui_theme_for(&t, id);
    return t;
}

// Also requires alpha 1, so it suits opaque colours only; the scanline colour, with alpha 0.18, is
// checked by hand.
void expect_rgb(const float c[4], float r, float g, float b) {
    EXPECT_FLOAT_EQ(c[0], r);
    EXPECT_FLOAT_EQ(c[1], g);
    EXPECT_FLOAT_EQ(c[2], b);
    EXPECT_FLOAT_EQ(c[3], 1.0f);
}

}  // namespace

TEST(LauncherTheme, FamilyByIdentifierPrefix) {
    // Accent colour 7 tells the families apart.
    struct Case {
        // Upper and lower case both occur, and a short prefix can be enough: "ge" gives the same
        // accent as "genesis". "N6" falls short of "n64" and gets the accent that null and "" get.
        const char* id;
        float r, g, b;
    } cases[] = {
        {"psx", .180f, .490f, 1},    {"PS1", .180f, .490f, 1},    {"ps2", .180f, .490f, 1},
        {"snes", .604f, .361f, 1},   {"ge", .090f, .635f, .902f}, {"genesis", .090f, .635f, .902f},
        {"N6", .604f, .361f, 1},     {"n64", .878f, .227f, .184f}, {"gbx", .545f, .675f, .059f},
        {"gbc", .859f, .239f, .616f}, {"GBA", .463f, .427f, .945f}, {"nds", .078f, .788f, .886f},
        {"nes", .898f, .196f, .153f}, {nullptr, .604f, .361f, 1},  {"", .604f, .361f, 1},
    };
    for (const Case& c : cases) {
        // A failure inside expect_rgb reports the helper's line, so the trace names the row that
        // caused it.
        SCOPED_TRACE(c.id ? c.id : "(null)");
        QuiTheme t = theme_of(c.id);
        expect_rgb(t.colors[QUI_COL_ACCENT], c.r, c.g, c.b);
    }
}

TEST(LauncherTheme, FamiliesKeepStatusColoursMetricsAndSetOverlay) {
    QuiTheme def;
    qui_theme_default(&def);
    EXPECT_FLOAT_EQ(def.metrics[QUI_MET_FONT_SIZE], 18.0f);
    EXPECT_FLOAT_EQ(def.metrics[QUI_MET_FOCUS_RING], 2.5f);
    EXPECT_FLOAT_EQ(def.colors[QUI_COL_SCANLINE][3], 0.18f);
    for (const char* id : {"nes", "psx", "gba", "gbc", "gb", "n64", "nds", "genesis"}) {
        SCOPED_TRACE(id);
        QuiTheme t = theme_of(id);
        // Entries 0 to 12 are the ones a family may change; from 13 up, all four channels must
        // equal the default.
        for (int i = 13; i < QUI_COL_COUNT; i++)
            for (int c = 0; c < 4; c++) EXPECT_FLOAT_EQ(t.colors[i][c], def.colors[i][c]);
        for (int i = 0; i < QUI_MET_COUNT; i++) EXPECT_FLOAT_EQ(t.metrics[i], def.metrics[i]);
    }
    QuiTheme nes = theme_of("NES");
    // Entries 0 and 12 are the two ends of the range a family sets, and 7 is the accent.
    expect_rgb(nes.colors[0], .051f, .055f, .063f);
    expect_rgb(nes.colors[7], .898f, .196f, .153f);
    expect_rgb(nes.colors[12], .541f, .557f, .588f);
    EXPECT_EQ(nes.scanlines, 1);
    EXPECT_EQ(theme_of("psx").scanlines, 0);
    EXPECT_EQ(theme_of("genesis").scanlines, 1);
    // The Game Boy family keeps the default link colour and dark text on accent.
    QuiTheme gb = theme_of("gb");
    expect_rgb(gb.colors[QUI_COL_LINK], .604f, .361f, 1);
    expect_rgb(gb.colors[QUI_COL_ON_ACCENT], .043f, .055f, .031f);
}

TEST(LauncherTheme, FontBuildInstallsThemeStyle) {
    ImGuiContext* ctx = ImGui::CreateContext();
    QuiTheme t = theme_of("nes");
    qui_fonts_build(&t, 2.0f, "", "", "", "");
    const ImGuiStyle& s = ImGui::GetStyle();
    ImGuiIO& io = ImGui::GetIO();
    // The font is built at 18 x 2 = 36 and drawn at 36 x 0.5 = 18, so text keeps its layout size
    // with twice the pixels.
    EXPECT_FLOAT_EQ(io.FontGlobalScale, 0.5f);
    ASSERT_NE(io.FontDefault, nullptr);
    EXPECT_FLOAT_EQ(io.FontDefault->FontSize, 36.0f);  // built-in font at size x scale
    EXPECT_EQ(s.WindowPadding.x, 24.0f);
    EXPECT_EQ(s.WindowPadding.y, 24.0f);
    EXPECT_EQ(s.FramePadding.x, 16.0f);
    EXPECT_EQ(s.FramePadding.y, 8.0f);
    EXPECT_EQ(s.ItemSpacing.x, 16.0f);
    EXPECT_EQ(s.ItemSpacing.y, 8.0f);
    EXPECT_EQ(s.WindowRounding, 14.0f);
    EXPECT_EQ(s.ChildRounding, 14.0f);
    EXPECT_EQ(s.FrameRounding, 6.0f);
    EXPECT_EQ(s.GrabRounding, 6.0f);
    EXPECT_EQ(s.FrameBorderSize, 1.0f);
    struct Role {
        // col indexes ImGui's colours and entry the theme's.
        int col, entry;
    } roles[] = {{ImGuiCol_Text, 11},          {ImGuiCol_TextDisabled, 12},   {ImGuiCol_WindowBg, 0},
                 {ImGuiCol_ChildBg, 2},        {ImGuiCol_PopupBg, 2},         {ImGuiCol_Border, 6},
                 {ImGuiCol_FrameBg, 4},        {ImGuiCol_FrameBgActive, 5},   {ImGuiCol_ScrollbarGrab, 6},
                 {ImGuiCol_CheckMark, 7},      {ImGuiCol_ButtonActive, 7},    {ImGuiCol_HeaderActive, 7},
                 {ImGuiCol_ButtonHovered, 5},  {ImGuiCol_Separator, 6},       {ImGuiCol_NavHighlight, 15},
                 {ImGuiCol_TitleBg, QUI_COL_PANEL}, {ImGuiCol_TitleBgActive, QUI_COL_ACCENT_DEEP},
                 {ImGuiCol_SliderGrab, QUI_COL_ACCENT}, {ImGuiCol_ResizeGrip, QUI_COL_BORDER}};
    for (const Role& r : roles) {
        SCOPED_TRACE(r.col);
        EXPECT_FLOAT_EQ(s.Colors[r.col].x, t.colors[r.entry][0]);
        EXPECT_FLOAT_EQ(s.Colors[r.col].y, t.colors[r.entry][1]);
        EXPECT_FLOAT_EQ(s.Colors[r.col].z, t.colors[r.entry][2]);
    }
    // Untouched roles keep the dark defaults.
    ImGuiStyle dark;
    // Given a pointer, this fills the local style and leaves the context's own style as the
    // builder set it.
    ImGui::StyleColorsDark(&dark);
    EXPECT_FLOAT_EQ(s.Colors[ImGuiCol_PlotLines].x, dark.Colors[ImGuiCol_PlotLines].x);
    // Comes last because s and io refer to data inside the context.
    ImGui::DestroyContext(ctx);
}
