// ROM database converter: turns a cartridge database in XML (one <cartridge>
// per image with its CRC-32, board mapper, PRG/CHR/work RAM/VRAM sizes,
// battery flag, solder pads and chips) into the rows of the machine's ROM
// database, for the cartridges of the table's mapper groups.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>
#include "machine/romdb.h"

struct RomDbConvertReport {
    size_t cartridges;              // <cartridge> elements read
    size_t other_mappers;           // cartridges of mappers outside the groups
    size_t dropped_duplicates;      // a CRC already taken (first entry kept)
    size_t group_rows[ROMDB_GROUP_COUNT];
};

// Converts the XML text into rows: groups in table order, CRCs ascending
// within a group, no CRC twice. False with a message (line number first)
// when the text is not a readable cartridge database.
bool romdb_xml_convert(const std::string& xml, std::vector<RomDbEntry>* rows, RomDbConvertReport* report,
                       char* message, size_t capacity);

// The rows as C++ initialisers, one per line, for machine/romdb_rows.cpp.
std::string romdb_rows_source(const std::vector<RomDbEntry>& rows);
