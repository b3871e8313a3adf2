; MMC5 probe.
; $10-$1E: markers of banks 0-14 through $5114 (PRG mode 3). $20/$21: the
; product 23 x 45. $22: ExRAM byte read back in mode 2. $23: work RAM after
; a write with both protect values set; $24: after a write with them
; cleared (stays). Then rendering with 8x16 sprites, ExRAM attributes (mode
; 1), a split over the left 8 columns and the scanline IRQ at line 100:
; $30 = IRQs in the last whole frame, $31 = $5204 as the IRQ saw it.
; Sound: frames 10-69 MMC5 pulse 1, 85-144 APU pulse 1, same period and
; volume. $0F = $AA once the register checks are done.
.include "ppu_boot.inc"
.include "handlers.inc"
.include "sound_reference.inc"
.segment "HEADER"
    .byte "NES", $1A, 8, 0, $50, $00, 1
    .res 7, 0

.include "bank_markers.inc"
BANK_MARKERS 15

irqs_last = $30
irq_status = $31
irqs      = $32
frame     = $33
PERIOD    = 253                 ; 440 Hz

.segment "CODE"
    .byte 15
reset:
    QUIET_RESET
    ldx #0
@bank:
    txa
    ora #$80
    sta $5114
    lda $8000
    sta $10,x
    inx
    cpx #15
    bne @bank
    lda #23
    sta $5205
    lda #45
    sta $5206
    lda $5205
    sta $20
    lda $5206
    sta $21
    lda #2
    sta $5104
    lda #$5A
    sta $5C10
    lda $5C10
    sta $22
    lda #0
    sta $5113
    lda #2
    sta $5102
    lda #1
    sta $5103
    lda #$77
    sta $6000
    lda $6000
    sta $23
    lda #0
    sta $5102
    lda #$66
    sta $6000
    lda $6000
    sta $24

    ; CHR: 1 KB banks 0-7 of the 8 KB CHR RAM; tile 1 solid, tile 2 striped.
    lda #3
    sta $5101
    ldx #0
@chr:
    txa
    sta $5120,x
    sta $5128,x
    inx
    cpx #8
    bne @chr
    PPU_ADDR $0010
    ldx #16
    lda #$FF
@t1:
    sta $2007
    dex
    bne @t1
    ldx #8
@t2:
    lda #$AA
    sta $2007
    lda #$00
    sta $2007
    dex
    bne @t2
    ; Nametable 0 from console RAM page 0, the rest page 1 and fill.
    lda #%11100100
    sta $5105
    lda #2
    sta $5106
    lda #1
    sta $5107
    PPU_ADDR $2000
    ldy #4
    ldx #0
@nt:
    txa
    and #1
    clc
    adc #1
    sta $2007
    inx
    bne @nt
    dey
    bne @nt
    ; ExRAM: tile CHR bank bits and palettes, then mode 1.
    ldx #0
@ex:
    txa
    and #$C0
    sta $5C00,x
    sta $5D00,x
    sta $5E00,x
    sta $5F00,x
    inx
    bne @ex
    lda #1
    sta $5104
    lda #$88
    sta $5200
    lda #0
    sta $5201
    sta $5202
    FILL_PALETTE_XOR $05
    ; Sprites: eight 8x16 sprites on the lines around the IRQ.
    ldx #0
@oam:
    txa
    asl a
    asl a
    asl a
    adc #90
    sta $0200,x
    lda #1
    sta $0201,x
    lda #0
    sta $0202,x
    txa
    sta $0203,x
    inx
    inx
    inx
    inx
    bne @oam
    lda #$AA
    sta $0F

    lda #0
    sta irqs
    sta irqs_last
    sta frame
    lda #100
    sta $5203
    lda #$80
    sta $5204
    lda #$1E
    sta $2001
    lda #$A0
    sta $2000
    cli
loop:
    jmp loop

nmi:
    pha
    lda #2
    sta $4014
    lda #0
    sta $2005
    sta $2005
    HAND_OVER_IRQ_COUNT irqs, irqs_last
    inc frame
    lda frame
    cmp #10
    bne :+
    lda #1
    sta $5015
    lda #$BF
    sta $5000
    lda #<PERIOD
    sta $5002
    lda #>PERIOD
    sta $5003
:   cmp #70
    bne :+
    lda #0
    sta $5015
    APU_PULSE_REFERENCE PERIOD
:   pla
    rti

irq:
    pha
    lda $5204
    sta irq_status
    inc irqs
    pla
    rti

.segment "VECTORS"
    .word nmi, reset, irq
