; Native-code equality program (UxROM, mapper 2): code in every switched
; bank, bank switches from the fixed bank and from inside a switched bank,
; straddling instructions inside a bank and from bank 0 into the fixed bank.
.include "ppu_boot.inc"
.segment "HEADER"
    .byte "NES", $1A, 8, 0, $21, $00
    .res 8, 0

; Bank n's code: at $8000 work that differs per bank, at $8100 a switch from
; inside the bank, and at $8FFE an instruction that straddles into $9000;
; the caller ends that last part.
.macro SWITCHED_BANK n
    .local work, edge, go
    ldx #(n) + 3
work:
    lda $0390,x
    adc #(n) * 7 + 1
    sta $0390,x
    dex
    bne work
    jsr edge
    rts
    .res $8100 - *, $EA
    tya                     ; $8100: Y = bank to switch to, from this bank
    sta $C008,y             ; bank table in the fixed bank (no bus conflict)
    lda #$10 + (n)          ; runs from the bank just mapped
    sta $0380
    eor $0381
    sta $0381
    rts
edge:
    jmp go
    .res $8FFE - *, $EA
go:
    nop                     ; $8FFE
    lda #$20 + (n)          ; $8FFF-$9000 straddles within the bank
    sta $0382
.endmacro

.segment "BANK0"
.org $8000
    SWITCHED_BANK 0
    jmp tail0

tail0:
    jmp tail0_go
    .res $BFFE - *, $EA
tail0_go:
    nop                     ; $BFFE
    .byte $A9               ; $BFFF: LDA #imm with its operand at $C000 (fixed bank)

.repeat 6, i
.segment .sprintf("BANK%d", i + 1)
.org $8000
    SWITCHED_BANK i + 1
    rts
.endrepeat

.segment "FIXED"
.org $C000
    .byte $5E               ; $C000: operand of the LDA at $BFFF
    sta $0383               ; $C001
    rts
    .res $C008 - *, $EA
banktable:
    .byte 0, 1, 2, 3, 4, 5, 6, 7
reset:
    PPU_OFF_RESET
    lda #$80
    sta $2000
    lda #$00
    sta $4017
    cli
main:
    ldy #0
@banks:
    lda banktable,y
    sta banktable,y         ; switch from the fixed bank
    jsr $8000
    tya
    pha
    iny
    cpy #7
    bne @n
    ldy #0
@n:
    jsr $8100               ; switches to bank Y from inside the current bank
    pla
    tay
    iny
    cpy #7
    bne @banks
    lda $10
    cmp #30
    bne main
    .byte $12               ; JAM after 30 frames
nmi:
    inc $10
    rti
irq:
    pha
    lda $4015
    inc $11
    pla
    rti
    .res $FFFA - *, $FF
    .word nmi, reset, irq
