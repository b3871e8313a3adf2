; MMC5 rows probe: a vertical scroll of 224-255, so the lines at the top of
; each frame fetch their names from rows 28-31 (rows 30 and 31 are the
; attribute bytes), under extended attributes, ExRAM as work RAM or as
; a nametable, and the vertical split with its own scroll from 224 on.
; The mode and the split change each frame, again at a moving place in
; the frame from the main loop, and in a scanline IRQ on a moving line.
; $30 = IRQs in the last whole frame.
.include "mmc5_probe.inc"
.include "probe_loops.inc"
.include "handlers.inc"

irqs_last = $30
irqs      = $31
frame     = $32
quarter   = $33
high      = $34

.segment "CODE"
reset:
    QUIET_RESET
    MMC5_CHR_1K_SETS
    ; ExRAM as work RAM: bytes of its own.
    lda #2
    sta $5104
    ldx #0
@ex:
    txa
    eor #$5A
    sta $5C00,x
    sta $5D00,x
    sta $5E00,x
    eor #$A5
    sta $5F00,x
    inx
    bne @ex
    ; CIRAM A and B (vertical map, ExRAM in the lower right), each with
    ; its own bytes, the attribute bytes too.
    lda #$84
    sta $5105
    NAMETABLE_PAGES_XOR high
    FILL_PALETTE_XOR $0D
    SPRITE_LADDER quarter

    lda #0
    sta irqs
    sta irqs_last
    sta frame
    lda #1
    sta $5104
    lda #40
    sta $5203
    MMC5_IRQ_AND_RENDER_ON $80
    SWITCH_TWICE_A_FRAME frame, switch

; The ExRAM mode and the split, picked by the counter: modes 1, 0, 1, 2;
; the split on two frames of four, on either side, its edge and scroll
; moving.
switch:
    lda frame
    and #3
    tax
    lda modes,x
    sta $5104
    lda frame
    and #$5F
    eor #$80
    sta $5200
    lda frame
    asl a
    asl a
    asl a
    ora #$E0
    sta $5201
    rts

modes:
    .byte 1, 0, 1, 2

nmi:
    PUSH_A_X
    lda #2
    sta $4014
    inc frame
    jsr switch
    ; x moves by 29 a frame, on odd frames with the first tile's column
    ; one of the last three (the line's end crosses into the other
    ; nametable); y through 224-255.
    lda frame
    asl a
    asl a
    sta high
    asl a
    clc
    adc high
    asl a
    clc
    adc high
    clc
    adc frame
    lsr frame
    bcc :+
    ora #$E8
:   rol frame
    sta $2005
    lda frame
    and #31
    ora #$E0
    sta $2005
    lda frame
    asl a
    asl a
    asl a
    and #$7F
    clc
    adc #12
    sta $5203
    HAND_OVER_IRQ_COUNT irqs, irqs_last
    PULL_X_A_RTI

irq:
    MMC5_IRQ_ENTRY irqs
    lda frame
    eor #$03
    and #3
    sta $5104
    lda frame
    eor #$C4
    sta $5200
    pla
    rti

.segment "CHARS"
.repeat 8192, i
    .byte <(i * 13 + i / 71)
.endrepeat

.segment "VECTORS"
    .word nmi, reset, irq
