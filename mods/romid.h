// ROM identity and owner-ROM checks: the CRC-32 identity of the played image
// (iNES or disk), and the cached verification of owner-supplied files that
// external-ROM resources need.
#pragma once
#include <filesystem>
#include <string>

struct ModCatalog;
struct ModPackage;
struct ModExternalRom;

struct ModRomCheck {
    bool ok = false;
    std::string status;
};

bool mod_rom_identity(const std::filesystem::path& path, std::string* identity, std::string* message);
// Unforced, an unchanged file (same path, size and last-write time) answers
// from the cache without being read.
ModRomCheck mod_rom_slot_verify(ModCatalog& catalog, const ModPackage& package, const ModExternalRom& rom, bool force);
bool mod_resource_has_selection(ModCatalog& catalog, const ModPackage& package, const ModExternalRom& rom);
