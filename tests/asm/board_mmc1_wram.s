; MMC1 SNROM work RAM enable on PPU A12: 4 KB CHR mode with bit 4 set in
; the upper CHR register only, so $6000-$7FFF answers while the PPU bus
; shows the lower pattern table and reads open bus while it shows the upper
; one. The main loop reads $6000 after a pseudo-random delay and keeps the
; values in a ring. Every 8 frames the NMI handler moves to the next $2000
; (sprite size, background and sprite tables) and $2001 (rendering off,
; either layer, both), so reads land on every kind of owed PPU stretch:
; visible lines, line ends, the vertical blank and rendering off, with 8x8
; and 8x16 sprites of both tile parities.
.include "ppu_boot.inc"
.include "random_reads.inc"
.include "mmc1_serial.inc"
.include "handlers.inc"

.segment "HEADER"
    .byte "NES", $1A, 1, 1, $10, $00, 1
    .res 7, 0

.segment "ZEROPAGE"
seed:   .res 1
frames: .res 1
ring:   .res 1

.segment "CODE"
ctrl_values:
    .byte $80, $98, $B0, $88, $A8, $90, $B8, $A0
mask_values:
    .byte $1E, $00, $1E, $16, $0E, $1E, $08, $18
reset:
    MMC1_RESET
    sta frames
    sta ring
    lda #$A7
    sta seed
    WAIT_TWO_VBLANKS
    lda #$A5                    ; the work RAM byte the reads see while enabled
    sta $6000
    lda #$1E                    ; vertical, PRG mode 3, 4 KB CHR
    mmc1_write $8000
    lda #$00                    ; lower table: bank 0, work RAM on
    mmc1_write $A000
    lda #$11                    ; upper table: bank 1, work RAM off
    mmc1_write $C000
    FILL_PALETTE_XOR $15
    ; nametable $2000: byte = i * 3
    PPU_ADDR $2000
    ldy #4
    lda #0
@page:
    ldx #0
@byte:
    sta $2007
    clc
    adc #3
    inx
    bne @byte
    dey
    bne @page
    SPRITES_XOR_5A              ; both parities
    lda #$80
    sta $2000
    lda #$1E
    sta $2001

main:
    RANDOM_TIMED_READ $6000, seed, ring
    jmp main

nmi:
    PUSH_A_X
    OAM_FROM_PAGE2
    inc frames
    lda frames
    lsr a
    lsr a
    lsr a
    and #7
    tax
    lda ctrl_values,x
    sta $2000
    lda mask_values,x
    sta $2001
    lda frames                  ; v = $1000 through the frames with rendering
    asl a                       ; off (8-15): A12 high, the work RAM off
    and #$10
    sta $2006
    lda #0
    sta $2006
    sta $2005
    sta $2005
    pla
    tax
    pla
    RTI_ALSO_IRQ_AND_VECTORS

; Tile t, row r: two planes from t and r.
.segment "CHARS"
.repeat 512, t
  .repeat 8, r
    .byte <((t * 37 + r * 11) ^ (t >> 1))
  .endrepeat
  .repeat 8, r
    .byte <((t * 13) ^ (r * 29))
  .endrepeat
.endrepeat
