; The left column of rendered lines: every frame takes another pair of
; left-column masks for the background and the sprites (and one layer
; alone), another fine x and $2000 setting; sprites sit at x 0-15, sprite 0
; walks over an opaque background across the column, so its hit comes or
; not by the masks. The main loop reads $2002 after pseudo-random delays
; (the values go to a ring at $0300) and now and then writes $2001 with
; another mask in the middle of the frame.
.include "nrom_header.inc"
.include "ppu_boot.inc"
.include "random_reads.inc"
.include "handlers.inc"

.segment "ZEROPAGE"
seed:   .res 1
frames: .res 1
ring:   .res 1
tmp:    .res 1

.segment "CODE"
masks:
    .byte $18, $1A, $1C, $1E, $08, $0A, $14, $10
reset:
    sei
    cld
    ldx #$FF
    txs
    lda #0
    sta $2000
    sta $2001
    sta frames
    sta ring
    lda #$5B
    sta seed
    WAIT_TWO_VBLANKS
    FILL_PALETTE_XOR $19
    ; nametables $2000-$27FF: byte = i * 7 + page; tile $FF along rows 3-4
    PPU_ADDR $2000
    ldy #0
@page:
    ldx #0
@byte:
    stx tmp
    txa
    asl a
    asl a
    asl a
    sec
    sbc tmp             ; i * 7
    sty tmp
    clc
    adc tmp
    cpx #$60
    bcc @store
    cpx #$A0
    bcs @store
    lda #$FF
@store:
    sta $2007
    inx
    bne @byte
    iny
    cpy #8
    bne @page
    ; sprites: y spread down the screen, x in the left sixteen pixels
    ldx #0
@spr:
    txa
    lsr a
    lsr a
    sta tmp
    asl a
    adc tmp
    adc #40
    sta $0200,x         ; y: 40 + 3 * index
    lda tmp
    eor #$35
    sta $0201,x         ; tile
    lda tmp
    and #$E3
    sta $0202,x         ; attributes: palette, priority, flips
    lda tmp
    and #15
    sta $0203,x         ; x
    inx
    inx
    inx
    inx
    bne @spr
    lda #26             ; sprite 0: the solid tile over the solid rows
    sta $0200
    lda #$FF
    sta $0201
    lda #0
    sta $0202
    lda #$80
    sta $2000
    lda #$1E
    sta $2001

main:
    NEXT_RANDOM seed
    ; a delay of up to about eleven lines
    and #$3F
    tax
@wait:
    ldy #3
@w2:
    dey
    bne @w2
    dex
    bpl @wait
    lda seed
    and #3
    bne @read
    lda seed
    lsr a
    lsr a
    and #7
    tax
    lda masks,x
    sta $2001
    jmp main
@read:
    lda $2002
    RING_STORE ring
    jmp main

nmi:
    PUSH_A_X
    OAM_FROM_PAGE2
    inc frames
    ; sprite 0 walks over x 0-15; the others step right within x 0-15
    lda frames
    and #15
    sta $0203
    ldx #4
@move:
    lda $0203,x
    clc
    adc #1
    and #15
    sta $0203,x
    inx
    inx
    inx
    inx
    cpx #64
    bne @move
    ; sprite size and tables change every four frames, masks every frame
    lda frames
    asl a
    and #$38
    ora #$80
    sta $2000
    lda frames
    and #7
    tax
    lda masks,x
    sta $2001
    ; scroll: x walks 3 pixels a frame (every fine x), y one line
    lda frames
    asl a
    adc frames
    sta $2005
    lda frames
    and #$3F
    sta $2005
    pla
    tax
    pla
    RTI_ALSO_IRQ_AND_VECTORS

CHR_PLANES_SOLID_255 {(t * 41 + r * 13) ^ (t >> 2)}, {(t * 11) ^ (r * 37)}
