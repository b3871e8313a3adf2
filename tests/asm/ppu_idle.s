; Rendering mostly off, with register traffic at pseudo-random places: a
; burst of random accesses (rendering switched off and on mid-line, v
; pointed into palette RAM and elsewhere, greyscale and emphasis, $2007
; writes, $2002 reads and polls around the vertical blank, $2000 NMI enable
; writes in and out of the blank) alternates with a quiet stretch of about
; thirty frames that only reads $2002, long enough for the open-bus bits to
; decay. Sprites are copied to OAM so that their X counters run.
.include "ppu_boot.inc"
.include "random_reads.inc"
.include "handlers.inc"
.include "nrom_header.inc"

.segment "ZEROPAGE"
seed:   .res 1
count:  .res 2
nmis:   .res 1
tmp:    .res 1

.segment "CODE"
offmasks:
    .byte $00, $01, $20, $41, $80, $E0, $06, $A1
reset:
    sei
    cld
    ldx #$FF
    txs
    lda #0
    sta $2000
    sta $2001
    lda #$A7
    sta seed
    WAIT_TWO_VBLANKS
    ; palette: every entry different
    FILL_PALETTE_XOR $2B
    ; sprites at page 2, copied once here and by the NMI handler
    ldx #0
@spr:
    txa
    lsr a
    adc #8
    sta $0200,x         ; y
    txa
    sta $0201,x         ; tile
    and #$23
    sta $0202,x         ; attributes
    txa
    eor #$5A
    sta $0203,x         ; x
    inx
    inx
    inx
    inx
    bne @spr
    OAM_FROM_PAGE2

burst:
    lda #0
    sta count
    lda #4
    sta count+1
main:
    RANDOM_DELAY seed, $3F
    lda seed
    lsr a
    lsr a
    lsr a
    lsr a
    lsr a
    tay
    jsr access
    dec count
    bne main
    dec count+1
    bne main
    ; quiet: no NMI and only $2002 reads for about thirty frames, rendering
    ; off; the low open-bus bits of the last write decay some twenty frames on
    lda #0
    sta $2000
    lda #$07
    sta $2001
    lda #3
    sta tmp
@q3:
    ldy #0
@q2:
    ldx #0
@q1:
    dex
    bne @q1
    bit $2002
    dey
    bne @q2
    dec tmp
    bne @q3
    jmp burst

; One access chosen by Y (0-7).
access:
    cpy #0
    bne :+
    lda seed            ; rendering off, greyscale and emphasis vary
    and #7
    tax
    lda offmasks,x
    sta $2001
    rts
:   cpy #1
    bne :+
    lda seed            ; rendering on one time in four
    and #$0C
    bne @off
    lda #$1E
    sta $2001
    rts
@off:
    lda #$00
    sta $2001
    rts
:   cpy #2
    bne :+
    lda #$3F            ; v into palette RAM
    sta $2006
    lda seed
    and #$1F
    sta $2006
    rts
:   cpy #3
    bne :+
    lda seed            ; v outside palette RAM
    and #$2F
    sta $2006
    lda seed
    sta $2006
    rts
:   cpy #4
    bne :+
    lda seed            ; one time in eight: wait for the vertical blank
    and #$1C
    bne @nmi
@poll:
    lda $2002
    bpl @poll
@nmi:
    lda seed            ; NMI enable written, in the blank after a poll
    and #$80
    ora #$08
    sta $2000
    rts
:   cpy #5
    bne :+
    lda seed            ; a write wherever v points
    sta $2007
    rts
:   cpy #6
    bne :+
    lda $2002
    rts
:   lda seed            ; NMI enable toggled anywhere
    eor nmis
    and #$80
    sta $2000
    rts

nmi:
    pha
    inc nmis
    OAM_FROM_PAGE2
    lda nmis
    and #1
    bne @keep
    lda #0
    sta $2000
@keep:
    pla
    RTI_ALSO_IRQ_AND_VECTORS

.segment "CHARS"
.repeat 512, t
  .repeat 8, r
    .byte <((t * 5) ^ (r * 37))
  .endrep
  .repeat 8, r
    .byte <((t * 11) + (r * 7))
  .endrep
.endrep
