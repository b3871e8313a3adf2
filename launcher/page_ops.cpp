// Page switching and the label hook.
#include "launcher/page_ops.h"
#include "launcher/model.h"
#include "launcher/pages/pages.h"

void qui_page_set(QuiModel* m, int page) {
    if (!m || page < 0 || page > 9) return;
    if (m->page == 3 && page != 3) qui_lobby_list_active = false;
    m->page = page;
}

const char* qui_text(const char* text) { return text ? text : ""; }
