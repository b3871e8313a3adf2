// ROM database lookup and structure check over the table in use.
#include "machine/romdb.h"
#include <cstdio>

// Keeps one current table as a pointer and count pair, which romdb_use swaps and romdb_rows and
// romdb_find read. Rows are not copied, so an installed table must outlive its use. romdb_check
// works on the table passed to it, whether or not that table is the current one.
extern const RomDbEntry romdb_shipped_rows[];
extern const size_t romdb_shipped_count;

static const RomDbEntry* db_rows = romdb_shipped_rows;
static size_t db_count = romdb_shipped_count;

const RomDbEntry* romdb_rows(size_t* count) {
    *count = db_count;
    return db_rows;
}

void romdb_use(const RomDbEntry* rows, size_t count) {
    if (rows) {
        db_rows = rows;
        db_count = count;
    } else {
        db_rows = romdb_shipped_rows;
        db_count = romdb_shipped_count;
    }
}

const RomDbEntry* romdb_find(uint32_t crc, uint16_t mapper) {
    for (size_t i = 0; i < db_count; i++) {
        const RomDbEntry* r = &db_rows[i];
        // A row of the group {210, 19} answers for either number, so a caller passing mapper 19
        // still finds it.
        if (r->crc == crc && (r->mapper == mapper || r->alt_mapper == mapper)) return r;
    }
    return nullptr;
}

static int group_of(const RomDbEntry* r) {
    for (int g = 0; g < ROMDB_GROUP_COUNT; g++)
        if (romdb_groups[g].mapper == r->mapper) return g;
    return -1;
}

bool romdb_check(const RomDbEntry* rows, size_t count, char* msg, size_t cap) {
    int prev_group = -1;
    for (size_t i = 0; i < count; i++) {
        const RomDbEntry* r = &rows[i];
        int g = group_of(r);
        if (g < 0) {
            snprintf(msg, cap, "row %zu: mapper %u has no group", i, r->mapper);
            return false;
        }
        if (r->alt_mapper != romdb_groups[g].alt_mapper) {
            snprintf(msg, cap, "row %zu: alternative mapper %u, group says %u", i, r->alt_mapper,
                     romdb_groups[g].alt_mapper);
            return false;
        }
        // Groups may be absent but may not come back: group indexes 0, 1, 0 fail at the third row.
        if (g < prev_group) {
            snprintf(msg, cap, "row %zu: group of mapper %u out of order", i, r->mapper);
            return false;
        }
        // An equal group index implies i > 0, because prev_group starts at -1, so rows[i - 1]
        // exists.
        if (g == prev_group && r->crc <= rows[i - 1].crc) {
            snprintf(msg, cap, "row %zu: CRC %08X not ascending in its group", i, r->crc);
            return false;
        }
        // The ascending test compares neighbours of one group; this scan also finds a CRC shared
        // between groups.
        for (size_t j = 0; j < i; j++)
            if (rows[j].crc == r->crc) {
                snprintf(msg, cap, "row %zu: CRC %08X repeats row %zu", i, r->crc, j);
                return false;
            }
        prev_group = g;
    }
    if (cap) msg[0] = 0;
    return true;
}
