#include "host/descriptor.h"
// Program name shown in messages: the descriptor's, or "cycrun" without one.
const char* cyc_program_name() {
    return cyc_game_descriptor.program_name ? cyc_game_descriptor.program_name : "cycrun";
}
