; MMC1 probe. Serial loads select each 16 KB bank at $8000; markers go to
; $10-$16. Mirroring through nametable RAM after $11 -> $2000, $22 -> $2400:
; vertical: $17 ($2800) = $11, $18 ($2C00) = $22; horizontal: $19 ($2400) =
; $11, $1A ($2800) = $22. A read-modify-write on the PRG register (two writes
; on consecutive cycles) counts once: $1B = marker of bank 2. $0F = $AA.
.include "ppu_boot.inc"
.include "mmc1_serial.inc"
.segment "HEADER"
    .byte "NES", $1A, 8, 0, $10, $00
    .res 8, 0

.include "bank_markers.inc"
BANK_MARKERS 7

.segment "CODE"
    .byte 7
.segment "VECTORS"
    .word nmi, reset, irq
.segment "RMW"
zero_byte:
    .byte $00                   ; at $FFF0: the PRG register
.segment "CODE"


reset:
    MMC1_RESET
    WAIT_TWO_VBLANKS
    ldx #0
@next:
    txa
    mmc1_write $E000
    lda $8000
    sta $10,x
    inx
    cpx #7
    bne @next

    lda #$0E                    ; vertical, PRG mode 3, 8 KB CHR
    mmc1_write $8000
    lda #$20
    ldx #$11
    jsr write_nt
    lda #$24
    ldx #$22
    jsr write_nt
    lda #$28
    jsr read_nt
    sta $17
    lda #$2C
    jsr read_nt
    sta $18
    lda #$0F                    ; horizontal
    mmc1_write $8000
    lda #$24
    jsr read_nt
    sta $19
    lda #$28
    jsr read_nt
    sta $1A

    ; RMW: INC writes $00 then $01 on consecutive cycles; only $00 counts.
    lda #$80
    sta $8000
    inc zero_byte
    lda #1
    sta $E000
    lda #0
    sta $E000
    sta $E000
    sta $E000
    lda $8000
    sta $1B
    lda #$AA
    sta $0F
@done:
    jmp @done

write_nt:
    bit $2002
    sta $2006
    lda #0
    sta $2006
    stx $2007
    rts
read_nt:
    bit $2002
    sta $2006
    lda #0
    sta $2006
    lda $2007
    lda $2007
    rts
nmi:
irq:
    rti
