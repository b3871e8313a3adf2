// Facts about the machine and the process for support logs: operating
// system and version, processors and CPU identity, display adapters, the
// load address of a module, and the user's data folder.
#pragma once
#include <cstddef>

struct PlatOsVersion {
    char name[65];  // "Linux"
    unsigned long major, minor, build;
};
bool plat_os_version(PlatOsVersion* out);
unsigned long plat_processor_count();
// The CPU's model name; false when the system does not tell it.
bool plat_cpu_identity(char* out, size_t capacity, bool* sse2);

struct PlatDisplayAdapter {
    char name[128];      // "card0 (driver)"
    unsigned long flags; // 1: a display is connected to it
};
// Fills at most max adapters; returns how many.
int plat_display_adapters(PlatDisplayAdapter* out, int max);

// Load address of the module that holds the address, or null.
void* plat_module_base(const void* address);
// The user's data folder ($XDG_DATA_HOME, else ~/.local/share); false when
// neither is known or it does not fit.
bool plat_user_data_dir(char* out, size_t capacity);
