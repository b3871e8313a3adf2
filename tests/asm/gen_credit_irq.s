; Frame IRQ held pending while interrupts are off, with the background on:
; each pass waits with I set for about a frame, then CLI inside a loop of
; RAM and ROM cycles. The IRQ must be taken right after the instruction that
; follows CLI; the handler logs the loop counter and the pass into a ring
; at $0300, so a late IRQ changes memory.
.include "nrom_header.inc"
.include "ppu_boot.inc"
.include "handlers.inc"
.segment "CODE"
reset:
    PPU_OFF_RESET
    lda #$0A       ; background on, left column shown
    sta $2001
    lda #$00       ; 4-step sequence, frame IRQ on
    sta $4017
main:
    ldx $20        ; pass-dependent wait of about a frame with I set
    ldy #24
@wait:
    dex
    bne @wait
    dey
    bne @wait
    inc $20
    lda #0
    sta $10
    cli
    ldy #40
@spin:
    inc $10
    dey
    bne @spin
    sei
    jmp main
irq:
    PUSH_A_X
    lda $4015      ; acknowledge the frame IRQ
    ldx $21
    lda $10
    sta $0300,x
    lda $20
    sta $0380,x
    inx
    txa
    and #$7F
    sta $21
    PULL_X_A_RTI
nmi:
    rti
.segment "VECTORS"
    .word nmi, reset, irq
