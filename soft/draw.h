// The 2D drawing's own state: the console font, the disk icon, the back tile and the table of
// cached LMP pictures.
#pragma once

#include <cstdint>

#include "core/wad.h"
#include "core/zone.h"
#include "render/renderer.h"

constexpr int MAX_CACHED_PICS = 128;
constexpr int DRAW_CACHED_NAME_SIZE = 64;
constexpr int DRAW_CONCHARS_SIDE = 128;
constexpr int DRAW_CONCHARS_BYTES = DRAW_CONCHARS_SIDE * DRAW_CONCHARS_SIDE;
constexpr uint8_t DRAW_TRANSPARENT = 255;

struct pic_cache_slot_t {
    char name[DRAW_CACHED_NAME_SIZE];
    cache_handle_t cache;
};

struct draw_state_t {
    uint8_t* conchars = nullptr; // 16 rows of 16 characters of 8 x 8, index 0 transparent
    pic_header_t* disc = nullptr;
    pic_header_t* backtile = nullptr;
    pic_cache_slot_t cached[MAX_CACHED_PICS] = {};
    int cached_count = 0;
};

extern draw_state_t draw_state;

// Whether bytes hold a whole picture: sides from 0 to 4096 and width x height texels after the
// header.
bool Draw_PictureFits(const uint8_t* bytes, int64_t length);
