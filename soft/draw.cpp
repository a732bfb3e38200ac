// 2D drawing into the 8-bit frame: pictures, console characters, filled and tiled rectangles,
// the console background and the disk icon.
#include "soft/draw.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/common.h"
#include "core/filesys.h"
#include "core/sys/sys.h"
#include "core/wad.h"
#include "core/zone.h"
#include "devices/sound.h"
#include "soft/video.h"

draw_state_t draw_state;

namespace {
constexpr char kConbackPath[] = "gfx/conback.lmp";
constexpr int kConbackWidth = 320;
constexpr int kConbackHeight = 200;
constexpr int kVersionRow = 186;
// The column just past the last glyph: a text of 14 characters starts at 309 - 112 = 197, and its
// last glyph covers 301 to 308.
constexpr int kVersionEndColumn = 309;
constexpr float kProgramVersion = 3.92f;

// Reads a little-endian number byte by byte, so neither the host's byte order nor the pointer's
// alignment matters. The shifts are unsigned because the top byte may reach the sign bit.
int32_t ReadLong(const uint8_t* b) {
    return static_cast<int32_t>(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
}

// Picture drawers share one bounds rule; only the message differs.
void CheckPicBounds(int x, int y, const pic_header_t* pic, const char* message) {
    // The sums are 64-bit, so a large position cannot wrap round into the frame. A picture ending
    // exactly at the right or bottom border passes.
    if (x < 0 || y < 0 || int64_t{x} + pic->width > vid.width || int64_t{y} + pic->height > vid.height)
        Sys_FatalError("%s", message);
}

// Clips a rectangle to the frame; false when nothing is left.
bool ClipToFrame(int* x, int* y, int* width, int* height, int frame_width, int frame_height) {
    // x = -10 with width 30 becomes x = 0 with width 20. A zero or negative size leaves the end at
    // or before the start and is refused below.
    int64_t x0 = std::max(*x, 0), y0 = std::max(*y, 0);
    int64_t x1 = std::min<int64_t>(int64_t{*x} + *width, frame_width);
    int64_t y1 = std::min<int64_t>(int64_t{*y} + *height, frame_height);
    if (x0 >= x1 || y0 >= y1) return false;
    *x = static_cast<int>(x0);
    *y = static_cast<int>(y0);
    *width = static_cast<int>(x1 - x0);
    *height = static_cast<int>(y1 - y0);
    return true;
}

// Writes the version text into the background picture itself, right-aligned, so it is scaled and
// scrolled along with the picture. The texels must have rows of kConbackWidth.
void StampVersion(uint8_t* picture_texels) {
    char text[32];
    Str_FormatBounded(text, sizeof(text), "(Calyrix) %4.2f", kProgramVersion);
    int n = Str_Length(text);
    for (int k = 0; k < n; k++) {
        int column = kVersionEndColumn - 8 * n + 8 * k;
        if (column < 0) continue;
        Draw_StampConsoleChar(static_cast<unsigned char>(text[k]),
                              picture_texels + kVersionRow * kConbackWidth + column);
    }
}
} // namespace

bool Draw_PictureFits(const uint8_t* bytes, int64_t length) {
    // The length is tested first, as the two sides are read from the header itself.
    if (length < PIC_HEADER_SIZE) return false;
    int32_t w = ReadLong(bytes), h = ReadLong(bytes + 4);
    if (w < 0 || h < 0 || w > WAD_MAX_PICTURE_SIDE || h > WAD_MAX_PICTURE_SIDE) return false;
    // The product is 64-bit, and trailing bytes after the texels are allowed.
    return PIC_HEADER_SIZE + int64_t{w} * h <= length;
}

// Fetches the lumps the other drawers use and stops the program if one is too small. Until it has
// run, those pointers are null and the font, tile and disk icon drawers return without drawing.
void Draw_Setup() {
    auto lump = [](const char* name, bool good) {
        if (!good) Sys_FatalError("Draw_Setup: bad lump %s", name);
    };
    wad_lumpinfo_t* chars = W_GetLumpinfo("conchars");
    lump("conchars", chars->disksize >= DRAW_CONCHARS_BYTES);
    draw_state.conchars = static_cast<uint8_t*>(W_GetLumpData("conchars"));

    wad_lumpinfo_t* disc = W_GetLumpinfo("disc");
    auto* disc_pic = static_cast<pic_header_t*>(W_GetLumpData("disc"));
    // The icon drawers pass VID_DIRECT_PICTURE_SIDE instead of the picture's own sides, so both
    // sides must match it exactly.
    lump("disc", Draw_PictureFits(reinterpret_cast<uint8_t*>(disc_pic), disc->disksize) &&
                     disc_pic->width == VID_DIRECT_PICTURE_SIDE && disc_pic->height == VID_DIRECT_PICTURE_SIDE);
    draw_state.disc = disc_pic;

    wad_lumpinfo_t* tile = W_GetLumpinfo("backtile");
    auto* tile_pic = static_cast<pic_header_t*>(W_GetLumpData("backtile"));
    // Draw_BackTileRect takes remainders by both sides, so neither may be zero.
    lump("backtile", Draw_PictureFits(reinterpret_cast<uint8_t*>(tile_pic), tile->disksize) && tile_pic->width >= 1 &&
                         tile_pic->height >= 1);
    draw_state.backtile = tile_pic;
}

pic_header_t* Draw_PicFromWadLump(const char* name) {
    wad_lumpinfo_t* info = W_GetLumpinfo(name);
    auto* pic = static_cast<pic_header_t*>(W_GetLumpData(name));
    if (!Draw_PictureFits(reinterpret_cast<uint8_t*>(pic), info->disksize))
        Sys_FatalError("Draw_PicFromWadLump: %s is damaged", name);
    return pic;
}

// Finds the path's slot, or gives it one for good, and returns the picture, loading it when the
// cache no longer holds it. Callers should ask again for each use instead of keeping the pointer,
// since cached data can be dropped.
pic_header_t* Draw_CachePic(const char* path) {
    pic_cache_slot_t* slot = nullptr;
    for (int i = 0; i < draw_state.cached_count; i++) {
        if (std::strcmp(draw_state.cached[i].name, path) == 0) {
            slot = &draw_state.cached[i];
            break;
        }
    }
    if (!slot) {
        // Slots are not released here, so the 129th different path stops the program.
        if (draw_state.cached_count == MAX_CACHED_PICS) Sys_FatalError("menu_numcachepics == MAX_CACHED_PICS");
        // A path cut to fit would name another picture.
        if (Str_Length(path) >= DRAW_CACHED_NAME_SIZE) Sys_FatalError("Draw_CachePic: path too long: %s", path);
        slot = &draw_state.cached[draw_state.cached_count++];
        Str_CopyBounded(slot->name, path, sizeof(slot->name));
    }

    // A known slot may still have lost its data; then the file is loaded again into the same
    // handle.
    if (void* data = Cache_Lookup(&slot->cache)) return static_cast<pic_header_t*>(data);

    COM_LoadToCache(path, &slot->cache);
    auto* bytes = static_cast<uint8_t*>(slot->cache.data);
    if (!bytes) Sys_FatalError("Draw_CachePic: failed to load %s", path);
    // com_filesize is taken as the length of the file just loaded, so no other load may come
    // between.
    if (!Draw_PictureFits(bytes, com_filesize)) Sys_FatalError("Draw_CachePic: %s is damaged", path);
    auto* pic = reinterpret_cast<pic_header_t*>(bytes);
    // Done only after a load: a picture found in the cache has already been through this, and a
    // second swap would undo the first wherever swapping has an effect.
    W_SwapPicHeader(pic);
    return pic;
}

// Draws one glyph into the console buffer, clipped on all four sides; texels of index 0 leave the
// background showing.
void Draw_CharAt(int x, int y, int code) {
    if (y <= -8 || !draw_state.conchars || !vid.console_buffer) return;
    code &= 255;
    // A row of 16 glyphs takes 8 x 128 = 1024 bytes. Code 65 is row 4, column 1: 4 * 1024 + 8 =
    // 4104.
    const uint8_t* source = draw_state.conchars + (code >> 4) * 1024 + (code & 15) * 8;
    int first_row = std::max(0, -y);
    // Beyond the bottom or right border the upper limit is zero or less and the loop does not run.
    // At y = -3 rows 3 to 7 are drawn.
    int last_row = std::min(8, vid.console_height - y);
    int first_column = std::max(0, -x);
    int last_column = std::min(8, vid.console_width - x);
    for (int row = first_row; row < last_row; row++) {
        const uint8_t* src = source + row * DRAW_CONCHARS_SIDE;
        uint8_t* dest = vid.console_buffer + static_cast<ptrdiff_t>(y + row) * vid.console_stride;
        for (int column = first_column; column < last_column; column++) {
            if (src[column]) dest[x + column] = src[column];
        }
    }
}

// Copies an opaque picture, index 255 included. Source rows are pic->width apart but frame rows
// are row_stride apart, so it goes row by row.
void Draw_Pic(int x, int y, pic_header_t* pic) {
    CheckPicBounds(x, y, pic, "Draw_Pic: bad coordinates");
    const uint8_t* src = pic->data;
    uint8_t* dest = vid.buffer + static_cast<ptrdiff_t>(y) * vid.row_stride + x;
    for (int row = 0; row < pic->height; row++, src += pic->width, dest += vid.row_stride)
        std::memcpy(dest, src, static_cast<size_t>(pic->width));
}

void Draw_TransPic(int x, int y, pic_header_t* pic) {
    CheckPicBounds(x, y, pic, "Draw_TransPic: bad coordinates");
    const uint8_t* src = pic->data;
    uint8_t* dest = vid.buffer + static_cast<ptrdiff_t>(y) * vid.row_stride + x;
    for (int row = 0; row < pic->height; row++, src += pic->width, dest += vid.row_stride) {
        for (int column = 0; column < pic->width; column++) {
            if (src[column] != DRAW_TRANSPARENT) dest[column] = src[column];
        }
    }
}

void Draw_TransPicRemap(int x, int y, pic_header_t* pic, const uint8_t* translation) {
    CheckPicBounds(x, y, pic, "Draw_TransPic: bad coordinates");
    const uint8_t* src = pic->data;
    uint8_t* dest = vid.buffer + static_cast<ptrdiff_t>(y) * vid.row_stride + x;
    for (int row = 0; row < pic->height; row++, src += pic->width, dest += vid.row_stride) {
        for (int column = 0; column < pic->width; column++) {
            // Transparency is decided by the source index, before translation, so a colour that
            // translates to 255 is still drawn.
            if (src[column] != DRAW_TRANSPARENT) dest[column] = translation[src[column]];
        }
    }
}

void Draw_ConsoleBack(int lines) {
    // Fetched on every call, as the cache may have dropped the picture since the last one.
    pic_header_t* pic = Draw_CachePic(kConbackPath);
    if (pic->width < kConbackWidth || pic->height < kConbackHeight)
        Sys_FatalError("Draw_ConsoleBack: %s is smaller than 320x200", kConbackPath);
    // The same pixels every time: stamping again changes nothing.
    StampVersion(pic->data);

    int height = vid.console_height;
    if (height <= 0 || !vid.console_buffer) return;
    lines = std::clamp(lines, 0, height);
    int width = vid.console_width;
    for (int y = 0; y < lines; y++) {
        int source_row = static_cast<int>((int64_t{height - lines + y} * kConbackHeight) / height);
        const uint8_t* src = pic->data + source_row * kConbackWidth;
        uint8_t* dest = vid.console_buffer + static_cast<ptrdiff_t>(y) * vid.console_stride;
        if (width == kConbackWidth) {
            std::memcpy(dest, src, kConbackWidth);
            continue;
        }
        // The source column in 16.16 fixed point. At width 640 the step is 32768, so each texel is
        // used twice and column 639 reads texel 319; rounding the step down keeps the last column
        // inside the row.
        int step = (kConbackWidth << 16) / width;
        int f = 0;
        for (int x = 0; x < width; x++, f += step) dest[x] = src[f >> 16];
    }
}

// Tiles are aligned to the frame's corner, not the rectangle's, so patches drawn separately join
// without a seam.
void Draw_BackTileRect(int x, int y, int width, int height) {
    const pic_header_t* tile = draw_state.backtile;
    if (!tile || !ClipToFrame(&x, &y, &width, &height, vid.width, vid.height)) return;
    int tw = tile->width, th = tile->height;
    for (int row = y; row < y + height; row++) {
        const uint8_t* src = tile->data + (row % th) * tw;
        uint8_t* dest = vid.buffer + static_cast<ptrdiff_t>(row) * vid.row_stride;
        int column = x;
        while (column < x + width) {
            int tile_column = column % tw;
            // Copies up to the tile's right edge or the rectangle's, whichever is nearer. With a
            // tile 64 wide and x = 100, the first run starts at texel 36 and is at most 28 long;
            // later runs start at texel 0.
            int run = std::min(tw - tile_column, x + width - column);
            std::memcpy(dest + column, src + tile_column, static_cast<size_t>(run));
            column += run;
        }
    }
}

void Draw_FillRect(int x, int y, int width, int height, int colour) {
    if (!ClipToFrame(&x, &y, &width, &height, vid.width, vid.height)) return;
    for (int row = y; row < y + height; row++)
        std::memset(vid.buffer + static_cast<ptrdiff_t>(row) * vid.row_stride + x, colour & 0xFF,
                    static_cast<size_t>(width));
}

// Blackens three pixels of every four. The caller must hold the frame buffer lock; it is released
// around each sound mix and held again on return.
void Draw_DarkenScreen() {
    VID_UnlockFrameBuffer();
    S_MixExtra();
    VID_LockFrameBuffer();
    for (int y = 0; y < vid.height; y++) {
        uint8_t* row = vid.buffer + static_cast<ptrdiff_t>(y) * vid.row_stride;
        // Even rows keep columns 0, 4, 8 and so on, odd rows 2, 6, 10, which staggers the
        // remaining pixels.
        int keep = 2 * (y & 1);
        for (int x = 0; x < vid.width; x++) {
            if ((x & 3) != keep) row[x] = 0;
        }
    }
    VID_UnlockFrameBuffer();
    S_MixExtra();
    VID_LockFrameBuffer();
}

void Draw_ShowDiskIcon() {
    if (!draw_state.disc) return;
    VID_ShowDirectPicture(vid.width - VID_DIRECT_PICTURE_SIDE, 0, draw_state.disc->data, VID_DIRECT_PICTURE_SIDE,
                          VID_DIRECT_PICTURE_SIDE);
}

void Draw_HideDiskIcon() {
    if (!draw_state.disc) return;
    // The rectangle must be the one Draw_ShowDiskIcon uses, or part of the icon would not be
    // covered.
    VID_HideDirectPicture(vid.width - VID_DIRECT_PICTURE_SIDE, 0, VID_DIRECT_PICTURE_SIDE, VID_DIRECT_PICTURE_SIDE);
}

// Stamps a glyph into a picture 320 texels wide. Nothing is clipped, so the destination must have
// eight whole rows of eight texels.
void Draw_StampConsoleChar(int code, uint8_t* destination) {
    if (!draw_state.conchars) return;
    code &= 255;
    const uint8_t* source = draw_state.conchars + (code >> 4) * 1024 + (code & 15) * 8;
    for (int row = 0; row < 8; row++) {
        for (int column = 0; column < 8; column++) {
            uint8_t texel = source[row * DRAW_CONCHARS_SIDE + column];
            // The texel is lifted into the background's colours; a byte, so it wraps.
            if (texel != 0) destination[row * 320 + column] = static_cast<uint8_t>(texel + 96);
        }
    }
}
