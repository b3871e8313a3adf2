// ROM database converter: turns the cartridge facts table (data/cartdb.csv:
// one line per cartridge image with its CRC-32, board, mapper, ROM and RAM
// sizes, solder pads and chips) into the rows of the machine's ROM database,
// for the cartridges of the table's mapper groups.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>
#include "machine/romdb.h"

struct RomDbConvertReport {
    size_t lines;                   // cartridge lines read
    size_t other_mappers;           // lines of mappers outside the groups (or none)
    size_t merged_duplicates;       // a CRC already in the group with the same facts
    size_t disagreeing_duplicates;  // a CRC already in the group with other facts (first line kept)
    size_t ram_unusable;            // RAM facts a row cannot carry: the row keeps has_ram 0
    size_t group_rows[ROMDB_GROUP_COUNT];
};

// Converts the CSV text into rows: groups in table order, CRCs ascending
// within a group, no CRC twice in a group. False with a message ("line N:
// reason") when the text is not a readable facts table.
bool romdb_csv_convert(const std::string& csv, std::vector<RomDbEntry>* rows, RomDbConvertReport* report,
                       char* message, size_t capacity);

// The rows as C++ initialisers, one per line, for machine/romdb_rows.cpp.
std::string romdb_rows_source(const std::vector<RomDbEntry>& rows);
