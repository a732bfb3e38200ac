/*
 * Turns palette-indexed or RGBA pixels into OpenGL textures and tracks which texture is bound.
 * GL_LoadTexture finds or makes a slot, binds its number and passes the pixels to GL_Upload8,
 * which chooses an RGBA or a paletted upload; both scale to powers of two and build mipmaps if
 * asked. Uploads act on the bound texture, so a bind has to come first. The shared record is
 * gl_textures, and a bind that bypasses GL_BindTextureNumber would leave it out of date.
 */
#include "gl/textures.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/model.h"
#include "gl/video.h"

#ifndef GL_COLOR_INDEX8_EXT
#define GL_COLOR_INDEX8_EXT 0x80E5
#endif

// Numbers start from 1 because OpenGL keeps 0 for its default texture. A binding of -1 matches no
// number handed out, so the first bind reaches OpenGL.
gl_texture_state_t gl_textures = {{}, 1, -1, GL_TEXTURE0_SGIS, {-1, -1}, GL_LINEAR_MIPMAP_NEAREST, GL_LINEAR, 0, 0};
cvar_rec_t gl_nobind = CVAR("gl_nobind", "0");
cvar_rec_t gl_max_size = CVAR("gl_max_size", "1024");
cvar_rec_t gl_picmip = CVAR("gl_picmip", "0", 1);

namespace {
gl_texture_state_t& T = gl_textures;

struct filter_mode_t {
    const char* name;
    GLint minimize, maximize;
};
constexpr filter_mode_t kFilterModes[6] = {
    {"GL_NEAREST", GL_NEAREST, GL_NEAREST},
    {"GL_LINEAR", GL_LINEAR, GL_LINEAR},
    {"GL_NEAREST_MIPMAP_NEAREST", GL_NEAREST_MIPMAP_NEAREST, GL_NEAREST},
    {"GL_LINEAR_MIPMAP_NEAREST", GL_LINEAR_MIPMAP_NEAREST, GL_LINEAR},
    {"GL_NEAREST_MIPMAP_LINEAR", GL_NEAREST_MIPMAP_LINEAR, GL_NEAREST},
    {"GL_LINEAR_MIPMAP_LINEAR", GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR},
};

// Kept between uploads to save reallocating. They must stay separate: GL_Upload8 hands converted
// to GL_UploadRGBA, which fills scaled while reading from it.
std::vector<uint8_t> converted;
std::vector<uint8_t> scaled;

int ClampedNumber(float value, int low, int high) {
    if (!(value >= low)) return low; // NaN too
    if (value > high) return high;
    return static_cast<int>(value);
}

void ScaledOrFail(int width, int height, int* sw, int* sh) {
    if (!GL_ScaledSize(width, height, gl_picmip.number, gl_max_size.number, sw, sh))
        Mod_Error("GL_LoadTexture: too big");
}

// Without an argument it prints the current mode, identified by the minifying filter alone, since
// that differs in all six. A name is matched without regard to case.
void TextureMode_f() {
    if (Cmd_ArgCount() == 1) {
        for (const filter_mode_t& m : kFilterModes) {
            if (m.minimize == T.min_filter) {
                Console_Print("%s\n", m.name);
                return;
            }
        }
        Console_Print("current filter is unknown???\n");
        return;
    }
    const filter_mode_t* mode = nullptr;
    for (const filter_mode_t& m : kFilterModes) {
        if (Str_CompareNoCase(m.name, Cmd_ArgValue(1)) == 0) mode = &m;
    }
    if (!mode) {
        Console_Print("bad filter name\n");
        return;
    }
    T.min_filter = mode->minimize;
    T.mag_filter = mode->maximize;
    for (const gl_texture_slot_t& slot : T.slots) {
        // Textures without mipmaps keep the magnifying filter they were uploaded with; a mipmap
        // filter would need levels they do not have.
        if (!slot.mipmap) continue;
        GL_BindTextureNumber(slot.number);
        glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, static_cast<GLfloat>(mode->minimize));
        glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, static_cast<GLfloat>(mode->maximize));
    }
}
} // namespace

// Each side is rounded up to a power of two, halved picmip times, then limited. With picmip 1 and
// a maximum of 1024, 300 x 100 becomes 512 x 128, then 256 x 64. Both results are stored even when
// their product is too large and the function returns false.
bool GL_ScaledSize(int width, int height, float picmip_value, float max_value, int* sw, int* sh) {
    int picmip = ClampedNumber(picmip_value, 0, GL_MAX_PICMIP);
    int max_size = ClampedNumber(max_value, 1, 1 << 30);
    int max_pow = 1;
    while (max_pow * 2 <= max_size) max_pow *= 2;
    auto side = [&](int n) {
        int64_t s = 1;
        while (s < n) s *= 2;
        s >>= picmip;
        return static_cast<int>(std::clamp<int64_t>(s, 1, max_pow));
    };
    *sw = side(width);
    *sh = side(height);
    return int64_t{*sw} * *sh <= GL_SCALED_TEXELS;
}

// Picks the nearest texel, with columns in 16.16 fixed point from half a step in. From 100 to 128
// columns the step is 51200, so the first column reads texel 0 and the last reads 99.
void GL_ResampleRGBA(const uint8_t* in, int iw, int ih, uint8_t* out, int ow, int oh) {
    uint32_t step = static_cast<uint32_t>(uint64_t(iw) * 65536 / uint64_t(ow));
    for (int y = 0; y < oh; y++) {
        const uint8_t* row = in + size_t(int64_t{y} * ih / oh) * size_t(iw) * 4;
        uint32_t frac = step >> 1;
        for (int x = 0; x < ow; x++, frac += step) std::memcpy(out + (size_t(y) * ow + x) * 4, row + (frac >> 16) * 4, 4);
    }
}

void GL_ResampleIndexed(const uint8_t* in, int iw, int ih, uint8_t* out, int ow, int oh) {
    uint32_t step = static_cast<uint32_t>(uint64_t(iw) * 65536 / uint64_t(ow));
    for (int y = 0; y < oh; y++) {
        const uint8_t* row = in + size_t(int64_t{y} * ih / oh) * size_t(iw);
        uint32_t frac = step >> 1;
        for (int x = 0; x < ow; x++, frac += step) out[size_t(y) * ow + x] = row[frac >> 16];
    }
}

// Averages each 2 x 2 block, rounding down: 10, 20, 30 and 41 give 101 >> 2 = 25. The result
// overwrites the start of the same buffer, which works because writing never passes reading.
void GL_HalveRGBA(uint8_t* texels, int width, int height) {
    if (height == 1) return;
    uint8_t* out = texels;
    int row_bytes = width * 4;
    for (int y = 0; y < height / 2; y++) {
        const uint8_t* in = texels + size_t(y) * 2 * row_bytes;
        for (int x = 0; x < width / 2; x++, in += 8, out += 4) {
            for (int c = 0; c < 4; c++) out[c] = static_cast<uint8_t>((in[c] + in[c + 4] + in[row_bytes + c] + in[row_bytes + c + 4]) >> 2);
        }
    }
}

void GL_HalveIndexed(uint8_t* texels, int width, int height) {
    if (height == 1) return;
    const uint8_t* t24 = gl_video.table_8to24;
    uint8_t* out = texels;
    for (int y = 0; y < height / 2; y++) {
        const uint8_t* in = texels + size_t(y) * 2 * width;
        for (int x = 0; x < width / 2; x++, in += 2) {
            int sum[3] = {};
            for (int texel : {in[0], in[1], in[width], in[width + 1]}) {
                for (int c = 0; c < 3; c++) sum[c] += t24[texel * 4 + c];
            }
            *out++ = gl_video.table_15to8[(sum[0] >> 5) + (sum[1] >> 5) * 32 + (sum[2] >> 5) * 1024];
        }
    }
}

void GL_UploadRGBA(const uint8_t* texels, int width, int height, int mipmap, int alpha) {
    int sw, sh;
    ScaledOrFail(width, height, &sw, &sh);
    // Without a context (a dedicated server) textures get numbers and nothing is uploaded.
    if (!gl_video.usable) return;
    GLint format = alpha ? 4 : 3;
    T.uploads++;
    // Pixels that need neither scaling nor mipmaps go straight from the caller's memory; the other
    // path needs its own copy to halve in place.
    if (sw == width && sh == height && !mipmap) {
        glTexImage2D(GL_TEXTURE_2D, 0, format, sw, sh, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
        glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, static_cast<GLfloat>(T.mag_filter));
        glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, static_cast<GLfloat>(T.mag_filter));
        return;
    }
    scaled.resize(size_t(sw) * sh * 4);
    if (sw == width && sh == height) std::memcpy(scaled.data(), texels, scaled.size());
    else GL_ResampleRGBA(texels, width, height, scaled.data(), sw, sh);
    glTexImage2D(GL_TEXTURE_2D, 0, format, sw, sh, 0, GL_RGBA, GL_UNSIGNED_BYTE, scaled.data());
    if (mipmap) {
        // Runs to 1 x 1, since OpenGL treats a mipmapped texture with missing levels as
        // incomplete. An 8 x 8 base gets levels of 4, 2 and 1 texels a side.
        for (int level = 1; sw > 1 || sh > 1; level++) {
            GL_HalveRGBA(scaled.data(), sw, sh);
            sw = std::max(1, sw / 2);
            sh = std::max(1, sh / 2);
            glTexImage2D(GL_TEXTURE_2D, level, format, sw, sh, 0, GL_RGBA, GL_UNSIGNED_BYTE, scaled.data());
        }
    }
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, static_cast<GLfloat>(mipmap ? T.min_filter : T.mag_filter));
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, static_cast<GLfloat>(T.mag_filter));
}

void GL_Upload8Paletted(const uint8_t* texels, int width, int height, int mipmap) {
    int sw, sh;
    ScaledOrFail(width, height, &sw, &sh);
    if (!gl_video.usable) return;
    T.uploads++;
    std::vector<uint8_t> indexed(size_t(sw) * sh);
    if (sw == width && sh == height) std::memcpy(indexed.data(), texels, indexed.size());
    else GL_ResampleIndexed(texels, width, height, indexed.data(), sw, sh);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_COLOR_INDEX8_EXT, sw, sh, 0, GL_COLOR_INDEX, GL_UNSIGNED_BYTE, indexed.data());
    if (mipmap) {
        for (int level = 1; sw > 1 || sh > 1; level++) {
            GL_HalveIndexed(indexed.data(), sw, sh);
            sw = std::max(1, sw / 2);
            sh = std::max(1, sh / 2);
            glTexImage2D(GL_TEXTURE_2D, level, GL_COLOR_INDEX8_EXT, sw, sh, 0, GL_COLOR_INDEX, GL_UNSIGNED_BYTE,
                         indexed.data());
        }
    }
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, static_cast<GLfloat>(mipmap ? T.min_filter : T.mag_filter));
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, static_cast<GLfloat>(T.mag_filter));
}

void GL_Upload8(const uint8_t* texels, int width, int height, int mipmap, int alpha) {
    size_t count = size_t(std::max(width, 0)) * size_t(std::max(height, 0));
    if (!alpha && (count & 3)) Mod_Error("GL_Upload8: s&3");
    converted.resize(count * 4);
    bool any_transparent = false;
    const uint8_t* t24 = gl_video.table_8to24;
    for (size_t i = 0; i < count; i++) {
        if (texels[i] == 255) any_transparent = true;
        std::memcpy(converted.data() + i * 4, t24 + texels[i] * 4, 4);
    }
    // Index 255 is the transparent one. Without it the texture is opaque whatever was asked, and
    // may take the paletted route; with it and alpha set, the upload is RGBA even when paletted
    // textures are in use.
    if (alpha && !any_transparent) alpha = 0;
    if (!VID_UsesPalettedTextures() || alpha) GL_UploadRGBA(converted.data(), width, height, mipmap, alpha);
    else GL_Upload8Paletted(texels, width, height, mipmap);
}

// A named texture of the same size and checksum is returned without an upload. If either differs,
// the slot is refilled under its old number, so numbers handed out earlier show the new pixels. A
// null or empty identifier gets a new slot on each call.
int GL_LoadTexture(const char* identifier, int width, int height, const uint8_t* texels, int mipmap, int alpha) {
    size_t count = size_t(std::max(width, 0)) * size_t(std::max(height, 0));
    uint16_t crc = CRC16_Block(texels, count);
    gl_texture_slot_t* slot = nullptr;
    if (identifier && identifier[0]) {
        for (gl_texture_slot_t& s : T.slots) {
            if (s.identifier != identifier) continue;
            if (s.width == width && s.height == height && s.crc == crc) return static_cast<int>(s.number);
            slot = &s;
            break;
        }
    }
    if (!slot) {
        T.slots.push_back({T.next_number++, identifier ? identifier : "", 0, 0, 0, 0});
        slot = &T.slots.back();
    }
    slot->width = width;
    slot->height = height;
    slot->mipmap = mipmap;
    slot->crc = crc;
    uint32_t number = slot->number;
    GL_BindTextureNumber(number);
    GL_Upload8(texels, width, height, mipmap, alpha);
    return static_cast<int>(number);
}

// While gl_nobind is set, each bind becomes one of the character set. The record is kept up to
// date even without a context.
void GL_BindTextureNumber(int64_t number) {
    if (gl_nobind.number != 0) number = T.charset_number;
    if (T.bound == number) return;
    T.bound = number;
    if (gl_video.usable) glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(number));
}

// T.bound describes only the current unit, so a switch saves it for the old unit and loads the new
// one's. If unit 0 has 5 bound and unit 1 has 9, selecting unit 1 stores 5 and sets T.bound to 9,
// so a bind of 9 is then skipped.
void GL_SelectTextureUnit(unsigned unit) {
    // Only the two units the renderer uses have a saved binding.
    if (!gl_video.multitexture || (unit != GL_TEXTURE0_SGIS && unit != GL_TEXTURE1_SGIS)) return;
    GL_SelectTextureSGIS(unit);
    if (unit == T.current_unit) return;
    T.unit_bound[T.current_unit - GL_TEXTURE0_SGIS] = T.bound;
    T.current_unit = unit;
    T.bound = T.unit_bound[unit - GL_TEXTURE0_SGIS];
}

// Shares its counter with GL_LoadTexture, so the two cannot collide. With the counter at 20, a
// count of 16 returns 20 and leaves 36. No slot is made, so gl_texturemode does not alter these
// textures.
uint32_t GL_ReserveTextureNumbers(int count) {
    uint32_t first = T.next_number;
    T.next_number += static_cast<uint32_t>(count);
    return first;
}

void GL_TextureSetup() {
    Cvar_RegisterVariable(&gl_nobind, nullptr);
    Cvar_RegisterVariable(&gl_max_size, nullptr);
    Cvar_RegisterVariable(&gl_picmip, nullptr);
    Cmd_AddCommand("gl_texturemode", TextureMode_f);
}
