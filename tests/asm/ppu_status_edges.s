; $2002 polled in runs that cross the dots where its flags change, at every
; CPU/PPU phase: sprite 0 (a solid tile over a solid background) and a
; group of nine sprites on one line move every frame, and a clock slide
; delays the polls by 0-31 cycles. Each frame waits for the last hit to
; clear, polls up to the overflow flag, polls up to the hit, reads $2002
; back to back with $2001 and $2000 writes of the same values between the
; reads, reads it before each kind of cycle an instruction can bring next,
; then polls up to the vertical blank.
.include "nrom_header.inc"
.include "ppu_boot.inc"
.include "clock_slide.inc"
.include "handlers.inc"

.segment "ZEROPAGE"
ptr:      .res 2
frames:   .res 1
nmi_seen: .res 1
ctrl:     .res 1
mask:     .res 1
scratch:  .res 1

; A poll run from internal RAM: lda $2002, rts.
ram_poll = $0300

.segment "CODE"
reset:
    QUIET_RESET
    lda #0
    sta frames
    sta nmi_seen
    FILL_PALETTE_XOR $21
    ; nametables: the solid tile 1 everywhere
    FILL_NAMETABLES 1
    ; every sprite below the picture
    HIDE_SPRITES
    ldx #3
@copy:
    lda ram_poll_code,x
    sta ram_poll,x
    dex
    bpl @copy
    lda #$80
    sta ctrl
    sta $2000
    lda #$1E
    sta mask
    sta $2001

main:
    ; a delay of 35 - (frames mod 32) cycles once the last hit cleared
    SLIDE_AFTER_NMI nmi_seen, frames, ptr
@overflow:
    lda $2002
    and #$20
    beq @overflow
@hit:
    bit $2002
    bvc @hit
    lda $2002
    lda $2002
    lda mask
    sta $2001
    lda $2002
    bit $2002
    lda ctrl
    sta $2000
    lda $2002
    lda $2002
    ; each poll below is followed by an operand, an internal RAM read or
    ; write, a fetch from internal RAM, $2002 again (a page-crossing index
    ; reads it for its dummy cycle, then $2102), a write of $2002 by a
    ; read-modify-write, and $2000, $2001, $2006 and board register writes
    lda $2002
    lda #$00
    lda $2002
    ldx ptr
    lda $2002
    sta scratch
    jsr ram_poll
    ldx #$0F
    lda $20F3,x
    lsr $2002
    ldy ctrl
    lda $2002
    sty $2000
    ldy mask
    lda $2002
    sty $2001
    ldy #$00
    lda $2002
    sty $2006
    ldy #$80
    lda $2002
    sty $8000
@vblank:
    bit $2002
    bpl @vblank
    jmp main

nmi:
    PUSH_A_X
    inc frames
    ; sprite 0: y 20 + (frames * 7 mod 128), x frames * 5
    lda frames
    asl a
    asl a
    asl a
    sec
    sbc frames
    and #$7F
    clc
    adc #20
    sta $0200
    lda #1
    sta $0201
    lda #0
    sta $0202
    lda frames
    asl a
    asl a
    clc
    adc frames
    sta $0203
    ; nine sprites on line 150 + (frames * 3 mod 64), from sprite 1 on
    lda frames
    asl a
    clc
    adc frames
    and #$3F
    clc
    adc #150
    ldx #4
@group:
    sta $0200,x
    inx
    inx
    inx
    inx
    cpx #40
    bne @group
    OAM_FROM_PAGE2
    ; 8x16 sprites every other 8 frames
    lda frames
    and #8
    asl a
    asl a
    ora #$80
    sta ctrl
    sta $2000
    lda #0
    sta $2005
    sta $2005
    lda #1
    sta nmi_seen
    pla
    tax
    pla
irq:
    rti

ram_poll_code:
    lda $2002
    rts

VECTORS_AND_SOLID_TILES
