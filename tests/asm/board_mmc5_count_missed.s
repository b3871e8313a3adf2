; MMC5 scanline count missed: 8x16 sprites over a sprite ladder with the
; CHR sets apart, and a loop that moves v by $2006 writes at points that
; drift over the lines. A write landing between a line's last name reads
; and its count breaks the repeat: that line has no count, and its sprite
; fetches fall in the read count's background range (set B).
.include "mmc5_probe.inc"

frame   = $30
scratch = $31

.segment "CODE"
reset:
    QUIET_RESET
    MMC5_CHR_1K_SETS
    lda #$44
    sta $5105
    NAMETABLE_PAGES_XOR scratch
    FILL_PALETTE_XOR $0D
    SPRITE_LADDER scratch
    lda #0
    sta frame
    lda #$1E
    sta $2001
    lda #$A0
    sta $2000
main:
    ldx #0
@turn:
    ldy #17
:   dey
    bne :-
    lda #$21
    sta $2006
    txa
    sta $2006
    dex
    bne @turn
    jmp main

nmi:
    pha
    lda #2
    sta $4014
    inc frame
    pla
irq:
    rti

MMC5_SEEDED_CHR_AND_VECTORS
