; Same header as host_check, different program: writes $43 to $6000.
.include "nrom_wram_header.inc"
.segment "CODE"
reset:
    sei
    ldx #$FF
    txs
    lda #$43
    sta $6000
loop:
    jmp loop
nmi:
irq:
    rti
.segment "VECTORS"
    .word nmi, reset, irq
