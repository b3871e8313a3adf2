; Host checks: NROM-128 with 8 KB of battery-backed work RAM. Writes $42 to
; $6000 and then counts frames in $00 through NMI.
.include "nrom_wram_header.inc"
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
