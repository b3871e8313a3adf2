// SHA-1 digests of the mod package manager, as 40 lower-case hex digits.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

std::string mod_sha1_hex(const uint8_t* data, size_t length);
std::string mod_sha1_hex(const std::vector<uint8_t>& bytes);
