// 24C01 / 24C02 serial EEPROM of the Bandai boards: the I2C-style
// transaction machine, page buffering and the timed page write.
#include "machine/boards/boards.h"

// Follows a two-wire serial bus one line change at a time and answers as the memory chip would.
// eeprom_step is the entry: it finishes a due page write, then sorts the change into a clock edge,
// a start or a stop. Rising edges sample bits and falling edges change what the chip drives, so
// byte_received only chooses next_state and the switch waits until the acknowledge clock has
// ended. Written bytes stay in a four-byte page buffer until a stop starts the timed write.
enum : uint8_t { EE_IDLE = 0, EE_DEVICE = 1, EE_WORD = 2, EE_DATA = 3, EE_ACK = 4, EE_SEND = 5, EE_MASTER_ACK = 6 };
static const uint64_t EE_WRITE_CYCLES = 8949;

void eeprom_commit(EepromState* e, uint64_t now) {
    if (!e->write_deadline || now < e->write_deadline) return;
    // Only bytes received since the last start are stored; the mask leaves the rest of the page as
    // it was.
    for (int i = 0; i < 4; i++)
        if (e->pending_mask >> i & 1) e->data[(e->page_base + i) & 0xFF] = e->page[i];
    e->pending_mask = 0;
    e->write_deadline = 0;
}

// sda_drive means pulling the line low, so a stored 0 drives and a 1 releases.
static void drive_bit(EepromState* e, int bit) { e->sda_drive = !((e->data[e->word_addr] >> bit) & 1); }

static void byte_received(EepromState* e) {
    const uint8_t b = e->shift;
    switch (e->state) {
    case EE_DEVICE:
        // The 128-byte chip has no device code: its first byte is the word address plus the read
        // bit. The larger one expects 0x50 in the upper seven bits, so 0xA1 starts a read and 0xA0
        // a word address.
        if (e->size == 128) {
            e->word_addr = b >> 1;
            e->next_state = (b & 1) ? EE_SEND : EE_DATA;
        } else {
            e->next_state = (b >> 1) == 0x50 ? ((b & 1) ? EE_SEND : EE_WORD) : EE_IDLE;
        }
        break;
    case EE_WORD:
        e->word_addr = b;
        e->next_state = EE_DATA;
        break;
    default: {  // EE_DATA
        const unsigned a = e->word_addr;
        e->page[a & 3] = b;
        e->pending_mask |= (uint8_t)(1u << (a & 3));
        e->page_base = (uint8_t)(a & 0xFC);
        // The address wraps within its four-byte page: after 0x17 comes 0x14.
        e->word_addr = (uint8_t)((a & 0xFC) | ((a + 1) & 3));
        e->next_state = EE_DATA;
        break;
    }
    }
    e->state = EE_ACK;
    e->ack_phase = 0;
    e->bit_count = 0;
}

static void rising_edge(EepromState* e, uint8_t sda) {
    switch (e->state) {
    case EE_DEVICE: case EE_WORD: case EE_DATA:
        e->shift = (uint8_t)(e->shift << 1 | sda);
        if (++e->bit_count == 8) byte_received(e);
        break;
    case EE_SEND: e->bit_count++; break;
    case EE_MASTER_ACK:
        e->ack_phase = 1;
        e->next_state = sda ? EE_IDLE : EE_SEND;
        break;
    case EE_ACK:
        if (e->ack_phase == 1) e->ack_phase = 2;
        break;
    }
}

static void falling_edge(EepromState* e) {
    switch (e->state) {
    case EE_ACK:
        if (e->ack_phase == 0) {
            e->ack_phase = 1;
            // A device byte that did not match gets no acknowledge.
            if (e->next_state != EE_IDLE) e->sda_drive = 1;
        } else if (e->ack_phase == 2) {
            e->sda_drive = 0;
            e->state = e->next_state;
            e->bit_count = 0;
            if (e->state == EE_SEND) drive_bit(e, 7);
        }
        break;
    case EE_SEND:
        if (e->bit_count >= 8) {
            e->state = EE_MASTER_ACK;
            e->ack_phase = 0;
            // Reads run on through the whole chip and wrap at its size, unlike page writes.
            e->word_addr = (uint8_t)((e->word_addr + 1) & (e->size - 1));
            e->sda_drive = 0;
        } else {
            drive_bit(e, 7 - e->bit_count);
        }
        break;
    case EE_MASTER_ACK:
        if (!e->ack_phase) break;
        e->state = e->next_state;
        e->bit_count = 0;
        if (e->state == EE_SEND) drive_bit(e, 7);
        else e->sda_drive = 0;
        break;
    }
}

void eeprom_step(EepromState* e, uint8_t scl, uint8_t sda, uint64_t now) {
    if (!e->size) return;
    eeprom_commit(e, now);
    // The bus is ignored while a write is running, but the line levels below are still recorded so
    // that no false edge appears afterwards.
    if (!e->write_deadline) {
        if (scl && !e->prev_scl) {
            rising_edge(e, sda);
        } else if (scl && e->prev_scl && sda != e->prev_sda && !e->sda_drive) {
            if (sda) {
                e->state = EE_IDLE;
                if (e->pending_mask) e->write_deadline = now + EE_WRITE_CYCLES;
            } else {
                e->state = EE_DEVICE;
                e->pending_mask = 0;
                e->bit_count = 0;
                e->shift = 0;
            }
        } else if (!scl && e->prev_scl) {
            falling_edge(e);
        }
    }
    e->prev_scl = scl;
    e->prev_sda = sda;
}
