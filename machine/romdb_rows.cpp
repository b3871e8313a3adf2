// Rows of the ROM database. The rows from public cartridge data are not
// filled in yet; the table is empty, so only the fixed header rules apply.
#include "machine/romdb.h"

extern const RomDbEntry romdb_shipped_rows[];
extern const size_t romdb_shipped_count;

const RomDbEntry romdb_shipped_rows[1] = {};
const size_t romdb_shipped_count = 0;
