// Stand-in entry point until the command-line host lands.
#include "host/descriptor.h"
#include <cstdio>

int main(int argc, char** argv) {
    const char* name = cyc_game_descriptor.program_name ? cyc_game_descriptor.program_name : "cycrun";
    if (argc < 2) {
        fprintf(stderr, "usage: %s <rom.nes> [options]\n", name);
        return 2;
    }
    fprintf(stderr, "%s: the command-line host is not built yet\n", name);
    return 2;
}
