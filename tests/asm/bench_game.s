; Bench cartridge standing in for the game: a 128 KB UxROM image with CHR
; RAM whose routines sit at the game's addresses (game/boltrunner.toml).
; Gameplay code lives in bank 5 (mapped for the whole run), the rest in the
; fixed bank; banks 2, 3 and 6 hold the weapon tiles and their tables. Every hook address starts a stub; the frame runs
;   main loop -> $9000 gameplay -> $9165 player dispatch -> $DC6F boss AI
;   -> $98EA object pass ($98F2 head per slot, $9951 cull, $998A next)
;   -> $D131 sprite build ($D16E per object, $D293 per sprite, $D2A3,
;      $D36E/$D3E9 status display) ; NMI: $D4C1 OAM transfer.
; Stage start $9081 runs on the first gameplay frame, stage select $D846 at
; reset. Start newly pressed opens the pause menu at $C3BF, which leaves
; through $C3E3. Routines that only an event reaches (game over, deaths,
; stage clear, room links, boss kills) are stubs without effect.
.include "bench/ram.inc"
.include "bench/macros.inc"

TMP = $00

.segment "HEADER"
    .byte "NES", $1A, 8, 0, $21, $00
    .res 8, 0

; ---- bank 2: weapon tiles ----------------------------------------------
; Weapon w's 16 tiles at $8000 + w * $200 (table byte $80 + 2w); the weapon
; menu's tiles at $AC00.
.segment "BANK2"
.org $8000
.repeat 8, w
    at $8000 + w * $200
    .repeat 256, i
        .byte (w * 37 + i * 3) & $FF
    .endrepeat
.endrepeat
at $AC00
    .repeat 256, i
        .byte i ^ $5A
    .endrepeat

; ---- bank 3: weapon 6's tiles per stage s at $8000 + s * $100 ----------
.segment "BANK3"
.org $8000
.repeat 10, s
    .repeat 256, i
        .byte (s * 11 + i * 7 + 1) & $FF
    .endrepeat
.endrepeat

; ---- bank 6: weapon tile tables (PRG $1B2E1, $1B2EC, $1B39F) -----------
.segment "BANK6"
.org $8000
at $B2E1
    .repeat 10, s
        .byte $80 + s           ; stage s: high byte in bank 3
    .endrepeat
at $B2EC
    .repeat 10, s
        .byte 3                 ; stage s: bank
    .endrepeat
at $B39F
    .repeat 8, w
        .byte $80 + w * 2       ; weapon w: high byte in bank 2
    .endrepeat

; ---- bank 5: gameplay ----------------------------------------------------
.segment "BANK5"
.org $8000
at $9000
gameplay:                       ; once per frame
    lda STAGE_STARTED
    bne @run
    inc STAGE_STARTED
    jsr stage_start
@run:
    jmp player

at $9038
game_over:                      ; game-over check: no effect
    rts

at $9081
stage_start:                    ; player in control with 16 hit points
    lda #$20
    sta PLAYER_STATE
    lda #$10
    sta HIT_POINTS
    rts

at $9150
player:                         ; the player routine
    lda BUTTONS_PRESSED
    and #$08
    beq @run
    jsr menu_enter              ; Start: pause menu
@run:
at $915E
refill:
    jsr dispatch                ; once per frame
    jmp after_dispatch
at $9165
dispatch:                       ; player dispatch: counts gameplay frames
    inc FRAME_LO
    rts
at $916F
after_dispatch:                 ; co-op menu request point
    nop
at $9180
after_pause:
    nop
at $9184
    jsr ret5                    ; pushes $9186
at $9187
    nop
at $918A
controller_done:
    jsr ret5                    ; pushes $918C
at $918D
shared_after_controller:
    nop
at $91A7
pre_shoot:
    jsr ret5
at $91AA
    jsr boss_ai                 ; returns to $91AD
at $91AD
boss_ai_end:
    nop
at $91B9
weapon_end:
    jsr obj_pass                ; pushes $91BB
at $91BF
    jsr sprite_build            ; pushes $91C1
at $91C6
    jsr ret5                    ; pushes $91C8
at $91C9
    jmp per_frame_stubs

at $9207
room_gate:                      ; room gate: no effect
    rts
at $9251
pit_continuation:
    rts
at $925B
room_previous:
    rts
at $92A6
room_next:
    rts
ret5:                           ; target of calls made for their return address
    rts

at $94A8
player_body:                    ; player movement: no effect
    rts
at $9634
magnet_ride:
    rts

at $98E7
    jsr ret5                    ; pushes $98E9, lands on the object pass
at $98EA
obj_pass:                       ; object pass over the 32 slots
    ldx #0
    stx OBJ_SLOT
    nop
    jsr ret5                    ; pushes $98F1
at $98F2
obj_head:                       ; per-object head, OBJ_SLOT = slot
    ldx OBJ_SLOT
    lda OBJ_TYPE,x
    bne @live
    jmp obj_next
@live:
    jsr cull
    jmp obj_next
at $9951
cull:                           ; an object at Y 248 or more leaves its slot
    lda OBJ_Y,x
    cmp #$F8
    bcc @keep
    lda #0
    sta OBJ_TYPE,x
    rts
@keep:
    inc OBJ_X,x                 ; live objects drift right
    rts
at $998A
obj_next:
    inc OBJ_SLOT
    lda OBJ_SLOT
    cmp #32
    bcs @done
    jmp obj_head
@done:
    rts

at $9E42
slide_right_width:
    rts
at $9EC2
slide_left_width:
    rts
at $9F6D
scroll_right:
    rts
at $9F9E
scroll_left:
    rts
at $A18B
contact:
    rts
at $A1A8
slide_contact:
    rts
at $A1CA
shield:
    rts
at $A23D
damage:
    rts
at $A277
weapon_begin:
    rts
at $A747
shots:
    rts
at $A913
spawn_shot:                     ; kind A into slot X: a type $1A shot at the
    sta $0440,x                 ; player, facing his way; carry clear
    lda #$1A
    sta OBJ_TYPE,x
    lda OBJ_FLAGS
    and #$40
    sta OBJ_FLAGS,x
    lda OBJ_X
    sta OBJ_X,x
    lda OBJ_XLOW
    sta OBJ_XLOW,x
    lda OBJ_Y
    sta OBJ_Y,x
    lda #0
    sta $0640,x
    sta $06E0,x
    clc
    rts
at $A970
muzzle:
    rts
at $B14A
end_phase:
    rts
at $B250
end_cursor:
    rts
at $B26C
end_sprites:
    rts

at $B300
per_frame_stubs:                ; routines the game runs every frame
    jsr player_body
    jsr magnet_ride
    jsr slide_right_width
    jsr slide_left_width
    jsr scroll_right
    jsr scroll_left
    jsr contact
    jsr slide_contact
    jsr shield
    jsr damage
    jsr weapon_begin
    jsr shots
    jsr muzzle
    jsr minor_cull
    jsr reflected_damage
    jsr enemy_damage
    jsr slide_speed
    jsr charge_geometry
    jsr boss_damage
    jsr enemy_hit
    jsr preserve_shot
    jsr side_probe
    jsr feet
    jsr spawn
    rts

enemy_hp:                       ; A damage to the enemy in slot $2F (16-31)
    ldx OBJ_SLOT
    cpx #16
    bcc @done
    cpx #32
    bcs @done
    sta DAMAGE_TMP
    lda ENEMY_HP,x
    sec
    sbc DAMAGE_TMP
    bcs @keep
    lda #0
@keep:
    sta ENEMY_HP,x
@done:
    rts

at $BE81
minor_cull:                     ; minor objects' cull: no effect
    rts
at $BECA
reflected_damage:
    jmp enemy_hp
at $BEDD
enemy_damage:
    nop
    nop
at $BEDF
enemy_after:
    rts

; ---- bank 7: fixed -------------------------------------------------------
.segment "FIXED"
.org $C000
banktab:
    .byte 0, 1, 2, 3, 4, 5, 6, 7

at $C010
stage_clear_path:
    nop
at $C018
    jsr ret7                    ; pushes $C01A
at $C01B
    rts
at $C05A
stage_clear:
    rts
at $C210
death_path:
    nop
at $C216
    jsr ret7                    ; pushes $C218
at $C219
player_killed:
    rts
at $C26B
checkpoint:
    rts
at $C3BE
    rts
at $C3BF
menu_enter:                     ; pause menu: sets the pause flag, leaves at once
    lda #1
    sta PAUSED
    jmp menu_leave
at $C3E3
menu_leave:
    lda #0
    sta PAUSED
    rts
at $C567
slide_speed:
    rts
at $C8AF
    jsr ret7                    ; pushes $C8B1
at $C8B2
shot_pass:
    jmp shot_pass_body
at $C8CA
charge_geometry:
    rts
at $C90F
boss_damage:
    nop
    nop
    nop
at $C912
boss_after:
    rts
at $C99F
enemy_hit:
    rts
at $C9B9
preserve_shot:
    nop
at $C9BE
contact_local:
    nop
at $C9C2
weapon_local:
    rts
at $CA2D
boss_killed:
    rts
at $CB83
side_probe:
    rts
at $CC44
feet:
    rts

at $D131
sprite_build:                   ; every live object, then the status display
    lda #0
    sta OAM_CURSOR
    ldx #0
@obj:
    lda OBJ_TYPE,x
    beq @skip
    stx DRAW_OBJ
    jsr draw
    ldx DRAW_OBJ
@skip:
    inx
    cpx #32
    bne @obj
    jsr hud
    jmp hide_rest
at $D16E
draw:                           ; object DRAW_OBJ: (type & 3) + 1 sprites
    ldx DRAW_OBJ
    lda OBJ_TYPE,x
    and #3
    tay
    iny
@spr:
    jsr emit
    dey
    bne @spr
    jmp pose_done
at $D293
emit:                           ; one sprite, Y = index from 1
    jmp emit_body
at $D2A3
pose_done:
    rts
    nop
    nop
at $D2A6
oam_full:
    rts
at $D36E
hud:                            ; status display: one sprite at (16, 16)
    ldx OAM_CURSOR
    lda #16
    sta OAM,x
    lda #$30
    sta OAM+1,x
    lda #1
    sta OAM+2,x
    lda #16
    sta OAM+3,x
    txa
    clc
    adc #4
    sta OAM_CURSOR
    jmp hud_done
at $D3E9
hud_done:
    rts
at $D485
weapon_palettes:                ; two player colours per weapon
    .repeat 8, w
        .byte $11 + w, $21 + w
    .endrepeat
at $D4C1
dma0:                           ; OAM transfer
    lda #0
    sta $2003
    lda #>OAM
    sta $4014
    rts
at $D846
stage_select:                   ; stage 1
    lda #1
    sta GAME_MODE
    rts
at $D8A2
spawn:                          ; placement spawning: no effect
    rts
at $D9AD
spawn_candidate:
    rts
at $DC6F
boss_ai:
    rts

at $E000
reset:
    sei
    cld
    ldx #$FF
    txs
    inx
    stx $2000
    stx $2001
    bit $2002
@v1:
    bit $2002
    bpl @v1
    txa
@clear:
    sta $00,x
    sta $0100,x
    sta $0200,x
    sta $0300,x
    sta $0400,x
    sta $0500,x
    sta $0600,x
    sta $0700,x
    inx
    bne @clear
@v2:
    bit $2002
    bpl @v2
    lda #5
    tax
    sta banktab,x               ; gameplay bank
    jsr stage_select
    jsr init_objects
    lda #$18
    sta PPU_MASK_COPY
    lda #$80
    sta $2000
main:
    jsr read_pad
    jsr gameplay
    lda #0
    sta WAIT
@idle:
    lda WAIT
    cmp #$FF
    beq @sat
    inc WAIT                    ; wait count until the NMI
@sat:
    lda NMI_FLAG
    beq @idle
    lda #0
    sta NMI_FLAG
    jmp main

init_objects:                   ; player in slot 0, objects of types 2-7 in slots 2-7
    ldx #31
    lda #$F8
@empty:
    sta OBJ_Y,x
    dex
    bpl @empty
    lda #1
    sta OBJ_TYPE
    lda #120
    sta OBJ_X
    lda #160
    sta OBJ_Y
    ldx #2
@obj:
    txa
    sta OBJ_TYPE,x
    asl a
    asl a
    asl a
    asl a
    sta OBJ_X,x
    clc
    adc #40
    lsr a
    sta OBJ_Y,x
    inx
    cpx #8
    bne @obj
    rts

read_pad:                       ; $14 held, $18 newly pressed
    lda #1
    sta $4016
    lda #0
    sta $4016
    ldx #8
@bit:
    lda $4016
    lsr a
    ror TMP
    dex
    bne @bit
    lda PAD_LAST
    eor #$FF
    and TMP
    sta BUTTONS_PRESSED
    lda TMP
    sta BUTTONS_HELD
    sta PAD_LAST
    rts

emit_body:                      ; OAM entry of object DRAW_OBJ, sprite Y
    sty TMP
    ldx OAM_CURSOR
    ldy DRAW_OBJ
    lda OBJ_Y,y
    sta OAM,x
    lda OBJ_TYPE,y
    sta OAM+1,x
    lda #0
    sta OAM+2,x
    lda TMP
    asl a
    asl a
    asl a
    clc
    adc OBJ_X,y
    sta OAM+3,x
    txa
    clc
    adc #4
    sta OAM_CURSOR
    ldy TMP
    rts

hide_rest:                      ; OAM after the last sprite goes off screen
    ldx OAM_CURSOR
    beq @done
    lda #$F8
@hide:
    sta OAM,x
    inx
    inx
    inx
    inx
    bne @hide
@done:
    rts

; Player-shot pass for the shot in slot $2F: logs $2F and $5F, then marks
; (bit 7 of $0420) and damages through $BECA every live enemy in the shot's
; column. Uses $00, $01 and $0D as scratch.
shot_pass_body:
    ldx PASS_LOG_COUNT
    cpx #6
    bcs @scan
    txa
    asl a
    tax
    lda OBJ_SLOT
    sta PASS_LOG,x
    lda WEAPON
    sta PASS_LOG+1,x
    inc PASS_LOG_COUNT
@scan:
    ldy OBJ_SLOT
    sty $00
    lda #$FF
    sta $0D
    ldx #16
@enemy:
    lda OBJ_TYPE,x
    beq @next
    lda OBJ_Y,x
    cmp #$F8
    bcs @next
    lda OBJ_X,x
    cmp OBJ_X,y
    bne @next
    lda OBJ_FLAGS,x
    ora #$80
    sta OBJ_FLAGS,x
    stx OBJ_SLOT
    stx $01
    lda #4
    jsr reflected_damage
    ldx $01
    ldy $00
    sty OBJ_SLOT
@next:
    inx
    cpx #32
    bcc @enemy
    rts

ret7:                           ; target of calls made for their return address
    rts

nmi:
    pha
    txa
    pha
    tya
    pha
    jsr dma0
    lda PPU_MASK_COPY
    sta $2001
    lda #0
    sta $2005
    sta $2005
    lda #1
    sta NMI_FLAG
    pla
    tay
    pla
    tax
    pla
irq:
    rti

at $FFFA
    .word nmi, reset, irq
