; $2002 polled for the sprite-0 hit and the overflow flag while their dots
; move every frame. Sprite 0 (a tile with one opaque pixel a row, flipped
; by turns) walks over lines and over every x, up to the line's end and to
; x 0, across a background with transparent holes. Eight sprites share a
; line after a run of sprites out of range whose length changes, and a
; ninth follows after a gap, so the overflow flag rises at a new dot each
; frame, up to the end of the evaluation. Sprite size and the left columns
; change every few frames. After each NMI the main loop waits a
; pseudo-random delay, then counts reads until each flag rises (giving up
; after about a frame); between frames it reads $2002 after
; pseudo-random delays. Counts and reads land in a ring.
.include "nrom_header.inc"
.include "ppu_boot.inc"
.include "random_reads.inc"
.include "handlers.inc"

.segment "ZEROPAGE"
seed:     .res 1
frames:   .res 1
ring:     .res 1
nmi_seen: .res 1
count_lo: .res 1
count_hi: .res 1
tmp:      .res 1
gap:      .res 1

.segment "CODE"
masks:
    .byte $1E, $1E, $18, $1E, $1A, $1C, $1E, $18
reset:
    QUIET_RESET
    lda #0
    sta frames
    sta ring
    sta nmi_seen
    lda #$C3
    sta seed
    FILL_PALETTE_XOR $15
    ; nametables $2000-$27FF: byte = i * 7 + page * 5; tiles 0-15 are holes
    NAMETABLE_PAGES_LINEAR 7, 5, tmp
    ; every sprite below the picture
    HIDE_SPRITES
    lda #$C8            ; sprite 0 starts near the line's end
    sta $0203
    lda #$80
    sta $2000
    lda #$1E
    sta $2001

main:
    lda nmi_seen
    beq @random
    lda #0
    sta nmi_seen
    ; a delay of 0-15 rounds moves the polls against the flags' dots
    jsr next_seed
    and #$0F
    tax
@delay:
    dex
    bpl @delay
    ; wait for last frame's hit to clear, then count reads to each flag
@clear:
    bit $2002
    bvs @clear
    jsr reset_count
    lda #$20
@overflow:
    jsr count_read
    bcs @overflow_done
    bit $2002
    beq @overflow
@overflow_done:
    jsr keep_count
    jsr reset_count
@hit:
    jsr count_read
    bcs @hit_done
    bit $2002
    bvc @hit
@hit_done:
    jsr keep_count
@random:
    jsr next_seed
    and #$1F
    tax
@wait:
    dex
    bpl @wait
    lda $2002
    jsr keep
    jmp main

next_seed:
    NEXT_RANDOM seed
    rts

reset_count:
    ldx #0
    stx count_lo
    stx count_hi
    rts

; Counts one read; carry set once the count passes about a frame.
count_read:
    inc count_lo
    bne @low
    inc count_hi
@low:
    ldx count_hi
    cpx #4
    rts

keep_count:
    lda count_lo
    jsr keep
    lda count_hi
keep:
    RING_STORE ring
    rts

nmi:
    PUSH_A_X
    tya
    pha
    inc frames
    ; sprite 0: y walks 37 lines a frame over lines 8-135, x 7 pixels;
    ; tile $F0-$F7, flips with bits 3-4 of the frame
    lda frames
    and #7
    ora #$F0
    sta $0201
    lda frames
    asl a
    asl a
    asl a
    and #$C0
    sta $0202
    lda $0200
    clc
    adc #37
    and #$7F
    ora #$08
    sta $0200
    lda $0203
    clc
    adc #7
    sta $0203
    ; the overflow group: eight sprites from index 1 + (frame mod 16) on
    ; line 140 + (frame mod 32) * 3, a ninth after a gap of 0-7 sprites
    ldx #4
    lda #$F0
@clear_group:
    sta $0200,x
    inx
    inx
    inx
    inx
    bne @clear_group
    lda frames
    and #$1F
    sta tmp
    asl a
    adc tmp
    adc #140
    sta tmp             ; the group's y
    lda frames
    and #$0F
    clc
    adc #1
    asl a
    asl a
    tax                 ; first group sprite
    ldy #8
@group:
    lda tmp
    sta $0200,x
    txa
    sta $0201,x         ; tile and attributes from the index
    sta $0202,x
    asl a
    sta $0203,x         ; x
    inx
    inx
    inx
    inx
    dey
    bne @group
    lda frames
    lsr a
    lsr a
    lsr a
    lsr a
    and #7
    asl a
    asl a
    sta gap             ; in bytes
    txa
    clc
    adc gap
    tax
    lda tmp
    sta $0200,x
    lda #$C8
    sta $0203,x
    OAM_FROM_PAGE2
    ; every 4 frames 8x16 sprites by turns; the left columns by the mask table
    lda frames
    and #$04
    asl a
    asl a
    asl a
    ora #$80
    sta $2000
    lda frames
    lsr a
    lsr a
    lsr a
    and #7
    tax
    lda masks,x
    sta $2001
    lda #0
    sta $2005
    sta $2005
    lda #1
    sta nmi_seen
    pla
    tay
    pla
    tax
    pla
    RTI_ALSO_IRQ_AND_VECTORS

; Tiles 0-15 are transparent, tiles $F0-$F7 one opaque pixel a row (at a
; column that moves with the row), the rest patterned from t and r.
.segment "CHARS"
.repeat 512, t
  .repeat 8, r
    .if (t & 255) < 16
      .byte 0
    .elseif ((t & 255) >= $F0) && ((t & 255) < $F8)
      .byte <($80 >> ((t + r * 3) & 7))
    .else
      .byte <((t * 37 + r * 11) ^ (t >> 1)) | 1
    .endif
  .endrepeat
  .repeat 8, r
    .if (t & 255) < 16
      .byte 0
    .elseif ((t & 255) >= $F0) && ((t & 255) < $F8)
      .byte 0
    .else
      .byte <((t * 13) ^ (r * 29))
    .endif
  .endrepeat
.endrepeat
