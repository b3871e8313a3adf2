// The build's game descriptor: program name, title and the digests an image
// must match. cycrun links an empty one and runs any cartridge.
#pragma once
#include <cstdint>

struct CycGameDescriptor {
    const char* program_name;  // "game" in the game's build, null in cycrun
    const char* title;
    uint32_t prg_digest;       // FNV-1a 32 over the PRG ROM
    uint32_t metadata_digest;  // FNV-1a 32 over the cartridge metadata record
    const char* default_image;  // optional texts, empty in this build
    const char* disk_bios;
    const char* disk_hle;
    uint8_t disk_game;      // the descriptor describes a disk image
    uint32_t target_crc32;  // CRC-32 of the whole target cartridge (mod catalog identity)
    const char* image_sha256;  // 64 hex digits: SHA-256 of the image after its header, or null
};

extern const CycGameDescriptor cyc_game_descriptor;

// The descriptor a run uses: the build's, unless a test installed another.
const CycGameDescriptor* cyc_descriptor();
void cyc_descriptor_use(const CycGameDescriptor* d);  // null: back to the build's
// Program name shown in messages: the descriptor's, or "cycrun" without one.
const char* cyc_program_name();
