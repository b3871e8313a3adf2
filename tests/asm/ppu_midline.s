; Register traffic in the middle of rendered lines: a pseudo-random delay
; before each access moves it across the dots of the frame. The main loop
; writes $2001, $2005 and $2006, reads $2002, $2004 and $2007, and switches
; the 8 KB CHR bank through a bus-conflict-safe table; the NMI handler sets
; the scroll and copies sprites with $4014. Sprites sit on most lines; the
; two CHR banks hold different patterns.
.include "ppu_boot.inc"
.include "random_reads.inc"
.include "handlers.inc"
.segment "HEADER"
    .byte "NES", $1A, 1, 2, $31, $00
    .res 8, 0

.segment "ZEROPAGE"
seed:   .res 1
frames: .res 1
tmp:    .res 1

.segment "CODE"
banks:
    .byte 0, 1
masks:
    .byte $1E, $18, $0A, $14, $1E, $1E, $16, $1C
reset:
    sei
    cld
    ldx #$FF
    txs
    lda #0
    sta $2000
    sta $2001
    sta frames
    lda #$5B
    sta seed
    WAIT_TWO_VBLANKS
    ; palette
    FILL_PALETTE_XOR $15
    ; nametables $2000-$27FF: byte = i * 7 + page
    PPU_ADDR $2000
    ldy #8
@page:
    ldx #0
@byte:
    txa
    asl a
    asl a
    asl a
    sec
    sbc tmp
    sta $2007
    inx
    bne @byte
    inc tmp
    dey
    bne @page
    ; sprites at page 2: 64 entries spread over the picture
    ldx #0
@spr:
    txa
    asl a
    adc #20
    sta $0200,x         ; y
    txa
    lsr a
    lsr a
    sta $0201,x         ; tile
    txa
    and #$E3
    sta $0202,x         ; attributes: palette, priority, flips
    txa
    asl a
    asl a
    sta $0203,x         ; x
    inx
    inx
    inx
    inx
    bne @spr
    lda #$88            ; NMI on, background table 0, sprites table 1
    sta $2000
    lda #$1E
    sta $2001

main:
    ; a delay of 0-31 loop rounds moves the next access
    RANDOM_DELAY seed, $1F
    lda seed
    lsr a
    lsr a
    lsr a
    lsr a
    lsr a
    tay                 ; 0-7: which access
    cpy #0
    bne :+
    lda seed
    and #7
    tax
    lda masks,x
    sta $2001
    jmp main
:   cpy #1
    bne :+
    lda seed
    sta $2005
    jmp main
:   cpy #2
    bne :+
    lda seed
    and #$27
    sta $2006
    lda seed
    sta $2006
    jmp main
:   cpy #3
    bne :+
    lda $2002
    jmp main
:   cpy #4
    bne :+
    lda $2007
    jmp main
:   cpy #5
    bne :+
    lda $2004
    jmp main
:   cpy #6
    bne :+
    lda seed
    and #1
    tax
    lda banks,x
    sta banks,x         ; the written value equals the ROM byte
    jmp main
:   lda seed            ; scroll pair
    sta $2005
    eor #$55
    sta $2005
    jmp main

nmi:
    pha
    OAM_FROM_PAGE2
    inc frames
    lda frames
    and #3
    ora #$88
    sta $2000
    lda frames
    sta $2005
    lsr a
    sta $2005
    pla
    RTI_ALSO_IRQ_AND_VECTORS

.segment "CHARS"
.repeat 1024, t
  .repeat 8, r
    .byte <((t * 7) ^ (r * 29) ^ ((t / 512) * $5A))
  .endrep
  .repeat 8, r
    .byte <((t * 13) + (r * 11) + (t / 512) * 3)
  .endrep
.endrep
