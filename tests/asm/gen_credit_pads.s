; Controller reads in tight loops while the DMC fetches samples, with the
; background on. Each pass picks a DMC rate, a sample length and a delay
; from its number, strobes the ports after that delay, then reads them:
; a shift loop on $4016 (as games poll the pad), raw reads of both ports
; through absolute and indexed addressing, and a strobe held high across
; reads. Every raw value (open-bus bits included) is logged into a ring
; at $0400-$05FF, so a read answered a cycle early or late, or a DMA halt
; on a port read that clocks the register again, changes memory.
.include "nrom_header.inc"
.include "ppu_boot.inc"
.segment "CODE"
reset:
    QUIET_RESET
    CLEAR_RAM_PAGES $0300, $0400, $0500
    lda #$0A       ; background on, left column shown
    sta $2001
    lda #$00       ; sample at $C000
    sta $4012
main:
    inc $20        ; pass number
    lda $20
    and #$0F
    ora #$40       ; DMC: IRQ off, loop, rate from the pass
    sta $4010
    lda $20
    lsr a
    lsr a
    and #$03       ; 1 to 49 bytes
    asl a
    asl a
    ora #$01
    sta $4013
    lda #$10       ; (re)start the sample
    sta $4015
    lda $20        ; pass-dependent delay before the strobe
    and #$1F
    tax
@delay:
    dex
    bpl @delay
    lda #$01
    sta $4016
    lsr a
    sta $4016
    ror a
    sta $0304
@shift:            ; eight reads, one bit each, until the marker falls out
    lda $4016
    and #$03
    cmp #$01
    ror $0304
    bcc @shift
    ldy $21        ; ring index
    lda $0304
    sta $0400,y
    iny
    lda $4017      ; raw reads: open-bus bits and the next bit
    sta $0400,y
    iny
    ldx #$16
    lda $4000,x
    sta $0400,y
    iny
    inx
    lda $4000,x
    sta $0500,y
    lda $20        ; odd passes: strobe held high across two reads
    lsr a
    bcc @low
    lda #$01
    sta $4016
    lda $4016
    sta $0500,y
    lda $4017
    eor $0500,y
    sta $0500,y
    lda #$00
    sta $4016
@low:
    ldx $20        ; a second delay, so the next pass's reads meet the
    inx            ; fetches at other points
@pause:
    lda $4017
    dex
    bne @pause
    sta $0300,y
    sty $21
    jmp main
nmi:
irq:
    rti
.segment "VECTORS"
    .word nmi, reset, irq
