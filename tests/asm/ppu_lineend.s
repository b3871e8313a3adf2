; Register traffic at the ends of rendered lines. Each frame waits for the
; sprite-0 hit near the right edge of line 41, then makes one access per line
; for 120 lines in a loop of 113 cycles (two dots short of a line), so the
; accesses sweep back over the line ends and the starts of the next lines.
; The access (a write to $2000/$2001/$2003/$2005/$2006 or a read of
; $2002/$2004/$2007) is an absolute load or store built in RAM. Nine sprites
; share sprite 0's lines (the ninth last in OAM, so the overflow comes late),
; twelve share lines 101-108, several sit at the right edge, and every other
; frame uses 8x16 sprites.
.include "nrom_header.inc"
.include "ppu_boot.inc"
.include "handlers.inc"

.segment "ZEROPAGE"
seed:   .res 1
frames: .res 1
tmp:    .res 1
sweeps: .res 1

access = $0300          ; opcode, register, $20, rts

.segment "CODE"
; The per-line loop first, inside one page: its branches never cross one.
burst:
    lda seed            ; 3
    asl a               ; 2
    bcc @no             ; 3 / 2
    eor #$1D            ; 2
    jmp @st             ; 3
@no:
    nop                 ; 2
    nop                 ; 2
@st:
    sta seed            ; 3
    and #7              ; 2
    tay                 ; 2
    lda kind_op,y       ; 4
    sta access          ; 4
    lda kind_reg,y      ; 4
    sta access+1        ; 4
    txa                 ; 2
    eor seed            ; 3
    and kind_and,y      ; 4
    ora kind_or,y       ; 4
    jsr access          ; 6 + 4 + 6
    ldy #8              ; 2
@d:
    dey
    bne @d              ; 8 * 5 - 1
    bit tmp             ; 3
    dex                 ; 2
    bne burst           ; 3
    rts

starts:   .byte 8, 9, 10, 11
kind_op:  .byte $8D, $8D, $AD, $8D, $AD, $8D, $8D, $AD
kind_reg: .byte $00, $01, $02, $03, $04, $05, $06, $07
kind_and: .byte $3F, $FF, $00, $FF, $00, $FF, $3F, $00
kind_or:  .byte $80, $00, $00, $00, $00, $00, $00, $00

reset:
    sei
    cld
    ldx #$FF
    txs
    lda #0
    sta $2000
    sta $2001
    sta frames
    lda #$A7
    sta seed
    lda #$20
    sta access+2
    lda #$60            ; rts
    sta access+3
    WAIT_TWO_VBLANKS
    ; palette
    FILL_PALETTE_XOR $2B
    ; nametables $2000-$27FF: byte = i * 5 + page
    PPU_ADDR $2000
    ldy #8
@page:
    ldx #0
@byte:
    txa
    asl a
    asl a
    sec
    adc tmp
    sta $2007
    inx
    bne @byte
    inc tmp
    dey
    bne @page
    ; sprites
    ldx #0
@spr:
    txa
    lsr a
    lsr a
    sta tmp             ; entry number
    cmp #8
    bcc @row40
    cmp #63
    beq @row40
    cmp #20
    bcc @row100
    asl a               ; others spread from line 80
    adc #40
    jmp @sety
@row40:
    lda #40
    jmp @sety
@row100:
    lda #100
@sety:
    sta $0200,x         ; y
    lda tmp
    ora #$40
    sta $0201,x         ; tile
    lda tmp
    and #$C3
    sta $0202,x         ; attributes: palette, priority, flips
    lda tmp
    asl a
    asl a
    ora #$C0
    sta $0203,x         ; x: near the right edge
    inx
    inx
    inx
    inx
    bne @spr
    lda #0              ; sprite 0: tile 0, front, opaque everywhere
    sta $0201
    sta $0202
    lda #$F0
    sta $0203
    lda #36             ; the ninth on sprite 0's lines: every byte in range
    sta $02FD
    lda #$22
    sta $02FE
    lda #38
    sta $02FF
    lda #$88
    sta $2000
    lda #$1E
    sta $2001

main:
@clear:
    bit $2002           ; wait for the end of the last frame's hit
    bvs @clear
@hit:
    bit $2002
    bvc @hit
    lda seed            ; one cycle of jitter
    lsr a
    bcc @even
@even:
    lda frames          ; sweeps start 15 dots apart from frame to frame
    and #3
    tay
    lda starts,y
    tay
@start:
    dey
    bne @start
    lda #4
    sta sweeps
@sweep:
    ldx #48
    jsr burst
    ldy #2              ; the next sweep starts at the same dot again
@gap:
    dey
    bne @gap
    dec sweeps
    bne @sweep
    jmp main

nmi:
    PUSH_A_X
    tya
    pha
    bit $2002
    OAM_FROM_PAGE2
    inc frames
    lda frames          ; sprite 0 moves over x = 240-255
    and #15
    ora #$F0
    sta $0203
    lda frames          ; 8x16 sprites on every other frame
    and #2
    asl a
    asl a
    asl a
    asl a
    ora #$88
    sta $2000
    lda #$1E
    sta $2001
    lda #0
    sta $2005
    sta $2005
    pla
    tay
    pla
    tax
    pla
    RTI_ALSO_IRQ_AND_VECTORS

.segment "CHARS"
; Table 0 and the first 16 tiles of table 1 are opaque at every pixel.
.repeat 512, t
  .repeat 8, r
    .byte <((t * 7) ^ (r * 29))
  .endrep
  .repeat 8, r
    .if t < 256 + 16
      .byte <(~((t * 7) ^ (r * 29)) | ((t * 13) + (r * 11)))
    .else
      .byte <((t * 13) + (r * 11))
    .endif
  .endrep
.endrep
