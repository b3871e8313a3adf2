; Input fixture: NROM-128 with 8 KB work RAM. Each NMI counts the frame in
; $00, reads controller 1 into $10 and controller 2 into $11 (A in bit 7),
; keeps the trigger and light bits of $4017 in $12 and increments $0300.
.include "nrom_wram_header.inc"
.include "pads.inc"
.include "handlers.inc"
.segment "CODE"
reset:
    sei
    cld
    ldx #$FF
    txs
    lda #$80
    sta $2000
loop:
    jmp loop
nmi:
    PUSH_A_X
    inc $00
    READ_TWO_PADS $10, $11
    lda $4017
    and #$18
    sta $12
    inc $0300
    PULL_X_A_RTI
irq:
    rti
.segment "VECTORS"
    .word nmi, reset, irq
