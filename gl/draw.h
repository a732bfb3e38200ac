// GLMorvek's 2D drawing: pictures as textured quads in the console's coordinate space, small WAD
// pictures packed into the two scrap textures.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/wad.h"

constexpr int SCRAP_BLOCKS = 2;
constexpr int SCRAP_SIDE = 256;
constexpr int SCRAP_PICTURE_LIMIT = 64; // both sides below it go to the scrap
constexpr int GL_MAX_CACHED_PICS = 128;

struct gl_pic_info_t {
    int32_t texture_number;
    float s_min, t_min, s_max, t_max;
};

// A prepared picture: the header the callers read, and where its texels are on a texture.
struct gl_picture_t {
    pic_header_t* header; // width and height only
    gl_pic_info_t info;
};

struct gl_draw_state_t {
    uint8_t scrap_texels[SCRAP_BLOCKS][SCRAP_SIDE * SCRAP_SIDE] = {};
    int32_t scrap_columns[SCRAP_BLOCKS][SCRAP_SIDE] = {};
    bool scrap_dirty = false;
    int32_t scrap_texture = 0; // block 0's number; block 1 uses the next
    int32_t scrap_uploads = 0;
    int32_t charset_texture = 0;
    int32_t translate_texture = 0;
    gl_picture_t conback{};
    pic_header_t* disc = nullptr;
    pic_header_t* backtile = nullptr;
    // Pictures by WAD lump name and by file path; the records live for the run.
    std::map<std::string, gl_picture_t> wad_pictures;
    std::vector<std::pair<std::string, gl_picture_t>> cached;
    std::map<const pic_header_t*, gl_pic_info_t> info_of;
    std::vector<std::unique_ptr<int32_t[]>> headers;
    // The player-setup picture's texels and size, once it was cached.
    std::vector<uint8_t> player_texels;
    int32_t player_width = 0, player_height = 0;
    uint8_t conchars[128 * 128] = {};
    bool have_conchars = false;
};

extern gl_draw_state_t gl_draw;

// Finds room for a width x height picture: the block, or fatal "Scrap_AllocBlock: full".
int Scrap_AllocBlock(int width, int height, int* x, int* y);
void Scrap_FlushToTextures();
void Draw_PicWithAlpha(int x, int y, pic_header_t* picture, float alpha);
void GL_Enter2DMode();
// The texture place of a prepared picture; null for a picture that is not one.
const gl_pic_info_t* Draw_PictureInfo(const pic_header_t* picture);
// The console background's drawn size follows the console size.
void Draw_SetConsoleBackSize(int width, int height);
