// The texture manager: every texture made from 8-bit pictures, found again by identifier, size
// and CRC-16, converted, scaled to powers of two, mipmapped, filtered and bound.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/cvar.h"

constexpr int GL_SCALED_TEXELS = 0x80000;
constexpr int GL_MAX_PICMIP = 31;
constexpr unsigned GL_TEXTURE0_SGIS = 0x835E;
constexpr unsigned GL_TEXTURE1_SGIS = 0x835F;

struct gl_texture_slot_t {
    uint32_t number;
    std::string identifier; // whole: identifiers that share a beginning are different textures
    int32_t width, height;
    int32_t mipmap;
    uint16_t crc;
};

struct gl_texture_state_t {
    std::vector<gl_texture_slot_t> slots;
    uint32_t next_number = 1;
    int64_t bound = -1;
    unsigned current_unit = GL_TEXTURE0_SGIS;
    int64_t unit_bound[2] = {-1, -1};
    int32_t min_filter;
    int32_t mag_filter;
    int32_t charset_number = 0;
    int64_t uploads = 0; // level-0 uploads made, for the load-once rule
};

extern gl_texture_state_t gl_textures;
extern cvar_rec_t gl_nobind;
extern cvar_rec_t gl_max_size;
extern cvar_rec_t gl_picmip;

// The sides a texture is uploaded at: powers of two, picmip 0..31, at least 1, at most the
// largest power of two within max_size. False when the scaled size is over GL_SCALED_TEXELS.
bool GL_ScaledSize(int width, int height, float picmip, float max_size, int* scaled_width, int* scaled_height);
// Nearest-texel resampling and 2 x 2 mip levels, 4-byte RGBA texels or palette indexes.
void GL_ResampleRGBA(const uint8_t* in, int in_width, int in_height, uint8_t* out, int out_width, int out_height);
void GL_ResampleIndexed(const uint8_t* in, int in_width, int in_height, uint8_t* out, int out_width, int out_height);
void GL_HalveRGBA(uint8_t* texels, int width, int height);
void GL_HalveIndexed(uint8_t* texels, int width, int height);

int GL_LoadTexture(const char* identifier, int width, int height, const uint8_t* texels, int mipmap, int alpha);
void GL_Upload8(const uint8_t* texels, int width, int height, int mipmap, int alpha);
void GL_Upload8Paletted(const uint8_t* texels, int width, int height, int mipmap);
void GL_UploadRGBA(const uint8_t* texels, int width, int height, int mipmap, int alpha);
void GL_BindTextureNumber(int64_t number);
void GL_SelectTextureUnit(unsigned unit);
// Reserves numbers of the counter for textures made elsewhere; returns the first.
uint32_t GL_ReserveTextureNumbers(int count);
void GL_TextureSetup();
