; AxROM probe: the same program sits in all four 32 KB banks. It selects each
; bank and reads the marker at $8000 into $10-$13, then checks one-screen
; mirroring through nametable RAM: a byte written with the lower page selected
; and one written with the upper page selected, read back through other
; nametable addresses: $14 ($2C00, lower) = $11, $15 ($2400, upper) = $22,
; $16 ($2800, lower again) = $11. $0F = $AA when done.
.include "ppu_boot.inc"
.segment "HEADER"
    .byte "NES", $1A, 8, 0, $70, $00
    .res 8, 0

.macro bank_body k
    .byte k
    .res 15, $FF
selects:
    .byte $00, $01, $02, $03, $10, $11, $12, $13
reset:
    sei
    cld
    ldx #$FF
    txs
    lda #0
    sta $2000
    sta $2001
    WAIT_TWO_VBLANKS
    ldx #0
@next:
    lda selects,x
    sta selects,x
    lda $8000
    sta $10,x
    inx
    cpx #4
    bne @next
    ; lower page: $2000 <- $11
    lda selects+0
    sta selects+0
    lda #$20
    ldy #$00
    jsr set_addr
    lda #$11
    sta $2007
    ; upper page: $2000 <- $22
    lda selects+4
    sta selects+4
    lda #$20
    jsr set_addr
    lda #$22
    sta $2007
    ; upper page read through $2400
    lda #$24
    jsr read_nt
    sta $15
    ; lower page read through $2C00 and $2800
    lda selects+0
    sta selects+0
    lda #$2C
    jsr read_nt
    sta $14
    lda #$28
    jsr read_nt
    sta $16
    lda #$AA
    sta $0F
@done:
    jmp @done
set_addr:
    bit $2002
    sta $2006
    sty $2006
    rts
read_nt:
    ldy #$00
    jsr set_addr
    lda $2007
    lda $2007
    rts
nmi:
irq:
    rti
.endmacro

.repeat 4, k
.segment .sprintf("BANK%d", k)
.scope .ident(.sprintf("b%d", k))
    bank_body k
.endscope
.segment .sprintf("VEC%d", k)
    .word .ident(.sprintf("b%d", k))::nmi, .ident(.sprintf("b%d", k))::reset, .ident(.sprintf("b%d", k))::irq
.endrepeat
