; VRC6 probe (board 24).
; $10-$17: markers of 16 KB banks 0-7 through $8000 (first byte of the
; bank's first 8 KB); $18-$1F: markers of 8 KB banks 0-7 through $C000.
; $20: work RAM after a write with $B003 bit 7 set; $21: open bus check,
; a write with it clear does not land (reads $6000 with RAM back on).
; Then rendering with the IRQ counter in scanline mode, latch 256 - 20,
; reloaded in every NMI: $30 = IRQs in the last whole frame.
; Sound: frames 10-69 VRC6 pulse 1, 85-144 APU pulse 1, same period and
; volume; frames 160-219 the saw (rate 42). $0F = $AA once the checks are done.
.include "ppu_boot.inc"
.include "handlers.inc"
.include "sound_reference.inc"
.segment "HEADER"
    .byte "NES", $1A, 8, 0, $80, $10, 1
    .res 7, 0

.include "bank_markers.inc"
BANK_MARKERS 15

irqs_last = $30
irqs      = $32
frame     = $33
PERIOD    = 253

.segment "CODE"
    .byte 15
reset:
    QUIET_RESET
    ldx #0
@b16:
    stx $8000
    lda $8000
    sta $10,x
    stx $C000
    lda $C000
    sta $18,x
    inx
    cpx #8
    bne @b16
    lda #$A0
    sta $B003
    lda #$5A
    sta $6000
    lda $6000
    sta $20
    lda #$20
    sta $B003
    lda #$66
    sta $6000
    lda #$A0
    sta $B003
    lda $6000
    sta $21
    lda #$20
    sta $B003
    ; CHR: 1 KB banks 0-7; tile 1 solid.
    lda #0
    sta $D000
    lda #1
    sta $D001
    lda #2
    sta $D002
    lda #3
    sta $D003
    lda #4
    sta $E000
    lda #5
    sta $E001
    lda #6
    sta $E002
    lda #7
    sta $E003
    CHECKER_SCREEN
    FILL_PALETTE_XOR $09
    lda #$AA
    sta $0F

    lda #0
    sta irqs
    sta irqs_last
    sta frame
    lda #236
    sta $F000
    lda #$03
    sta $F001
    lda #$1E
    sta $2001
    lda #$80
    sta $2000
    cli
loop:
    jmp loop

nmi:
    pha
    lda #$03
    sta $F001                   ; reload the counter, restart the prescaler
    HAND_OVER_IRQ_COUNT irqs, irqs_last
    sta $2005
    sta $2005
    inc frame
    lda frame
    cmp #10
    bne :+
    lda #$7F
    sta $9000
    lda #<PERIOD
    sta $9001
    lda #>PERIOD | $80
    sta $9002
:   cmp #70
    bne :+
    lda #0
    sta $9002
    APU_PULSE_REFERENCE PERIOD
:   cmp #160
    bne :+
    lda #42
    sta $B000
    lda #<PERIOD
    sta $B001
    lda #>PERIOD | $80
    sta $B002
:   cmp #220
    bne :+
    lda #0
    sta $B002
:   pla
    rti

irq:
    pha
    sta $F002
    inc irqs
    pla
    rti

.segment "VECTORS"
    .word nmi, reset, irq
