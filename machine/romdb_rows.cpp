// Rows of the ROM database, made at build time by romdbconv from the
// cartridge facts table (data/cartdb.csv) into the build tree.
#include "machine/romdb.h"

extern const RomDbEntry romdb_shipped_rows[];
extern const size_t romdb_shipped_count;

const RomDbEntry romdb_shipped_rows[] = {
#include CYC_ROMDB_ROWS_INC
};
const size_t romdb_shipped_count = sizeof romdb_shipped_rows / sizeof romdb_shipped_rows[0];
