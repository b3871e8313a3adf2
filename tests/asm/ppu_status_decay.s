; $2002 polled while the low open-bus bits of a register write decay, some
; twenty frames after the write. Each round writes $2000 with a new value at
; a line that moves from round to round (so the bits decay inside visible
; lines, at a line end or in the vertical blank), then waits a clock slide
; one cycle shorter than the round before and polls until the low bits read
; back clear: the nine-cycle poll meets the decay at every cycle of its
; loop within nine rounds, at each CPU/PPU phase. Rounds take turns with
; rendering on and off (owed visible and idle stretches). All 64 sprites sit
; on the first lines, so the overflow flag rises early each frame.
.include "nrom_header.inc"
.include "ppu_boot.inc"
.include "clock_slide.inc"

.segment "ZEROPAGE"
ptr:    .res 2
round:  .res 1
tmp:    .res 1

.segment "CODE"
values:
    .byte $1F, $0A, $15, $11, $1E, $03, $1C, $07
reset:
    QUIET_RESET
    lda #0
    sta round

next_round:
@vblank:
    bit $2002
    bpl @vblank
    ; rendering on in even rounds, off in odd ones
    ldx #$1E
    lda round
    lsr a
    bcc @on
    ldx #$00
@on:
    stx $2001
    ; wait 30 + round * 41 lines (mod 256; 0: 256) of about 114 cycles
    lda round
    asl a
    asl a
    asl a
    sta tmp
    asl a
    asl a
    clc
    adc tmp
    clc
    adc round
    clc
    adc #30
    tay
@line:
    ldx #22
@dot:
    dex
    bne @dot
    dey
    bne @line
    ; NMI off; the value's low bits stand in the latch until they decay
    lda round
    and #7
    tax
    lda values,x
    sta $2000
    ; then 35 - (round mod 32) cycles, which moves the polls of this
    ; 9-cycle loop against the decay by one cycle a round
    CLOCK_SLIDE round, ptr
@poll:
    lda $2002
    and #$1F
    bne @poll
    inc round
    jmp next_round

nmi:
irq:
    rti

VECTORS_AND_SOLID_TILES
