// The bytes of an 8-bit PCX picture as screenshots write it.
#pragma once

#include <cstdint>
#include <vector>

constexpr int PCX_HEADER_SIZE = 128;
constexpr int PCX_PALETTE_SIZE = 768;

// Rows top to bottom, row_bytes apart; palette is 256 RGB triples.
std::vector<uint8_t> SCR_EncodePCX(const uint8_t* pixels, int width, int height, int row_bytes,
                                   const uint8_t* palette);
