; Namco 163 probe: PRG banks through $E000/$E800/$F000 read back into
; $10-$16 (bank k at $8000, $A000 and $C000 in turn); the internal RAM port
; written with auto-increment from address $7E and read back ($17-$19: $11,
; $33 at $7F, address kept at 127); the IRQ counter raises one IRQ ($1A = 1)
; and reads back $7FFF when the handler stops it ($1B, $1C). $0F = $AA.
.segment "HEADER"
    .byte "NES", $1A, 4, 1, $30, $10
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
    ldx #0
@lo:
    txa
    ora #$40                    ; sound off
    sta $E000
    lda $8000
    sta $10,x
    inx
    cpx #3
    bne @lo
@mid:
    stx $E800
    lda $A000
    sta $10,x
    inx
    cpx #5
    bne @mid
@hi:
    stx $F000
    lda $C000
    sta $10,x
    inx
    cpx #7
    bne @hi
    lda #$FE                    ; auto-increment from $7E
    sta $F800
    lda #$11
    sta $4800
    lda #$22
    sta $4800
    lda #$33
    sta $4800                   ; stays at $7F
    lda #$FE
    sta $F800
    lda $4800
    sta $17
    lda $4800
    sta $18
    lda #$7F                    ; no increment, address $7F
    sta $F800
    lda $4800
    sta $19
    ; IRQ: count from $7000 to $7FFF (4095 cycles).
    lda #$00
    sta $5000
    lda #$F0
    sta $5800
    cli
@wait:
    lda $1A
    beq @wait
    sei
    lda #$AA
    sta $0F
@done:
    jmp @done
nmi:
    rti
irq:
    pha
    lda $5000
    sta $1B
    lda $5800
    sta $1C
    lda #$7F
    sta $5800                   ; disable and acknowledge
    inc $1A
    pla
    rti

.segment "VECTORS"
    .word nmi, reset, irq
