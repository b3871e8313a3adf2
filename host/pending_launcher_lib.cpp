// The launcher's default theme for the in-game menu, until the launcher's
// theme module is part of the build.
#include "host/services.h"

void qui_theme_default(QuiTheme* out) {
    static const float palette[13][3] = {
        {18, 20, 24},    {24, 27, 32},    {30, 33, 39},  {44, 48, 56},    {38, 42, 50},  {52, 57, 66},   {62, 67, 77},
        {70, 120, 200},  {40, 90, 170},   {90, 150, 230}, {100, 170, 255}, {232, 234, 238}, {140, 146, 156},
    };
    for (int i = 0; i < 13; i++) {
        for (int c = 0; c < 3; c++) out->palette[i][c] = palette[i][c] / 255.0f;
        out->palette[i][3] = 1.0f;
    }
    out->item_spacing[0] = 10.0f;
    out->item_spacing[1] = 8.0f;
    out->frame_padding[0] = 12.0f;
    out->frame_padding[1] = 8.0f;
    out->window_padding[0] = 18.0f;
    out->window_padding[1] = 16.0f;
    out->frame_rounding = 6.0f;
    out->window_rounding = 10.0f;
    out->row_height = 52.0f;
}
