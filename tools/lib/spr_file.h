// Sprite files ("ZUSP", version 1): frames and frame groups of palette pictures.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct spr_picture_t {
    int32_t origin_x = 0; // top left relative to the sprite's centre
    int32_t origin_y = 0;
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> texels;
};

struct spr_frame_entry_t {
    bool group = false;
    std::vector<spr_picture_t> pictures; // one for a single frame
    std::vector<float> intervals;        // group only: cumulative end times
};

struct spr_model_t {
    int32_t version = 1;
    int32_t kind = 0; // orientation: 0-4
    float bound_radius = 0;
    int32_t width = 0; // 0: the widest picture
    int32_t height = 0; // 0: the tallest picture
    float beam_length = 0;
    int32_t sync_kind = 0;
    std::vector<spr_frame_entry_t> frames;
};

constexpr int SPR_HEADER_SIZE = 36;

std::vector<uint8_t> SPR_Write(const spr_model_t& sprite);
// A picture centred on the sprite's origin.
spr_picture_t SPR_CentredPicture(int32_t width, int32_t height, std::vector<uint8_t> texels);
