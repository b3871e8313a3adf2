; Strobe writes with the background on: each pass strobes the ports, reads
; three bits so the shift registers hold less than the buttons, then after a
; pass-dependent delay pulses the strobe for one cycle with LSR $4016 (its
; two writes put the port bit, then 0). The ports reload only when a reload
; step falls inside the pulse, so a strobe taken a step early or late
; changes the eight bits read next. The bits of both ports and the raw RMW
; operand are logged into a ring at $0400-$05FF.
.include "nrom_header.inc"
.include "ppu_boot.inc"
.segment "CODE"
reset:
    QUIET_RESET
    CLEAR_RAM_PAGES $0400, $0500
    lda #$0A       ; background on, left column shown
    sta $2001
main:
    inc $20        ; pass number
    lda #$01       ; a full strobe: both registers take the buttons
    sta $4016
    lsr a
    sta $4016
    lda $4016      ; three bits out
    lda $4016
    lda $4017
    lda $20        ; pass-dependent delay: 5 cycles a step, so both parities
    and #$0F
    tax
@delay:
    dex
    bpl @delay
    lsr $4016      ; strobe = the port bit for one cycle, then 0
    ldy $21        ; ring index
    lda #$80       ; eight bits of port 1, marker in bit 7
    sta $10
@one:
    lda $4016
    lsr a
    ror $10
    bcc @one
    lda $10
    sta $0400,y
    ldx #$08       ; eight bits of port 2
@two:
    lda $4017
    lsr a
    rol $11
    dex
    bne @two
    lda $11
    sta $0500,y
    iny
    sty $21
    lda $20        ; odd passes: a strobe left high across reads, then a
    lsr a          ; strobe write of 0 at the pass's parity
    bcc main
    lda #$01
    sta $4016
    lda $4016
    sta $0300,y
    ldx $20
    inx
@hold:
    dex
    bne @hold
    lda #$00
    sta $4016
    lda $4016
    eor $4017
    sta $0300,y
    jmp main
nmi:
irq:
    rti
.segment "VECTORS"
    .word nmi, reset, irq
