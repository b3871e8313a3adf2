// ROM patch decoders of the launcher: IPS, IPS32 and BPS. On success the
// output is a new malloc'd buffer that belongs to the caller (free it);
// every failure leaves *out null and *out_size 0.
#pragma once
#include <cstddef>
#include <cstdint>

// Largest patched image the decoders build; a patch asking for more is refused.
constexpr uint64_t QUI_PATCH_OUTPUT_MAX = 256ull << 20;

// Picks the decoder by the patch's magic.
bool qui_rom_patch_apply(const uint8_t* src, size_t src_size, const uint8_t* patch, size_t patch_size,
                         uint8_t** out, size_t* out_size);
bool qui_ips_patch_apply(const uint8_t* src, size_t src_size, const uint8_t* patch, size_t patch_size,
                         uint8_t** out, size_t* out_size);
bool qui_bps_patch_apply(const uint8_t* src, size_t src_size, const uint8_t* patch, size_t patch_size,
                         uint8_t** out, size_t* out_size);
