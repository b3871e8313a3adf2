; $2002 polled for the sprite-0 hit from the top of the frame: sprite 0
; stands still at x 120 on lines 101-108 over a solid background, only its
; leftmost pixel opaque, so the hit rises at one dot of line 101. Each
; frame waits for the last hit to clear, then a clock slide one cycle
; shorter than the frame before, then polls until the hit, each read right
; after a $2001 write of the mask it holds (13 cycles a round): the write
; ends the owed stretch, so each read is answered ahead of a stretch that
; starts just before it, on the sprite's own line before the hit for the
; last reads, and within 32 frames the reads land at every dot around the
; hit across the CPU/PPU phases. The low byte of each frame's poll count
; lands in a ring.
.include "nrom_header.inc"
.include "ppu_boot.inc"
.include "clock_slide.inc"
.include "random_reads.inc"
.include "handlers.inc"

.segment "ZEROPAGE"
ptr:      .res 2
frames:   .res 1
nmi_seen: .res 1
ring:     .res 1

.segment "CODE"
reset:
    QUIET_RESET
    lda #0
    sta frames
    sta nmi_seen
    sta ring
    FILL_PALETTE_XOR $0B
    ; nametables: the solid tile 1 everywhere
    FILL_NAMETABLES 1
    ; sprite 0 at (120, 100 + 1), tile 2; the others below the picture
    HIDE_SPRITES
    lda #100
    sta $0200
    lda #2
    sta $0201
    lda #0
    sta $0202
    lda #120
    sta $0203
    lda #$80
    sta $2000
    lda #$1E
    sta $2001

main:
    ; a delay of 35 - (frames mod 32) cycles once the last hit cleared
    SLIDE_AFTER_NMI nmi_seen, frames, ptr
    ldx #0
    ldy #$1E
@hit:
    inx
    sty $2001           ; the same mask: the owed stretch ends here
    bit $2002
    bvc @hit
    txa
    RING_STORE ring
    jmp main

nmi:
    pha
    inc frames
    OAM_FROM_PAGE2
    lda #0
    sta $2005
    sta $2005
    lda #$80
    sta $2000
    lda #1
    sta nmi_seen
    pla
    RTI_ALSO_IRQ_AND_VECTORS

; Tile 0 transparent, tile 1 solid, tile 2 one opaque pixel at the left of
; each row; the rest transparent.
.segment "CHARS"
    .res 16, 0
    .res 16, $FF
    .res 8, $80
    .res 8, 0
    .res 8192 - 48, 0
