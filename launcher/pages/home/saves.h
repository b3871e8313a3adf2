// Rules of the memory card slots and the pak cards, kept apart from their
// drawing so they can be checked directly.
#pragma once
#include <cstdint>
#include <string>

// Memory card picture height: 108, or with tall cards
// clamp(min(width / 2 * 1.1081082, height - 110), 92, 200).
float qui_memcard_picture_height(bool tall, float avail_width, float avail_height);
// Side of a block square in a strip of 15, 4 apart: min(18, (width - 56) / 15).
float qui_memcard_block_side(float avail_width);
// Used blocks among the 15 of a mask.
int qui_memcard_used_blocks(int mask);

// Head of a port's pak card: "PLAYER <port + 1> - <kind>", ASCII letters
// upper-cased.
std::string qui_tpak_header_text(int port, const char* kind_name);
