// Rows of the ROM database. A build that found the cartridge database XML
// (scripts/deps.sh fetches it) includes the rows romdbconv wrote into the
// build tree; without it the table is empty and only the fixed header rules
// apply.
#include "machine/romdb.h"

extern const RomDbEntry romdb_shipped_rows[];
extern const size_t romdb_shipped_count;

#ifdef CYC_ROMDB_ROWS_INC
const RomDbEntry romdb_shipped_rows[] = {
#include CYC_ROMDB_ROWS_INC
};
const size_t romdb_shipped_count = sizeof romdb_shipped_rows / sizeof romdb_shipped_rows[0];
#else
const RomDbEntry romdb_shipped_rows[1] = {};
const size_t romdb_shipped_count = 0;
#endif
