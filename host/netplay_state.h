// NES state blob of rollback netplay: the machine's save-state image plus a
// 16-byte "CYCRBIN2" trailer of the controller input last published to the
// game module; its four FNV-1a digests (master, "cpu_wram", "ppu",
// "apu_io_mods"), the per-frame cache that shares one serialisation, and the
// save, load and digest timing series.
#pragma once
#include <cstddef>
#include <cstdint>

// The cached blob (built when stale), valid until the next build or until a
// snapshot takes it (nes_netplay_state_save_into); null with size 0 when the
// machine cannot be saved.
const uint8_t* nes_netplay_state_save(size_t* size);
// The same blob in *buffer (malloc'd, owned by the caller): with the cache
// current, the cached blob is handed over in exchange for *buffer (no copy;
// the digests stay); else the blob is written into *buffer, grown (realloc)
// as needed. *size 0 and false when the machine cannot be saved.
bool nes_netplay_state_save_into(uint8_t** buffer, size_t* capacity, size_t* size);
// Loads a blob: at least 48 bytes ending in the trailer, else refused before
// the machine is touched. 1 loaded, 0 refused.
int nes_netplay_state_load(const uint8_t* blob, size_t size);
void nes_netplay_state_invalidate();
uint32_t nes_netplay_digest_master();
void nes_netplay_digest_parts(uint32_t out[4]);
// The four digests of any blob (all 0 below 48 bytes).
void nes_netplay_blob_digests(const uint8_t* blob, size_t size, uint32_t out[4]);
const char* nes_netplay_part_name(int index);
void nes_netplay_state_timing_line(const char* label);
// p50 and p99 in microseconds of the last digest computations (0 when none).
void nes_netplay_digest_percentiles(double* p50, double* p99);
// Builds of the blob since start-up (one per stale cache).
uint64_t nes_netplay_state_builds();
