; MMC3 image for the native-code equality tests. The fixed bank switches
; PRG banks through $8000/$8001 in both PRG modes and calls code in the
; switched windows: banks 0-1 are position independent and run at $8000
; (mode 0) and at $C000 (mode 1); banks 2-5 run at $8000, 6-9 at $A000,
; 10-13 at $C000 in mode 1, 14 at $8000 in mode 1. Banks 2 and 3 share a
; trampoline that switches its own window under itself; bank 5 ends in an
; instruction that straddles into the $A000 window; bank 6 switches the
; other windows and the PRG mode while it runs; bank 10 loops across a
; 1 KB boundary. The scanline IRQ (about every 21 lines) switches R7, runs
; bank 9 and puts R7 and the bank select back.
.include "ppu_boot.inc"
.include "handlers.inc"
.segment "HEADER"
    .byte "NES", $1A, 8, 0, $40, $00
    .res 8, 0

sel     = $00       ; shadow of the $8000 write: PRG mode bit | register
r7      = $01       ; shadow of R7
acc     = $02       ; running checksum
nmis    = $03
irqs    = $04
passes  = $05       ; main-loop passes (16 bit)
tmark   = $07       ; trampoline marker
emark   = $08       ; straddle marker
irqs_last = $09     ; IRQs in the last whole frame
marks   = $10       ; $10-$1F: bank markers
buf     = $20       ; $20-$3F: work bytes
tab     = $0300     ; RAM table written by banks 2-4

LATCH   = 20

; Position-independent body: zero page and relative branches only.
.macro PIC_BODY k
    ldx #15
:   lda buf,x
    eor #k
    adc acc
    sta acc
    rol buf,x
    dex
    bpl :-
    lda #k
    sta marks+k
    rts
.endmacro

; Bank at $8000 reading its own table, writing RAM and calling the fixed bank.
.macro TABLE_BODY k
    .local table
    tya
    pha
    ldy #7
:   lda table,y
    clc
    adc acc
    sta acc
    sta tab+k*8,y
    dey
    bpl :-
    jsr fixed_sub
    lda table+k             ; this window's own ROM at a known address
    eor acc
    sta acc
    lda #k
    sta marks+k
    pla
    tay
    rts
table:
    .byte k*8, k*8+1, k*8+2, k*8+3, k*8+4, k*8+5, k*8+6, k*8+7
.endmacro

; Trampoline at $9000 of banks 2 and 3: identical up to the switch, so the
; code after it runs from bank 3 whichever bank entered.
.macro TRAMPOLINE k
    .res $9000 - *, $60
    lda #$06
    sta sel
    sta $8000
    lda #3
    sta $8001
    lda #$20+k
    sta tmark
    rts
.endmacro

.segment "BANK0"
.org $8000
    PIC_BODY 0
.segment "BANK1"
.org $8000
    PIC_BODY 1

.segment "BANK2"
.org $8000
    TABLE_BODY 2
    TRAMPOLINE 2
.segment "BANK3"
.org $8000
    TABLE_BODY 3
    TRAMPOLINE 3
.segment "BANK4"
.org $8000
    TABLE_BODY 4

; Bank 5: the instruction at $9FFF (LDA #) takes its operand from $A000 of
; the bank at R7; execution goes on at $A001 there.
.segment "BANK5"
.org $8000
    lda #5
    sta marks+5
    jmp $9FFF
    .res $9FFF - *, $60
    .byte $A9

; $A000 banks: a one-byte instruction at $A000 that differs per bank (the
; operand of the straddling LDA), then the body at $A001, which keeps A.
.macro A000_BODY k, first
    .byte first
    sta emark
    ldx #3
:   lda buf,x
    adc #k
    sta buf,x
    dex
    bpl :-
    lda #k
    sta marks+k
.endmacro

.segment "BANK6"
.org $A000
    A000_BODY 6, $EA
    ; switch R6 from this window and call it, then mode 1 and $C000
    lda #$06
    sta sel
    sta $8000
    lda #4
    sta $8001
    jsr $8000
    lda #$46
    sta sel
    sta $8000
    lda #11
    sta $8001
    jsr $C000
    jsr $8000               ; bank 14 in mode 1
    lda #$06
    sta sel
    sta $8000
    rts
.segment "BANK7"
.org $A000
    A000_BODY 7, $E8
    rts
.segment "BANK8"
.org $A000
    A000_BODY 8, $18
    rts
.segment "BANK9"
.org $A000
    A000_BODY 9, $38
    rts

.macro C000_BODY k
    tya
    pha
    ldy #5
:   lda buf,y
    eor #k
    sta buf+16,y
    dey
    bne :-
    jsr fixed_sub
    lda #k
    sta marks+k
    pla
    tay
    rts
.endmacro

.segment "BANK10"
.org $C000
    jmp cross
body10:
    C000_BODY 10
    ; a loop across the 1 KB boundary at $C400
    .res $C3F8 - *, $60
cross:
    ldx #20
:   inc buf
    nop
    nop
    nop
    nop
    dex
    bne :-
    jmp body10
.segment "BANK11"
.org $C000
    C000_BODY 11
.segment "BANK12"
.org $C000
    C000_BODY 12
.segment "BANK13"
.org $C000
    C000_BODY 13

.segment "BANK14"
.org $8000
    lda #14
    sta marks+14
    ; mode 1: R6 is at $C000
    lda #$46
    sta sel
    sta $8000
    lda #12
    sta $8001
    jmp $C000

.segment "FIXED"
.reloc
reset:
    sei
    cld
    ldx #$FF
    txs
    lda #0
    sta $2000
    sta $2001
    sta $E000
    sta $4010
    lda #$40
    sta $4017
    ldx #0
    txa
@clear:
    sta $00,x
    sta $0300,x
    inx
    bne @clear
    WAIT_TWO_VBLANKS
    lda #6
    sta r7
    lda #$07
    sta sel
    sta $8000
    lda r7
    sta $8001
    lda #LATCH
    sta $C000
    sta $C001
    sta $E001
    lda #$18
    sta $2001
    lda #$88
    sta $2000
    cli

main:
    ; mode 0: banks 0-4 at $8000
    ldy #0
@m0:
    lda #$06
    sta sel
    sta $8000
    sty $8001
    jsr $8000
    iny
    cpy #5
    bne @m0
    ; the trampoline entered from bank 2 and from bank 3
    lda #$06
    sta sel
    sta $8000
    lda #2
    sta $8001
    jsr $9000
    lda #$06
    sta sel
    sta $8000
    lda #3
    sta $8001
    jsr $9000
    ; the straddling instruction with bank 6 at $A000 (page + 1), then bank 7
    ldy #6
@edge:
    lda #$07
    sta sel
    sta $8000
    sty r7
    sty $8001
    lda #$06
    sta sel
    sta $8000
    lda #5
    sta $8001
    jsr $8000
    iny
    cpy #8
    bne @edge
    ; banks 6-9 at $A000
    ldy #6
@a0:
    lda #$07
    sta sel
    sta $8000
    sty r7
    sty $8001
    jsr $A000
    iny
    cpy #10
    bne @a0
    ; mode 1: banks 10-13, then 0-1 at $C000; bank 14 at $8000
    ldy #10
@c0:
    lda #$46
    sta sel
    sta $8000
    sty $8001
    jsr $C000
    iny
    cpy #14
    bne @c0
    ldy #0
@c1:
    lda #$46
    sta sel
    sta $8000
    sty $8001
    jsr $C000
    iny
    cpy #2
    bne @c1
    jsr $8000
    lda #$06
    sta sel
    sta $8000
    ; indexed reads whose base is in RAM but whose address may leave it:
    ; $1F01,X with X = $FF is $2000 (open bus), $1FF9,X with X = 9 is $2002
    ldx #$FF
    lda $1F01,x
    sta buf+30
    ldx #9
    lda $1FF9,x
    sta buf+31
    inc passes
    bne @p
    inc passes+1
@p:
    jmp main

fixed_sub:
    lda acc
    asl a
    adc #$11
    sta acc
    rts

nmi:
    pha
    inc nmis
    HAND_OVER_IRQ_COUNT irqs, irqs_last
    lda #LATCH
    sta $C000
    pla
    rti

irq:
    MMC3_IRQ_ENTRY irqs
    lda sel
    and #$40
    ora #$07
    sta $8000
    lda #9
    sta $8001
    jsr $A000
    lda sel
    and #$40
    ora #$07
    sta $8000
    lda r7
    sta $8001
    lda sel
    sta $8000
    PULL_X_A_RTI

.segment "VECTORS"
    .word nmi, reset, irq
