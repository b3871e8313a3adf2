// Shared set-up of the states panel tests: a fake host whose save and load
// callbacks make and record images, or the real machine's state image.
#pragma once
#include "support/fixtures.h"
#include "window/states.h"
#include <string>
#include <vector>

struct FakeStateHost {
    long frame = 0;
    bool allowed = true;
    size_t image_size = 64;      // bytes of the next saved image
    bool save_fails = false;
    bool load_fails = false;
    std::vector<uint8_t> loaded;  // last image handed to the load callback
    int loads = 0;
    uint8_t next_fill = 1;
};
extern FakeStateHost fake_host;

// Configures the panel with the fake host (real_machine: the machine's own
// save and load of state images, frame counter from the machine).
void states_setup(const std::string& quick_state_path, bool real_machine = false);
void states_teardown();
void write_all(const std::string& path, const std::string& bytes);
