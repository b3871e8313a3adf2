// The build's game descriptor: program name, title and the digests an image
// must match. cycrun links an empty one and runs any cartridge.
#pragma once
#include <cstdint>

struct CycGameDescriptor {
    const char* program_name;  // "game" in the game's build, null in cycrun
    const char* title;
    uint32_t prg_digest;       // FNV-1a over the PRG ROM
    uint32_t metadata_digest;  // FNV-1a over the cartridge metadata
    const char* default_image;
    const char* disk_bios;
    const char* disk_hle;
};

extern const CycGameDescriptor cyc_game_descriptor;
