; TxSROM nametable probe (board 118): each nametable quadrant reads CIRAM
; A or B by bit 7 of the CHR register mapping its address (R0/R1 in CHR
; mode 0, R2-R5 in mode 1). The registers' bit 7 and the CHR mode move
; between frames (NMI), at moving points of the frame and line (main
; loop), and at the scanline counter's IRQs (a latch that moves each
; frame, several IRQs a frame), under a scroll and a base nametable that
; cross all four quadrants mid-line and mid-frame. Sprites at $1000 clock
; the counter. $30 = IRQs in the last whole frame.
.segment "HEADER"
    .byte "NES", $1A, 1, 1, $60, $70
    .res 8, 0
.include "ppu_boot.inc"
.include "probe_loops.inc"
.include "handlers.inc"

irqs_last = $30
irqs      = $31
frame     = $32
sel       = $33               ; last $8000 value: CHR mode in bit 7, PRG mode 0
high      = $34
regs      = $38               ; R0-R5 as last written

.segment "CODE"
reset:
    QUIET_RESET
    sta $E000                   ; IRQ off
    ; CIRAM A through quadrant 0 with R0 bit 7 clear, then B with it set.
    lda #0
    sta sel
    ldy #0
    jsr fill_page
    lda #$80
    ldy #$55
    jsr fill_page
    FILL_PALETTE_XOR $07
    ; Sprites: 64 down the screen, four lines apart.
    ldx #0
@oam:
    txa
    sta $0200,x
    eor #$5A
    sta $0201,x
    txa
    lsr a
    lsr a
    and #$C3
    sta $0202,x
    txa
    asl a
    sta $0203,x
    inx
    inx
    inx
    inx
    bne @oam
    ldx #5
@regs:
    txa
    sta regs,x
    dex
    bpl @regs
    jsr write_regs

    lda #0
    sta irqs
    sta irqs_last
    sta frame
    lda #40
    sta $C000
    sta $C001
    sta $E001
    lda #$1E
    sta $2001
    lda #$88
    sta $2000
    cli
    SWITCH_TWICE_A_FRAME frame, switch

; Fills the 1 KB page quadrant 0 reads with R0 = A (page and attributes,
; bytes i xor Y).
fill_page:
    ldx #0
    stx $8000
    sta $8001
    sty high
    PPU_ADDR $2000
    ldy #4
@rows:
    ldx #0
@byte:
    txa
    eor high
    sta $2007
    inx
    bne @byte
    inc high
    dey
    bne @rows
    rts

; Writes R0-R5 from regs under the CHR mode in sel.
write_regs:
    ldx #0
@r:
    jsr write_reg
    inx
    cpx #6
    bne @r
    rts

; Writes register X from regs under the CHR mode in sel.
write_reg:
    txa
    ora sel
    sta $8000
    lda regs,x
    sta $8001
    rts

; One switch, picked by the frame number: bit 7 and the bank of one of
; R0-R5 flipped, or the CHR mode flipped (with a $8000 write alone).
switch:
    php
    sei
    lda frame
    lsr a
    lsr a
    eor frame
    and #7
    tax
    cpx #6
    bcc @reg
    lda sel
    eor #$80
    sta sel
    sta $8000
    plp
    rts
@reg:
    lda regs,x
    eor #$81
    clc
    adc #2
    sta regs,x
    jsr write_reg
    plp
    rts

nmi:
    PUSH_A_X
    lda #2
    sta $4014
    inc frame
    ; The CHR mode and the registers' bit 7 for the frame.
    lda frame
    and #2
    beq :+
    lda #$80
:   sta sel
    ldx #5
@bits:
    lda frame
    and bit_of,x
    beq :+
    lda #$80
:   sta high
    lda regs,x
    and #$7F
    ora high
    sta regs,x
    dex
    bpl @bits
    jsr write_regs
    ; Base nametable, x and y scroll move on, so the quadrant edges fall
    ; mid-line and mid-frame.
    lda frame
    lsr a
    lsr a
    and #3
    ora #$88
    sta $2000
    SCROLL_BY_FRAME frame
    ; A new latch each frame, reloaded at the next clock.
    lda frame
    and #15
    clc
    adc #23
    sta $C000
    sta $C001
    HAND_OVER_IRQ_COUNT irqs, irqs_last
    PULL_X_A_RTI

; The frame bit that sets bit 7 of each register.
bit_of:
    .byte $04, $08, $10, $20, $40, $0C

irq:
    MMC3_IRQ_ENTRY irqs
    ; Flip bit 7 of the register the IRQ count picks.
    lda irqs
    and #3
    clc
    adc frame
    and #3
    tax
    lda regs,x
    eor #$80
    sta regs,x
    jsr write_reg
    PULL_X_A_RTI

.segment "CHARS"
.repeat 8192, i
    .byte <(i * 7 + i / 1024 * 29 + i / 97)
.endrepeat

.segment "VECTORS"
    .word nmi, reset, irq
