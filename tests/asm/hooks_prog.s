; Hook-site and mod API program (UxROM, mapper 2). Each pass of the main
; loop calls two fixed-bank routines (hook sites test.take and
; test.decline), then the routine at $8000 with bank 0 and with bank 1
; mapped (site test.banked matches bank 0 only), counts the pass and leaves
; through a JMP in RAM at $0300, where tests stop it. Routines from $C300 on
; are targets of isolated calls.
;   $10 take runs   $11 decline runs   $12/$13 bank 0/1 values
;   $14/$15 bank 0/1 runs   $20 passes   $30/$31 call results   $40 NMIs
.segment "HEADER"
    .byte "NES", $1A, 4, 0, $21, $00
    .res 8, 0

.segment "BANK0"
.org $8000
    lda #$A0                ; $8001 holds the patched byte of the tests
    sta $12
    inc $14
    rts

.segment "BANK1"
.org $8000
    lda #$B1
    sta $13
    inc $15
    rts

.segment "BANK2"
    .byte $00

.segment "FIXED"
.org $C000
reset:
    sei
    cld
    ldx #$FF
    txs
    lda #0
    sta $2000
    tax
@clear:
    sta $00,x
    inx
    bne @clear
    lda #$4C                ; $0300: JMP main
    sta $0300
    lda #<main
    sta $0301
    lda #>main
    sta $0302
    jmp $0300
main:
    jsr site_take
    jsr site_decline
    ldy #0
    lda banktab,y
    sta banktab,y           ; same value as the ROM byte: no bus conflict
    jsr $8000
    ldy #1
    lda banktab,y
    sta banktab,y
    jsr $8000
    inc $20
    jmp $0300
banktab:
    .byte 0, 1, 2, 3

    .res $C100 - *, $EA
site_take:                  ; $C100
    inc $10
    lda #$10
    rts

    .res $C200 - *, $EA
site_decline:               ; $C200
    inc $11
    rts

    .res $C300 - *, $EA
call_ret:                   ; $C300: $30 = X + 1, $31 + 1, A = $42
    jsr helper
    inx
    stx $30
    lda #$42
    rts
helper:
    inc $31
    rts

    .res $C340 - *, $EA
call_loop:                  ; $C340: never returns
    jmp call_loop

    .res $C350 - *, $EA
call_rti:                   ; $C350
    rti

    .res $C360 - *, $EA
call_rts2:                  ; $C360: returns once too often
    pla
    pla
    rts

    .res $C370 - *, $EA
call_jam:                   ; $C370
    .byte $02

    .res $C380 - *, $EA
call_site:                  ; $C380: calls the take site
    jsr site_take
    rts

nmi:
    inc $40
irq:
    rti

    .res $FFFA - *, $FF
    .word nmi, reset, irq
