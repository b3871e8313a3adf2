// Fake host of the states panel tests.
#include "states_fixture.h"
#include "support/fixtures.h"
#include "engine/runner.h"
#include "engine/state.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Shared by the callbacks below, which take no context pointer. Tests change its fields to steer
// the next save or load.
FakeStateHost fake_host;

static long fake_frame() { return fake_host.frame; }
static bool fake_allowed() { return fake_host.allowed; }

// On success the malloc'd image passes to the caller through *bytes. A failure leaves both outputs
// untouched, and a refused save also explains itself in message.
static bool fake_save(uint8_t** bytes, size_t* size, char* message, size_t capacity) {
    if (fake_host.save_fails) {
        snprintf(message, capacity, "fake save refused");
        return false;
    }
    // Large images are left untouched past the first page so the pages stay unbacked.
    uint8_t* p = (uint8_t*)malloc(fake_host.image_size);
    if (!p) return false;
    memset(p, fake_host.next_fill, fake_host.image_size < 4096 ? fake_host.image_size : 4096);
    *bytes = p;
    *size = fake_host.image_size;
    return true;
}

static bool fake_load(const uint8_t* bytes, size_t size, char* message, size_t capacity) {
    // Counted before the refusal, so failed attempts are included.
    fake_host.loads++;
    if (fake_host.load_fails) {
        snprintf(message, capacity, "fake load refused");
        return false;
    }
    // Keeps at most the first 4096 bytes, the part that fake_save() fills; copying a whole 65 MiB
    // image would touch its unbacked pages.
    fake_host.loaded.assign(bytes, bytes + (size < 4096 ? size : 4096));
    return true;
}

static long machine_frame() { return (long)frame_counter; }

void states_setup(const std::string& quick_state_path, bool real_machine) {
    static std::string kept;  // host configurations copied from cyc_states.host point at it
    // Must come before c_str() is taken below, since an assignment can move the characters.
    kept = quick_state_path;
    fake_host = FakeStateHost{};
    CycMenuHostConfig host{};
    host.quick_state_path = kept.c_str();
    host.frame_counter = real_machine ? machine_frame : fake_frame;
    host.save_state_image = real_machine ? cyc_state_save_image : fake_save;
    host.load_state_image = real_machine ? cyc_state_load_image : fake_load;
    host.states_allowed = fake_allowed;
    host.seconds_per_frame = 1.0 / 60.0;
    // Ends what an earlier test left in the global panel state before it is set up again. Tests
    // count on slot 0 and on a rewind depth of 100 with a capture each 4 frames.
    cyc_states_shutdown();
    cyc_states.selected_slot = 0;
    cyc_states.columns = 4;
    cyc_rewind_configure(1, 100, 4);
    cyc_states_init(nullptr, &host);
}

void states_teardown() { cyc_states_shutdown(); }

// Replaces an existing file. One that cannot be opened is skipped without a report, so a test
// notices it only by the missing contents.
void write_all(const std::string& path, const std::string& bytes) {
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return;
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}
