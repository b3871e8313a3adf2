; Scrolling background, vertical mirroring.
.include "nrom_header.inc"
.include "ppu_scroll.inc"
