; Sprites and scrolling inside long rendered stretches: a band of twelve
; sprites shares lines 40-47 (more than eight on a line), sprite 0 crosses
; an opaque background at an x that moves every frame, the others carry
; every priority, flip and palette, and the scroll walks through every fine
; x. The NMI handler copies the sprites, sets the scroll and cycles
; $2000/$2001 through sprite sizes, tables, greyscale, emphasis and
; hidden layers. Once a frame the main loop polls $2002 for the overflow
; flag and the sprite-0 hit, so their dots set the timing of everything
; after; otherwise it reads $2002 after a pseudo-random delay and keeps the
; values in a ring.
.include "nrom_header.inc"
.include "ppu_boot.inc"
.include "random_reads.inc"
.include "handlers.inc"

.segment "ZEROPAGE"
seed:   .res 1
frames: .res 1
ring:   .res 1
nmi_seen: .res 1
expect: .res 1
tmp:    .res 1

.segment "CODE"
masks:
    .byte $1E, $1F, $3E, $1E, $5E, $0E, $9E, $16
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
    sta nmi_seen
    sta expect
    lda #$A7
    sta seed
    WAIT_TWO_VBLANKS
    ; palette: entry i = i * 5 + 3
    PPU_ADDR $3F00
    ldx #0
    lda #3
@pal:
    sta $2007
    clc
    adc #5
    and #$3F
    inx
    cpx #32
    bne @pal
    ; nametables $2000-$27FF: byte = i * 3 + page * 17
    NAMETABLE_PAGES_LINEAR 3, 17, tmp
    ; sprites at page 2
    ldx #0
@spr:
    txa
    asl a
    asl a
    adc #60
    sta $0200,x         ; y: 60 + 4 * index (wraps past the bottom)
    txa
    eor #$5A
    sta $0201,x         ; tile
    txa
    lsr a
    lsr a
    sta $0202,x         ; attributes: palette, priority, flips
    txa
    asl a
    asl a
    asl a
    sta $0203,x         ; x
    inx
    inx
    inx
    inx
    bne @spr
    ; the band: sprites 0-11 at y 39, x = 20 * index + 4
    ldx #0
    lda #4
@band:
    sta $0203,x
    clc
    adc #20
    pha
    lda #39
    sta $0200,x
    pla
    inx
    inx
    inx
    inx
    cpx #48
    bne @band
    lda #$FF            ; sprite 0: the solid tile, in front
    sta $0201
    lda #$00
    sta $0202
    lda #$80
    sta $2000
    lda #$1E
    sta $2001

main:
    ; once a frame, with both layers shown: poll for the overflow flag and
    ; the sprite-0 hit of the band (a dot earlier or later moves every
    ; later instruction by a poll round)
    lda nmi_seen
    beq @random
    lda #0
    sta nmi_seen
    lda expect
    beq @random
@clear:
    bit $2002
    bvs @clear
    lda #$20
@overflow:
    bit $2002
    beq @overflow
@hit:
    bit $2002
    bvc @hit
@random:
    RANDOM_TIMED_READ $2002, seed, ring
    jmp main

nmi:
    PUSH_A_X
    OAM_FROM_PAGE2
    inc frames
    ; sprite 0 walks right seven pixels a frame; the band's odd sprites left
    lda $0203
    clc
    adc #7
    and #$7F
    ora #$08
    sta $0203
    ldx #4
@move:
    dec $0203,x
    dec $0203,x
    txa
    clc
    adc #8
    tax
    cpx #48
    bcc @move
    ; every 8 frames: sprite size and table; nametable page with bit 2
    lda frames
    lsr a
    lsr a
    and #$19
    ora #$80
    sta $2000
    lda frames
    lsr a
    lsr a
    lsr a
    lsr a
    and #7
    tax
    lda masks,x
    sta $2001
    and #$18
    cmp #$18
    lda #0
    rol a
    sta expect
    lda #1
    sta nmi_seen
    ; scroll: x walks 3 pixels a frame (every fine x), y one line
    lda frames
    asl a
    adc frames
    sta $2005
    lda frames
    and #$7F
    sta $2005
    pla
    tax
    pla
    RTI_ALSO_IRQ_AND_VECTORS

CHR_PLANES_SOLID_255 {(t * 37 + r * 11) ^ (t >> 1)}, {(t * 13) ^ (r * 29)}
