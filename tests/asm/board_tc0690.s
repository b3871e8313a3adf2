; TC0690 probe: the scanline IRQ and its delay of CPU cycles. Latch 9
; (written inverted), reloaded in every NMI, rendering with sprites at $1000:
; $30 = IRQs in the last whole frame, $32/$33 = loop count (8 cycles per
; step) from the NMI to the frame's first IRQ.
.segment "HEADER"
    .byte "NES", $1A, 1, 1, $00, $30
    .res 8, 0
.include "ppu_boot.inc"

irqs_last = $30
irqs      = $31
first_lo  = $32
first_hi  = $33
first     = $34
count_lo  = $40
count_hi  = $41

.segment "CODE"
reset:
    sei
    cld
    ldx #$FF
    txs
    lda #0
    sta $2000
    sta $2001
    sta $C003                   ; IRQ off
    sta $4010                   ; no DMC IRQ
    lda #$40
    sta $4017                   ; no frame IRQ
    WAIT_TWO_VBLANKS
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
loop:
    inc count_lo
    bne loop
    inc count_hi
    jmp loop

nmi:
    pha
    sta $C001                   ; reload at the next clock
    lda irqs
    sta irqs_last
    lda #0
    sta irqs
    sta count_lo
    sta count_hi
    lda #1
    sta first
    pla
    rti

irq:
    pha
    sta $C003
    sta $C002
    inc irqs
    lda first
    beq @out
    lda count_lo
    sta first_lo
    lda count_hi
    sta first_hi
    lda #0
    sta first
@out:
    pla
    rti

.segment "VECTORS"
    .word nmi, reset, irq
