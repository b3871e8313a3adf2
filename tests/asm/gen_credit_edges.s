; Instructions whose operand bytes run past the end of a fetch window, run
; many times per frame with the background on, and controller strobes on a
; board that sees CPU writes. Each pass strobes the ports and reads one bit,
; waits a pass-dependent time, pulses the strobe with LSR $4016, then calls:
;   $07FE  LDA $05A9 (its high byte at $0800, the mirror of $0000)
;   $07FF  LDA #$05  (its operand at $0800)
;   $0FFE, $0FFF  the same through the next mirror
;   $9FFE  LDA $06A9 (bank 2; its high byte is bank 5's first byte at $A000)
;   $9FFF  LDA #$06
;   $FFF8  JMP $F000 (its high byte is the NMI vector's low byte, which the
;          board acts on), landing on a read of $5204
; Each returns through an RTS after the instruction. An operand byte taken
; from past the window instead of from where the bus finds it gives another
; value: the RAM mirror's next byte is $05 at $0000, bank 3 (next to bank 2
; in the image) starts with $07, and a vector read the board misses leaves
; its frame flag. The eight results of a pass go to a ring at $0400-$04FF.
.include "ppu_boot.inc"
.segment "HEADER"
    .byte "NES", $1A, 8, 0, $50, $00, 1
    .res 7, 0

pass  = $20
ring  = $21

.segment "BANK2END"
    .byte $AD, $A9          ; LDA abs at $9FFE, LDA # at $9FFF
.segment "BANK3"
    .byte $07               ; what the bank after bank 2 in the image holds
.segment "BANK5"
    .byte $06               ; the operand byte at $A000
    rts

.segment "CODE"
reset:
    QUIET_RESET
    CLEAR_RAM_PAGES $0300, $0400, $0500, $0600, $0700
    lda #$AD        ; $07FE: LDA abs
    sta $07FE
    lda #$A9        ; $07FF: LDA #, and the low byte of LDA abs
    sta $07FF
    lda #$05        ; $0800 = $0000: the operand's last byte
    sta $00
    lda #$60        ; $0801 = $0001: RTS
    sta $01
    lda #$C3        ; what LDA $05A9 finds
    sta $05A9
    lda #$3C        ; what LDA $06A9 finds
    sta $06A9
    lda #$96        ; what LDA $07A9 would find
    sta $07A9
    lda #$82        ; bank 2 at $8000, bank 5 at $A000
    sta $5114
    lda #$85
    sta $5115
    lda #$0A        ; background on, left column shown
    sta $2001
main:
    inc pass
    lda ring        ; eight bytes a pass, 32 passes in the ring
    clc
    adc #8
    sta ring
    tay
    lda #$01        ; a full strobe, then one bit of port 1
    sta $4016
    lsr a
    sta $4016
    lda $4016
    sta $0407,y
    lda pass        ; pass-dependent delay: 5 cycles a step
    and #$07
    tax
@delay:
    dex
    bpl @delay
    lsr $4016       ; strobe = the port bit for one cycle, then 0
    jsr $07FE
    sta $0400,y
    jsr $07FF
    sta $0401,y
    jsr $0FFE
    sta $0402,y
    jsr $0FFF
    sta $0403,y
    jsr $9FFE
    sta $0404,y
    jsr $9FFF
    sta $0405,y
    jsr vector_jump
    sta $0406,y
    jmp main

.segment "LANDING"
landing:
    lda $5204
    rts

.segment "TAIL"
nmi:                ; at $FFF0: the NMI vector's low byte is $F0
irq:
    rti
    .res 7, $EA
vector_jump:        ; at $FFF8: JMP $F000, its high byte read from $FFFA
    .byte $4C, <landing
.assert vector_jump = $FFF8, error, "the jump must end on the NMI vector"
.assert >landing = <nmi, error, "the jump's high byte is the NMI vector's low byte"

.segment "VECTORS"
    .word nmi, reset, irq
