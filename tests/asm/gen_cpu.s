; Native-code equality program (NROM-256): branches inside and across slices
; and windows, JSR/RTS/RTI, JMP indirect with the page wrap, BRK, every
; unofficial opcode, read-modify-write dummy writes, page-crossing dummy
; reads, instructions straddling window edges, NMI and frame IRQ landing
; anywhere, and a JAM after 30 frames.
.setcpu "6502X"
.segment "HEADER"
    .byte "NES", $1A, 2, 1, $01, $00
    .res 8, 0

pass    = $10       ; main-loop passes (16 bit)
nmis    = $12
irqs    = $13
brks    = $14
acc     = $15       ; running checksum
save_s  = $16
ptr     = $52       ; pointer for (zp,X) with X=2 and for (zp),Y
ptr2    = $54
scratch = $0300

.segment "CODE"
.org $8000
reset:
    sei
    cld
    ldx #$FF
    txs
    lda #0
    sta $2000
    sta $2001
    ldx #0
clear:
    sta $00,x
    sta $0200,x
    sta $0300,x
    sta $0400,x
    inx
    bne clear
    bit $2002
vbl1:
    bit $2002
    bpl vbl1
vbl2:
    bit $2002
    bpl vbl2
    ; pointers and the JMP ($02FF) target split across $02FF/$0200
    lda #<scratch
    sta ptr
    lda #>scratch
    sta ptr+1
    lda #$FF
    sta ptr2
    lda #$03
    sta ptr2+1
    lda #<jmp_ind_target
    sta $02FF
    lda #>jmp_ind_target
    sta $0200
    lda #$77
    sta $0300      ; would be the high byte without the wrap
    lda #$80
    sta $2000      ; NMI on
    lda #$00
    sta $4017      ; frame IRQ on (4-step)
    cli
main:
    jsr branches
    jsr unofficial
    jsr edge_8fff
    jsr far_a000
    jsr edge_9ffe
    jmp (jmp_vec)
back_from_ind:
    jsr rmw
    jsr dummy_reads
    jsr stack_ops
    brk
    .byte $5A
    inc pass
    bne :+
    inc pass+1
:   lda nmis
    cmp #30
    bne main
    .byte $02      ; JAM after 30 frames
jmp_vec:
    .word jmp_ind_go

jmp_ind_go:
    .byte $6C, $FF, $02 ; JMP ($02FF): reads $02FF and $0200

; --- branches: taken/not taken, page crossing, into other slices/windows ---
branches:
    ldx #5
@loop:
    dex
    bne @loop      ; taken backwards within the slice
    lda acc
    clc
    adc #1
    sta acc
    bcc @nc        ; sometimes taken
    nop
@nc:
    ldy #3
    cpy #3
    beq @go
    rts
@go:
    jmp to_slice1  ; into slice 1 ($8400+)
back_slice1:
    rts

nmi:
    pha
    inc nmis
    lda acc
    eor nmis
    sta acc
    pla
    rti

irq:
    pha
    txa
    pha
    tsx
    lda $0103,x    ; pushed P
    and #$10
    bne @brk
    lda $4015      ; acknowledge the frame IRQ
    inc irqs
    jmp @out
@brk:
    inc brks
@out:
    pla
    tax
    pla
    rti

jmp_ind_target:
    lda acc
    eor #$5A
    sta acc
    jmp back_from_ind

    .res $83F8 - *, $EA
; branch that crosses the page and the slice boundary at $8400
cross_slice:
    lda pass
    and #1
    beq @even      ; taken across $8400 with a page crossing
    nop
    nop
@even:
    rts
    .res $8410 - *, $EA
to_slice1:
    jsr cross_slice
    lda pass
    lsr
    bcs @odd
    bcc @j
@odd:
    nop
@j:
    jmp back_slice1  ; jump back into slice 0

; --- every unofficial opcode ---
unofficial:
    tsx
    stx save_s
    ldx #2
    ldy #3
    lda #$C5
    ; SLO RLA SRE RRA in every mode
    .byte $07, $40          ; SLO zp
    .byte $17, $40          ; SLO zp,X
    .byte $0F, $00, $03     ; SLO abs
    .byte $1F, $FF, $02     ; SLO abs,X (crosses)
    .byte $1B, $00, $03     ; SLO abs,Y
    .byte $03, $50          ; SLO (zp,X)
    .byte $13, $52          ; SLO (zp),Y
    .byte $27, $41, $37, $41, $2F, $01, $03, $3F, $01, $03, $3B, $FF, $02, $23, $50, $33, $54
    .byte $47, $42, $57, $42, $4F, $02, $03, $5F, $02, $03, $5B, $02, $03, $43, $50, $53, $52
    .byte $67, $43, $77, $43, $6F, $03, $03, $7F, $FE, $02, $7B, $03, $03, $63, $50, $73, $54
    ; DCP ISC
    .byte $C7, $44, $D7, $44, $CF, $04, $03, $DF, $04, $03, $DB, $FF, $02, $C3, $50, $D3, $52
    .byte $E7, $45, $F7, $45, $EF, $05, $03, $FF, $FF, $02, $FB, $05, $03, $E3, $50, $F3, $54
    ; SAX LAX
    .byte $87, $46, $97, $46, $8F, $06, $03, $83, $50
    .byte $A7, $46, $B7, $46, $AF, $06, $03, $BF, $FF, $02, $A3, $50, $B3, $54
    ldx #2
    ; immediates: ANC ANC ALR ARR ANE LXA AXS SBC($EB)
    .byte $0B, $F0, $2B, $81, $4B, $7F, $6B, $C3, $8B, $3C, $AB, $5A, $CB, $11, $EB, $22
    ldx #2
    ldy #3
    ; NOPs: implied, immediate, zp, zp,X, abs, abs,X (crossing and not)
    .byte $1A, $3A, $5A, $7A, $DA, $FA
    .byte $80, $01, $82, $02, $89, $03, $C2, $04, $E2, $05
    .byte $04, $40, $44, $40, $64, $40
    .byte $14, $40, $34, $40, $54, $40, $74, $40, $D4, $40, $F4, $40
    .byte $0C, $00, $03
    .byte $1C, $FF, $02, $3C, $00, $03, $5C, $FE, $02, $7C, $00, $03, $DC, $FF, $03, $FC, $00, $03
    ; unstable stores: SHY abs,X, SHX abs,Y, SHA abs,Y, SHA (zp),Y, TAS abs,Y
    lda #$FF
    .byte $9C, $10, $03     ; SHY $0310,X
    .byte $9C, $FF, $03     ; SHY $03FF,X (crosses)
    .byte $9E, $10, $03     ; SHX $0310,Y
    .byte $9E, $FE, $03     ; SHX $03FE,Y (crosses)
    .byte $9F, $20, $03     ; SHA $0320,Y
    .byte $93, $52          ; SHA ($52),Y
    .byte $9B, $30, $03     ; TAS $0330,Y
    .byte $BB, $30, $03     ; LAS $0330,Y
    ldx save_s
    txs
    ; fold A, X, Y into the checksum
    sta $0340
    stx $0341
    sty $0342
    lda acc
    eor $0340
    eor $0341
    adc $0342
    sta acc
    rts

; --- read-modify-write: dummy writes of the old value ---
rmw:
    ldx #4
    inc $40
    dec $41,x
    asl $0300
    lsr $0301,x
    rol $03FE,x
    ror $42
    rts

; --- page-crossing dummy reads, also on PPU and APU registers ---
dummy_reads:
    ldx #$10
    ldy #$20
    lda $02F8,x     ; crosses: dummy read at $0208
    lda $0300,x     ; no crossing
    lda $20F2,x     ; crosses: dummy read at $2002, final read at $2102
    lda $3FF0,y     ; crosses: dummy read at $3F10, final $4010 (open bus)
    lda (ptr2),y    ; crosses: dummy read at $031F
    lda (ptr),y     ; no crossing
    sta $0300,x     ; store: dummy read always
    sta (ptr),y
    rts

stack_ops:
    php
    pha
    lda #$12
    pha
    pla
    pla
    plp
    sei
    cli
    rts

; --- straddling instructions at the window edges ---
edge_8fff:
    jmp edge_8ffe_go
    .res $8FFE - *, $EA
edge_8ffe_go:
    nop             ; $8FFE
    lda #$42        ; $8FFF-$9000: straddles into $9000
    sta $0350
    rts

edge_9ffe:
    jmp edge_9ffe_go
    .res $9FF0 - *, $EA
far_a000_back:
    rts
    .res $9FFE - *, $EA
edge_9ffe_go:
    lda $0350       ; $9FFE-$A000: straddles into $A000
    bne far_a000_back   ; branch back across the window
    rts

far_a000_body:
    ldy #8
@l:
    dey
    bpl @l
    rts
    .res $A010 - *, $EA
far_a000:
    jsr far_a000_body
    lda acc
    adc #3
    sta acc
    rts

    .res $FFFA - *, $FF
    .word nmi, reset, irq
