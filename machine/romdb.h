// ROM database: the constant table of known cartridges keyed by the CRC-32 of
// their PRG and CHR data, grouped by mapper, and its lookup helpers.
#pragma once
#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)
struct RomDbEntry {
    uint32_t crc;
    uint16_t mapper;
    uint16_t alt_mapper;
    uint8_t submapper;
    uint8_t mirroring;  // 0 keep the header's, 1 horizontal, 2 vertical
    uint8_t has_ram;
    uint8_t reserved0;
    uint16_t prg_ram;
    uint16_t prg_nvram;
    uint8_t four_screen;
    uint8_t reserved1[3];
    uint32_t prg_size;
    uint32_t chr_size;
};
#pragma pack(pop)
static_assert(sizeof(RomDbEntry) == 28, "database rows are 28 bytes");

// One group per mapper, in table order; rows of a group ascend by CRC.
struct RomDbGroup {
    uint16_t mapper;
    uint16_t alt_mapper;
    uint16_t rows;  // rows the complete table carries for this group
};
enum { ROMDB_GROUP_COUNT = 17 };
inline constexpr RomDbGroup romdb_groups[ROMDB_GROUP_COUNT] = {
    {210, 19, 25}, {48, 33, 8},  {207, 80, 2}, {185, 185, 15}, {152, 70, 11}, {154, 88, 2},
    {78, 78, 4},   {16, 16, 28}, {159, 16, 14}, {157, 16, 9},  {21, 21, 7},   {23, 23, 50},
    {25, 25, 20},  {1, 1, 1160}, {155, 155, 2}, {2, 2, 679},   {4, 4, 1789},
};

// The table in use: the shipped rows, or rows installed by romdb_use (tests).
const RomDbEntry* romdb_rows(size_t* count);
void romdb_use(const RomDbEntry* rows, size_t count);  // null restores the shipped table

// First row in table order with this CRC whose mapper or alternative equals
// mapper; null when none.
const RomDbEntry* romdb_find(uint32_t crc, uint16_t mapper);

// Checks the group structure of a table: groups in romdb_groups order, each
// row's mapper/alternative matching its group, CRCs ascending within a group
// and unique over the table. Writes the first problem into msg.
bool romdb_check(const RomDbEntry* rows, size_t count, char* msg, size_t cap);
