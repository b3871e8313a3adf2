// Build and ROM identity of the NES side of online play: the machine profile
// name and bit, the build version and fingerprint from the running
// executable's bytes, the ROM's SHA-256 and fingerprint, and the short
// reference of a session configuration text. Computed once, kept per process.
#pragma once
#include <cstddef>
#include <cstdint>

const char* nes_netplay_profile_name(const char* backend);
uint32_t nes_netplay_profile_bit(const char* backend);
int nes_netplay_profile_qualified(uint32_t bit, uint32_t mask_a, uint32_t mask_b);

const char* nes_build_version();
uint32_t nes_build_fingerprint();
const uint8_t* nes_build_sha256();

int nes_rom_hash_file(const char* path);
const char* nes_rom_sha256_hex();
uint32_t nes_rom_fingerprint();

// "sha256:" and 43 base64url characters; out holds at least 51 bytes.
void nes_session_reference(const char* text, char* out);
// XOR of the digest's eight big-endian words; 0 becomes 1.
uint32_t nes_digest_fingerprint(const uint8_t digest[32]);
