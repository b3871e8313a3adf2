; Input fixture: NROM-128 with 8 KB work RAM. Each NMI counts the frame in
; $00, reads controller 1 into $10 and controller 2 into $11 (A in bit 7),
; keeps the trigger and light bits of $4017 in $12 and increments $0300.
.segment "HEADER"
    .byte "NES", $1A, 1, 1, $03, $00, $01
    .res 7, 0
.segment "CODE"
reset:
    sei
    cld
    ldx #$FF
    txs
    lda #$80
    sta $2000
loop:
    jmp loop
nmi:
    pha
    txa
    pha
    inc $00
    lda #1
    sta $4016
    lda #0
    sta $4016
    ldx #8
pad1:
    lda $4016
    lsr a
    rol $10
    dex
    bne pad1
    ldx #8
pad2:
    lda $4017
    lsr a
    rol $11
    dex
    bne pad2
    lda $4017
    and #$18
    sta $12
    inc $0300
    pla
    tax
    pla
    rti
irq:
    rti
.segment "VECTORS"
    .word nmi, reset, irq
