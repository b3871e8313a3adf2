; Steady tone on pulse 1: duty 50%, constant volume 15, length halted,
; period 253 (1789772.67 / (16 * 254) = 440.4 Hz). Everything else silent.
.include "nrom_header.inc"
.segment "CODE"
reset:
    sei
    cld
    ldx #$FF
    txs
    lda #$40
    sta $4017        ; frame IRQ off
    lda #$01
    sta $4015        ; pulse 1 only
    lda #$08
    sta $4001        ; sweep off, negate clear: no sweep muting
    lda #$BF
    sta $4000        ; duty 2, halt, constant volume 15
    lda #$FD
    sta $4002
    lda #$F8
    sta $4003        ; period high 0, length load
idle:
    jmp idle
nmi:
irq:
    rti
.segment "VECTORS"
    .word nmi, reset, irq
