; Scrolling background, horizontal mirroring.
.segment "HEADER"
    .byte "NES", $1A, 1, 1, $00, $00
    .res 8, 0
.include "ppu_scroll.inc"
