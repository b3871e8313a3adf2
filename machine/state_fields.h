// State-field tables: {name, offset, count} rows over a state block that
// drive the block's text dump and its share of the machine hash.
#pragma once
#include <cstdint>
#include <cstdio>

struct StateFieldDesc {
    const char* name;
    uint32_t offset;
    uint32_t count;
};

void state_fields_dump(FILE* f, const char* prefix, const void* block,
                       const StateFieldDesc* rows, int row_count);
uint64_t state_fields_hash(uint64_t h, const void* block,
                           const StateFieldDesc* rows, int row_count);
