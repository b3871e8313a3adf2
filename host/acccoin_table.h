// Walk over the AccuracyCoin page table in PRG ROM. Every scan stops at the
// end of the CPU's ROM window ($FFFF), so a ROM without the table's $FF
// terminators still ends.
#pragma once
#include <cstdint>

struct AccTable {
    const uint8_t* prg;
    uint32_t prg_size;
};

struct AccRow {
    char name[96];
    uint16_t result;
};

// Pages in the table (0 when the ROM has none).
int acc_page_count(const AccTable* t);
// Reads the page's title; returns the address of its first row, or 0 when
// the page's pointer lies outside the ROM window.
uint32_t acc_page_begin(const AccTable* t, int page, char* title, int title_size);
// Reads the row at *cursor and moves past it; false at the end of the page.
bool acc_next_row(const AccTable* t, uint32_t* cursor, AccRow* row);
