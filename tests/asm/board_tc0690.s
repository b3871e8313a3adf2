; TC0690 probe: the scanline IRQ and its delay of CPU cycles. Latch 9
; (written inverted), reloaded in every NMI, rendering with sprites at $1000,
; then 8x16 sprites by turns whose tiles pick the table $2000 does not:
; $30 = IRQs in the last whole frame, $32/$33 = loop count (8 cycles per
; step) from the NMI to the frame's first IRQ.
SPRITE_SIZES_BY_TURNS = 1
.segment "HEADER"
    .byte "NES", $1A, 1, 1, $00, $30
    .res 8, 0
.include "ppu_boot.inc"
.include "handlers.inc"

.include "scanline_irq_probe.inc"

.segment "CODE"
reset:
    QUIET_RESET $C003           ; the IRQ off too
    lda #0
    sta irqs
    sta irqs_last
    lda #(9 ^ $FF)
    sta $C000
    sta $C001
    sta $C002
    lda #$18
    sta $2001
    lda #$88
    sta $2000
    cli
    SCANLINE_IRQ_MEASURE $C001, $C003, $C002
