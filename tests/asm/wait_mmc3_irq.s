; A waiting loop on MMC3 with the scanline IRQ rising inside it: rendering
; on (background from $0000, sprites from $1000, so A12 rises in every
; line's sprite fetches). Each pass loads a latch from a table, reloads and
; enables the counter, then waits with interrupts on for the IRQ handler to
; bump $10, reading RAM only: an IRQ taken late moves every cycle after it.
; A delay of 5 * (pass & 15) cycles before each wait moves the loop's phase
; against the line.
.include "ppu_boot.inc"
.include "handlers.inc"
.include "random_reads.inc"

.segment "HEADER"
    .byte "NES", $1A, 1, 1, $40, $00
    .res 8, 0

pass = $20
LATCHES = 8

.segment "CODE"
reset:
    QUIET_RESET $E000
    CLEAR_RAM_PAGES
    lda #$08       ; sprites from $1000
    sta $2000
    lda #$0A       ; background on, left column shown
    sta $2001
main:
    lda pass
    and #LATCHES - 1
    tax
    lda latches,x
    sta $C000
    sta $C001      ; reload at the next clock
    sta $E001      ; enabled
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
    sta $E000      ; acknowledge and disable
    inc $10
    rti
nmi:
    rti

latches:
    .byte 0, 1, 7, 30, 2, 60, 13, 100
.segment "VECTORS"
    .word nmi, reset, irq
