// The game descriptor a run uses and the program name it gives.
#include "engine/descriptor.h"

static const CycGameDescriptor* active_descriptor;

const CycGameDescriptor* cyc_descriptor() { return active_descriptor ? active_descriptor : &cyc_game_descriptor; }
void cyc_descriptor_use(const CycGameDescriptor* d) { active_descriptor = d; }

const char* cyc_program_name() {
    const CycGameDescriptor* d = cyc_descriptor();
    return d->program_name ? d->program_name : "cycrun";
}
