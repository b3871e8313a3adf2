; Calls and returns while the frame IRQ and NMI land anywhere: a loop of
; JSR/RTS pairs whose length is not a divisor of either period, so over
; the frames each interrupt lands on every cycle of them. The loop calls
; within its own 1 KB, into another window, nested, with the return
; address rewritten on the stack (to the return point of another JSR and
; to a place no JSR returns to), into RAM code and into ROM code reached
; only through an indirect jump (neither translated; both call back into
; translated code), to $8000 (the return's last read at $7FFF, where
; nothing answers), and with the stack pointer at $01 and $00 so that the
; pushes and pulls wrap around the stack page. Each handler logs the
; return address and stack pointer it interrupted into rings at
; $0400-$06FF, so an interrupt taken a cycle early or late, or a return to
; the wrong place, changes memory.
.include "nrom_header.inc"
.include "ppu_boot.inc"
.segment "CODE"
mirrored:          ; at $C000, run at $8000 through the mirror
    inc $19
    rts
reset:
    QUIET_RESET
    CLEAR_RAM_PAGES $0300, $0400, $0500, $0600
    ldx #ram_code_end - ram_code - 1
@copy:             ; the RAM routine at $0300
    lda ram_code,x
    sta $0300,x
    dex
    bpl @copy
    lda #<hidden   ; the ROM routine only an indirect jump reaches
    sta $12
    lda #>hidden
    sta $13
    lda #$0A       ; background on, left column shown
    sta $2001
    lda #$80       ; NMI on
    sta $2000
    lda #$00       ; 4-step sequence, frame IRQ on
    sta $4017
    cli
main:
    jsr near       ; within this 1 KB
    jsr far        ; into the window at $E000
    jsr nest
    jsr redirect   ; returns after the JSR below, past these two
    inc $15
    jsr near
redirected:
    jsr jump_back  ; returns to `landing`, where no JSR returns
    inc $16
landing:
    jsr $0300      ; RAM code calling back into ROM
    jsr trampoline ; ROM code reached only through JMP ($0012)
    jsr via_mirror ; a return whose last read is at $7FFF, open bus
    tsx            ; calls with the stack pointer at $01 and $00
    stx $30
    ldx #$01
    txs
    jsr near
    ldx #$00
    txs
    jsr nest
    ldx $30
    txs
    ldy $10        ; a delay that changes with every pass
    iny
@delay:
    dey
    bne @delay
    inc $10
    jmp main

near:
    inc $11
    rts

nest:
    jsr near
    lda $11
    jsr far
    rts

redirect:          ; drops its own return address for that of `main`'s
    pla            ; second `jsr near`
    pla
    lda #>(redirected - 1)
    pha
    lda #<(redirected - 1)
    pha
    rts

jump_back:         ; returns to `landing`
    pla
    pla
    lda #>(landing - 1)
    pha
    lda #<(landing - 1)
    pha
    rts

via_mirror:        ; returns to $8000, the mirror of `mirrored`
    lda #$7F
    pha
    lda #$FF
    pha
    rts

trampoline:
    jmp ($0012)

hidden:
    inc $14
    jsr near
    rts

ram_code:          ; at $0300: INC $17, JSR near, RTS
    .byte $E6, $17, $20, <near, >near, $60
ram_code_end:

; The return address and stack pointer an interrupt found, into the rings
; at $0400 (low), $0500 (high) and $0600 (stack pointer and kind).
.macro LOG_INTERRUPT kind
    sta $31
    stx $32
    tsx
    lda $0102,x
    ldx $21
    sta $0400,x
    tsx
    lda $0103,x
    ldx $21
    sta $0500,x
    tsx
    txa
    ora #kind
    ldx $21
    sta $0600,x
    inc $21
    ldx $32
    lda $31
.endmacro

irq:
    LOG_INTERRUPT $00
    bit $4015      ; acknowledge the frame IRQ
    rti
nmi:
    LOG_INTERRUPT $01
    rti

.segment "FAR"
far:
    inc $18
    jsr far_leaf   ; a call within the far window
    rts
far_leaf:
    lda $18
    rts

.segment "VECTORS"
    .word nmi, reset, irq
