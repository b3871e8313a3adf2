; Fixture for the hand-translated slices of the engine tests. The code in
; SLICE0/SLICE1 is translated by hand in tests/engine/engine_slices_test.cpp, byte for
; byte: change both together. Reset, NMI and IRQ handlers stay interpreted.
; The loop takes branches inside a slice and across slices, calls and returns
; across slices, and every third NMI runs CLI/SEI/BRK so that a pending frame
; IRQ replaces the BRK once and the BRK then runs on its own.
.include "nrom_header.inc"

cnt   = $10
nmis  = $12
irqs  = $13
brks  = $14

.segment "CODE"
reset:
    sei
    cld
    ldx #$FF
    txs
    lda #0
    sta $2000
    sta nmis
    sta irqs
    sta brks
@vbl1:
    bit $2002
    bpl @vbl1
@vbl2:
    bit $2002
    bpl @vbl2
    lda #$80
    sta $2000
    jmp main

nmi:
    inc nmis
    rti

irq:                    ; IRQ and BRK share the vector: B tells them apart
    pha
    tsx
    lda $0102,x
    and #$10
    beq @hardware
    inc brks
    pla
    rti
@hardware:
    inc irqs
    lda $4015           ; acknowledge the frame IRQ
    pla
    rti

.segment "TABLE"
table:
    .repeat 256, i
    .byte (i * 37) & $FF
    .endrepeat

.segment "SLICE0"
main:                   ; $C3E0
    lda #0
    sta cnt
loop:                   ; $C3E4
    inc cnt
    ldx cnt
    lda table,x         ; crosses a page from x = $10 on
    sta $0300,x
    cpx #$40
    bne loop            ; taken inside the slice
    jsr sub             ; into slice 1
    lda nmis            ; $C3F5
    cmp #3
    .byte $B0, $0C      ; bcs irqtest: into slice 1, across a page
    jmp main            ; $C3FB

.segment "SLICE1"
sub:                    ; $C400
    ldy #3
@wait:
    dey
    bne @wait           ; taken inside the slice
    rts
    nop                 ; $C406: never executed
irqtest:                ; $C407
    cli
    sei                 ; polls with I clear: a frame IRQ becomes pending
    brk                 ; $C409: the IRQ sequence first, then BRK itself
    .byte $EA
    lda #0              ; $C40B
    sta nmis
    jmp main            ; $C40F: back into slice 0

.assert main = $C3E0, error, "main moved"
.assert irqtest = $C407, error, "irqtest moved"
.assert table = $C1F0, error, "table moved"

.segment "VECTORS"
    .word nmi, reset, irq
