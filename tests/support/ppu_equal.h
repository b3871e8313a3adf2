// PPU equality runs: the hashes compared after each frame (machine state,
// memory, and the sprite map with the line records) and the stepping switch.
#pragma once
#include <cstdint>
#include <utility>
#include <vector>

struct FrameHashes {
    uint64_t state, mem, extra;
    bool operator==(const FrameHashes& o) const { return state == o.state && mem == o.mem && extra == o.extra; }
};

uint64_t picture_side_hash();  // sprite map and line records
FrameHashes frame_hashes();

enum Stepping { BATCHED, UNBATCHED, FULL_MODEL, CREDIT_OFF };
// FULL_MODEL: the half-dot model everywhere; UNBATCHED: shortcuts run when
// the bus reaches them; BATCHED: owed stretches (the default); CREDIT_OFF:
// batched, with no cycle credit granted.
void set_stepping(Stepping s);
const char* stepping_name(Stepping s);

// Saves every stepping switch (fast paths, batching, credit, native code,
// stop line and its callback) and puts them back when it goes out of scope,
// also when an assertion ends the test early; the configured region goes back
// to the one running when the guard was made.
struct SteppingGuard {
    SteppingGuard();
    ~SteppingGuard();
    SteppingGuard(const SteppingGuard&) = delete;
    SteppingGuard& operator=(const SteppingGuard&) = delete;

private:
    uint8_t fast_paths, batching, credit, native;
    int32_t stop;
    void (*callback)();
    int region;
};

// Hashes taken after chosen instructions of a run (instruction number, hashes).
using StepHashes = std::vector<std::pair<int, FrameHashes>>;
// Steps the machine on from where the caller left it (the same point as the
// recorded run) and fails at the first recorded instruction whose hashes differ.
void expect_steps_match(const StepHashes& seen, int alignment);
