; Stand-in for the sequel's cartridge image (the user's own copy is never
; here): the sprite frames, sequences, tile patterns, constants, colour
; blocks and palettes the donor extractions read, all passing their checks,
; and a small sound driver in bank 30.
;
; Driver: $8003 takes an effect id in A ($F0 initialises), $8000 plays one
; frame. It maps bank 32 at $A000 through $8000/$8001 to read its data,
; logs every id it receives and every $8000 call ($FF) at $0400 (count at
; $03FF, at most 200), and sets $00CF to the channels in use. An effect
; plays pulse 1 (odd ids also name pulse 2 in $00CF) at the period in its
; table entry for 30 frames, then clears the lengths through $4015.

.segment "HEADER"
    .byte "NES", $1A, 32, 0, $40, $00
    .res 8, 0

; Tile t's 16 pattern bytes at PRG 16*t.
.segment "TILES"
.repeat 128, t
  .repeat 16, i
    .byte (t * 7 + i * 13 + 1) & $FF
  .endrepeat
.endrepeat

; ------------------------------------------------------------ sprite frames

; the charged shot's tiles in their list order
.macro charge_tile n
  .if n = 0
    .byte $65
  .elseif n = 1
    .byte $64
  .elseif n = 2
    .byte $63
  .elseif n = 3
    .byte $66
  .elseif n = 4
    .byte $39
  .else
    .byte $49
  .endif
.endmacro

; frame num, sprite count, offset index k (sets k and k+1), tile mode:
; 0 draws from the charged shot's six tiles, 1 from tiles $10 up.
.macro frame num, count, k, mode
.ident(.sprintf("frame_%02x", num)):
    .byte count - 1, k
  .repeat count, j
    .if mode = 0
      charge_tile j .mod 6
    .else
      .byte $10 + j
    .endif
    .byte (j & 3) | ((num & 1) << 6)
  .endrepeat
.ident(.sprintf("offs_%02x", k)):
  .repeat count, j
    .byte .lobyte((j / 2) * 8 - 16), .lobyte((j .mod 2) * 8 - 8)
  .endrepeat
.ident(.sprintf("offs_%02x", k + 1)):
  .repeat count, j
    .byte .lobyte((j / 2) * 8 - 16), .lobyte(-(j .mod 2) * 8)
  .endrepeat
.endmacro

.segment "FRAMES"
    frame $31, 3, 0, 0
    frame $32, 4, 2, 0
    frame $33, 5, 4, 0
    frame $34, 5, 6, 0
    frame $35, 6, 8, 0
    frame $36, 7, 10, 0
    frame $37, 7, 12, 0
    frame $1B, 12, 14, 1
    frame $0D, 8, 16, 1
    frame $0E, 10, 18, 1
seq_20: .byte $80 | 5, 1, $31, $32, $33, $34, $35, $36
seq_21: .byte 3, 2, $32, $33, $34, $35
seq_23: .byte 2, 3, $37, $36, $35

; table of 256 entries: the byte op (< or >) of name_NN where defined, else 0
.macro ptr_table name, op
  .repeat 256, n
    .ifdef .ident(.sprintf("%s_%02x", name, n))
      .byte op .ident(.sprintf("%s_%02x", name, n))
    .else
      .byte 0
    .endif
  .endrepeat
.endmacro

.segment "FRAMEPTR"
    ptr_table "frame", <     ; $B800
    ptr_table "frame", <     ; $B900 (unused)
    ptr_table "frame", >     ; $BA00
    ptr_table "frame", >     ; $BB00 (unused)
    ptr_table "offs", <      ; $BC00
    ptr_table "offs", >      ; $BD00
    ptr_table "seq", <       ; $BE00
    ptr_table "seq", >       ; $BF00

; ------------------------------------------------------------ constants

.segment "CONSTANTS"
    .byte 3, 8, 2, 12, 6, 5
.segment "SLIDEMARK"
    .byte $1A
.segment "COLOURS"
    .byte 15, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15
    .byte 44, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15
    .byte 17, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15
.segment "PALETTES"
    .byte $0F, $16, 44, $20, $0F, $12, 48, $27

; ------------------------------------------------------------ sound driver

mask     = $CF
left     = $10
effect   = $11
fresh    = $12
logcount = $03FF
log      = $0400

.segment "DRIVER"
    jmp play
    jmp queue

queue:
    cmp #$F0
    beq init
    jsr log_a
    sta effect
    lda #1
    sta fresh
    rts

init:
    lda #0
    sta mask
    sta left
    sta fresh
    sta logcount
    lda #$0F
    sta $4015
    rts

; appends A to the log; keeps A
log_a:
    ldx logcount
    cpx #200
    bcs :+
    sta log,x
    inc logcount
:   rts

play:
    lda #$FF
    jsr log_a
    lda #7
    sta $8000
    lda #32
    sta $8001
    lda fresh
    beq tick
    lda #0
    sta fresh
    sta $4001
    lda #$0F
    sta $4015
    lda #$BF
    sta $4000
    lda effect
    and #$1F
    tay
    asl a
    tax
    lda periods,x
    sta $4002
    lda periods+1,x
    ora #$F8
    sta $4003
    lda duration
    sta left
    lda masks,y
    sta mask
    rts
tick:
    lda left
    beq silent
    dec left
    bne done
silent:
    lda #0
    sta $4015
    sta mask
    lda #$0F
    sta $4015
done:
    rts

.segment "DRVDATA"
periods:
  .repeat 32, i
    .word $00FD + i * 16
  .endrepeat
duration:
    .byte 30
masks:
  .repeat 32, i
    .byte 1 | ((i & 1) << 1)
  .endrepeat
