; FME-7 probe: selects each 8 KB bank at $8000 through command 9 and reads
; its marker into $10-$16; ROM bank 3 at $6000 into $17; work RAM at $6000
; written and read back into $18; RAM disabled reads open bus ($19 = high
; byte of the address, $60); the cycle IRQ counter fires once ($1A = 1) and
; $1B-$1C count the wait loop. $0F = $AA when done.
.segment "HEADER"
    .byte "NES", $1A, 4, 1, $52, $40
    .res 8, 0

.include "bank_markers.inc"
BANK_MARKERS 7

.segment "CHARS"
    .byte 0

.segment "CODE"
reset:
    sei
    cld
    ldx #$FF
    txs
    lda #0
    sta $1A
    sta $1B
    sta $1C
    ldx #0
@next:
    lda #9
    sta $8000
    stx $A000
    lda $8000
    sta $10,x
    inx
    cpx #7
    bne @next
    lda #8
    sta $8000
    lda #3
    sta $A000                   ; ROM bank 3 at $6000
    lda $6000
    sta $17
    lda #$C0
    sta $A000                   ; RAM page 0, enabled
    lda #$5A
    sta $6000
    lda $6000
    sta $18
    lda #$40
    sta $A000                   ; RAM selected but disabled: open bus
    lda $6000
    sta $19
    ; IRQ after 2000 cycles.
    lda #14
    sta $8000
    lda #<2000
    sta $A000
    lda #15
    sta $8000
    lda #>2000
    sta $A000
    lda #13
    sta $8000
    lda #$81
    sta $A000
    cli
@wait:
    lda $1A
    bne @fired
    inc $1B                     ; 5 cycles
    bne @wait                   ; 3 (+2 for lda/bne above: 3+2)
    inc $1C
    jmp @wait
@fired:
    sei
    lda #$AA
    sta $0F
@done:
    jmp @done
nmi:
    rti
irq:
    pha
    lda #13
    sta $8000
    lda #0
    sta $A000                   ; acknowledge and stop
    inc $1A
    pla
    rti

.segment "VECTORS"
    .word nmi, reset, irq
