; Host checks: NROM-128 with 8 KB of battery-backed work RAM. Writes $42 to
; $6000 and then counts frames in $00 through NMI.
.segment "HEADER"
    .byte "NES", $1A, 1, 1, $03, $00, $01
    .res 7, 0
.segment "CODE"
reset:
    sei
    cld
    ldx #$FF
    txs
    lda #$42
    sta $6000
    lda #$80
    sta $2000
loop:
    jmp loop
nmi:
    inc $00
    rti
irq:
    rti
.segment "VECTORS"
    .word nmi, reset, irq
