; I cleared by CLI, PLP or RTI while the IRQ line is already high. The frame
; IRQ is turned on and never acknowledged, so from its first rise on the line
; stays high and only I holds it off. Each case clears I after a delay that
; changes with every case (a clock slide), so over the frames the unmasking
; instruction moves across the credited stretches around it, at many points
; of the frame and of the line. The IRQ must come after the instruction that
; follows CLI or PLP, after SEI when SEI follows CLI, and right after RTI.
; The runs after the unmask only read and count in X (a watched RAM write
; takes a full cycle, which polls). The IRQ handler sets I in the pushed
; status, so that each case starts again with I set, and logs the case and X
; into a ring at $0300.
; The NMI comes every frame, landing anywhere in the cases; one case also
; turns the NMI off and on again, an edge in vertical blank right before a
; run of reads of several cycles each. The NMI handler logs where it landed
; into a ring at $0400.
.include "nrom_header.inc"
.include "ppu_boot.inc"
.include "handlers.inc"
.include "clock_slide.inc"

pass   = $11       ; steps the clock slide
slide  = $12       ; and $13: the slide's jump pointer
irqs   = $14       ; ring index of the IRQ log
nmis   = $15       ; ring index of the NMI log
frames = $16
kind   = $17       ; the running case; bit 7: an NMI came in it

.macro CASE id
    lda #id
    sta kind
    ldx #0
.endmacro

; After the unmask: RAM and ROM reads, each INX counted.
.macro COUNT_RUN
    inx
    inx
    lda $C000
    inx
    nop
    inx
    cmp pass
    inx
.endmacro

.macro END_CASE
    sei
    lda #0
    sta kind
    rts
.endmacro

.segment "CODE"
reset:
    PPU_OFF_RESET
    CLEAR_RAM_PAGES $0400
    lda #$00       ; 4-step sequence, frame IRQ on
    sta $4017
    lda #$80       ; NMI on
    sta $2000
main:
    jsr delay
    jsr cli_inx
    jsr delay
    jsr plp_inx
    jsr delay
    jsr rti_run
    jsr delay
    jsr cli_sei
    jsr delay
    jsr cli_nop
    jsr delay
    jsr cli_branch
    jsr delay
    jsr plp_set
    jsr delay
    jsr nmi_again
    jmp main

delay:
    inc pass
    CLOCK_SLIDE pass, slide
    rts

cli_inx:           ; IRQ after the first INX
    CASE 1
    cli
    COUNT_RUN
    END_CASE

plp_inx:           ; IRQ after the first INX
    CASE 2
    php
    pla
    and #$FB
    pha
    plp
    COUNT_RUN
    END_CASE

rti_run:           ; IRQ before the first INX
    CASE 3
    bne rti_back   ; never taken (X is 0): the return point is code of its own
    lda #>rti_back
    pha
    lda #<rti_back
    pha
    php
    pla
    and #$FB
    pha
    rti
rti_back:
    COUNT_RUN
    END_CASE

cli_sei:           ; IRQ after SEI, then I stays set
    CASE 4
    cli
    sei
    COUNT_RUN
    ldx #0         ; and once more after a run
    cli
    sei
    COUNT_RUN
    END_CASE

cli_nop:           ; IRQ after the NOP
    CASE 5
    cli
    nop
    COUNT_RUN
    END_CASE

cli_branch:        ; IRQ after the taken branch
    CASE 6
    lda #1
    cli
    bne @on
@on:
    COUNT_RUN
    END_CASE

plp_set:           ; PLP that leaves I set: no IRQ
    CASE 7
    php
    plp
    COUNT_RUN
    END_CASE

nmi_again:         ; NMI off and on: an edge when in vertical blank
    CASE 8
    lda #$00
    sta $2000
    lda #$80
    sta $2000
    lda $C000
    cmp pass
    lda $C000
    COUNT_RUN
    END_CASE

irq:
    PUSH_A_X       ; leaves X in A
    ldx irqs
    sta $0380,x
    lda kind
    sta $0300,x
    inx
    txa
    and #$7F
    sta irqs
    tsx
    lda $0103,x    ; I set in the pushed status
    ora #$04
    sta $0103,x
    PULL_X_A_RTI

nmi:
    PUSH_A_X       ; leaves X in A
    ldx nmis
    sta $0480,x
    lda kind
    sta $0400,x
    inx
    txa
    and #$7F
    sta nmis
    lda kind       ; this case's IRQ may come late
    ora #$80
    sta kind
    inc frames
    lda frames     ; background on or off as the count goes
    and #2
    asl a
    asl a
    ora #$02
    sta $2001
    PULL_X_A_RTI

.segment "VECTORS"
    .word nmi, reset, irq
