// This folder owns the first-run setup wizard: its toolchain, setup and
// working screens, and the disc list of a multi-disc set.
//
// What the first-run setup wizard decides apart from drawing: the console
// kind of a console name (pages.h), the setup screen's heading and its
// explanation, the reason its continue button is disabled, and the status
// line of the working screen cut to two wrapped lines.
#pragma once
#include <string>

struct QuiModel;

struct QuiSetupHeading {
    std::string heading;
    std::string text;
};
// The setup screen's heading and muted explanation for the console kind,
// generate available (g), rebuild needed (r), BIOS needed (b), the game
// title ("this game" when empty) and the media noun ("ROM" when empty).
QuiSetupHeading qui_setup_heading(int kind, bool g, bool r, bool b, const char* title, const char* noun);

// The game title and media noun the wizard shows.
const char* qui_setup_title(const QuiModel* m);
const char* qui_setup_noun(const QuiModel* m);

// The first reason the setup screen's continue button is disabled, with
// the media noun filled in; "" when none applies.
std::string qui_setup_continue_block(const QuiModel* m);

// The status line as the working screen shows it at this wrap width in the
// current font: the text when it wraps to at most two lines, else its
// longest prefix that fits with "…" (lengths found by halving, whole UTF-8
// sequences only).
std::string qui_setup_status_fit(const char* text, float width);
// A status line that starts with "WARNING" or holds "Do not close" or
// "DO NOT" is drawn in the warning colour.
bool qui_setup_status_warning(const char* text);
