; MMC3 probe.
; $10-$1D: markers of banks 0-13 through R6 at $8000; $1E: R7 = 5 at $A000;
; PRG mode 1 with R6 = 3: $1F = marker at $C000 (3), $20 = marker at $8000
; (14, the second-to-last bank). $21: work RAM after a write while
; write-protected ($5A). Then rendering with sprites at $1000 and latch 9,
; reloaded in every NMI: $30 = IRQs in the last whole frame, $32/$33 = loop
; count (8 cycles per step) from the NMI to the frame's first IRQ.
; $0F = $AA once the bank checks are done.
.include "ppu_boot.inc"
.include "handlers.inc"
.segment "HEADER"
    .byte "NES", $1A, 8, 0, $40, $00
    .res 8, 0

.include "bank_markers.inc"
BANK_MARKERS 15

.include "scanline_irq_probe.inc"

.segment "CODE"
    .byte 15
reset:
    QUIET_RESET $E000
    ldx #0
@next:
    lda #6
    sta $8000
    stx $8001
    lda $8000
    sta $10,x
    inx
    cpx #14
    bne @next
    lda #7
    sta $8000
    lda #5
    sta $8001
    lda $A000
    sta $1E
    lda #$46
    sta $8000
    lda #3
    sta $8001
    lda $C000
    sta $1F
    lda $8000
    sta $20
    lda #$5A
    sta $6000
    lda #$C0
    sta $A001
    lda #$A5
    sta $6000
    lda $6000
    sta $21
    lda #$80
    sta $A001
    lda #$AA
    sta $0F

    lda #0
    sta irqs
    sta irqs_last
    lda #9
    sta $C000
    sta $C001
    sta $E001
    lda #$18
    sta $2001
    lda #$88
    sta $2000
    cli
    SCANLINE_IRQ_MEASURE $C001, $E000, $E001
