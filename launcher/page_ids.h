// The launcher's pages. The model keeps the current one as an int32_t;
// qui_page_set (page_ops.h) is its only writer and ignores values past the
// last page.
//
// Where a new page joins:
// - a number here, before QUI_PAGE_COUNT (numbers are never reused);
// - its draw function in its family's folder under launcher/pages/ (home,
//   settings, controller, lobby, room, mods, signin, setup; pickers holds
//   the file requests), declared in launcher/pages/pages.h; a new family
//   gets a folder whose main header opens with what the folder owns;
// - launcher/pages/frame.cpp: page_body draws it, header_right gives its
//   header buttons and the way back (and the button that leads to it);
// - launcher/pages/footer.cpp when its footer row differs from the default;
// - launcher/sections.cpp when the console profile lists sections for it;
// - launcher/shell/idle_wait.cpp: page_is_offline when it pumps no network;
// - launcher/shell/automation.cpp: run_view's name when scripts may open it;
// - tests in the family's folder under tests/launcher/pages/ (the online
//   pages against real providers in tests/launcher/pages/online/).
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
