// The disk host's after-frame tick of window/later.h (the disk services
// live in host/disk_swap.cpp and host/disk_host.cpp; the online gate in
// host/netplay_gate.cpp).
#include "window/later.h"
#include "host/services.h"
#include <cstdio>

// The disk host's autosave tick also keeps the frame of the HOST state
// section, so window checkpoints and quick saves carry the right frame.
void cyc_disk_after_frame(long frame) { cyc_disk_autosave_tick(frame); }
