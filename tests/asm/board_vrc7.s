; VRC7 probe (board 85, submapper 0).
; $10-$12: markers of banks 0-2 through $8000. Then rendering, the IRQ
; counter in scanline mode (latch 256 - 20, reloaded in every NMI; $30 =
; IRQs in the last whole frame) and six FM channels playing chords with
; instruments 1-6, a new chord every 30 frames. $0F = $AA once started.
.include "ppu_boot.inc"
.include "handlers.inc"
.segment "HEADER"
    .byte "NES", $1A, 2, 0, $50, $58, $00, $00, $07, $07
    .res 4, 0

.include "bank_markers.inc"
BANK_MARKERS 3

irqs_last = $30
irqs      = $32
frame     = $33
chord     = $34

.segment "CODE"
    .byte 3
reset:
    QUIET_RESET
    ldx #0
@bank:
    stx $8000
    lda $8000
    sta $10,x
    inx
    cpx #3
    bne @bank
    lda #0
    sta $8000
    lda #$80                    ; work RAM on, vertical mirroring
    sta $E000
    CHECKER_SCREEN
    FILL_PALETTE_XOR $0C
    ; Instruments 1-6 at volume 2 on channels 0-5.
    ldx #0
@inst:
    txa
    clc
    adc #$30
    sta $9010
    txa
    clc
    adc #1
    asl a
    asl a
    asl a
    asl a
    ora #2
    sta $9030
    inx
    cpx #6
    bne @inst
    lda #$AA
    sta $0F
    lda #0
    sta irqs
    sta irqs_last
    sta frame
    sta chord
    lda #236
    sta $E008
    lda #$03
    sta $F000
    lda #$1E
    sta $2001
    lda #$80
    sta $2000
    cli
loop:
    jmp loop

; Chord c: channel x gets fnum 172 + 24 x + 8 c, block 4, key on.
play_chord:
    ldx #0
@ch:
    txa
    clc
    adc #$20
    sta $9010
    lda #$08                    ; key off
    sta $9030
    txa
    clc
    adc #$10
    sta $9010
    txa
    asl a
    asl a
    asl a
    sta $00
    asl a
    adc $00                     ; 24 x
    adc #172
    adc chord
    sta $9030
    txa
    clc
    adc #$20
    sta $9010
    lda #$18                    ; key on, block 4
    sta $9030
    inx
    cpx #6
    bne @ch
    lda chord
    clc
    adc #8
    and #$3F
    sta chord
    rts

nmi:
    PUSH_A_X
    lda #$03
    sta $F000
    HAND_OVER_IRQ_COUNT irqs, irqs_last
    sta $2005
    sta $2005
    inc frame
    lda frame
    cmp #30
    bne :+
    lda #0
    sta frame
    jsr play_chord
:   PULL_X_A_RTI

irq:
    pha
    sta $F008
    inc irqs
    pla
    rti

.segment "VECTORS"
    .word nmi, reset, irq
