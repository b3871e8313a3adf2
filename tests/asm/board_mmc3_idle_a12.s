; MMC3 with rendering off: the PPU bus shows v, so a $2006 write that moves
; v across $1000 is an A12 rise the counter takes, and so is a $2007 read
; that steps v from $0FFF to $1000. Each pass puts v at $1000 + (pass & 7)
; (even passes) or steps it there from $0FFF (odd passes), then back at
; $0000, with idle loops of a length that
; grows with the pass after each write; latch 3, the IRQ handler
; acknowledges, enables again and logs $11 (the idle loops' count) into a
; ring at $0300 and the pass into $0380, so a clock or IRQ taken late or
; early changes memory. NMI off.
.include "ppu_boot.inc"
.include "handlers.inc"

.segment "HEADER"
    .byte "NES", $1A, 1, 1, $40, $00
    .res 8, 0

pass = $20
ring = $21

.segment "CODE"
reset:
    QUIET_RESET $E000
    CLEAR_RAM_PAGES $0300
    lda #3
    sta $C000
    sta $C001      ; reload at the next clock
    sta $E001      ; enabled
    cli
main:
    lda pass
    lsr a
    bcs @step
    lda pass
    and #7
    ora #$10
    sta $2006      ; v at $1000-$17xx: A12 rises
    lda pass
    sta $2006
    jmp @high
@step:
    lda #$0F
    sta $2006      ; v at $0FFF ...
    lda #$FF
    sta $2006
    lda $2007      ; ... stepped to $1000 by the read: A12 rises
@high:
    jsr idle
    lda #0
    sta $2006      ; v at $0000: A12 falls
    sta $2006
    jsr idle
    lda pass
    and #3
    bne @next
    lda #$08       ; background on a while: v's A12 is fine y's low bit ...
    sta $2001
    jsr idle
    lda #0         ; ... and the bus shows v again once it is off
    sta $2001
    jsr idle
@next:
    inc pass
    jmp main

; Counts $11 up (pass & 31) + 3 times.
idle:
    lda pass
    and #31
    tay
    iny
    iny
    iny
@count:
    inc $11
    dey
    bne @count
    rts

irq:
    PUSH_A_X
    sta $E000      ; acknowledge
    sta $E001      ; enable again
    ldx ring
    lda $11
    sta $0300,x
    lda pass
    sta $0380,x
    inx
    txa
    and #$7F
    sta ring
    PULL_X_A_RTI
nmi:
    rti
.segment "VECTORS"
    .word nmi, reset, irq
