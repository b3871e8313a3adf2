// File writers shared by the hosts: battery saves, the default save path,
// WAV header and the "CYCFRAME" frame log (the atomic writer, the PNG writer
// and numbered paths are in platform/).
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

// Battery saves of a save region (0 cartridge, 1 Datach EEPROM). A null or
// empty path succeeds without doing anything; messages go to stderr.
bool cyc_battery_load(const char* path, int region);
bool cyc_battery_save(const char* path, int region);

// "<exe folder>/saves/<image name without extension>.<extension>"; creates
// the saves folder. False when it cannot be made or does not fit.
bool cyc_save_path(const char* image_path, const char* extension, char* out, size_t capacity);

// Writes the 44-byte mono 16-bit WAV header at the start of the file and
// leaves the position at its end.
void cyc_wav_header(FILE* f, int sample_rate, uint32_t samples);

// Frame log "CYCFRAME" version 2.
struct CycFrameLog {
    int32_t first;  // first frame logged
    int32_t last;   // last frame logged; negative = no end
    FILE* file;     // open log for the mid-frame callback, or null
    long frame;     // current frame, stored by the headless loop before each frame
};
extern CycFrameLog cyc_frame_log;

void cyc_frame_log_header(FILE* f);          // "CYCFRAME" and the version
void cyc_frame_log_record(FILE* f, long frame);  // appends one record
void cyc_frame_log_set_range(FILE* f, int32_t first, int32_t last);
void cyc_frame_log_set_frame(long frame);
void cyc_frame_log_midframe();               // mid-frame callback at scanline 240
