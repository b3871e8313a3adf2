; MMC5 probe of the board's M2 work under long quiet loops: the MMC5A timer
; armed each frame at a moving count (and again in its handler), the PCM
; channel's level written each frame, its IRQ raised by a zero write and its
; read mode taking levels from PRG reads, the two pulses with a decaying
; envelope, a running length counter and a looping constant volume, and
; rendering switched off on some frames. $30 = timer IRQs in the last whole
; frame, $31 = PCM IRQs, $32 = the last $5015.
.include "mmc5_probe.inc"

timer_last = $30
pcm_last   = $31
status     = $32
timers     = $33
pcms       = $34
frame      = $35
rearm      = $36

.segment "CODE"
reset:
    QUIET_RESET
    lda #$44
    sta $5105
    NAMETABLE_PAGES_BY_POSITION $5A
    FILL_PALETTE_XOR $05
    lda #0
    sta timers
    sta pcms
    sta timer_last
    sta pcm_last
    sta frame
    sta rearm
    ; Pulse 1: duty 2, decaying envelope (period 5), the length counting.
    ; Pulse 2: duty 1, constant volume 9, the length halted.
    lda #$03
    sta $5015
    lda #$85
    sta $5000
    lda #$D0
    sta $5002
    lda #$18
    sta $5003
    lda #$79
    sta $5004
    lda #$40
    sta $5006
    lda #$F9
    sta $5007
    lda #$0A
    sta $2001
    lda #$80
    sta $2000
    cli
loop:
    lda frame
@wait:
    cmp frame
    beq @wait
    ; The timer at a count that moves through the frame: high byte
    ; frame & $3F, low byte frame * 37.
    lda frame
    and #$3F
    sta $520A
    lda frame
    asl a
    asl a
    asl a
    asl a
    asl a
    clc
    adc frame
    adc frame
    adc frame
    adc frame
    adc frame
    ora #1
    sta $5209
    ; The PCM level.
    lda frame
    asl a
    asl a
    ora #1
    sta $5011
    ; Re-arm in the handler on half the frames.
    lda frame
    and #2
    sta rearm
    lda frame
    and #15
    cmp #5
    beq @pcm_irq
    cmp #9
    beq @read_mode
    cmp #12
    beq @new_note
    jmp @busy
@pcm_irq:
    lda #$80
    sta $5010
    lda #0
    sta $5011
    jmp @busy
@read_mode:
    lda #$01
    sta $5010
    ldx #0
@read:
    lda $8000,x
    lda $9F00,x
    inx
    bne @read
    lda #$00
    sta $5010
    jmp @busy
@new_note:
    lda frame
    and #$F8
    ora #$05
    sta $5000
    lda #$18
    sta $5003
@busy:
    ; A delay that moves the end of the work through the frame.
    lda frame
    and #7
    tay
    iny
    ldx frame
@delay:
    dex
    bne @delay
    dey
    bne @delay
    lda $5015
    sta status
    jmp loop

nmi:
    pha
    inc frame
    ; Rendering off on four frames of thirty-two.
    lda frame
    and #$1C
    cmp #$14
    bne :+
    lda #$00
    beq :++
:   lda #$0A
:   sta $2001
    lda frame
    sta $2005
    lda #0
    sta $2005
    lda timers
    sta timer_last
    lda pcms
    sta pcm_last
    lda #0
    sta timers
    sta pcms
    pla
    rti

irq:
    pha
    lda $5209
    bpl @no_timer
    inc timers
    lda rearm
    beq @no_timer
    ; Again 600-ish cycles on.
    lda #$02
    sta $520A
    lda timers
    asl a
    asl a
    ora #$41
    sta $5209
@no_timer:
    lda $5010
    bpl :+
    inc pcms
:   pla
    rti

.segment "CHARS"
.repeat 8192, i
    .byte <(i * 13 + i / 61)
.endrepeat

.segment "VECTORS"
    .word nmi, reset, irq
