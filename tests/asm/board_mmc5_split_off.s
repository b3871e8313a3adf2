; MMC5 split switched off under extended attributes: ExRAM mode 1 all the
; time, the vertical split on in odd frames ($5200 = $80 | a moving edge)
; and off in even frames ($5200 = 0), both written in the NMI. A batch that
; follows one ending on a split column must read the background as plain
; extended attributes.
.include "mmc5_probe.inc"

frame   = $30
scratch = $31

.segment "CODE"
reset:
    QUIET_RESET
    MMC5_CHR_1K_SETS
    ; ExRAM as work RAM while it is filled: bank and palette bits per tile.
    lda #2
    sta $5104
    EXRAM_PAGES_XOR $3C
    lda #$44
    sta $5105
    NAMETABLE_PAGES_XOR scratch
    FILL_PALETTE_XOR $0D
    SPRITE_LADDER scratch
    lda #1
    sta $5104
    lda #$30
    sta $5201
    lda #2
    sta $5202
    lda #0
    sta frame
    sta $5200
    lda #$1E
    sta $2001
    lda #$80
    sta $2000
main:
    lda frame
:   cmp frame
    beq :-
    jmp main

nmi:
    pha
    lda #2
    sta $4014
    inc frame
    lda frame
    lsr a
    bcc @off
    ; Odd frames: the split on, its edge moving, on either side.
    lda frame
    and #$5F
    ora #$80
    bne @set
@off:
    lda #0
@set:
    sta $5200
    lda frame
    sta $2005
    lda #0
    sta $2005
    pla
irq:
    rti

MMC5_SEEDED_CHR_AND_VECTORS
