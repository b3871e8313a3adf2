// AccuracyCoin page-table reader.
#include "host/acccoin_table.h"

// Walks a table in PRG ROM: little-endian page pointers at $8100 lead to a title, then to rows
// made of an $FF-terminated name and four bytes. acc_page_begin gives the cursor that acc_next_row
// moves on until it returns false. No state is kept between calls.
static const uint32_t kTable = 0x8100;
static const uint32_t kWindowEnd = 0x10000;

static uint8_t rom(const AccTable* t, uint32_t address) {
    // The mask mirrors a smaller ROM through the window and relies on a power-of-two size: with 16
    // KB, $C000 gives offset $4000, which wraps to byte 0.
    return t->prg[(address - 0x8000u) & (t->prg_size - 1)];
}

static uint32_t word(const AccTable* t, uint32_t address) {
    return rom(t, address) | (uint32_t)rom(t, address + 1) << 8;
}

// Text up to the $FF byte, sanitised and cut after 95 characters; returns
// the address after the terminator (the window end when there is none).
static uint32_t read_text(const AccTable* t, uint32_t address, char* out, int size) {
    int n = 0;
    for (; address < kWindowEnd; address++) {
        uint8_t b = rom(t, address);
        if (b == 0xFF) {
            address++;
            break;
        }
        if (out && n < size - 1 && n < 95) out[n++] = b >= 0x20 && b <= 0x7E ? (char)b : '?';
    }
    if (out && size > 0) out[n] = 0;
    return address;
}

int acc_page_count(const AccTable* t) {
    if (!t->prg || t->prg_size == 0) return 0;
    // The first page's text starts where the pointer list ends, so a first pointer of $8110 means
    // $10 / 2 = 8 pages.
    int first = (int)word(t, kTable) - (int)kTable;
    return first > 0 ? first / 2 : 0;
}

uint32_t acc_page_begin(const AccTable* t, int page, char* title, int title_size) {
    if (title && title_size > 0) title[0] = 0;
    uint32_t pointer = word(t, kTable + 2u * (uint32_t)page);
    if (pointer < 0x8000) return 0;
    return read_text(t, pointer, title, title_size);
}

bool acc_next_row(const AccTable* t, uint32_t* cursor, AccRow* row) {
    uint32_t a = *cursor;
    if (a < 0x8000 || a >= kWindowEnd || rom(t, a) == 0xFF) return false;
    a = read_text(t, a, row->name, (int)sizeof row->name);
    if (a + 4 > kWindowEnd) {
        *cursor = kWindowEnd;
        return false;
    }
    row->result = (uint16_t)word(t, a);
    *cursor = a + 4;
    return true;
}
