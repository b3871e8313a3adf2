; MMC5 scanline IRQ probe in the board's common modes: CIRAM nametables
; (the map switched between vertical and horizontal), 1 KB CHR banks with
; the two sets apart, sprites 8x16 or 8x8 by frame, the IRQ compare moved
; every frame and again in the handler, and at a varied place in each frame
; $5204 polled, the IRQ disabled or enabled, or rendering switched off for
; a moment. $30 = IRQs in the last whole frame.
.include "mmc5_probe.inc"
.include "probe_loops.inc"
.include "handlers.inc"

irqs_last = $30
irqs      = $31
frame     = $32
target    = $33
seen      = $34
quarter   = $35

.segment "CODE"
reset:
    QUIET_RESET
    MMC5_CHR_1K_SETS
    lda #$44
    sta $5105
    ; Both nametables: tile = position, the attributes too.
    NAMETABLE_PAGES_BY_POSITION
    FILL_PALETTE_XOR $0B
    SPRITE_LADDER quarter

    lda #0
    sta irqs
    sta irqs_last
    sta frame
    lda #40
    sta target
    sta $5203
    MMC5_IRQ_AND_RENDER_ON $A0
loop:
    WAIT_FRAME_THEN_DELAY frame
    lda frame
    and #3
    beq @poll
    cmp #1
    beq @disable
    cmp #2
    beq @enable
    lda #0
    sta $2001
    nop
    nop
    lda #$1E
    sta $2001
    jmp loop
@poll:
    lda $5204
    sta seen
    jmp loop
@disable:
    lda #$00
    sta $5204
    jmp loop
@enable:
    lda #$80
    sta $5204
    jmp loop

nmi:
    pha
    lda #2
    sta $4014
    inc frame
    ; 8x16 sprites on eight frames of sixteen; the map every sixteen.
    lda frame
    and #8
    asl a
    asl a
    ora #$80
    sta $2000
    lda frame
    and #$10
    beq :+
    lda #$50
    bne :++
:   lda #$44
:   sta $5105
    lda frame
    sta $2005
    lda #0
    sta $2005
    ; A new compare line; the IRQ enabled on four frames of eight.
    lda frame
    asl a
    asl a
    asl a
    and #$7F
    clc
    adc #20
    sta target
    sta $5203
    lda frame
    and #4
    bne :+
    lda #$80
    sta $5204
:   HAND_OVER_IRQ_COUNT irqs, irqs_last
    pla
    rti

irq:
    MMC5_IRQ_ENTRY irqs
    lda target
    clc
    adc #23
    cmp #235
    bcs :+
    sta target
    sta $5203
:   pla
    rti

.segment "CHARS"
.repeat 8192, i
    .byte <(i * 7 + i / 97)
.endrepeat

.segment "VECTORS"
    .word nmi, reset, irq
