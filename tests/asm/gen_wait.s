; Waiting loops, one a frame in turn ($14 is the loop's index), with the
; background on, NMI on and the APU frame IRQ on while a loop waits: the NMI
; handler bumps $10, each loop waits for $10 to leave the value it saw at the
; start ($11), and the IRQ handler acknowledges and returns into the loop.
; A delay of 5 * ($13 & 15) cycles before each loop and the IRQ's drift
; against the frame let the interrupts land at every cycle of the loops.
; Loops 0-5 read only RAM and ROM and leave the registers as they were;
; loops 6-9 read $2002, $4016 or the board window at $5000, or write;
; loop 10 reads only RAM but flips A on every pass (kept at $16 on exit).
.include "nrom_header.inc"
.include "ppu_boot.inc"
.include "handlers.inc"
.include "random_reads.inc"
LOOPS = 11
.segment "CODE"
reset:
    PPU_OFF_RESET
    lda #$0A       ; background on, left column shown
    sta $2001
    lda #$00       ; 4-step sequence, frame IRQ on
    sta $4017
    lda #$80       ; NMI on
    sta $2000
main:
    lda $10
    sta $11
    lda $13        ; delay of 5 * ($13 & 15) cycles
    DELAY_LOW_NIBBLE
    ldx #0
    ldy #0
    cli
    lda $14        ; a compare chain, not a jump table: the translation follows it
    cmp #0
    beq go0
    cmp #1
    beq go1
    cmp #2
    beq go2
    cmp #3
    beq go3
    cmp #4
    beq go4
    cmp #5
    beq go5
    cmp #6
    beq go6
    cmp #7
    beq go7
    cmp #8
    beq go8
    cmp #9
    beq go9
    jmp go10
go0:
    lda $11
    jmp loop0
go1:
    lda $11
    jmp loop1
go2:
    lda $11
    jmp loop2
go3:
    lda $11
    jmp loop3
go4:
    lda $11
    jmp loop4
go5:
    lda $11
    jmp loop5
go6:
    lda $11
    jmp loop6
go7:
    lda $11
    jmp loop7
go8:
    lda $11
    jmp loop8
go9:
    lda $11
    jmp loop9
go10:
    lda $11
    jmp loop10
next:
    sei
    inc $14
    lda $14
    cmp #LOOPS
    bne main
    lda #0
    sta $14
    inc $13
    jmp main

loop0:             ; load, compare, branch
    lda $10
    cmp $11
    beq loop0
    jmp next
loop1:             ; compare with A held
    cmp $10
    beq loop1
    jmp next
loop2:             ; absolute RAM operand, ROM operand, NOP
    lda rom_byte
    nop
    lda a:$0010
    eor $11
    beq loop2
    jmp next
loop3:             ; BIT of a ROM byte and a forward branch out that is not taken
    bit rom_byte
    bmi out3
    ldy $10
    cpy $11
    beq loop3
out3:
    jmp next
loop4:             ; ORA, AND with immediates
    lda $10
    ora #$00
    and #$FF
    cmp $11
    bne out4
    jmp loop4
out4:
    jmp next
loop5:             ; JMP to itself: the NMI handler moves the return address
    jmp loop5
after5:
    jmp next
loop6:             ; PPU status: must step
    lda $10
    bit $2002
    cmp $11
    beq loop6
    jmp next
loop7:             ; controller port: must step
    lda $4016
    lda $10
    cmp $11
    beq loop7
    jmp next
loop8:             ; board window: must step
    lda $5000
    lda $10
    cmp $11
    beq loop8
    jmp next
loop9:             ; a write: must step
    sta $12
    lda $10
    cmp $11
    beq loop9
    jmp next
loop10:            ; A flipped, not reloaded: must step
    eor #$01
    ldy $10
    cpy $11
    beq loop10
    sta $16
    jmp next

nmi:
    PUSH_A_X
    inc $10
    lda $14
    cmp #5
    bne @ret
    tsx            ; $0101 X, $0102 A, $0103 P, $0104 PCL, $0105 PCH
    lda #<after5
    sta $0104,x
    lda #>after5
    sta $0105,x
@ret:
    PULL_X_A_RTI
irq:
    pha
    lda $4015      ; acknowledge the frame IRQ
    inc $15
    pla
    rti

rom_byte:
    .byte $5A
.segment "VECTORS"
    .word nmi, reset, irq
