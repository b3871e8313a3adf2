// Co-op weapon menu steps that come later: the menu never opens and adds
// nothing to the report line.
#include "game/coop/coop.h"
#include "game/coop/play.h"

void bk1_coop_menu_reset() {}
void bk1_coop_menu_close() {}
void bk1_coop_menu_set_hooks(bool) {}
void bk1_coop_menu_input(uint8_t*) {}
void bk1_coop_menu_report(char* text, size_t capacity) {
    if (text && capacity) text[0] = 0;
}
