// The remembered image of a window run (rom.cfg beside the settings file).
#include "launcher/remembered_image.h"
#include "launcher/media_paths.h"
#include "launcher/model.h"
#include <cstdio>

// Finds the image to boot through the rom.cfg next to the settings file: the path is built by
// replacing whatever follows the last slash or backslash, then handed to the media lookup in an
// otherwise empty descriptor.
void qui_rom_cfg_beside(const char* settings_path, char* out, size_t size) {
    snprintf(out, size, "%s", settings_path && *settings_path ? settings_path : "config.ini");
    char* name = out;
    for (char* p = out; *p; p++)
        if (*p == '/' || *p == '\\') name = p + 1;
    snprintf(name, size - (size_t)(name - out), "%s", "rom.cfg");
}

bool qui_remembered_image(const char* settings_path, char* out, size_t size) {
    char cfg[1100];
    qui_rom_cfg_beside(settings_path, cfg, sizeof cfg);
    QuiHostDesc desc{};
    desc.rom_cfg_path = cfg;
    return qui_media_cfg_find(&desc, nullptr, out, size) != 0;
}
