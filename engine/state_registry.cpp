// Registry of save-state extension sections and the host section.
#include "engine/state.h"
#include "engine/state_internal.h"
#include <atomic>
#include <cstring>

// Keeps a fixed table of named save-state sections plus the one host section. Entries are appended
// and never removed here, so an index stays valid once handed out, and count, name, save and check
// can be walked by index. Loading goes the other way, by name, through a linear search. The load
// pointer is published with release and read with acquire order; the other fields are plain.
struct StateExtension {
    char name[CYC_STATE_NAME_SIZE];
    StateSaveFn save;
    std::atomic<StateLoadFn> load;
    StateCheckFn check;
};

static constinit StateExtension state_extensions[CYC_STATE_MAX_EXTENSIONS];
static int state_extension_count;
StateHostSection state_host;

static int find(const char* name) {
    for (int i = 0; i < state_extension_count; i++)
        if (strcmp(state_extensions[i].name, name) == 0) return i;
    return -1;
}

int cyc_state_register_section(const char* name, StateSaveFn save, StateLoadFn load) {
    // A name of exactly CYC_STATE_NAME_SIZE characters is refused too, which leaves room for the
    // terminator strcpy writes below.
    if (!name || !*name || !save || !load || strlen(name) >= CYC_STATE_NAME_SIZE) return 0;
    int i = find(name);
    if (i >= 0) {
        // Registering a known name again swaps both functions in place: the section keeps its
        // index and its check, and a full table does not matter.
        state_extensions[i].save = save;
        state_extensions[i].load.store(load, std::memory_order_release);
        return 1;
    }
    if (state_extension_count >= CYC_STATE_MAX_EXTENSIONS) return 0;
    StateExtension* e = &state_extensions[state_extension_count];
    strcpy(e->name, name);
    e->save = save;
    e->load.store(load, std::memory_order_release);
    e->check = nullptr;
    state_extension_count++;
    return 1;
}

int cyc_state_section_set_check(const char* name, StateCheckFn check) {
    if (!name || !check) return 0;
    int i = find(name);
    if (i < 0) return 0;
    state_extensions[i].check = check;
    return 1;
}

int cyc_state_section_count() { return state_extension_count; }

const char* cyc_state_section_name(int index) {
    return index >= 0 && index < state_extension_count ? state_extensions[index].name : nullptr;
}

StateSaveFn cyc_state_section_save_fn(int index) {
    return index >= 0 && index < state_extension_count ? state_extensions[index].save : nullptr;
}

StateCheckFn cyc_state_section_check_fn(int index) {
    return index >= 0 && index < state_extension_count ? state_extensions[index].check : nullptr;
}

StateLoadFn cyc_state_section_load_fn(const char* name) {
    int i = name ? find(name) : -1;
    return i >= 0 ? state_extensions[i].load.load(std::memory_order_acquire) : nullptr;
}

void cyc_state_set_host_section(StateHostSaveFn save, StateHostLoadFn load) {
    // One null function clears both, so state_host never holds half a pair.
    if (save && load)
        state_host = StateHostSection{save, load};
    else
        state_host = StateHostSection{nullptr, nullptr};
}
