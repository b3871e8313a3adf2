; A waiting loop on VRC4 (board 21) with the board's IRQ rising inside it,
; rendering on. Each pass loads a latch from a table ($00-$80), enables the
; counter in scanline mode (even passes) or cycle mode (odd passes), then
; waits with interrupts on for the IRQ handler to bump $10, reading RAM
; only; the handler acknowledges, which stops the counter. An IRQ taken late
; moves every cycle after it. A delay of 5 * (pass & 15) cycles before each
; wait moves the loop's phase.
.include "ppu_boot.inc"
.include "handlers.inc"
.include "random_reads.inc"

.segment "HEADER"
    .byte "NES", $1A, 1, 1, $50, $10
    .res 8, 0

pass = $20
LATCHES = 8

.segment "CODE"
reset:
    QUIET_RESET $F004
    CLEAR_RAM_PAGES
    lda #$0A       ; background on, left column shown
    sta $2001
main:
    lda pass
    lsr a
    and #LATCHES - 1
    tax
    lda latches,x
    sta $F000      ; latch, low nibble
    lsr a
    lsr a
    lsr a
    lsr a
    sta $F002      ; latch, high nibble
    lda pass
    and #1
    asl a
    asl a
    ora #$02       ; enabled; bit 2: cycle mode
    sta $F004
    lda pass
    DELAY_LOW_NIBBLE
    lda $10
    cli
@wait:             ; RAM only: a waiting loop the credit may advance
    cmp $10
    beq @wait
    sei
    inc pass
    jmp main

irq:
    sta $F006      ; acknowledge: the counter stops (no enable after it)
    inc $10
    rti
nmi:
    rti

latches:
    .byte $00, $80, $40, $7F, $01, $20, $63, $10
.segment "VECTORS"
    .word nmi, reset, irq
