; Native-code equality program (UxROM, mapper 2): code in every switched
; bank, bank switches from the fixed bank and from inside a switched bank,
; straddling instructions inside a bank and from bank 0 into the fixed bank.
.include "ppu_boot.inc"
.segment "HEADER"
    .byte "NES", $1A, 8, 0, $21, $00
    .res 8, 0

.segment "BANK0"
.org $8000
bank0_entry:              ; $8000: work that differs per bank
    ldx #3
@l0:
    lda $0390,x
    adc #1
    sta $0390,x
    dex
    bne @l0
    jsr edge0
    rts
    .res $8100 - *, $EA
bank0_self:               ; $8100: Y = bank to switch to, from this bank
    tya
    sta $C008,y             ; bank table in the fixed bank (no bus conflict)
    lda #$10             ; runs from the bank just mapped
    sta $0380
    eor $0381
    sta $0381
    rts
edge0:
    jmp @go0
    .res $8FFE - *, $EA
@go0:
    nop                     ; $8FFE
    lda #$20             ; $8FFF-$9000 straddles within the bank
    sta $0382
    jmp tail0

tail0:
    jmp tail0_go
    .res $BFFE - *, $EA
tail0_go:
    nop                     ; $BFFE
    .byte $A9               ; $BFFF: LDA #imm with its operand at $C000 (fixed bank)

.segment "BANK1"
.org $8000
bank1_entry:              ; $8000: work that differs per bank
    ldx #4
@l1:
    lda $0390,x
    adc #8
    sta $0390,x
    dex
    bne @l1
    jsr edge1
    rts
    .res $8100 - *, $EA
bank1_self:               ; $8100: Y = bank to switch to, from this bank
    tya
    sta $C008,y             ; bank table in the fixed bank (no bus conflict)
    lda #$11             ; runs from the bank just mapped
    sta $0380
    eor $0381
    sta $0381
    rts
edge1:
    jmp @go1
    .res $8FFE - *, $EA
@go1:
    nop                     ; $8FFE
    lda #$21             ; $8FFF-$9000 straddles within the bank
    sta $0382
    rts

.segment "BANK2"
.org $8000
bank2_entry:              ; $8000: work that differs per bank
    ldx #5
@l2:
    lda $0390,x
    adc #15
    sta $0390,x
    dex
    bne @l2
    jsr edge2
    rts
    .res $8100 - *, $EA
bank2_self:               ; $8100: Y = bank to switch to, from this bank
    tya
    sta $C008,y             ; bank table in the fixed bank (no bus conflict)
    lda #$12             ; runs from the bank just mapped
    sta $0380
    eor $0381
    sta $0381
    rts
edge2:
    jmp @go2
    .res $8FFE - *, $EA
@go2:
    nop                     ; $8FFE
    lda #$22             ; $8FFF-$9000 straddles within the bank
    sta $0382
    rts

.segment "BANK3"
.org $8000
bank3_entry:              ; $8000: work that differs per bank
    ldx #6
@l3:
    lda $0390,x
    adc #22
    sta $0390,x
    dex
    bne @l3
    jsr edge3
    rts
    .res $8100 - *, $EA
bank3_self:               ; $8100: Y = bank to switch to, from this bank
    tya
    sta $C008,y             ; bank table in the fixed bank (no bus conflict)
    lda #$13             ; runs from the bank just mapped
    sta $0380
    eor $0381
    sta $0381
    rts
edge3:
    jmp @go3
    .res $8FFE - *, $EA
@go3:
    nop                     ; $8FFE
    lda #$23             ; $8FFF-$9000 straddles within the bank
    sta $0382
    rts

.segment "BANK4"
.org $8000
bank4_entry:              ; $8000: work that differs per bank
    ldx #7
@l4:
    lda $0390,x
    adc #29
    sta $0390,x
    dex
    bne @l4
    jsr edge4
    rts
    .res $8100 - *, $EA
bank4_self:               ; $8100: Y = bank to switch to, from this bank
    tya
    sta $C008,y             ; bank table in the fixed bank (no bus conflict)
    lda #$14             ; runs from the bank just mapped
    sta $0380
    eor $0381
    sta $0381
    rts
edge4:
    jmp @go4
    .res $8FFE - *, $EA
@go4:
    nop                     ; $8FFE
    lda #$24             ; $8FFF-$9000 straddles within the bank
    sta $0382
    rts

.segment "BANK5"
.org $8000
bank5_entry:              ; $8000: work that differs per bank
    ldx #8
@l5:
    lda $0390,x
    adc #36
    sta $0390,x
    dex
    bne @l5
    jsr edge5
    rts
    .res $8100 - *, $EA
bank5_self:               ; $8100: Y = bank to switch to, from this bank
    tya
    sta $C008,y             ; bank table in the fixed bank (no bus conflict)
    lda #$15             ; runs from the bank just mapped
    sta $0380
    eor $0381
    sta $0381
    rts
edge5:
    jmp @go5
    .res $8FFE - *, $EA
@go5:
    nop                     ; $8FFE
    lda #$25             ; $8FFF-$9000 straddles within the bank
    sta $0382
    rts

.segment "BANK6"
.org $8000
bank6_entry:              ; $8000: work that differs per bank
    ldx #9
@l6:
    lda $0390,x
    adc #43
    sta $0390,x
    dex
    bne @l6
    jsr edge6
    rts
    .res $8100 - *, $EA
bank6_self:               ; $8100: Y = bank to switch to, from this bank
    tya
    sta $C008,y             ; bank table in the fixed bank (no bus conflict)
    lda #$16             ; runs from the bank just mapped
    sta $0380
    eor $0381
    sta $0381
    rts
edge6:
    jmp @go6
    .res $8FFE - *, $EA
@go6:
    nop                     ; $8FFE
    lda #$26             ; $8FFF-$9000 straddles within the bank
    sta $0382
    rts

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
