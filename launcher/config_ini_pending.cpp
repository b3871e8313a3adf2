// Stand-in for the SNES-family config.ini preferences until they land: only
// the console check; this game's host keeps its settings in its own
// config.ini.
#include "launcher/model.h"
#include "launcher/run_window.h"
#include <strings.h>

static bool snes_family(const QuiHostDesc* desc) {
    return desc && desc->console_name && strcasecmp(desc->console_name, "SUPER NINTENDO") == 0;
}

void qui_config_ini_load(QuiSettingsBlock* block, const QuiHostDesc* desc) {
    if (!block || !snes_family(desc)) return;
}

void qui_config_ini_save(const QuiSettingsBlock* block, const QuiSettingsBlock*, const QuiHostDesc* desc) {
    if (!block || !snes_family(desc)) return;
}
