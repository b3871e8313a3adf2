; MMC5 nametable sources probe: the four quadrants read CIRAM A or B,
; ExRAM or the fill page ($5105), switched with the fill tile and colour
; ($5106/$5107), the ExRAM mode ($5104: 0 nametable, 1 extended
; attributes, 2 work RAM), ExRAM bytes and the vertical split ($5200-$5202:
; side, edge, scroll, bank) at varied points of each frame and line, under
; a scroll that crosses the quadrants mid-line and mid-frame. A scanline
; IRQ on a moving line switches the map and the split again.
; $30 = IRQs in the last whole frame.
.include "mmc5_probe.inc"
.include "probe_loops.inc"
.include "handlers.inc"

irqs_last = $30
irqs      = $31
frame     = $32
high      = $33
quarter   = $34

.segment "CODE"
reset:
    QUIET_RESET
    MMC5_CHR_1K_SETS
    ; ExRAM as work RAM: tiles and attributes of its own.
    lda #2
    sta $5104
    EXRAM_PAGES_XOR $C5
    ; CIRAM A and B through the vertical map, each with its own bytes.
    lda #$44
    sta $5105
    NAMETABLE_PAGES_XOR high
    FILL_PALETTE_XOR $0B
    SPRITE_LADDER quarter

    lda #0
    sta $5104
    sta irqs
    sta irqs_last
    sta frame
    lda #60
    sta $5203
    MMC5_IRQ_AND_RENDER_ON $80
    SWITCH_TWICE_A_FRAME frame, switch

; One switch, picked by the frame number (every fourth frame the split).
switch:
    lda frame
    and #7
    tax
    lda frame
    and #$18
    cmp #$18
    bne :+
    ldx #8
:
    lda frame
    lsr a
    lsr a
    lsr a
    and #7
    tay
    cpx #0
    bne :+
    lda maps,y
    sta $5105
    rts
:   cpx #1
    bne :+
    lda frame
    sta $5106
    lsr a
    lsr a
    lsr a
    sta $5107
    rts
:   cpx #2
    bne :+
    lda #0
    sta $5104
    rts
:   cpx #3
    bne :+
    lda #2
    sta $5104
    rts
:   cpx #4
    bne :+
    lda #1
    sta $5104
    rts
:   cpx #5
    bne :+
    lda maps,y
    eor #$FF
    sta $5105
    lda #0
    sta $5104
    rts
:   cpx #6
    bne :+
    lda frame
    tax
    eor #$3C
    sta $5C00,x
    sta $5FC0,y
    rts
:   cpx #7
    bne :+
    lda frame
    lsr a
    lsr a
    and #3
    ora #$80
    sta $2000
    rts
    ; The split: on or off, either side, a moving edge, scroll and bank.
:   lda frame
    and #$DF
    eor #$80
    sta $5200
    lda frame
    asl a
    sta $5201
    and #1
    sta $5202
    rts

; Quadrant maps: CIRAM A (0), CIRAM B (1), ExRAM (2), fill (3) in
; varied places.
maps:
    .byte $E4, $1B, $FF, $AA, $50, $44, $9C, $36

nmi:
    PUSH_A_X
    lda #2
    sta $4014
    inc frame
    lda frame
    and #7
    tax
    lda maps,x
    sta $5105
    lda #0
    sta $5104
    lda frame
    lsr a
    lsr a
    and #3
    ora #$80
    sta $2000
    ; Scroll: x and y move on, so the quadrant edges fall mid-line and
    ; mid-frame.
    SCROLL_BY_FRAME frame
    ; A new compare line each frame.
    lda frame
    asl a
    asl a
    and #$7F
    clc
    adc #30
    sta $5203
    HAND_OVER_IRQ_COUNT irqs, irqs_last
    PULL_X_A_RTI

irq:
    MMC5_IRQ_ENTRY irqs
    lda frame
    eor #$5A
    sta $5105
    sta $5106
    sta $5107
    and #$C7
    sta $5200
    pla
    rti

.segment "CHARS"
.repeat 8192, i
    .byte <(i * 11 + i / 89)
.endrepeat

.segment "VECTORS"
    .word nmi, reset, irq
