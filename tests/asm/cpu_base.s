; Base image for CPU unit tests: code is placed in RAM by the test; the ROM
; gives the vectors and two small handlers that each start with NOP.
.include "nrom_header.inc"
.segment "CODE"
reset:
    jmp reset
nmi:
    nop
    nop
    rti
irq:
    nop
    nop
    rti
.segment "VECTORS"
    .word nmi, reset, irq
