; CPU-bound workload: nested loops over every addressing-mode family,
; with the PPU and APU left idle.
.include "nrom_header.inc"
.segment "ZEROPAGE"
ptr:    .res 2
sum:    .res 2
.segment "BSS"
buf:    .res 256
.segment "CODE"
reset:
    sei
    cld
    ldx #$FF
    txs
    lda #<buf
    sta ptr
    lda #>buf
    sta ptr+1
outer:
    ldy #0
fill:
    tya
    eor sum
    sta (ptr),y
    iny
    bne fill
    ldx #0
sumloop:
    lda buf,x
    clc
    adc sum
    sta sum
    lda sum+1
    adc #0
    sta sum+1
    asl buf,x
    ror sum
    inx
    bne sumloop
    jsr leaf
    jmp outer
leaf:
    pha
    lda (ptr,x)
    inc sum+1
    pla
    rts
nmi:
irq:
    rti
.segment "VECTORS"
    .word nmi, reset, irq
