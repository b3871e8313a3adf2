; A waiting loop on MMC1 (SNROM wiring: 8 KB work RAM and CHR) that reads
; the work RAM, with rendering on (background from $0000, sprites from
; $1000, so A12 rises in every line's sprite fetches), NMI on and the APU
; frame IRQ on. The loop waits for $6000 to leave the value it saw; the NMI
; handler writes $6000 each frame and moves to the next board setting every
; 8 frames; a delay of 5 * (0-15) cycles before each loop and the IRQ's
; drift against the frame let the interrupts land at every cycle of it.
; Settings (CHR mode, lower and upper CHR registers):
;   0  4 KB, $00 / $10: the work RAM enable follows A12 (on low, off high)
;   1  4 KB, $00 / $0D: the registers differ in bits the work RAM ignores
;   2  8 KB, $00 / $10: the upper register is not used
;   3  4 KB, $10 / $10: the work RAM off whichever A12 (open bus)
;   4  4 KB, $00 / $0D with 8x16 sprites
;   5  4 KB, $10 / $00: as 0 the other way round, rendering off with v at $1000
.include "ppu_boot.inc"
.include "mmc1_serial.inc"
.include "random_reads.inc"
.include "handlers.inc"

.segment "HEADER"
    .byte "NES", $1A, 1, 1, $10, $00, 1
    .res 7, 0

.segment "ZEROPAGE"
seed:    .res 1
frames:  .res 1
ring:    .res 1
last:    .res 1
setting: .res 1

.segment "CODE"
SETTINGS = 6
ctrl_values:  .byte $1E, $1E, $0E, $1E, $1E, $1E
chr0_values:  .byte $00, $00, $00, $10, $00, $10
chr1_values:  .byte $10, $0D, $10, $10, $0D, $00
ppu_ctrl:     .byte $88, $88, $88, $88, $A8, $88
ppu_mask:     .byte $1E, $1E, $1E, $1E, $1E, $00
reset:
    MMC1_RESET
    tax
@clr:
    sta $00,x
    sta $0300,x
    inx
    bne @clr
    lda #$A7
    sta seed
    WAIT_TWO_VBLANKS
    jsr apply_setting
    FILL_PALETTE_XOR $15
    SPRITES_XOR_5A
    lda #$00                    ; 4-step sequence, frame IRQ on
    sta $4017
    cli

main:
    ; next pseudo-random byte (Galois LFSR): a delay of 5 * (0-15) cycles
    NEXT_RANDOM seed
    DELAY_LOW_NIBBLE
    lda $6000
    sta last
@wait:
    lda $6000
    cmp last
    beq @wait
    ldx ring
    sta $0300,x
    inc ring
    jmp main

; The board, $2000 and $2001 of the current setting, with the scroll at 0
; (v = $1000 while rendering is off).
apply_setting:
    ldx setting
    lda ctrl_values,x
    mmc1_write $8000
    lda chr0_values,x
    mmc1_write $A000
    lda chr1_values,x
    mmc1_write $C000
    lda #$00                    ; PRG bank 0, work RAM on
    mmc1_write $E000
    lda ppu_ctrl,x
    sta $2000
    lda ppu_mask,x
    sta $2001
    lda #$10
    sta $2006
    lda #0
    sta $2006
    sta $2005
    sta $2005
    rts

nmi:
    PUSH_A_X
    lda #0
    sta $2003
    lda #2
    sta $4014
    inc frames
    lda frames
    sta $6000
    and #7
    bne @done
    ldx setting
    inx
    cpx #SETTINGS
    bne @next
    ldx #0
@next:
    stx setting
    jsr apply_setting
@done:
    PULL_X_A_RTI

irq:
    bit $4015                   ; acknowledges the frame IRQ
    rti

.segment "VECTORS"
    .word nmi, reset, irq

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
