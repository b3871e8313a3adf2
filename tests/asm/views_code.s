; Interpreter coverage program (NROM-128): a ROM routine reached only through
; an indirect jump (no translation can find it from the vectors), and a
; routine copied to RAM at $0300 that rewrites its own operand every call.
.include "nrom_header.inc"

.segment "CODE"
.org $C000
reset:
    sei
    cld
    ldx #$FF
    txs
    ldx #0
@copy:
    lda ram_routine,x
    sta $0300,x
    inx
    cpx #ram_routine_end - ram_routine
    bne @copy
    lda #<hidden
    sta $10
    lda #>hidden
    sta $11
main:
    jsr $0300
    jmp ($0010)

nmi:
irq:
    rti

    .res $D000 - *, $EA
hidden:                   ; $D000: only the pointer at $10 leads here
    inc $20
    lda $20
    sta $21
    jmp main

ram_routine:              ; runs at $0300
    lda #$00              ; $0300: its operand counts the calls
    clc                   ; $0302
    adc #1                ; $0303
    sta $0301             ; $0305
    sta $22               ; $0308
    rts                   ; $030A
ram_routine_end:

.segment "VECTORS"
    .word nmi, reset, irq
