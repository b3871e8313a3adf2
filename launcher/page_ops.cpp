// Page switching and the label hook.
#include "launcher/page_ops.h"
#include "launcher/model.h"

// Stores the page index after a null and range check; choosing the lobby page again keeps its
// connect request.
void qui_page_set(QuiModel* m, int page) {
    if (!m || page < 0 || page >= QUI_PAGE_COUNT) return;
    if (m->page == QUI_PAGE_LOBBIES && page != QUI_PAGE_LOBBIES) m->net.lobby_connect_requested = 0;
    m->page = page;
}

const char* qui_text(const char* text) { return text ? text : ""; }
