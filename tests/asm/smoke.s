; Smallest program: counts in $00 forever; result protocol not used.
.include "nrom_header.inc"
.segment "CODE"
reset:
    sei
    ldx #$FF
    txs
    lda #0
    sta $00
loop:
    inc $00
    jmp loop
nmi:
irq:
    rti
.segment "VECTORS"
    .word nmi, reset, irq
