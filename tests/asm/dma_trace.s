; Sprite DMA at every parity, from RAM, ROM and register pages, with sample
; fetches running through it. Each pass waits a pass-dependent delay (5
; cycles a step, so the DMA starts on both halves of the APU's rhythm),
; then copies the pass's page to OAM; the sample's rate follows the pass so
; its fetches fall at changing points of the copy. After the copy it reads
; OAM back and a few pad bits into a ring at $0400-$04FF. The NMI copies
; page 2 in the vertical blank. Rendering is on.
.include "nrom_header.inc"
.include "ppu_boot.inc"
.segment "CODE"
reset:
    QUIET_RESET
    CLEAR_RAM_PAGES $0200, $0300, $0400, $0700
    ldx #0
@fill:                 ; pages 2, 3 and 7: distinct patterns
    txa
    sta $0200,x
    eor #$A5
    sta $0300,x
    asl a
    sta $0700,x
    inx
    bne @fill
    lda #$40           ; the sample: 17 bytes at $D000, looped
    sta $4012
    lda #$01
    sta $4013
    lda #$4F
    sta $4010
    lda #$10
    sta $4015
    lda #$1E           ; both layers on
    sta $2001
    lda #$80           ; NMI on
    sta $2000
main:
    inc $20            ; pass number
    lda $20
    and #$0F
    ora #$40           ; looped sample, the pass's rate
    sta $4010
    lda $20            ; pass-dependent delay
    lsr a
    lsr a
    lsr a
    and #$07
    tax
@delay:
    dex
    bpl @delay
    lda $20
    and #$07
    tax
    lda pages,x
    sta $4014
    lda $2004          ; OAM at its address, then pad bits
    ldy $21
    sta $0400,y
    iny
    lda #$01
    sta $4016
    lsr a
    sta $4016
    lda $4016
    eor $4017
    sta $0400,y
    iny
    sty $21
    jmp main
nmi:
    pha
    lda #0
    sta $2003
    lda #2
    sta $4014
    pla
irq:
    rti
pages:                 ; RAM, its mirror, ROM, PPU and APU registers
    .byte $02, $03, $07, $C0, $0B, $20, $40, $FF
.segment "VECTORS"
    .word nmi, reset, irq
