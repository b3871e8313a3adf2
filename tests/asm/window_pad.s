; Reads controller 1 once per frame (after vblank), keeps the byte in $10 and
; a running sum in $11, and shows the byte as the backdrop colour.
.include "nrom_header.inc"
.segment "CODE"
reset:
    sei
    cld
    ldx #$FF
    txs
    lda #0
    sta $2000
    sta $2001
    sta $10
    sta $11
wait1:
    bit $2002
    bpl wait1
wait2:
    bit $2002
    bpl wait2
frame:
    bit $2002
    bpl frame
    ; latch and read 8 buttons, A first
    lda #1
    sta $4016
    lda #0
    sta $4016
    ldx #8
read:
    lda $4016
    lsr a
    rol $10
    dex
    bne read
    lda $10
    clc
    adc $11
    sta $11
    ; backdrop = pad byte & $3F
    lda #$3F
    sta $2006
    lda #$00
    sta $2006
    lda $10
    and #$3F
    sta $2007
    lda #0
    sta $2006
    sta $2006
    jmp frame
nmi:
irq:
    rti
.segment "VECTORS"
    .word nmi, reset, irq
