; Online-play fixture: NROM-128 with 8 KB battery RAM. Each NMI reads both
; pads into $10/$11 and folds them into a 32-bit checksum kept at $20-$23
; and in battery RAM at $6000-$6003, counts frames at $24 and $6004, then
; sets the PPU scroll and the pulse 1 period from the checksum, so a
; different input shows in RAM, battery RAM, the PPU and the APU at once.
.include "nrom_wram_header.inc"
.include "pads.inc"
.include "handlers.inc"
.segment "CODE"
reset:
    sei
    cld
    ldx #$FF
    txs
    lda #$01
    sta $4015
    lda #$BF
    sta $4000
    lda $6000
    sta $20
    lda $6001
    sta $21
    lda $6002
    sta $22
    lda $6003
    sta $23
    lda #$80
    sta $2000
loop:
    jmp loop
nmi:
    PUSH_A_X
    READ_TWO_PADS $10, $11
    ; checksum = (checksum rotated left by one) ^ pad1, + pad2 << 8
    lda $23
    asl a
    rol $20
    rol $21
    rol $22
    rol $23
    lda $20
    eor $10
    sta $20
    clc
    lda $21
    adc $11
    sta $21
    lda $22
    adc #0
    sta $22
    lda $23
    adc #0
    sta $23
    inc $24
    ldx #4
copy:
    lda $20,x
    sta $6000,x
    dex
    bpl copy
    bit $2002
    lda $20
    sta $2005
    lda $21
    sta $2005
    lda $22
    sta $4002
    lda $23
    and #$07
    ora #$08
    sta $4003
    PULL_X_A_RTI
irq:
    rti
.segment "VECTORS"
    .word nmi, reset, irq
