; Scrolling picture with moving sprites, sound and a busy main loop: a
; program whose machine state changes in every part from frame to frame.
.include "nrom_header.inc"
.include "handlers.inc"

.segment "ZEROPAGE"
frame:  .res 1
scroll: .res 1
seed:   .res 2
tone:   .res 1

.segment "CODE"
reset:
    sei
    cld
    ldx #$FF
    txs
    lda #0
    sta $2000
    sta $2001
    sta frame
    sta scroll
    lda #$5A
    sta seed
    sta seed+1
    bit $2002
vwait1:
    bit $2002
    bpl vwait1
vwait2:
    bit $2002
    bpl vwait2

    ; palette: 32 entries
    lda #$3F
    sta $2006
    lda #$00
    sta $2006
    ldx #0
pal:
    lda palette,x
    sta $2007
    inx
    cpx #32
    bne pal

    ; nametables $2000-$27FF: tile = low bits of the position
    lda #$20
    sta $2006
    lda #$00
    sta $2006
    ldy #8
    ldx #0
nt:
    txa
    and #$0F
    sta $2007
    inx
    bne nt
    dey
    bne nt

    ; sprites in $0200
    ldx #0
spr:
    txa
    asl a
    sta $0200,x     ; Y
    txa
    and #$07
    sta $0201,x     ; tile
    txa
    and #$43
    sta $0202,x     ; attributes
    txa
    sta $0203,x     ; X
    inx
    inx
    inx
    inx
    bne spr

    ; sound: pulse 1, triangle, noise
    lda #$0D
    sta $4015
    lda #$BF
    sta $4000
    lda #$08
    sta $4001
    lda #$80
    sta $4002
    lda #$01
    sta $4003
    lda #$FF
    sta $4008
    lda #$40
    sta $400A
    lda #$02
    sta $400B
    lda #$3A
    sta $400C
    lda #$05
    sta $400E
    lda #$08
    sta $400F

    lda #$1E
    sta $2001
    lda #$90
    sta $2000
main:
    ; 16-bit LFSR stirred into RAM
    lda seed
    asl a
    rol seed+1
    bcc :+
    eor #$2D
:   sta seed
    ldx seed+1
    sta $0300,x
    jmp main

nmi:
    PUSH_A_X
    lda #$02
    sta $4014
    inc frame
    inc scroll
    lda scroll
    sta $2005
    lsr a
    sta $2005
    ; move every sprite down by one line and right by frame parity
    ldx #0
move:
    inc $0200,x
    lda frame
    and #1
    clc
    adc $0203,x
    sta $0203,x
    inx
    inx
    inx
    inx
    bne move
    inc tone
    lda tone
    sta $4002
    lda #$90
    sta $2000
    pla
    tax
    pla
irq:
    rti

.segment "RODATA"
palette:
    .byte $0F,$01,$11,$21, $0F,$06,$16,$26, $0F,$09,$19,$29, $0F,$0C,$1C,$2C
    .byte $0F,$14,$24,$34, $0F,$17,$27,$37, $0F,$1A,$2A,$3A, $0F,$12,$22,$32

.segment "CHARS"
.repeat 512, I
    .byte (I * 37) & $FF, ((I * 11) ^ $A5) & $FF, $F0, $0F, (I * 7) & $FF, $3C, $C3, I & $FF
    .byte (I * 5) & $FF, $55, $AA, (I * 3) & $FF, $18, $81, (I * 13) & $FF, $7E
.endrepeat

.segment "VECTORS"
    .word nmi, reset, irq
