// State-field tables: the text dump and the machine-hash share of a state block.
#include "machine/state_fields.h"
#include "machine/engine_calls.h"

// Walks a block of raw bytes by its descriptor rows, either printing each field as a line of hex
// or folding the bytes into a hash. No bounds are checked, so offset plus count of a row must stay
// inside the block.
void state_fields_dump(FILE* f, const char* prefix, const void* block,
                       const StateFieldDesc* rows, int row_count) {
    const uint8_t* p = static_cast<const uint8_t*>(block);
    for (int r = 0; r < row_count; r++) {
        fprintf(f, "%s%s", prefix, rows[r].name);
        for (uint32_t i = 0; i < rows[r].count; i++) {
            // A space opens each run of 32 bytes, so 40 bytes print as groups of 32 and 8.
            if (i % 32 == 0) fputc(' ', f);
            fprintf(f, "%02X", p[rows[r].offset + i]);
        }
        fputc('\n', f);
    }
}

uint64_t state_fields_hash(uint64_t h, const void* block,
                           const StateFieldDesc* rows, int row_count) {
    const uint8_t* p = static_cast<const uint8_t*>(block);
    uint64_t b = 0;
    // Row and byte order both count: bytes 1, 2 give 1 * 131 + 2 = 133, while 2, 1 give 263.
    for (int r = 0; r < row_count; r++)
        for (uint32_t i = 0; i < rows[r].count; i++) b = b * 131 + p[rows[r].offset + i];
    return cyc_hash_mix(h, b);
}
