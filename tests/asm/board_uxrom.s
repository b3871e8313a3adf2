; UxROM probe: selects each 16 KB bank through a bus-conflict-safe table and
; reads the bank's marker at $8000 into $10-$17; the fixed bank's marker goes
; to $18. $0F = $AA when done.
.segment "HEADER"
    .byte "NES", $1A, 8, 0, $21, $00
    .res 8, 0

.include "bank_markers.inc"
BANK_MARKERS 7

.segment "CODE"
    .byte 7                     ; marker of the fixed bank at $C000
banks:
    .byte 0, 1, 2, 3, 4, 5, 6, 7
reset:
    sei
    cld
    ldx #$FF
    txs
    ldx #0
@next:
    lda banks,x
    sta banks,x                 ; the written value equals the ROM byte
    lda $8000
    sta $10,x
    inx
    cpx #8
    bne @next
    lda $C000
    sta $18
    lda #$AA
    sta $0F
@done:
    jmp @done
nmi:
irq:
    rti

.segment "VECTORS"
    .word nmi, reset, irq
