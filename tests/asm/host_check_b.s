; Same header as host_check, different program: writes $43 to $6000.
.segment "HEADER"
    .byte "NES", $1A, 1, 1, $03, $00, $01
    .res 7, 0
.segment "CODE"
reset:
    sei
    ldx #$FF
    txs
    lda #$43
    sta $6000
loop:
    jmp loop
nmi:
irq:
    rti
.segment "VECTORS"
    .word nmi, reset, irq
