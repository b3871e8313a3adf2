// Command line of a run: the CycOptions record, the option scan, and the
// process-wide settings some options change (replay-exact flag, state saves,
// disk-drive options).
#pragma once
#include <cstddef>
#include <cstdint>
#include "machine/disk/fds.h"

struct CycOptions {
    const char* image_path;
    bool headless;
    bool frames_given;
    bool console_given;
    int pass;

    int spam_page;  // -1: off
    int spam_row;
    uint32_t spam_seed;
    bool spam_no_dpad;
    const char* input;
    const char* window_input;
    const char* datach_save_file;
    const char* barcode;
    int barcode_frame;
    uint32_t barcode_module_cycles;
    const char* save_file;
    int align;
    int scale;
    int frames;
    int zapper_port;  // -1: not given
    const char* zapper_input;
    int region;           // -1: not given (NTSC)
    int extra_scanlines;  // -1: not given
    bool acccoin;
    const char* hash_out;
    int trace_frame;
    const char* trace_out;
    const char* screenshot;
    int shot_every;
    int state_frame;
    const char* state_out;
    const char* wav_out;
    int console;
    int mem_frame;
    const char* mem_out;
    const char* ring_out;
    const char* frame_log;
    bool frame_log_midframe;
    int ring_first, ring_last;
    int frame_log_first, frame_log_last;
    const char* fds_bios;
    const char* fds_import_ips;
    const char* fds_export_ips;
    bool no_save;
    const char* fds_hle;
    bool realtime;
    const char* present_out;
    int present_every;
    bool present_size_given;
    int present_w, present_h;
    int replay_video_mode;  // -1: not given
    int replay_video_width, replay_video_dw, replay_video_dh;
    int replay_view;  // -1: not given
    const char* load_state;
    const char* mods_root;
    const char* miss_log;
    const char* capture_log;
    const char* ram_view_list;
};

struct CycStateSave {
    int32_t frame;
    const char* path;
};

// Defaults before the scan.
void cyc_options_init(CycOptions* o);

// Scans argv[1..]; returns 0 when the command line is good, CYC_OPTIONS_HELP
// after printing the usage on standard output for --help or -h, else prints
// the message to standard error (an unknown argument's followed by the
// usage) and returns 2.
enum { CYC_OPTIONS_HELP = 3 };
int cyc_options_scan(int argc, char** argv, CycOptions* o);

// Process-wide state set by the scan.
extern bool cyc_replay_exact;
extern FdsOptions cyc_fds_options;
size_t cyc_state_save_count();
const CycStateSave* cyc_state_saves();
void cyc_options_reset_process_state();  // back to the state before any scan

// Lenient decimal integer: optional sign and the leading digits, 0 without digits.
int cyc_parse_lenient_int(const char* text);
