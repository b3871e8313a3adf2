// Test oracle: the DEFLATE block loop decoding one bit per code step through
// mod_huff_build and mod_huff_decode, as plain as the format reads. The fast
// decoder must agree with it on every stream, failures included.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

bool reference_inflate(const uint8_t* input, size_t input_length, size_t expected, std::vector<uint8_t>* output);
