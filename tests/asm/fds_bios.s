; Stand-in disk BIOS for the disk-system tests (not the real one).
; At reset it asks for the disk whose info block has side number 0 through
; the disk-ID check at $E445 (pointer to the wanted ID at $00/$01, as the
; disk HLE expects), waits for a disk change while the ID differs, then
; loads the side's first file (blocks 2, 3 and 4) to the address in its
; header and jumps there. Bytes are taken by polling $4030; the CRC of
; every block is checked and a bad one is counted at $0F.
;
; Zero page: $00/$01 ID pointer, $02/$03 load pointer, $04/$05 bytes left,
; $0E last $4030 after a block, $0F bad CRC count, $10 boot stage.
;
; IRQs go to the program's own handler (vector at $DFFE) once it has put
; $C0 at $0101 (no power-on fill of RAM holds it there); otherwise the
; handler below acknowledges them.

DISK_CTRL_OFF  = $08        ; motor off, horizontal mirroring
DISK_READ      = $0D        ; motor on, read mode
DISK_BLOCK     = $4D        ; ... with read/write start
DISK_CRC       = $5D        ; ... with CRC control

.segment "CODE"
want_id:
    .byte $FF, $FF, $FF, $FF, $FF, $FF, $00, $FF, $FF, $FF

reset:
    sei
    cld
    ldx #$FF
    txs
    lda #$03
    sta $4023               ; disk and sound registers on
    lda #0
    sta $0F
    sta $10
    lda #<want_id
    sta $00
    lda #>want_id
    sta $01
retry:
    lda #1
    sta $10
    jsr check_disk_id
    bcc loaded_id
    ; Wrong disk: wait until the drive is empty, then until a disk is in.
    lda #2
    sta $10
@out:
    lda $4032
    and #$01
    beq @out
@in:
    lda $4032
    and #$01
    bne @in
    jmp retry
loaded_id:
    lda #3
    sta $10
    jsr start_side          ; rewind, skip block 1
    ldx #55
@skip:
    jsr wait_byte
    dex
    bne @skip
    jsr end_block
    jsr start_block         ; block 2
    jmp load_file_body

nmi:
    rti

; The timer and disk IRQs acknowledged, so a repeating timer gives one IRQ
; a period.
irq:
    bit $4030
    rti

; Waits for the next transferred byte and returns it in A.
wait_byte:
    lda $4030
    and #$02
    beq wait_byte
    lda $4031
    rts

; Rewinds to the start of the side and waits for the first block mark.
start_side:
    lda #DISK_CTRL_OFF
    sta $4025
    lda #DISK_READ
    sta $4025
    ; fall through
start_block:
    lda #DISK_BLOCK
    sta $4025
    jsr wait_byte           ; the mark
    jmp wait_byte           ; the block code

; Takes the two CRC bytes and ends the block.
end_block:
    jsr wait_byte
    lda #DISK_CRC
    sta $4025
    jsr wait_byte
    lda $4030
    sta $0E
    and #$10
    beq @ok
    inc $0F
@ok:
    lda #DISK_READ
    sta $4025
    ldx #100                ; let a gap byte pass with read/write start off
@gap:
    dex
    bne @gap
    rts

; Reads the disk info block of the side in the drive into $0300 and
; compares it: carry clear when it matches the ten bytes at ($00).
check_disk_id:
    jsr start_side
    ldx #0
@copy:
    jsr wait_byte
    sta $0300,x
    inx
    cpx #55
    bne @copy
    jsr end_block
    lda #DISK_CTRL_OFF
    sta $4025
    jmp compare_id

.segment "IDCHECK"
; The disk-ID check the HLE watches (entered at $E445, a JSR as the
; anchor check expects).
compare_id:
    jsr compare_body
    rts
compare_body:
    ldy #0
@cmp:
    lda ($00),y
    cmp #$FF
    beq @next
    cmp $030E,y             ; block offset 15 (the code byte is not stored)
    bne @bad
@next:
    iny
    cpy #10
    bne @cmp
    clc
    rts
@bad:
    sec
    rts

.segment "LOADER"
load_file_body:
    jsr wait_byte           ; block 2: file count
    jsr end_block
    jsr start_block         ; block 3: file header
    ldx #0
@hdr:
    jsr wait_byte
    sta $0340,x
    inx
    cpx #15
    bne @hdr
    jsr end_block
    lda $034A               ; load address (block offsets 11-12)
    sta $02
    lda $034B
    sta $03
    lda $034C               ; size (block offsets 13-14)
    sta $04
    lda $034D
    sta $05
    jsr start_block         ; block 4: data
    ldy #0
@data:
    lda $04
    ora $05
    beq @done
    jsr wait_byte
    sta ($02),y
    inc $02
    bne @count
    inc $03
@count:
    lda $04
    bne @low
    dec $05
@low:
    dec $04
    jmp @data
@done:
    jsr end_block
    lda #DISK_CTRL_OFF
    sta $4025
    lda #4
    sta $10
    jmp ($034A)

; The IRQ entry: the program's handler, or the BIOS's own.
irq_entry:
    pha
    lda $0101
    cmp #$C0
    beq @program
    pla
    jmp irq
@program:
    pla
    jmp ($DFFE)

.segment "VECTORS"
    .word nmi, reset, irq_entry
