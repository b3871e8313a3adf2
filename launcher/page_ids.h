// The launcher's pages. The model keeps the current one as an int32_t;
// qui_page_set (page_ops.h) is its only writer and ignores values past the
// last page.
#pragma once
#include <cstdint>

enum QuiPage : int32_t {
    QUI_PAGE_HOME = 0,
    QUI_PAGE_SETTINGS = 1,
    QUI_PAGE_CONTROLLER = 2,    // controller configuration
    QUI_PAGE_LOBBIES = 3,       // lobby list
    QUI_PAGE_MODS = 4,
    QUI_PAGE_ASSIST_TOOLS = 5,
    QUI_PAGE_CREDITS = 6,
    QUI_PAGE_ROOM = 7,          // lobby room
    QUI_PAGE_NETPLAY_MODE = 8,  // online mode chooser
    QUI_PAGE_SIGN_IN = 9,
    QUI_PAGE_COUNT = 10,
};
