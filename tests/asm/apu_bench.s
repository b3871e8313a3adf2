; APU workload: all five channels sounding with envelopes, sweeps, a
; looping DMC sample and the frame IRQ, while the CPU runs a busy loop
; that rewrites the pulse and noise registers every frame.
.include "nrom_header.inc"
.segment "ZEROPAGE"
frame:  .res 1
.segment "CODE"
reset:
    sei
    cld
    ldx #$FF
    txs
    lda #$1F
    sta $4015
    lda #$00
    sta $4017        ; four-step mode, frame IRQ on
    lda #$4F
    sta $4010        ; DMC: IRQ off, loop, rate 15
    lda #$00
    sta $4012        ; sample at $C000
    lda #$10
    sta $4013        ; 257 bytes
    lda #$1F
    sta $4015
    lda #$80
    sta $2000        ; NMI on vertical blank
    cli
loop:
    inc frame
    ldx #0
spin:
    lda $0200,x
    eor frame
    sta $0200,x
    inx
    bne spin
    jmp loop
nmi:
    pha
    lda frame
    and #$3F
    ora #$80
    sta $4000        ; duty 2, envelope, changing period
    lda #$A1
    sta $4001        ; sweep on
    lda frame
    sta $4002
    lda #$09
    sta $4003
    lda #$4C
    sta $4004        ; duty 1, constant 12
    lda frame
    eor #$55
    sta $4006
    lda #$0A
    sta $4007
    lda #$FF
    sta $4008
    lda frame
    sta $400A
    lda #$09
    sta $400B
    lda #$05
    sta $400C
    lda frame
    and #$8F
    sta $400E
    lda #$08
    sta $400F
    pla
    rti
irq:
    pha
    lda $4015        ; acknowledge the frame IRQ
    pla
    rti
.segment "VECTORS"
    .word nmi, reset, irq
